// --script FILE: timed taps for headless runs and tests. A step has "t" (game time) or
// "after" (seconds after the previous step), an action ("tap": press, release one
// frame later; "press"; "release") and a target: {"screen": [x, y]}, {"name": "Obj"},
// {"tag": "Student", "index": 0}, {"component": "StudentHand", "index": 2} or
// {"ref": "UIManager.buttonPlay"}. "when": "reachable" waits until the target is on
// screen and the tap ray would hit it. A missing target is an error.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"

namespace hw {

class Engine;
class SceneObject;
struct ServiceSpec;

struct ScriptStepDef {
    double t = -1, after = -1;
    std::string action;
    nlohmann::json target;
    bool whenReachable = false;
    std::string label;  // "steps[3]" for messages
};

class ScriptPlayer {
public:
    static std::unique_ptr<ScriptPlayer> Load(const std::string& file, std::string& error);
    static std::unique_ptr<ScriptPlayer> Parse(const nlohmann::json& doc, const std::string& label, std::string& error);
    // Runs at the start of each frame, before input is sampled.
    void Step(Engine& e, std::string& error);
    bool done() const { return next_ >= steps_.size() && !releasePending_; }
    // Game seconds a "when": "reachable" step waits for its target before it fails.
    void setStepTimeout(double seconds) { stepTimeout_ = seconds; }
    // The last error was a step that waited past its timeout (not a malformed script).
    bool timedOut() const { return timedOut_; }
    static constexpr double kMaxStepTime = 1e7;  // the --seconds range

private:
    std::vector<ScriptStepDef> steps_;
    size_t next_ = 0;
    double previousTime_ = 0;
    bool releasePending_ = false;
    vec2 releaseAt_{0};
    double stepTimeout_ = 60;
    double waitingSince_ = -1;  // game time the current step first found its target missing
    bool timedOut_ = false;
};

// Where a tap on the object lands: the centre of its canvas rect, or of its collider's
// bounds as the main camera sees it. False when it has neither.
bool ScreenPointOf(SceneObject& o, vec2& out);
// Where a tap would reach the object now, as a "when": "reachable" step waits for: its
// point is on the screen and a tap there lands on it (or on an object above or below it
// in the tree). False while it is hidden, scaled to nothing, off the screen or covered.
bool ReachablePoint(SceneObject& o, vec2& out);
// Presses at a screen point this frame; traces the tap with what it hits.
void QueueTapPress(vec2 p);
void QueueTapRelease(vec2 p);
// The object a tap at p lands on: the topmost catching UI element, else the nearest
// collider on the default layers (nullptr: nothing).
SceneObject* TapHit(vec2 p);
// The objects a target names (in scene order); error when the target is malformed.
std::vector<SceneObject*> ResolveTargets(const nlohmann::json& target, std::string& error);

// The app's tap tracer, for the frame order: traces every press of the primary pointer
// with what it lands on, right after input is sampled.
ServiceSpec TapTracerService();

}  // namespace hw
