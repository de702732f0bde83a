/*
 * Builds the one shared event on first use, so listeners can register early.
 */
#include "engine/app/Signals.h"

namespace hw {

Event<const Signal&>& Signals() {
    static Event<const Signal&> event;
    return event;
}

}  // namespace hw
