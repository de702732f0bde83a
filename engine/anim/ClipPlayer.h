// The clip player: a component that plays clips on its node and the nodes below it,
// at once or with a cross-fade, and blends the playing clips into the nodes' local
// placements every frame (after the tweens). Each clip it has played has one state
// (time, speed, weight, end event); pointers to states stay valid while the player lives.
//
// Frame (clip phase, after the tweens): fading weights move first, then each state with
// weight > 0 advances its time by frame time x speed; the current state's end event
// fires when a non-looping clip's time reaches its length, once per play (every Play or
// CrossFade re-arms it, so one continuing a clip already past its end fires on its next
// frame; setting the time back below the length re-arms it too; a state fading out never
// fires). A state whose weight fades out to 0 is stopped (weight 0, time 0); a fade moves
// by frame time / fade length, so a paused frame (a step of 0) neither moves nor ends it,
// and a state asked to fade in that has not yet gained weight is simply stopped by the
// next Play or CrossFade. Then the pose
// is written: per animated node, positions and scales are the weighted average,
// rotations the normalised weighted quaternion blend; when the weights sum below 1 the remainder keeps the node's rest placement (its local
// placement when the player first animated it). Nodes no playing clip animates are
// left alone. Only active players (object active in hierarchy) advance.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/Clip.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

namespace hw {

class ClipPlayer;

class ClipState {
public:
    float speed = 1;
    float time = 0;  // seconds; keeps counting past the end (and across loops)
    // The end event, owned by `owner`: never called once the owner is gone (the state
    // belongs to its clip player, which may outlive the behaviour that set it). A new
    // end event replaces the previous one.
    void OnEnd(const Object& owner, std::function<void()> fn) {
        onEnd_ = std::move(fn);
        endOwner_ = &owner;
        endOwned_ = true;
    }
    void OnEndUnowned(std::function<void()> fn) {
        onEnd_ = std::move(fn);
        endOwner_.reset();
        endOwned_ = false;
    }
    bool hasOnEnd() const { return onEnd_ && (!endOwned_ || endOwner_); }

    const ClipRef& clip() const { return clip_; }
    const std::string& name() const;
    float weight() const { return weight_; }
    float length() const;
    bool looping() const;
    float normalizedTime() const;  // time / length (0 for a zero-length clip)
    void setNormalizedTime(float n);
    bool isPlaying() const { return weight_ > 0; }
    bool isFadingOut() const { return weight_ > 0 && target_ == 0; }

private:
    friend class ClipPlayer;
    void stop() {
        weight_ = target_ = rate_ = 0;
        time = 0;
    }
    ClipRef clip_;
    float weight_ = 0;
    float target_ = 0;  // where the weight is heading
    float rate_ = 0;    // weight per second; 0 = no fade running
    std::function<void()> onEnd_;
    Ref<const Object> endOwner_;
    bool endOwned_ = false;
    bool armed_ = true;               // the end event may fire (played, or time set back, since it last fired)
    std::vector<uint32_t> bindings_;  // per track of the clip: the player's binding
};

class ClipPlayer : public Component {
public:
    ClipPlayer();
    ~ClipPlayer() override;

    // authored
    std::vector<ClipRef> clips;  // the clips this player knows (Play by name looks here)
    ClipRef playOnStart;         // played at once on the player's first frame, unless
                                 // something was played before

    // Plays at once: the state gets weight 1, every other state is stopped. A clip that
    // is already playing (weight > 0, even fading out) continues from its current time.
    // speed < 0 (the default) leaves the state's speed as it is. nullptr for no clip.
    ClipState* Play(const ClipRef& clip, float speed = -1);
    ClipState* Play(const std::string& name, float speed = -1);
    // Cross-fades in fixed-speed mode: the incoming weight rises, and every other weight
    // falls, at 1 / fade per second. fade <= 0 is Play. Same continuation rule as Play.
    ClipState* CrossFade(const ClipRef& clip, float fade, float speed = -1);
    ClipState* CrossFade(const std::string& name, float fade, float speed = -1);
    void PlayByName(const std::string& name) { Play(name); }  // the authored "Play" operation
    // Stops every state (weight 0, time 0); the nodes keep their last pose.
    void StopAll();

    ClipState* current() const { return current_; }  // the last clip played
    ClipState* state(const ClipRef& clip) const;     // nullptr when never played
    ClipState* state(const std::string& name) const;
    bool isPlaying(const std::string& name) const;
    const std::vector<std::unique_ptr<ClipState>>& states() const { return states_; }
    ClipRef findClip(const std::string& name) const;  // among `clips` and played ones

    // The clip phase for this player (the clip service calls it once per frame).
    void Advance(float dt);

private:
    struct Binding;
    ClipState& stateFor(const ClipRef& clip);
    ClipState* begin(const ClipRef& clip, float fade, float speed);
    void ensureStarted();
    ClipState* advanceTimes(float dt);  // returns the state whose end event is due
    void advanceFades(float dt);
    void writePose();
    Binding& bind(const std::string& path);
    void resolve(Binding& b);
    void trace(const ClipRef& clip, float fade, float speed);

    std::vector<std::unique_ptr<ClipState>> states_;
    ClipState* current_ = nullptr;
    std::vector<Binding> bindings_;  // one per animated node path
    bool started_ = false;
    size_t registryIndex_ = 0;
    friend struct ClipPlayerRegistry;
};

}  // namespace hw
