// What the game already announces (a clip played, an effect played or stopped, a button
// clicked, a toggle switched, a panel shown, popularity changed or a change asked for), raised to listeners
// that are not the trace: sound cues and haptics. The trace may be off; these are not.
// Listeners only observe: they must not change the game (nor draw from its random stream).
#pragma once
#include <string_view>

#include "engine/core/Event.h"

namespace hw {

struct Signal {
    std::string_view kind;    // "clip", "fx", "click", "toggle", "panel", "popularity", "popularity_due"
    std::string_view object;  // the scene object's name (a clip's player, an effect's parent, a button)
    std::string_view name;    // the clip, the effect, the panel, the action ("play"/"stop")
    float value = 0;          // popularity: points after the change; toggle: 1 on, 0 off;
                              // popularity_due: the change asked for
    float seconds = 0;        // popularity_due: how long until the bar changes
};

Event<const Signal&>& Signals();
inline void RaiseSignal(const Signal& s) {
    if (Signals().Count()) Signals().Raise(s);
}

}  // namespace hw
