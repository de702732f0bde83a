// The SDL2 window, its OpenGL ES 3.0 context, and SDL events turned into PlatformEvents.
// Coordinates: SDL reports the mouse in window points (top-left origin) and fingers
// normalised to the window; both become drawable pixels with the origin bottom-left.
#include "platform/Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace hw {

namespace {

SDL_Window* sdlWindow(void* w) { return static_cast<SDL_Window*>(w); }

bool haveDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

void askForGles30() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // The renderer draws into its own framebuffer (depth, multisampling) and only
    // copies the result to the window, so the window needs neither.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

// SDL's video and the GL driver stay up after the last window closes, on purpose:
// drivers are not made to be unloaded and loaded again (Mesa leaks memory when it
// unloads, which also hides its own leak reports' origin), a later window would pay
// for a new driver start-up, and the process's exit releases them anyway. The extra
// library reference taken once here is what keeps SDL from unloading the driver.
void keepGlDriverLoaded() {
    static bool kept = false;
    if (!kept && SDL_GL_LoadLibrary(nullptr) == 0) kept = true;
}

}  // namespace

Window::Window(const WindowDef& def) : hidden_(def.hidden) {
    // A phone's touches arrive as fingers; SDL's touch-made mouse events are filtered
    // below as well, this just saves creating them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (def.hidden && !haveDisplay()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error_ = std::string("SDL video: ") + SDL_GetError();
        return;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!def.hidden && driver && std::string(driver) == "offscreen") {
        error_ = "no display to open a visible window on (use a hidden window)";
        return;
    }
    askForGles30();
    keepGlDriverLoaded();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (def.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (def.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    flags |= def.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    SDL_Window* w = SDL_CreateWindow(def.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     std::max(1, def.width), std::max(1, def.height), flags);
    if (!w) {
        error_ = std::string("SDL window: ") + SDL_GetError();
        return;
    }
    window_ = w;
    context_ = SDL_GL_CreateContext(w);
    if (!context_) {
        error_ = std::string("OpenGL ES 3.0 context: ") + SDL_GetError();
        return;
    }
    SDL_GL_MakeCurrent(w, static_cast<SDL_GLContext>(context_));
    setSwapInterval(def.swapInterval);
}

Window::~Window() {
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(sdlWindow(window_));
    // no SDL_QuitSubSystem: see keepGlDriverLoaded
}

int Window::width() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(sdlWindow(window_), &w, &h);
    return w;
}

int Window::height() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(sdlWindow(window_), &w, &h);
    return h;
}

void Window::swap() {
    if (window_) SDL_GL_SwapWindow(sdlWindow(window_));
}

void Window::makeCurrent() {
    if (context_ && SDL_GL_GetCurrentContext() != context_)
        SDL_GL_MakeCurrent(sdlWindow(window_), static_cast<SDL_GLContext>(context_));
}

bool Window::setSwapInterval(int interval) {
    if (!context_) return false;
    if (SDL_GL_SetSwapInterval(interval) == 0) return true;
    // Adaptive vsync (-1) is often missing; fall back to plain vsync.
    return interval < 0 && SDL_GL_SetSwapInterval(1) == 0;
}

void Window::setFullscreen(bool on) {
    if (window_) SDL_SetWindowFullscreen(sdlWindow(window_), on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

size_t Window::pollEvents(std::vector<PlatformEvent>& out) {
    const size_t before = out.size();
    quitSent_ = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(&e, out);
    return out.size() - before;
}

// Mouse position (window points, top-left origin) -> drawable pixels, bottom-left
// origin: the bottom pixel row is y = 0, the top one y = height - 1.
void Window::pointerFromMouse(PlatformEvent::Type type, int mx, int my, std::vector<PlatformEvent>& out) {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(sdlWindow(window_), &ww, &wh);
    const float sx = float(width()) / float(std::max(1, ww));
    const float sy = float(height()) / float(std::max(1, wh));
    float x = float(mx) * sx, y = float(height() - 1) - float(my) * sy;
    bool inside = toGame(x, y);
    if (type == PlatformEvent::PointerDown) mouseInBars_ = !inside;
    if (mouseInBars_ && type != PlatformEvent::PointerMove) {
        if (type == PlatformEvent::PointerUp) mouseInBars_ = false;
        return;
    }
    out.push_back({type, -1, x, y});
}

void Window::fingerEvent(const void* sdlEvent, std::vector<PlatformEvent>& out) {
    const SDL_TouchFingerEvent& f = static_cast<const SDL_Event*>(sdlEvent)->tfinger;
    // Same pixel convention as the mouse: the top row is height - 1.
    float x = std::clamp(f.x * float(width()), 0.0f, float(width() - 1));
    float y = std::clamp(float(height() - 1) - f.y * float(height()), 0.0f, float(height() - 1));
    const auto id = int64_t(f.fingerId);
    // the same transform as the mouse: a finger that lands in the bars is not the game's
    bool inside = toGame(x, y);
    auto inBars = std::find(fingersInBars_.begin(), fingersInBars_.end(), id);
    if (f.type == SDL_FINGERDOWN && !inside) {
        if (inBars == fingersInBars_.end()) fingersInBars_.push_back(id);
        return;
    }
    if (inBars != fingersInBars_.end()) {
        if (f.type == SDL_FINGERUP) fingersInBars_.erase(inBars);
        return;
    }
    fingers_.add(f.type == SDL_FINGERDOWN ? FingerPointer::Phase::Down
                 : f.type == SDL_FINGERUP ? FingerPointer::Phase::Up
                                          : FingerPointer::Phase::Move,
                 id, x, y, out);
}

void Window::translate(const void* sdlEvent, std::vector<PlatformEvent>& out) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdlEvent);
    auto quit = [&] {
        if (!quitSent_) out.push_back({PlatformEvent::Quit});
        quitSent_ = true;
    };
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            quit();
            break;
        case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) quit();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            pointerFromMouse(e.type == SDL_MOUSEBUTTONDOWN ? PlatformEvent::PointerDown : PlatformEvent::PointerUp,
                             e.button.x, e.button.y, out);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            pointerFromMouse(PlatformEvent::PointerMove, e.motion.x, e.motion.y, out);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION:
            fingerEvent(&e, out);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            out.push_back({PlatformEvent::FocusLost});
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            out.push_back({PlatformEvent::FocusGained});
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.push_back({PlatformEvent::FocusLost});
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.push_back({PlatformEvent::FocusGained});
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    quit();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.push_back({PlatformEvent::Resized, -1, float(gameArea().w), float(gameArea().h)});
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

// ---- the game area ----

GameArea FitGameArea(int ww, int wh, int aw, int ah) {
    if (ww <= 0 || wh <= 0 || aw <= 0 || ah <= 0) return {0, 0, std::max(0, ww), std::max(0, wh)};
    // the same arithmetic as the renderer's letterboxed copy, so the two agree to the pixel
    const float scale = std::min(float(ww) / float(aw), float(wh) / float(ah));
    GameArea a;
    a.w = std::clamp(int(float(aw) * scale + 0.5f), 1, ww);
    a.h = std::clamp(int(float(ah) * scale + 0.5f), 1, wh);
    a.x = (ww - a.w) / 2;
    a.y = (wh - a.h) / 2;
    return a;
}

GameArea Window::gameArea() const { return FitGameArea(width(), height(), aspectW_, aspectH_); }

bool Window::toGame(float& x, float& y) const {
    GameArea a = gameArea();
    bool inside = a.contains(x, y);
    x = std::clamp(x - float(a.x), 0.0f, float(std::max(0, a.w - 1)));
    y = std::clamp(y - float(a.y), 0.0f, float(std::max(0, a.h - 1)));
    return inside;
}

// ---- FrameLimiter ----

void FrameLimiter::setFps(double fps) { period_ = fps > 0.0 ? 1.0 / fps : 0.0; }

double FrameLimiter::wait() {
    const double freq = double(SDL_GetPerformanceFrequency());
    const uint64_t now = SDL_GetPerformanceCounter();
    if (last_ == 0) {
        last_ = now;
        return 0.0;
    }
    double elapsed = double(now - last_) / freq;
    if (elapsed < period_) {
        // Sleep most of the rest, then spin the last millisecond for an even pace.
        const double rest = period_ - elapsed;
        if (rest > 0.002) SDL_Delay(Uint32((rest - 0.001) * 1000.0));
        while ((elapsed = double(SDL_GetPerformanceCounter() - last_) / freq) < period_) {}
    }
    last_ = SDL_GetPerformanceCounter();
    return elapsed;
}

}  // namespace hw
