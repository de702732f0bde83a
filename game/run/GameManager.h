// The level's catalogue of clips that classmates and the teacher share, the common way
// they start a clip (PlayAnim), and the current level number kept in the stored
// settings under "currLevel". A scene-local singleton.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/anim/ClipPlayer.h"
#include "kit/framework/Singleton.h"

namespace hw {

class GameManager : public LocalSingleton<GameManager> {
public:
    ClipRef maleIdle;
    ClipRef maleWalk;
    ClipRef maleSlap;
    ClipRef womanIdle;
    ClipRef womanWalk;
    ClipRef womanSlap;
    std::vector<ClipRef> maleTalk;
    std::vector<ClipRef> womanTalk;
    std::vector<ClipRef> maleFail;
    std::vector<ClipRef> womanFail;
    std::vector<ClipRef> highFivesMan;  // indexed by a classmate's high-five type
    std::vector<ClipRef> highFivesWoman;
    ClipRef sitManBank;
    ClipRef sitManFlor;
    ClipRef sitPentadRightMan;  // nothing plays it
    ClipRef sitPentadLeftMan;   // nothing plays it
    ClipRef lookBackRight;
    ClipRef lookBackLeft;

    // Cross-fades to `clip` at the fixed rate 1 / fade per second, sets the state's
    // speed and returns the state's time right after (0 for a clip just started).
    float PlayAnim(ClipPlayer* clipPlayer, const ClipRef& clip, float speed, float fade);
    float PlayAnim(const Ref<ClipPlayer>& clipPlayer, const ClipRef& clip, float speed, float fade);

    // The current level: the stored "currLevel", or _currlevel when the key is absent.
    // Always 1 or more: a stored value below 1 or of another type (a text, 2.5) reads
    // as 1, reported once in the log; the stored value itself is left as it is.
    static int32_t currLevel();
    // Stores v under "currLevel" and remembers it in _currlevel.
    static void currLevel(int32_t v);
    // The level after this one; at the largest int it stays there (saturates).
    static int32_t nextLevel();

private:
    friend struct GameManagerFields;
    static inline int32_t _currlevel = 1;
};

}  // namespace hw
