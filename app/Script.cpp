/*
 * Turns a JSON list of timed steps into queued pointer events, and traces what a press lands on.
 * Load reads the file and Parse checks times, actions, screen points and indexes up front, so Step
 * can read those without testing them again. A call to Step queues at most one pointer event: it
 * resolves the current step's target to objects, picks one by index and works out the point to
 * press. TapHit answers what lies under a point both for the reachability test and for the tracer,
 * so the two agree.
 */
#include "app/Script.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/components/Camera.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/io/JsonFile.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {
namespace {

// The relation goes both ways along the tree: a tap that lands on a button's label counts for the
// button, and one caught by a parent counts for its child. Null on either side gives false, so a
// tap that hits nothing reaches nothing.
bool related(SceneObject* a, SceneObject* b) {
    if (!a || !b) return false;
    return a == b || a->node().isChildOf(&b->node()) || b->node().isChildOf(&a->node());
}

// The order is that of ForEachObject, and a target's "index" counts into this list, so a change of
// order here would make existing scripts tap other objects.
std::vector<SceneObject*> activeWith(const std::function<bool(SceneObject&)>& pred) {
    std::vector<SceneObject*> out;
    TheWorld().ForEachObject([&](SceneObject& o) {
        if (o.activeInHierarchy() && pred(o)) out.push_back(&o);
    });
    return out;
}

}  // namespace

bool ScreenPointOf(SceneObject& o, vec2& out) {
    Rect r;
    // The canvas rect goes first; the point from Input is the fallback for objects without one.
    // When both fail, out is left as it was.
    if (Ui::ScreenRectOf(o, r)) {
        out = r.center();
        return true;
    }
    if (auto p = Input::ScreenPointOf(o)) {
        out = *p;
        return true;
    }
    return false;
}

// out may already hold the object's point when this returns false, since the screen and hit tests
// come after it is written.
bool ReachablePoint(SceneObject& o, vec2& out) {
    if (!o.activeInHierarchy() || !ScreenPointOf(o, out)) return false;
    // The far edges are outside: at a width of 1280, x = 1279.5 passes and x = 1280 does not.
    bool onScreen = out.x >= 0 && out.y >= 0 && out.x < Screen::width() && out.y < Screen::height();
    return onScreen && related(TapHit(out), &o);
}

SceneObject* TapHit(vec2 p) {
    // UI is asked before the camera, so an element over the scene takes the tap and no ray is
    // cast.
    if (SceneObject* ui = Ui::RaycastAt(p)) return ui;
    Camera* cam = Camera::main();
    if (!cam) return nullptr;
    RaycastHit hit;
    if (Physics::Raycast(cam->ScreenPointToRay(p), hit, Physics::kInfinity, LayerMask::DefaultRaycast()))
        return &hit.sceneObject();
    return nullptr;
}

// The keys are tried in the order name, tag, component, ref, and the first one present decides: a
// target with both "name" and "tag" goes by name. An empty list with error untouched means that
// nothing matches now; a set error means the target itself is wrong. error is not cleared here, so
// callers pass an empty string.
std::vector<SceneObject*> ResolveTargets(const nlohmann::json& t, std::string& error) {
    if (!t.is_object()) {
        error = "expects a target object";
        return {};
    }
    if (t.contains("name")) {
        if (!t["name"].is_string()) {
            error = "target name must be a string";
            return {};
        }
        SceneObject* o = TheWorld().Find(t["name"].get<std::string>());
        // A name gives one object at most, so an index above 0 finds nothing.
        return o ? std::vector<SceneObject*>{o} : std::vector<SceneObject*>{};
    }
    if (t.contains("tag")) {
        if (!t["tag"].is_string()) {
            error = "target tag must be a string";
            return {};
        }
        std::string tag = t["tag"].get<std::string>();
        // A tagged object counts when it has at least one enabled collider of its own; one whose
        // colliders are all disabled drops out, and later indexes move down by one.
        return activeWith([&](SceneObject& o) {
            if (o.tag() != tag) return false;
            for (Collider* c : o.GetComponents<Collider>())
                if (c->enabled) return true;
            return false;
        });
    }
    if (t.contains("component")) {
        if (!t["component"].is_string()) {
            error = "target component must be a string";
            return {};
        }
        std::string type = t["component"].get<std::string>();
        // A misspelt type is an error, not an empty list, so a "reachable" step fails at once
        // instead of waiting out its timeout.
        if (!TypeRegistry::Find(type)) {
            error = "unknown component type '" + type + "'";
            return {};
        }
        return activeWith([&](SceneObject& o) { return o.GetComponentByName(type) != nullptr; });
    }
    if (t.contains("ref")) {
        if (!t["ref"].is_string()) {
            error = "target ref must be \"Component.field\"";
            return {};
        }
        std::string path = t["ref"].get<std::string>();
        // The split is at the first dot: "A.b.c" looks for the field "b.c" in the type "A".
        size_t dot = path.find('.');
        if (dot == std::string::npos) {
            error = "target ref must be \"Component.field\", got \"" + path + "\"";
            return {};
        }
        std::string type = path.substr(0, dot), field = path.substr(dot + 1);
        const TypeInfo* ti = TypeRegistry::Find(type);
        if (!ti || !ti->findField(field)) {
            error = "no registered field " + path;
            return {};
        }
        // The active test applies to the objects that hold the component. The objects they refer
        // to are looked up by name afterwards and are not filtered here; two holders of the same
        // reference list it twice.
        auto holders = activeWith([&](SceneObject& o) { return o.GetComponentByName(type) != nullptr; });
        std::vector<SceneObject*> out;
        for (SceneObject* h : holders) {
            Component* c = h->GetComponentByName(type);
            nlohmann::json v = ti->findField(field)->read(*c);
            // A reference reads as {"ref": "Name"}. Fields with another form, or naming an object
            // that is not found, are skipped without an error.
            if (v.is_object() && v.contains("ref") && v["ref"].is_string())
                if (SceneObject* o = TheWorld().Find(v["ref"].get<std::string>())) out.push_back(o);
        }
        return out;
    }
    error = "a target needs one of screen, name, tag, component or ref";
    return {};
}

void QueueTapPress(vec2 p) { Input::QueuePointerDown(p); }
void QueueTapRelease(vec2 p) { Input::QueuePointerUp(p); }

std::unique_ptr<ScriptPlayer> ScriptPlayer::Load(const std::string& file, std::string& error) {
    nlohmann::json doc;
    std::string why;
    if (ReadJsonFile(file, doc, why) != JsonRead::Ok) {
        error = "--script " + why;
        return nullptr;
    }
    return Parse(doc, "--script " + Utf8Safe(file), error);
}

std::unique_ptr<ScriptPlayer> ScriptPlayer::Parse(const nlohmann::json& doc, const std::string& label,
                                                  std::string& error) {
    // Both a bare array and an object with a "steps" array are accepted. An empty array gives a
    // player that is done from the start.
    const nlohmann::json* list = &doc;
    if (doc.is_object() && doc.contains("steps")) list = &doc["steps"];
    if (!list->is_array()) {
        error = label + ": expects a list of steps";
        return nullptr;
    }
    auto p = std::make_unique<ScriptPlayer>();
    for (size_t i = 0; i < list->size(); ++i) {
        const auto& s = (*list)[i];
        ScriptStepDef d;
        d.label = label + ": steps[" + std::to_string(i) + "]";
        // Returns a plain nullptr, which converts to the empty unique_ptr, so "return fail(...)"
        // sets the message and ends Parse in one go.
        auto fail = [&](const std::string& m) {
            error = d.label + ": " + m;
            return nullptr;
        };
        if (!s.is_object()) return fail("expects an object");
        // past the --seconds range a step would never come: the run would spin for ever
        auto seconds = [](const nlohmann::json& v) {
            return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= kMaxStepTime;
        };
        // "t" wins when both are given. Negative times are refused, which leaves -1 free to mean
        // "not given" in Step.
        if (s.contains("t")) {
            if (!seconds(s["t"])) return fail("\"t\" expects a time in seconds from 0 to 1e7");
            d.t = s["t"].get<double>();
        } else if (s.contains("after")) {
            if (!seconds(s["after"])) return fail("\"after\" expects seconds from 0 to 1e7");
            d.after = s["after"].get<double>();
        } else {
            return fail("needs \"t\" or \"after\"");
        }
        // Checked before value() below, which throws when the key holds something other than a
        // string.
        if (s.contains("action") && !s["action"].is_string()) return fail("action must be tap, press or release");
        d.action = s.value("action", std::string("tap"));
        if (d.action != "tap" && d.action != "press" && d.action != "release")
            return fail("action must be tap, press or release, got \"" + d.action + "\"");
        if (!s.contains("target")) return fail("needs a target");
        d.target = s["target"];
        // "screen" wins over the other keys, and an index beside it is not looked at.
        if (d.target.is_object() && d.target.contains("screen")) {
            const auto& sc = d.target["screen"];
            // bounded, so the point converts to float without overflow
            auto pixel = [](const nlohmann::json& v) { return v.is_number() && std::abs(v.get<double>()) <= 1e6; };
            if (!sc.is_array() || sc.size() != 2 || !pixel(sc[0]) || !pixel(sc[1]))
                return fail("screen target expects [x, y] in pixels");
        } else {
            std::string err;
            if (!d.target.is_object() || !(d.target.contains("name") || d.target.contains("tag") ||
                                           d.target.contains("component") || d.target.contains("ref")))
                return fail("a target needs one of screen, name, tag, component or ref");
            const auto* index = d.target.contains("index") ? &d.target["index"] : nullptr;
            // The upper bound matters because Step reads the index as an int.
            if (index &&
                (!index->is_number_integer() || index->get<int64_t>() < 0 || index->get<int64_t>() > INT32_MAX))
                return fail("target index expects an integer >= 0");
        }
        if (s.contains("when")) {
            if (s["when"] != "reachable") return fail("\"when\" supports only \"reachable\"");
            d.whenReachable = true;
        }
        p->steps_.push_back(std::move(d));
    }
    return p;
}

void ScriptPlayer::Step(Engine& e, std::string& error) {
    (void)e;
    // The release goes before the due test, even when the next step is already due. A tap pressed
    // in frame 10 is released in frame 11, so the next step acts in frame 12 at the earliest.
    if (releasePending_) {
        Input::QueuePointerUp(releaseAt_);
        releasePending_ = false;
        return;  // one action per frame keeps press and release apart
    }
    if (next_ >= steps_.size()) return;
    const ScriptStepDef& s = steps_[next_];
    // "after" counts from when the previous step really acted, not from when it was due: if a step
    // for 2 s waited until 3.5 s, a following "after": 1 is due at 4.5 s. For the first step it
    // counts from 0.
    double due = s.t >= 0 ? s.t : previousTime_ + s.after;
    // The small margin lets a clock that adds up to just under the due time still count as on
    // time, not a frame late.
    if (Time::time() + 1e-9 < due) return;
    // a step that waits for its target waits at most stepTimeout_ of game time
    auto wait = [&](const std::string& why) {
        // One timer covers all the reasons for waiting and is not restarted when the reason
        // changes. A target first missed at 10 s fails at 70 s with the default timeout. Until
        // then next_ stays put, so the step is tried again next frame.
        if (waitingSince_ < 0) waitingSince_ = Time::time();
        if (Time::time() - waitingSince_ + 1e-9 < stepTimeout_) return;
        char waited[32];
        std::snprintf(waited, sizeof waited, "%g", stepTimeout_);
        error = s.label + ": target " + s.target.dump() + " " + why + " after " + waited +
                " s of game time (--step-timeout)";
        timedOut_ = true;
    };

    vec2 point;
    if (s.target.contains("screen")) {
        point = {s.target["screen"][0].get<float>(), s.target["screen"][1].get<float>()};
    } else {
        std::string err;
        auto found = ResolveTargets(s.target, err);
        if (!err.empty()) {
            error = s.label + ": " + err;
            return;
        }
        int index = s.target.value("index", 0);
        if (index >= int(found.size())) {
            if (s.whenReachable) return wait("still does not exist");  // may appear later
            error = s.label + ": target " + s.target.dump() + " does not exist";
            return;
        }
        SceneObject* target = found[index];
        if (!ScreenPointOf(*target, point)) {
            if (s.whenReachable) return wait("still has no rect or collider to tap");
            error = s.label + ": target '" + target->name() + "' has no rect or collider to tap";
            return;
        }
        // The plain point is not enough for a waiting step: the object may have a rect and still
        // be covered or off the screen.
        if (s.whenReachable && !ReachablePoint(*target, point)) return wait("is still not reachable");
    }
    if (s.action == "tap" || s.action == "press") Input::QueuePointerDown(point);
    if (s.action == "release") Input::QueuePointerUp(point);
    if (s.action == "tap") {
        releasePending_ = true;
        // The release uses the pressed point, even if the object has moved by the next frame.
        releaseAt_ = point;
    }
    // For a tap this is the time of the press. Clearing waitingSince_ gives the next step its full
    // timeout.
    previousTime_ = Time::time();
    waitingSince_ = -1;
    ++next_;
}

// Traces every press of the primary pointer with what it lands on. It runs right after
// input is sampled, so windowed and headless runs trace the same taps.
class TapTracer : public Service {
public:
    void BeginFrame() override {
        // Leaving early without a trace also saves the raycast.
        if (!Input::PointerDown() || !Trace::Enabled()) return;
        vec2 p = Input::PointerPosition();
        SceneObject* hit = TapHit(p);
        // Coordinates are rounded to tenths, 123.456 becoming 123.5; a press on nothing is traced
        // with a null "hit".
        Trace::Emit("tap", {{"x", std::round(double(p.x) * 10) / 10},
                            {"y", std::round(double(p.y) * 10) / 10},
                            {"hit", hit ? nlohmann::ordered_json(hit->name()) : nlohmann::ordered_json()}});
    }
};
ServiceSpec TapTracerService() { return ServiceOf<TapTracer>("TapTracer"); }

}  // namespace hw
