// A classmate along the corridor: takes its clips from the level's clip catalogue by
// gender, rests seated or talking, answers the player's pass with a high five and its
// balloon (or a look back), and reacts to her reach: slap, received high five, fail.
// Leans on GameManager (clips, PlayAnim), Player, PopularBarController, ParticleManager
// and UIManager, all reached through their instance accessors.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/anim/ClipPlayer.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/routine/Routine.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/Component.h"

namespace hw {

class StudentHand;

class Student : public Behaviour {
public:
    // The value is the index of the high-five clip in the catalogue's array of the
    // classmate's gender; Right or Left in the name has no effect of its own.
    enum class HighFiveType : int32_t {
        Pentad1Right = 0,
        Pentad2Right,
        Pentad3Right,
        Pentad4Right,
        Pentad5Right,
        Pentad6Right,
        Pentad7Right,
        Pentad8Right,
        Pentad9Right,
        Pentad1Left = 9,
        Pentad2Left,
        Pentad3Left,
        Pentad4Left,
        Pentad5Left,
        Pentad6Left,
        Pentad7Left,
        Pentad8Left,
        Pentad9Left,
    };

    Ref<ClipPlayer> clipPlayer;  // found at creation
    Ref<SkinnedMesh> head;       // authored, optional: child 1's skinned mesh otherwise
    HighFiveType highFiveType = HighFiveType::Pentad1Right;
    bool isMale = false;
    bool isFail = false;      // set by PlayFail, never cleared
    bool isDeActive = false;  // never offers a high five; looks back instead
    Ref<Node> balloon;        // authored, optional
    bool isSit = false;
    bool sitBank = false;        // seated pose: sitManBank (true) or sitManFlor
    Ref<StudentHand> hand;       // found at creation
    std::vector<ClipRef> talks;  // filled at creation from the catalogue
    std::vector<ClipRef> fails;
    ClipRef idle;
    ClipRef walk;
    ClipRef slap;

    void Awake() override;

    void HighFive();
    void PlaySlap();
    void PlayTalk();
    void PlayFail();
    void MoveBSValueTo(const std::string& bsName, float value, float duration);
    static int GetBSIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName);

private:
    friend struct StudentFields;
    Routine LookPlayer();
    Routine DisplayHigh5Balloon(bool isShown);
    Routine AssSlapRoutine();
    Routine TalkAnimCoroutine();
    Routine FailAnimCoroutine();
    Routine AngryTalk();  // endless; started from authored wiring only

    void PlayClip(const ClipRef& clip, float speed, float fade);
    const ClipRef& RandomOf(const std::vector<ClipRef>& clips) const;
};

HW_ENUM_CODEC(Student::HighFiveType);

}  // namespace hw
