// The JavaScript inside EM_JS is not C++: the formatter would split its `===`.
// clang-format off
// The page side of WebPage.h: small JavaScript pieces (EM_JS) and the exported entry
// points the page's globals call.
#ifdef __EMSCRIPTEN__
#include "platform/web/WebPage.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>
#include <map>
#include <memory>
#include <utility>

namespace hw::page {
namespace {

// These handlers stay empty until the setters below fill them. Page code can call in before that,
// so each caller tests its handler and falls back to a default.
std::function<void()> frameFn;
std::function<std::string(const std::string&)> screenPointFn;
std::function<double()> gameTimeFn;
std::function<std::string()> audioStateFn;
// Backs the pointer hallway_screen_point returns, so it has to outlive that call; the text is good
// until the next call overwrites it.
std::string reply;
// Requests still in flight, by id. An entry goes in before the fetch starts and comes out just
// before its callback runs, so a callback runs at most once.
std::map<int, std::function<void(HttpAnswer)>> exchanges;
int nextExchange = 1;
// contextLost is a state that lasts until the context returns; contextRestored is a latch that
// stays set until TakeGraphicsContextRestored reads it.
bool contextLost = false, contextRestored = false;

EM_BOOL onContextLost(int, const void*, void*) {
    contextLost = true;
    return EM_TRUE;   // preventDefault: the browser may give the context back
}
EM_BOOL onContextRestored(int, const void*, void*) {
    contextLost = false;
    contextRestored = true;
    return EM_TRUE;
}

void frameThunk() {
    if (frameFn) frameFn();
}

// Carries the callback through the void* argument of emscripten_async_wget_data. Whichever of the
// two functions below runs takes ownership and frees it.
struct Fetch {
    std::function<void(bool, std::string)> done;
};
void fetchLoaded(void* arg, void* data, int size) {
    std::unique_ptr<Fetch> f(static_cast<Fetch*>(arg));
    // The size is passed explicitly, so zero bytes in the data survive, and the copy is needed
    // because Emscripten frees its buffer once this returns.
    f->done(true, std::string(static_cast<const char*>(data), size_t(size)));
}
void fetchFailed(void* arg) {
    std::unique_ptr<Fetch> f(static_cast<Fetch*>(arg));
    f->done(false, {});
}

}  // namespace

// allocateUTF8 takes the string from the C heap, so the C++ caller must free() it, as Query does.
EM_JS(char*, hw_page_query, (), {
    return allocateUTF8(window.location.search || "");
});
EM_JS(void, hw_console, (const char* text, int error), {
    (error ? console.error : console.log)(UTF8ToString(text));
});
EM_JS(void, hw_publish_trace, (const char* text), {
    var line = UTF8ToString(text);
    if (!window.hallwayTrace) window.hallwayTrace = [];
    window.hallwayTrace.push(line);
    console.log(line);
});
EM_JS(void, hw_mark_ended, (), { window.hallwayEnded = true; });
// Only the first call stores a time; later ones leave it alone, so calling this on every frame
// would be harmless.
EM_JS(void, hw_mark_first_frame, (), {
    if (window.hallwayFirstFrameMs === undefined) window.hallwayFirstFrameMs = performance.now();
});
EM_JS(void, hw_frame_cost, (double step, double draw, int frames), {
    window.hallwayFrameCost = {step: step, draw: draw, frames: frames};
});
EM_JS(char*, hw_gpu_renderer, (), {
    var gl = GL.currentContext && GL.currentContext.GLctx;
    var info = gl && gl.getExtension("WEBGL_debug_renderer_info");
    var name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL) || "") : "";
    return allocateUTF8(name);
});
EM_JS(void, hw_install_globals, (), {
    window.hallwayScreenPoint = function(target) {
        var text = typeof target === "string" ? target : JSON.stringify(target);
        // With no handler the reply is the text "null", which parses to null; the && tests below
        // then hand null to the page without touching the canvas.
        var p = JSON.parse(Module.ccall("hallway_screen_point", "string", ["string"], [text]));
        // the game answers from the canvas's corner; the page's point adds where the canvas
        // sits (inside the safe-area insets)
        var box = p && document.getElementById("canvas").getBoundingClientRect();
        return p && {x: p.x + box.left, y: p.y + box.top};
    };
    window.hallwayGameTime = function() { return Module.ccall("hallway_game_time", "number", [], []); };
    window.hallwaySound = function() { return JSON.parse(Module.ccall("hallway_audio_state", "string", [], [])); };
    // the heap's high-water mark (the allocator's break only moves up) and the wasm
    // memory's size (which only grows)
    window.hallwayHeapBytes = function() { return Module.ccall("hallway_heap_bytes", "number", [], []); };
    window.hallwayMemoryBytes = function() { return HEAP8.length; };
});
// A null pointer means no override and reaches C++ as an empty string. An object is passed on as
// JSON, a string exactly as it is.
EM_JS(char*, hw_analytics_override, (), {
    var c = window.hallwayAnalyticsConfig;
    if (c === undefined || c === null) return 0;
    return allocateUTF8(typeof c === "string" ? c : JSON.stringify(c));
});

// The pointers are valid only during this call, while the fetch finishes later, so everything
// behind them is copied into JavaScript values before it returns.
EM_JS(void, hw_http, (int id, const char* method, const char* url, const char* headersJson, const char* body, int bodyLen,
                     int timeoutMs, int maxBody), {
    var bytes = HEAPU8.slice(body, body + bodyLen);
    var controller = typeof AbortController !== "undefined" ? new AbortController() : null;
    var timer = controller ? setTimeout(function() { controller.abort(); }, timeoutMs) : 0;
    var done = function(status, headers, text, error) {
        // Cleared only here, after the body has been read, so the timeout covers the download as
        // well as the wait for headers.
        if (timer) clearTimeout(timer);
        // ccall is synchronous and hallway_http_done copies all three strings, which is why they
        // can be freed right after it.
        var h = allocateUTF8(JSON.stringify(headers)), b = allocateUTF8(text), e = allocateUTF8(error);
        Module.ccall("hallway_http_done", null, ["number", "number", "number", "number", "number"], [id, status, h, b, e]);
        _free(h); _free(b); _free(e);
    };
    var init = {method: UTF8ToString(method), headers: JSON.parse(UTF8ToString(headersJson)), credentials: "omit",
                cache: "no-store", signal: controller ? controller.signal : undefined};
    if (init.method !== "GET" && init.method !== "HEAD") init.body = bytes;
    fetch(UTF8ToString(url), init)
        .then(function(r) {
            var headers = {};
            r.headers.forEach(function(v, k) { headers[k.toLowerCase()] = v; });
            // A body that fails to arrive, a timeout midway included, still reports the real
            // status, with empty text. Status 0 with a message is left for requests that got no
            // response.
            return r.text().then(function(t) { done(r.status, headers, t.slice(0, maxBody), ""); },
                                 function() { done(r.status, headers, "", ""); });
        })
        .catch(function(e) { done(0, {}, "", String(e && e.message ? e.message : e)); });
});

std::string Query() {
    char* q = hw_page_query();
    std::string s = q ? q : "";
    std::free(q);
    return s;
}

double NowSeconds() { return emscripten_get_now() / 1000.0; }

void RunAnimationFrames(std::function<void()> frame) {
    frameFn = std::move(frame);
    hw_install_globals();
    // The last 0 makes this return at once instead of unwinding the stack, so the caller carries
    // on and the frame function must not refer to locals that are gone by the next frame.
    emscripten_set_main_loop(frameThunk, 0, 0);   // 0 fps: requestAnimationFrame
}

void ConsoleLog(const std::string& text) { hw_console(text.c_str(), 0); }
void ConsoleError(const std::string& text) { hw_console(text.c_str(), 1); }
void PublishTraceLine(const std::string& line) { hw_publish_trace(line.c_str()); }
void MarkEnded() { hw_mark_ended(); }
void MarkFirstFrame() { hw_mark_first_frame(); }
void PublishFrameCost(double stepMs, double drawMs, int frames) { hw_frame_cost(stepMs, drawMs, frames); }
void SetScreenPointHandler(std::function<std::string(const std::string&)> h) { screenPointFn = std::move(h); }
void SetGameTimeHandler(std::function<double()> h) { gameTimeFn = std::move(h); }
void SetAudioStateHandler(std::function<std::string()> h) { audioStateFn = std::move(h); }
double CssPixelsPerCanvasPixel() {
    double w = 0, h = 0;
    int pw = 0, ph = 0;
    emscripten_get_element_css_size("#canvas", &w, &h);
    emscripten_get_canvas_element_size("#canvas", &pw, &ph);
    // A canvas 1080 pixels wide shown 360 CSS pixels wide gives 0.333; a canvas without width
    // gives 1.0 rather than a division by zero.
    return pw > 0 ? w / double(pw) : 1.0;
}

void WatchGraphicsContext() {
    emscripten_set_webglcontextlost_callback("#canvas", nullptr, EM_FALSE, onContextLost);
    emscripten_set_webglcontextrestored_callback("#canvas", nullptr, EM_FALSE, onContextRestored);
}
bool GraphicsContextLost() { return contextLost; }
// Reading clears the flag, so one restoration is reported to one caller only.
bool TakeGraphicsContextRestored() { return std::exchange(contextRestored, false); }

std::string GpuRenderer() {
    char* c = hw_gpu_renderer();
    std::string s = c ? c : "";
    std::free(c);
    return s;
}

std::string AnalyticsConfigOverride() {
    char* c = hw_analytics_override();
    std::string s = c ? c : "";
    std::free(c);
    return s;
}

void HttpExchange(const std::string& method, const std::string& url,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                  int timeoutMs, size_t maxBody, std::function<void(HttpAnswer)> done) {
    nlohmann::json h = nlohmann::json::object();
    // A repeated header name keeps its last value: two entries for the same key send only the
    // second.
    for (auto& [k, v] : headers) h[k] = v;
    const int id = nextExchange++;
    exchanges[id] = std::move(done);
    // The answer comes from a promise callback, so done runs after this function has returned,
    // never inside it.
    hw_http(id, method.c_str(), url.c_str(), h.dump().c_str(), body.data(), int(body.size()), timeoutMs, int(maxBody));
}

void FetchText(const std::string& url, std::function<void(bool, std::string)> done) {
    emscripten_async_wget_data(url.c_str(), new Fetch{std::move(done)}, fetchLoaded, fetchFailed);
}

}  // namespace hw::page

extern "C" {
// Only its address means anything; there is no value to read.
extern unsigned char __heap_base;   // where the allocator's heap begins (the linker's symbol)

EMSCRIPTEN_KEEPALIVE const char* hallway_screen_point(const char* target) {
    using namespace hw::page;
    reply = screenPointFn ? screenPointFn(target ? target : "") : std::string("null");
    return reply.c_str();
}
EMSCRIPTEN_KEEPALIVE void hallway_http_done(int id, int status, const char* headers, const char* body, const char* error) {
    using namespace hw::page;
    auto it = exchanges.find(id);
    if (it == exchanges.end()) return;
    // Moved out and erased before the call, so the callback may start another exchange, which
    // changes the map, without disturbing the one being finished.
    auto done = std::move(it->second);
    exchanges.erase(it);
    HttpAnswer a;
    a.status = status;
    // With exceptions off, bad JSON gives a discarded value that is not an object, so the answer
    // simply has no headers.
    nlohmann::json h = nlohmann::json::parse(headers ? headers : "{}", nullptr, false);
    if (h.is_object())
        for (auto& [k, v] : h.items())
            if (v.is_string()) a.headers[k] = v.get<std::string>();
    a.body = body ? body : "";
    a.error = error ? error : "";
    done(std::move(a));
}
EMSCRIPTEN_KEEPALIVE double hallway_heap_bytes() {
    // With the break at 5 MiB and the heap starting at 1 MiB this gives 4 MiB.
    return double(reinterpret_cast<uintptr_t>(sbrk(0)) - reinterpret_cast<uintptr_t>(&__heap_base));
}
EMSCRIPTEN_KEEPALIVE double hallway_game_time() {
    using namespace hw::page;
    return gameTimeFn ? gameTimeFn() : 0.0;
}
EMSCRIPTEN_KEEPALIVE const char* hallway_audio_state() {
    using namespace hw::page;
    // Hides the shared reply on purpose of lifetime: a sound query leaves the last screen point
    // answer intact.
    static std::string reply;
    reply = audioStateFn ? audioStateFn() : "null";
    return reply.c_str();
}
}
#endif  // __EMSCRIPTEN__
// clang-format on
