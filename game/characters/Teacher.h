// The teacher: walks an authored path (or stands reading), answers a slap by stopping,
// slapping back and turning angrily on the player, then resumes the path. Also carries
// a fail sequence, a talk routine and an endless angry mouth animation that only
// authored wiring starts.
#pragma once
#include <string>
#include <vector>

#include "engine/anim/ClipPlayer.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Component.h"

namespace hw {

class PathFollower;

class Teacher : public Behaviour {
public:
    Ref<ClipPlayer> clipPlayer;  // looked up when the behaviour starts
    ClipRef walk;
    ClipRef angry;
    ClipRef idle;
    ClipRef readBook;  // while assigned, slaps are ignored
    ClipRef slap;
    float speed = 1.0f;           // the walk clip's playback speed
    bool rightDirection = false;  // read by nothing
    bool isFail = false;          // set by PlayFail, read by nothing
    Ref<SkinnedMesh> head;        // authored; child 1's skinned mesh when empty at start
    bool isReadBook = false;
    bool isMale = true;
    std::vector<ClipRef> talks;  // filled at creation, not authored

    void Awake() override;
    void Start() override;

    void PlaySlap();
    void PlayFail();
    void MoveBSValueTo(const std::string& bsName, float value, float duration);
    static int GetBSIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName);

private:
    friend struct TeacherFields;
    Routine AssSlapRoutine();
    Routine FailAnimCoroutine();  // authored wiring only
    Routine TalkAnimCoroutine();  // authored wiring only
    Routine AngryTalk();          // endless

    PathFollower* Follower() const;
    SkinnedMesh* BodyMesh() const;
};

}  // namespace hw
