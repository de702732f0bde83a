// The state-machine animator: parameters, the authored state and trigger tables, and
// the per-frame choice of the clip to show (run by the clip service before the players).
#include "engine/anim/Animator.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// Holds the live animators in one static list, which the constructor and destructor maintain, and
// steps those active in the hierarchy. Setters only record parameter values; Advance reads them
// later, so several changes between two steps lead to one choice of clip. Advance tries a pending
// trigger first, then lets a running one-shot finish, then falls back to the bool rows or the
// default clip. Changes of clip pass through show, which keeps shown_ in step with the choice.
struct AnimatorRegistry {
    static std::vector<Animator*>& all() {
        static std::vector<Animator*> v;
        return v;
    }
    static void add(Animator* a) {
        a->registryIndex_ = all().size();
        all().push_back(a);
    }
    // Removes in constant time by moving the last entry into the gap: taking A from [A, B, C]
    // leaves [C, B], and C's index becomes 0. The list order is therefore not stable. If the
    // animator is itself the last, the two writes change nothing.
    static void remove(Animator* a) {
        auto& v = all();
        Animator* last = v.back();
        v[a->registryIndex_] = last;
        last->registryIndex_ = a->registryIndex_;
        v.pop_back();
    }
};

// Walks a copy made of handles, so animators created or destroyed during a step do not disturb the
// loop; a handle that has become empty is skipped. The vector is static to reuse its storage
// between frames.
void AdvanceAnimators() {
    static std::vector<Ref<Animator>> snapshot;
    snapshot.clear();
    for (Animator* a : AnimatorRegistry::all()) snapshot.push_back(a);
    for (auto& ref : snapshot) {
        Animator* a = ref.get();
        if (a && a->sceneObject().activeInHierarchy()) a->Advance();
    }
}

Animator::Animator() { AnimatorRegistry::add(this); }
Animator::~Animator() { AnimatorRegistry::remove(this); }

// ---- parameters
void Animator::SetBool(const std::string& name, bool value) {
    for (auto& [n, v] : values_)
        if (n == name) {
            v = value;
            return;
        }
    values_.push_back({name, value});
}
bool Animator::GetBool(const std::string& name) const {
    for (auto& [n, v] : values_)
        if (n == name) return v;
    return false;
}
void Animator::SetTrigger(const std::string& name) {
    // A name is pending at most once, so setting it twice before the next step plays its clip
    // once.
    if (!GetTrigger(name)) pendingTriggers_.push_back(name);
}
void Animator::ResetTrigger(const std::string& name) {
    pendingTriggers_.erase(std::remove(pendingTriggers_.begin(), pendingTriggers_.end(), name), pendingTriggers_.end());
}
bool Animator::GetTrigger(const std::string& name) const {
    return std::find(pendingTriggers_.begin(), pendingTriggers_.end(), name) != pendingTriggers_.end();
}

// ---- the frame
ClipPlayer* Animator::resolvePlayer() {
    // The lookup is repeated on later frames until a player is found, then the result is kept.
    if (!player) player = sceneObject().GetComponent<ClipPlayer>();
    return player.get();
}

// Row order is priority: the first match wins. A row with value false also matches a parameter
// that was never set, because GetBool gives false for it.
const AnimatorState* Animator::matchingState() const {
    for (auto& s : states)
        if (GetBool(s.param) == s.value) return &s;
    return nullptr;
}

void Animator::show(ClipPlayer& p, const ClipRef& clip, float fade) {
    // A null clip is recorded as well, but the player is then left as it is.
    shown_ = clip;
    if (clip) p.CrossFade(clip, fade);
}

// A set trigger with a row plays that row's clip from its beginning; the trigger is used up.
bool Animator::startTrigger(ClipPlayer& p) {
    // Goes through triggers in the order they were set and starts at most one per step; the others
    // wait for a later step.
    for (auto it = pendingTriggers_.begin(); it != pendingTriggers_.end(); ++it) {
        auto row =
            std::find_if(triggers.begin(), triggers.end(), [&](const AnimatorTrigger& t) { return t.trigger == *it; });
        // A trigger without a row or clip stays pending and does not block those behind it.
        if (row == triggers.end() || !row->clip) continue;
        // Erasing invalidates the iterator, which is fine only because this pass returns before
        // using it again.
        pendingTriggers_.erase(it);
        oneShot_ = row->clip;
        show(p, row->clip, row->fade);
        // The clip may already have a running state, so its time is put back to the start.
        if (ClipState* s = p.state(row->clip)) s->time = 0;
        return true;
    }
    return false;
}

void Animator::Advance() {
    ClipPlayer* p = resolvePlayer();
    if (!p) return;
    // Comes before the one-shot check, so a new trigger can interrupt a one-shot that is still
    // playing.
    if (startTrigger(*p)) return;
    const AnimatorState* row = matchingState();
    const ClipRef& want = row ? row->clip : defaultClip;
    float fade = row ? row->fade : defaultFade;
    if (oneShot_) {
        // back to the table once the one-shot is through (less the fade back)
        ClipState* s = p->state(oneShot_);
        // With a length of 1 s and a return fade of 0.2 s, the one-shot holds until its time
        // reaches 0.8. It also ends early if the player has moved to another state.
        if (s && s == p->current() && s->time < s->length() - fade) return;
        oneShot_ = nullptr;
        // Forgetting the shown clip forces a new cross-fade even if the table wants the very clip
        // the one-shot used.
        shown_ = nullptr;
    }
    if (want != shown_) show(*p, want, fade);
}

// ---- authored
void Codec<AnimatorState>::decode(const json& j, AnimatorState& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expects a state row {\"param\", \"value\", \"clip\", \"fade\"}, got " + JsonTypeName(j));
    // Fills a local row and moves it out at the end, so a bad field throws without leaving v half
    // changed. A missing "value" or "fade" keeps the struct's default.
    AnimatorState s;
    auto param = j.find("param");
    if (param == j.end() || !param->is_string()) throw FieldError("expects \"param\": the name of a bool parameter");
    s.param = param->get<std::string>();
    if (auto it = j.find("value"); it != j.end()) Codec<bool>::decode(*it, s.value, ctx);
    auto clip = j.find("clip");
    if (clip == j.end()) throw FieldError("expects \"clip\": the clip shown in this state");
    Codec<ClipRef>::decode(*clip, s.clip, ctx);
    if (auto it = j.find("fade"); it != j.end()) Codec<float>::decode(*it, s.fade, ctx);
    v = std::move(s);
}
json Codec<AnimatorState>::encode(const AnimatorState& v) {
    return {{"param", v.param}, {"value", v.value}, {"clip", Codec<ClipRef>::encode(v.clip)}, {"fade", v.fade}};
}

void Codec<AnimatorTrigger>::decode(const json& j, AnimatorTrigger& v, LoadContext& ctx) {
    if (!j.is_object())
        throw FieldError("expects a trigger row {\"trigger\", \"clip\", \"fade\"}, got " + JsonTypeName(j));
    AnimatorTrigger t;
    auto name = j.find("trigger");
    if (name == j.end() || !name->is_string()) throw FieldError("expects \"trigger\": the name of a trigger parameter");
    t.trigger = name->get<std::string>();
    auto clip = j.find("clip");
    // The key is required but its value may be null; startTrigger then passes over the row.
    if (clip == j.end()) throw FieldError("expects \"clip\": the clip the trigger plays once");
    Codec<ClipRef>::decode(*clip, t.clip, ctx);
    if (auto it = j.find("fade"); it != j.end()) Codec<float>::decode(*it, t.fade, ctx);
    v = std::move(t);
}
json Codec<AnimatorTrigger>::encode(const AnimatorTrigger& v) {
    return {{"trigger", v.trigger}, {"clip", Codec<ClipRef>::encode(v.clip)}, {"fade", v.fade}};
}

HW_TYPE(Animator, Component) {
    t.field("player", &Animator::player).field("defaultClip", &Animator::defaultClip);
    t.field("defaultFade", &Animator::defaultFade);
    t.field("states", &Animator::states).field("triggers", &Animator::triggers).field("bools", &Animator::bools);
    t.op("SetTrigger", &Animator::SetTrigger).op("ResetTrigger", &Animator::ResetTrigger);
}

}  // namespace hw
