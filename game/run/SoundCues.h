// The game's sounds and haptics, hung off what the game already announces (engine
// signals: clips played, popularity changes, panels, clicks and toggles) and off the
// level's bell timer, never off the trace. It only listens: no game state changes, no
// draw from the game's random stream.
//   clip  hand_reach_*            the reach's whoosh
//         *_slap (classmates)     a slap, and a strong buzz; teacher_slap and book_slap their own
//         hand_open_door          the door        hand_fall  the fall, and the fail's pattern
//         boy_kiss / boy_sad      the kiss / the sad ending
//   popularity up                 the high five's clap, a rising chime and a short buzz
//   popularity down               a falling tone (the buzzer), just after the slap that costs it
//   popularity up/down            (the clap and the chime vary a little in pitch and level)
//   panel                         complete after the kiss: the happy chime; complete after
//                                 the sad ending: a neutral one; failed: its own sting
//   click / toggle                a button press
//   bell timer                    a tick as it shows each of 5 down to 1, the bell at 0
//   a scene                       its music loop: music_<scene> where there is one, else music
#pragma once
#include <string_view>
#include <vector>

#include "engine/app/Engine.h"
#include "engine/app/Signals.h"
#include "engine/scene/Object.h"

namespace hw {

class TimerUI;

class SoundCues : public Service {
public:
    SoundCues();
    ~SoundCues() override;
    void LateFrame() override;
    void OnSceneUnload() override;

private:
    void onSignal(const Signal& s);
    void onClip(std::string_view clip);
    void onPopularity(float points);
    void onPanel(std::string_view panel);

    int subscription_ = 0;
    float points_ = 0;          // the bar's last value in this scene
    bool kissed_ = false;       // the boy kissed her in this scene
    bool musicChosen_ = false;  // this scene's music loop was asked for
    double buzzAt_ = -1;        // when the popularity buzzer is due (-1: none)
    int whooshes_ = 0;          // the reach's whoosh alternates its pitch a little
    struct TimerSeen {
        const void* timer;
        int second;
        bool running;
    };
    TimerSeen timers_[4] = {};
    // the scene's timers, looked up again when the tree or what is active in it changed
    // (a timer can be activated later)
    std::vector<Ref<TimerUI>> timerRefs_;
    std::vector<TimerUI*> found_;  // the lookup's buffer, kept
    WorldStamp seen_;
};

// Its entry in the frame order.
ServiceSpec SoundCuesService();

}  // namespace hw
