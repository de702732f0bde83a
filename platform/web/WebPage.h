// What the browser page offers the game besides the canvas: its URL, its animation
// frames, its clock, the harness's globals (window.hallwayTrace, hallwayEnded,
// hallwayFirstFrameMs, hallwayScreenPoint, hallwayGameTime, hallwaySound, hallwayHeapBytes, hallwayMemoryBytes, hallwayFrameCost), fetching a file, and the
// console. Plain C++ on this side; platform/web is the only code that sees the browser.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace hw::page {

std::string Query();  // location.search
double NowSeconds();  // performance.now(), in seconds
// Calls frame() once per animation frame from now on; returns at once.
void RunAnimationFrames(std::function<void()> frame);
void ConsoleLog(const std::string& text);
void ConsoleError(const std::string& text);
void PublishTraceLine(const std::string& line);  // console.log + window.hallwayTrace
void MarkEnded();                                // window.hallwayEnded = true
void MarkFirstFrame();                           // window.hallwayFirstFrameMs = performance.now()
// window.hallwayFrameCost = {step, draw, frames}: mean milliseconds of the game's frames
// and of drawing per animation frame over the last `frames` animation frames
void PublishFrameCost(double stepMs, double drawMs, int frames);
// window.hallwayScreenPoint(target) asks this: the target's JSON text -> the reply's
// JSON text ({"x":..,"y":..} in CSS pixels of the page, or null).
void SetScreenPointHandler(std::function<std::string(const std::string&)> handler);
void SetGameTimeHandler(std::function<double()> handler);  // window.hallwayGameTime()
// window.hallwaySound() asks this: a JSON text ({"sounds": N, "music": true/false}).
void SetAudioStateHandler(std::function<std::string()> handler);
// The CSS size of one canvas pixel (the inverse of the device pixel ratio in use).
double CssPixelsPerCanvasPixel();
// The canvas's WebGL context: lost (a phone reclaiming the GPU from a page in the
// background) and given back. True once after the context came back: everything made
// in it before is gone and has to be made again.
void WatchGraphicsContext();
bool GraphicsContextLost();
bool TakeGraphicsContextRestored();
// The graphics driver's own name behind WebGL (e.g. "... SwiftShader ..."), "" when hidden.
std::string GpuRenderer();
// window.hallwayAnalyticsConfig when the page set it (a JSON text), else "".
std::string AnalyticsConfigOverride();
// GET url; done(ok, body) runs later from the browser's event loop.
void FetchText(const std::string& url, std::function<void(bool, std::string)> done);

// One HTTP exchange with fetch (no credentials, no cookies, no cache). done(status,
// headers, body, error) runs later: status 0 with an error text when no answer came
// (network, CORS, timeout); header names in lower case; the body cut at maxBody bytes.
struct HttpAnswer {
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string body, error;
};
void HttpExchange(const std::string& method, const std::string& url,
                  const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body,
                  int timeoutMs, size_t maxBody, std::function<void(HttpAnswer)> done);

}  // namespace hw::page
