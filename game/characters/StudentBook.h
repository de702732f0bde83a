// The one classmate of a level who holds a book: rests in bookIdle and reacts to a slap
// (any tap on a collider tagged "Sexy") with a slap, an angry clip and a colour flash.
// Its clips are authored on it; it takes nothing from the clip catalogue. A scene-local
// singleton whose own creation step replaces the base's: it is registered by the
// accessor's search on first use.
#pragma once
#include "engine/anim/ClipPlayer.h"
#include "engine/routine/Routine.h"
#include "kit/framework/Singleton.h"

namespace hw {

class StudentBook : public LocalSingleton<StudentBook> {
public:
    ClipRef idle;  // authored; nothing plays it
    ClipRef book;  // authored; nothing plays it
    ClipRef slap;
    ClipRef angry;
    ClipRef bookIdle;            // the resting clip
    Ref<ClipPlayer> clipPlayer;  // found at creation

    void Awake() override;  // replaces LocalSingleton's registration
    void Start() override;

    void PlaySlap();

private:
    friend struct StudentBookFields;
    Routine AssSlapRoutine();
};

}  // namespace hw
