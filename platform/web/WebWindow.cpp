// The browser platform layer behind platform/Window.h: the page's <canvas id="canvas">
// with a WebGL 2 context (the OpenGL ES 3.0 API the renderer uses), sized to the
// canvas's CSS box times the device pixel ratio (2 at most), and the page's touch, mouse and
// visibility events turned into PlatformEvents (window pixels, origin bottom-left),
// the same as the SDL window gives on the desktop. Every touch is taken from the page
// (preventDefault), so nothing scrolls or zooms and no mouse event is made from it.
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>

#include "platform/Window.h"

namespace hw {
namespace {

constexpr const char* kCanvas = "#canvas";

struct WebEvent {
    enum Kind { TouchStart, TouchMove, TouchEnd } kind;
    long id;
    float cssX, cssY;
};

// What arrived, in order: touches wait for pollEvents, where the window's finger
// bookkeeping turns them into fingers and the pointer.
struct Arrived {
    bool touch = false;
    WebEvent finger{};
    PlatformEvent plain{};
};

struct Page {
    std::vector<Arrived> queue;
    void push(const PlatformEvent& e) { queue.push_back({false, {}, e}); }
    int pixelW = 1, pixelH = 1;
    double cssW = 1, cssH = 1;
    bool mouseDown = false;
};

Page& page(void* w) { return *static_cast<Page*>(w); }

// A phone's 3x screen filled at 2x: under half the pixels to shade, and text and edges
// still finer than the eye holds at arm's length.
constexpr double kMaxPixelRatio = 2.0;

// Fits the canvas's drawing buffer to its CSS box at the device pixel ratio (at most
// kMaxPixelRatio); true when the size changed.
bool fitCanvas(Page& p) {
    double w = 0, h = 0;
    emscripten_get_element_css_size(kCanvas, &w, &h);
    const double dpr = std::clamp(emscripten_get_device_pixel_ratio(), 1.0, kMaxPixelRatio);
    const int pw = std::max(1, int(std::lround(w * dpr))), ph = std::max(1, int(std::lround(h * dpr)));
    p.cssW = std::max(1.0, w);
    p.cssH = std::max(1.0, h);
    if (pw == p.pixelW && ph == p.pixelH) return false;
    p.pixelW = pw;
    p.pixelH = ph;
    emscripten_set_canvas_element_size(kCanvas, pw, ph);
    return true;
}

// CSS pixels from the canvas's top-left -> drawing-buffer pixels from the bottom-left
void toPixels(const Page& p, double cssX, double cssY, float& x, float& y) {
    x = std::clamp(float(cssX * p.pixelW / p.cssW), 0.0f, float(p.pixelW - 1));
    y = std::clamp(float(p.pixelH - 1) - float(cssY * p.pixelH / p.cssH), 0.0f, float(p.pixelH - 1));
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
    Page& p = *static_cast<Page*>(user);
    for (int i = 0; i < e->numTouches; ++i) {
        const EmscriptenTouchPoint& t = e->touches[i];
        if (!t.isChanged) continue;
        WebEvent w{type == EMSCRIPTEN_EVENT_TOUCHSTART  ? WebEvent::TouchStart
                   : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? WebEvent::TouchMove
                                                        : WebEvent::TouchEnd,
                   t.identifier, float(t.targetX), float(t.targetY)};
        p.queue.push_back({true, w, {}});
    }
    return EM_TRUE;  // preventDefault: no scroll, no zoom, no mouse events made from touches
}

EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
    Page& p = *static_cast<Page*>(user);
    if (e->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) return EM_FALSE;
    PlatformEvent::Type kind = PlatformEvent::PointerMove;
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
        kind = PlatformEvent::PointerDown;
        p.mouseDown = true;
    } else if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
        if (!p.mouseDown) return EM_FALSE;
        kind = PlatformEvent::PointerUp;
        p.mouseDown = false;
    }
    float x = 0, y = 0;
    toPixels(p, double(e->targetX), double(e->targetY), x, y);
    p.push({kind, -1, x, y});
    return EM_TRUE;
}

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
    Page& p = *static_cast<Page*>(user);
    p.push({e->hidden ? PlatformEvent::FocusLost : PlatformEvent::FocusGained});
    return EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void* user) {
    Page& p = *static_cast<Page*>(user);
    if (fitCanvas(p)) p.push({PlatformEvent::Resized, -1, float(p.pixelW), float(p.pixelH)});
    return EM_FALSE;
}

}  // namespace

Window::Window(const WindowDef& def) : hidden_(def.hidden) {
    auto* p = new Page();
    window_ = p;
    fitCanvas(*p);
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.majorVersion = 2;
    attrs.minorVersion = 0;
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_FALSE;  // the renderer draws into its own framebuffer
    attrs.stencil = EM_FALSE;
    attrs.antialias = EM_FALSE;
    attrs.premultipliedAlpha = EM_FALSE;
    attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(kCanvas, &attrs);
    if (ctx <= 0) {
        error_ = "WebGL 2 is not available in this browser";
        return;
    }
    context_ = reinterpret_cast<void*>(ctx);
    emscripten_webgl_make_context_current(ctx);
    emscripten_set_touchstart_callback(kCanvas, p, EM_FALSE, onTouch);
    emscripten_set_touchmove_callback(kCanvas, p, EM_FALSE, onTouch);
    emscripten_set_touchend_callback(kCanvas, p, EM_FALSE, onTouch);
    emscripten_set_touchcancel_callback(kCanvas, p, EM_FALSE, onTouch);
    emscripten_set_mousedown_callback(kCanvas, p, EM_FALSE, onMouse);
    emscripten_set_mousemove_callback(kCanvas, p, EM_FALSE, onMouse);
    emscripten_set_mouseup_callback(kCanvas, p, EM_FALSE, onMouse);
    emscripten_set_visibilitychange_callback(p, EM_FALSE, onVisibility);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, p, EM_FALSE, onResize);
}

Window::~Window() {
    emscripten_html5_remove_all_event_listeners();
    if (context_)
        emscripten_webgl_destroy_context(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(context_)));
    delete &page(window_);
}

int Window::width() const { return page(window_).pixelW; }
int Window::height() const { return page(window_).pixelH; }

// The browser shows the canvas when the animation frame's callback returns.
void Window::swap() {}

void Window::makeCurrent() {
    if (context_)
        emscripten_webgl_make_context_current(EMSCRIPTEN_WEBGL_CONTEXT_HANDLE(reinterpret_cast<intptr_t>(context_)));
}

bool Window::setSwapInterval(int) { return false; }  // the display's rate, always
void Window::setFullscreen(bool) {}                  // the page is the whole screen already

size_t Window::pollEvents(std::vector<PlatformEvent>& out) {
    Page& p = page(window_);
    // a CSS change that fired no resize event (the address bar sliding away) is caught here
    if (fitCanvas(p)) p.push({PlatformEvent::Resized, -1, float(p.pixelW), float(p.pixelH)});
    const size_t before = out.size();
    for (const Arrived& a : p.queue) {
        if (a.touch) fingerEvent(&a.finger, out);
        else out.push_back(a.plain);
    }
    p.queue.clear();
    return out.size() - before;
}

// A touch point: the first finger that lands while none is down is also the pointer,
// as on the desktop.
void Window::fingerEvent(const void* event, std::vector<PlatformEvent>& out) {
    const WebEvent& w = *static_cast<const WebEvent*>(event);
    Page& p = page(window_);
    float x = 0, y = 0;
    toPixels(p, w.cssX, w.cssY, x, y);
    const auto id = int64_t(w.id);
    fingers_.add(w.kind == WebEvent::TouchStart ? FingerPointer::Phase::Down
                 : w.kind == WebEvent::TouchEnd ? FingerPointer::Phase::Up
                                                : FingerPointer::Phase::Move,
                 id, x, y, out);
}

void Window::translate(const void*, std::vector<PlatformEvent>&) {}
void Window::pointerFromMouse(PlatformEvent::Type, int, int, std::vector<PlatformEvent>&) {}

// ---- FrameLimiter: the browser paces frames itself ----

void FrameLimiter::setFps(double fps) { period_ = fps > 0.0 ? 1.0 / fps : 0.0; }
double FrameLimiter::wait() {
    const double now = emscripten_get_now() / 1000.0;
    const double elapsed = last_ ? now - double(last_) / 1e6 : 0.0;
    last_ = uint64_t(now * 1e6);
    return elapsed;
}

}  // namespace hw
#endif  // __EMSCRIPTEN__
