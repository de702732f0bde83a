// navigator.vibrate(pattern) where the page has it.
#ifdef __EMSCRIPTEN__
#include "platform/web/WebHaptics.h"

#include <emscripten/emscripten.h>

namespace hw {
namespace {

// The JavaScript inside EM_JS is not C++: the formatter would split its `===`.
// clang-format off
EM_JS(int, hw_vibrate_available, (), {
    return (typeof navigator !== 'undefined' && typeof navigator.vibrate === 'function') ? 1 : 0;
});

EM_JS(void, hw_vibrate, (const int* steps, int count), {
    if (typeof navigator === 'undefined' || typeof navigator.vibrate !== 'function') return;
    var pattern = [];
    for (var i = 0; i < count; ++i) pattern.push(Math.max(0, HEAP32[(steps >> 2) + i]));
    try {
        navigator.vibrate(pattern);
    } catch (e) {
        // a browser that throws on a pattern plays none: haptics are never worth a stop
    }
});

}  // namespace

bool WebHaptics::Available() { return hw_vibrate_available() != 0; }

void WebHaptics::vibrate(const HapticPattern& pattern) {
    if (pattern.count > 0) hw_vibrate(pattern.steps, pattern.count);
}

}  // namespace hw
#endif
// clang-format on
