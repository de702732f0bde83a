// The desktop platform layer: one SDL2 window with an OpenGL ES 3.0 context, and the
// SDL events it receives turned into a plain list of PlatformEvents the app translates
// into the engine's input. The first window starts SDL's video and GL driver, which then
// stay up until the process ends (see Window.cpp); leans on nothing of the engine.
// Together with GlRenderer this is the only code that sees SDL or GL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hw {

// One input or window happening, in window pixels with the origin at the BOTTOM-LEFT.
//
// Touch and the pointer: a phone's primary touch is its pointer, so the first finger
// that lands while no other finger is down also produces PointerDown / PointerMove /
// PointerUp (with fingerId = that finger). Later fingers only produce Finger* events.
// SDL's own synthetic mouse events made from touches are ignored, so a tap is never
// counted twice. The mouse is the primary pointer (fingerId = -1) and produces no
// Finger* events.
struct PlatformEvent {
    enum Type {
        PointerDown,
        PointerUp,
        PointerMove,
        FingerDown,
        FingerUp,
        FingerMove,
        FocusLost,
        FocusGained,
        Quit,    // window closed, Escape, or the system asked to quit
        Resized  // x, y = the game area's new size in pixels (the drawable size without an aspect)
    } type;
    int64_t fingerId = -1;
    float x = 0.0f, y = 0.0f;
};

// A platform's touch points as fingers, with the first finger that lands while none is
// down also acting as the pointer (SDL's convention; the browser's touches follow it).
class FingerPointer {
public:
    enum class Phase { Down, Move, Up };
    void add(Phase phase, int64_t id, float x, float y, std::vector<PlatformEvent>& out) {
        PlatformEvent::Type finger = PlatformEvent::FingerMove, pointer = PlatformEvent::PointerMove;
        if (phase == Phase::Down) {
            finger = PlatformEvent::FingerDown;
            pointer = PlatformEvent::PointerDown;
            if (down_++ == 0) primary_ = id;
        } else if (phase == Phase::Up) {
            finger = PlatformEvent::FingerUp;
            pointer = PlatformEvent::PointerUp;
            down_ = down_ > 0 ? down_ - 1 : 0;
        }
        out.push_back({finger, id, x, y});
        if (id != primary_) return;
        out.push_back({pointer, id, x, y});
        if (phase == Phase::Up) primary_ = -1;
    }

private:
    int64_t primary_ = -1;  // finger acting as the pointer, -1 = none
    int down_ = 0;
};

// The game's area in a window of another shape: the largest rectangle of the game's
// aspect ratio, centred; the bars beside or above it are a plain colour. In drawable
// pixels, origin bottom-left.
struct GameArea {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};
GameArea FitGameArea(int windowW, int windowH, int aspectW, int aspectH);

struct WindowDef {
    std::string title = "Hallway";
    int width = 540, height = 960;  // portrait by default
    bool resizable = true;
    bool fullscreen = false;  // desktop fullscreen
    // Hidden: nothing is shown; frames are still drawn (GlRenderer always draws into
    // its own framebuffer), so screenshots work. With no display at all SDL's
    // offscreen video driver is used instead of X11/Wayland.
    bool hidden = false;
    int swapInterval = 1;  // 1 = vsync, 0 = none; ignored where unsupported
};

class Window {
public:
    // Opens the window and makes its GL context current; check ok() / error().
    explicit Window(const WindowDef& def = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }

    // Appends the events that arrived since the last call; returns how many.
    size_t pollEvents(std::vector<PlatformEvent>& out);
    void swap();
    // Makes this window's GL context the current one (GlRenderer does it before drawing,
    // so several windows can each have a renderer).
    void makeCurrent();

    bool setSwapInterval(int interval);  // false when the driver refuses
    void setFullscreen(bool on);
    bool hidden() const { return hidden_; }

    // The game's aspect ratio (its --size): from then on pointer and touch positions are
    // given in the game area's pixels (a press in the bars is dropped with its release),
    // and Resized carries the game area's size. Without one the area is the whole window.
    void setGameAspect(int w, int h) {
        aspectW_ = w;
        aspectH_ = h;
    }
    GameArea gameArea() const;

    // Drawable size in pixels (may differ from the window's size on high-DPI screens).
    int width() const;
    int height() const;

    void* nativeWindow() const { return window_; }  // SDL_Window*
    void* glContext() const { return context_; }    // SDL_GLContext

private:
    void translate(const void* sdlEvent, std::vector<PlatformEvent>& out);
    void pointerFromMouse(PlatformEvent::Type type, int mx, int my, std::vector<PlatformEvent>& out);
    void fingerEvent(const void* sdlEvent, std::vector<PlatformEvent>& out);
    // drawable pixels -> game area pixels; false when outside the area
    bool toGame(float& x, float& y) const;

    void* window_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
    bool hidden_ = false;
    bool quitSent_ = false;
    FingerPointer fingers_;
    int aspectW_ = 0, aspectH_ = 0;
    bool mouseInBars_ = false;            // a press in the bars: its release is dropped too
    std::vector<int64_t> fingersInBars_;  // fingers that landed in the bars
};

// Keeps a loop at a target rate when vsync is absent (Xvfb, a refusing driver):
// wait() sleeps off whatever is left of the current frame's period.
class FrameLimiter {
public:
    explicit FrameLimiter(double fps = 60.0) { setFps(fps); }
    void setFps(double fps);  // 0 or less = no cap
    // Sleeps until the frame period since the previous wait() has passed; returns the
    // seconds elapsed since that previous call (the frame's real delta).
    double wait();

private:
    double period_ = 0.0;
    uint64_t last_ = 0;
};

}  // namespace hw
