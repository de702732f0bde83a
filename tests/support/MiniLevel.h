// A small level for the game's tests, built from a JSON scene plus clips made in code:
// the player (body, hands, arms and her look node at child 0), the clip catalogue,
// the popularity bar, the slap effect and colour flash, the main camera and the level
// screens. Tests add their own characters as extra object entries. Also a recorder of
// trace and log lines in the order they happen (the analytics sender thread writes
// too, so it locks).
#pragma once
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/Clip.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/SceneFile.h"
#include "game/run/GameManager.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "game/screens/UIManager.h"

namespace hw::test {

inline ClipRef MakeClip(const std::string& name, float length = 1.0f, bool looping = true) {
    auto c = std::make_shared<Clip>();
    c->name = name;
    c->length = length;
    c->looping = looping;
    return c;
}

// Trace lines and log lines, in one sequence (log lines read {"ev": "log", "text": ...}).
class Recorder {
public:
    Recorder() {
        trace_ = Trace::AddSink([this](const TraceLine& l) { push(nlohmann::json::parse(l.dump())); });
        log_ = Log::AddSink([this](LogLevel, const std::string& text) { push({{"ev", "log"}, {"text", text}}); });
    }
    ~Recorder() {
        Trace::RemoveSink(trace_);
        Log::RemoveSink(log_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<nlohmann::json> all() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<nlohmann::json> of(const std::string& ev) const {
        std::vector<nlohmann::json> out;
        for (auto& l : all())
            if (l.value("ev", "") == ev) out.push_back(l);
        return out;
    }
    // clip lines of one object
    std::vector<nlohmann::json> clips(const std::string& object) const {
        std::vector<nlohmann::json> out;
        for (auto& l : of("clip"))
            if (l.value("object", "") == object) out.push_back(l);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    void push(nlohmann::json j) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(j));
    }
    int trace_ = 0, log_ = 0;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> lines_;
};

// The objects every level test shares. File order matters for creation order: the
// extra entries come first, so a classmate is created before the clip catalogue.
inline nlohmann::json MiniLevelObjects() {
    return nlohmann::json::parse(R"json([
      {"name": "Player", "id": "player", "tag": "Player", "position": [0, 0, 0],
       "components": [{"type": "Player",
          "playerGirl": {"ref": "player/Body"}, "leftHand": {"ref": "player/LeftHand"},
          "rightHand": {"ref": "player/RightHand"}, "rightArm": {"ref": "player/RightArm"},
          "leftArm": {"ref": "player/LeftArm"}, "rightArmReference": {"ref": "player/RightRef"},
          "leftArmReference": {"ref": "player/LeftRef"}}],
       "children": [
          {"name": "Look"},
          {"name": "Body", "components": [{"type": "ClipPlayer"}]},
          {"name": "LeftHand", "position": [-0.3, 1, 0.3], "components": [{"type": "ClipPlayer"}]},
          {"name": "RightHand", "position": [0.3, 1, 0.3], "components": [{"type": "ClipPlayer"}]},
          {"name": "RightArm", "position": [0.2, 1.2, 0]},
          {"name": "LeftArm", "position": [-0.2, 1.2, 0]},
          {"name": "RightRef", "position": [0.3, 1, 0.5]},
          {"name": "LeftRef", "position": [-0.3, 1, 0.5]}]},
      {"name": "GameManager", "components": [{"type": "GameManager"}]},
      {"name": "Bar", "id": "bar", "components": [{"type": "PopularBarController",
          "barParent": {"ref": "bar"}, "barFill": {"ref": "bar/Fill"}, "barFx": {"ref": "bar/Fx"}}],
       "children": [{"name": "Fill", "components": [{"type": "Image"}]},
                    {"name": "Fx", "components": [{"type": "ParticleEffect"}]}]},
      {"name": "SlapFX", "id": "fx", "components": [{"type": "ParticleEffect"}]},
      {"name": "Effects", "components": [{"type": "ParticleManager", "slapFX": {"ref": "fx"}},
          {"type": "ChangeColor", "color": [1, 0, 0, 1], "defaultColor": [1, 1, 1, 1]}]},
      {"name": "Main Camera", "tag": "MainCamera", "position": [0, 2, -3], "components": [{"type": "Camera"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
          {"name": "Black", "id": "black", "active": false, "components": [{"type": "RectNode"}, {"type": "Image"}]},
          {"name": "FailPanel", "id": "failPanel", "components": [{"type": "RectNode"}, {"type": "Image"}],
           "children": [{"name": "Replay", "id": "replay",
                         "components": [{"type": "RectNode"}, {"type": "Image"}, {"type": "Button"}]}]},
          {"name": "CompletePanel", "id": "completePanel", "components": [{"type": "RectNode"}, {"type": "Image"}],
           "children": [{"name": "Next", "id": "next",
                         "components": [{"type": "RectNode"}, {"type": "Image"}, {"type": "Button"}]}]},
          {"name": "Play", "id": "play", "scale": 0,
           "components": [{"type": "RectNode"}, {"type": "Image"}, {"type": "Button"}]}]},
      {"name": "UI", "components": [{"type": "UIManager",
          "levelFailPanel": {"ref": "failPanel"}, "levelCompletedPanel": {"ref": "completePanel"},
          "blackPanel": {"ref": "black"}, "buttonReplay": {"ref": "replay"},
          "buttonNextLevel": {"ref": "next"}, "buttonPlay": {"ref": "play"}}]}
    ])json");
}

// The catalogue's clips, by the names the tests look for in the trace.
struct Catalogue {
    std::map<std::string, ClipRef> byName;
    ClipRef operator[](const std::string& n) {
        auto& c = byName[n];
        if (!c) c = MakeClip(n);
        return c;
    }
    std::vector<ClipRef> list(const std::string& prefix, int n) {
        std::vector<ClipRef> out;
        for (int i = 0; i < n; ++i) out.push_back((*this)[prefix + std::to_string(i)]);
        return out;
    }
    void fill(GameManager& gm) {
        gm.maleIdle = (*this)["mIdle"], gm.maleWalk = (*this)["mWalk"], gm.maleSlap = (*this)["mSlap"];
        gm.womanIdle = (*this)["wIdle"], gm.womanWalk = (*this)["wWalk"], gm.womanSlap = (*this)["wSlap"];
        gm.maleTalk = list("mTalk", 3), gm.womanTalk = list("wTalk", 2);
        gm.maleFail = list("mFail", 2), gm.womanFail = list("wFail", 2);
        gm.highFivesMan = list("hfM", 18), gm.highFivesWoman = list("hfW", 18);
        gm.sitManBank = (*this)["sitBank"], gm.sitManFlor = (*this)["sitFlor"];
        gm.lookBackRight = (*this)["lookRight"], gm.lookBackLeft = (*this)["lookLeft"];
    }
    void fill(Player& p) {
        p.walk = (*this)["girlWalk"], p.idle = (*this)["handIdle"], p.afraid = (*this)["afraid"];
        p.fall = (*this)["fall"], p.openDoor = (*this)["openDoor"], p.walks = list("handWalk", 1);
    }
};

// Builds the level with `extra` object entries in front; the catalogue is filled
// between the objects' construction and their creation step, as a scene file would.
inline bool BuildMiniLevel(World& w, const nlohmann::json& extra, Catalogue& cat, std::string& err) {
    nlohmann::json objects = extra;
    for (auto& o : MiniLevelObjects()) objects.push_back(o);
    w.BeginLoading();
    if (!BuildScene(w, {{"objects", objects}}, "mini level", err)) {
        w.AbortLoading();
        return false;
    }
    cat.fill(*w.Find("GameManager")->GetComponent<GameManager>());
    cat.fill(*w.Find("Player")->GetComponent<Player>());
    w.EndLoading();
    return true;
}

// Steps whole frames of 1/60 s until `seconds` of game time have passed since `from`.
inline void RunUntil(Engine& e, double t) {
    while (Time::time() < t - 1e-9) e.Step(1 / 60.f);
}

inline double FirstT(const std::vector<nlohmann::json>& lines, const std::string& key, const std::string& value) {
    for (auto& l : lines)
        if (l.contains(key) && l[key] == value) return l["t"].get<double>();
    return -1;
}

}  // namespace hw::test
