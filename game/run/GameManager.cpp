// The shared clip catalogue's PlayAnim and the stored current level.
#include "game/run/GameManager.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

namespace {
// The key is shared by the reader, the writer and the warning below, so a stored level is found
// again just as long as all three use this one constant.
constexpr const char* kCurrLevelKey = "currLevel";
}

// The pointer is wrapped in a Ref before the call, so an absent player stops with a message
// instead of being dereferenced as null. The speed is passed to CrossFade and set again on the
// returned state, so the state ends up at this speed even if the clip was already playing.
float GameManager::PlayAnim(ClipPlayer* clipPlayer, const ClipRef& clip, float speed, float fade) {
    ClipState* state = Ref<ClipPlayer>(clipPlayer)->CrossFade(clip, fade, speed);
    if (!state) return 0.0f;  // no clip authored: nothing plays
    state->speed = speed;
    return state->time;
}

// Forwards to the pointer overload, so both forms share one rule for a missing clip: nothing plays
// and 0 comes back.
float GameManager::PlayAnim(const Ref<ClipPlayer>& clipPlayer, const ClipRef& clip, float speed, float fade) {
    return PlayAnim(clipPlayer.get(), clip, speed, fade);
}

// Three outcomes: an absent key gives _currlevel raised to at least 1, a stored int of 1 or more
// is returned as it is, and whatever else is stored gives 1 plus a warning. A stored 7 returns 7;
// a stored 0 or 2.5 returns 1.
int32_t GameManager::currLevel() {
    const Settings::Value* v = Settings::Find(kCurrLevelKey);
    if (!v) return std::max(_currlevel, int32_t(1));
    const int* i = std::get_if<int>(v);
    if (i && *i >= 1) return *i;
    // a level below 1 names no scene (the game would wait on "Loading..." for ever)
    static std::string reported;
    // When i is set here the value is an int below 1, since valid ints have already returned. A
    // stored 0 is shown as 0, while 2.5 is shown as "the number 2.500000".
    std::string shown = i                                   ? std::to_string(*i)
                        : std::holds_alternative<float>(*v) ? "the number " + std::to_string(std::get<float>(*v))
                                                            : "the text \"" + std::get<std::string>(*v) + "\"";
    // Compared with the last text reported, so calling this every frame logs one line for a bad
    // value, and a different bad value gets a line of its own.
    if (shown != reported) {
        reported = shown;
        Log::Warning(std::string("stored level \"") + kCurrLevelKey + "\" is " + shown +
                     (i ? ", below 1" : ", not a whole number") + "; playing level 1");
    }
    return 1;
}

// Works from the checked level, so a bad stored value gives 2. The test comes before the addition
// because c + 1 at the largest int would be signed overflow, which is undefined.
int32_t GameManager::nextLevel() {
    int32_t c = currLevel();
    return c == std::numeric_limits<int32_t>::max() ? c : c + 1;
}

// v is stored unchecked: after storing 0, currLevel() reads it back as 1 and logs the warning. The
// copy in _currlevel matters when the key is later absent.
void GameManager::currLevel(int32_t v) {
    Settings::SetInt(kCurrLevelKey, v);
    _currlevel = v;
}

struct GameManagerFields {
    // In these chains required() applies to the field named just before it, so each entry needs
    // its own call.
    static void Fill(TypeBuilder<GameManager>& t) {
        // the catalogue: every entry required (the classmates' checks say which they draw)
        t.field("maleIdle", &GameManager::maleIdle).required().field("maleWalk", &GameManager::maleWalk).required();
        t.field("maleSlap", &GameManager::maleSlap).required().field("womanIdle", &GameManager::womanIdle).required();
        t.field("womanWalk", &GameManager::womanWalk).required().field("womanSlap", &GameManager::womanSlap).required();
        t.field("maleTalk", &GameManager::maleTalk).required().field("womanTalk", &GameManager::womanTalk).required();
        t.field("maleFail", &GameManager::maleFail).required().field("womanFail", &GameManager::womanFail).required();
        t.field("highFivesMan", &GameManager::highFivesMan).required();
        t.field("highFivesWoman", &GameManager::highFivesWoman).required();
        t.field("sitManBank", &GameManager::sitManBank)
            .required()
            .field("sitManFlor", &GameManager::sitManFlor)
            .required();
        t.field("sitPentadRightMan", &GameManager::sitPentadRightMan).required();
        t.field("sitPentadLeftMan", &GameManager::sitPentadLeftMan).required();
        t.field("lookBackRight", &GameManager::lookBackRight).required();
        t.field("lookBackLeft", &GameManager::lookBackLeft).required();
        // _currlevel is private; the header's friend declaration is what lets this struct name it.
        t.staticField("_currlevel", &GameManager::_currlevel);
    }
};

HW_TYPE(GameManager, Behaviour) { GameManagerFields::Fill(t); }

}  // namespace hw
