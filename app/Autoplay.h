// --autoplay: a player that presses Play, taps each classmate's raised hand once when
// it is reachable, never slaps, presses Next on the complete panel and Replay on the
// failed panel, and plays on through levels.
#pragma once
#include <cstdint>
#include <set>

namespace hw {

class Engine;

class Autoplayer {
public:
    void Step(Engine& e);

private:
    std::set<uint64_t> tapped_;       // raised hands already reached for (instance ids)
    uint64_t sceneButton_ = 0;        // the UIManager of the scene being played
    bool playPressed_ = false;
    bool panelPressed_ = false;
    bool releaseNext_ = false;
    float px_ = 0, py_ = 0;
    double nextTry_ = 0;
};

}  // namespace hw
