// Every option of the game, once: the executable's flag, the value it takes, the line
// --help shows, and the browser page's URL parameter where it has one. The command line
// (ParseOptions) and the page (ParsePageQuery) both read values through this table's
// readers, so a value means the same in both; a test holds README's lists to it.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "app/Options.h"

namespace hw {

struct OptionEntry {
    const char* flag;   // "--seed"; null for a URL parameter only the page has
    const char* value;  // what the value is called in --help ("N", "FILE"); null for a switch
    const char* help;   // the line of --help
    const char* param;  // the page's URL parameter ("seed"), or null
    bool testOnly;      // the URL parameter counts only with test=1 (it drives or stores)
    bool repeat;        // may be given more than once (each one applies)
    // Reads one value into `o` (a switch gets "1" when given; a URL parameter its text).
    // A bad value leaves `o` as it was and says what was expected ("expects WxH, e.g. ...").
    bool (*read)(Options& o, const std::string& value, std::string& expects);
};

// Every entry, in the order of --help.
std::span<const OptionEntry> OptionTable();

// The entry of a flag ("--seed") or of a URL parameter ("seed"), or null.
const OptionEntry* FindOptionFlag(std::string_view flag);
const OptionEntry* FindOptionParam(std::string_view param);

// The game time a run may ask for (about 116 days): --seconds, a screenshot's time,
// --step-timeout and a script's step times.
inline constexpr double kMaxSeconds = 1e7;

}  // namespace hw
