/*
 * Formats one trace line at a time by its "ev" kind, behind a time column. The printer remembers
 * the last popularity it saw, so lines have to be passed in trace order for the boy's clips to
 * show the right number.
 */
#include "app/Readable.h"

#include <fmt/format.h>

namespace hw {
namespace {
// A missing key gives an empty string. Strings come back without quotes, other values as their
// JSON text.
std::string str(const TraceLine& l, const char* key) {
    if (!l.contains(key)) return "";
    const auto& v = l[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}
}  // namespace

std::string ReadablePrinter::Format(const TraceLine& l) {
    std::string ev = str(l, "ev");
    double t = l.value("t", 0.0);
    std::string what;
    if (ev == "scene") what = "scene " + str(l, "name");
    else if (ev == "clip") {
        what = str(l, "object") + ": " + str(l, "clip");
        if (str(l, "object") == "Boy") what += fmt::format(" (popularity {:.1f})", popularity_);
    } else if (ev == "popularity") {
        // Kept for the boy's later clip lines, which do not take the number from their own data.
        popularity_ = l.value("points", 0.0);
        what = fmt::format("popularity {:.1f}", popularity_);
    } else if (ev == "analytics") {
        // The event's name is preferred and the token is the fallback; with neither, the trailing
        // space is left out too.
        std::string subject = l.contains("name") ? str(l, "name") : str(l, "token");
        what = str(l, "service") + " " + str(l, "call") + (subject.empty() ? "" : " " + subject);
    } else if (ev == "panel") what = "panel " + str(l, "name");
    else if (ev == "fx") what = "effect " + str(l, "effect") + " " + str(l, "action");
    else if (ev == "tap")
        what = "tap (" + str(l, "x") + ", " + str(l, "y") + ") on " +
               (l.contains("hit") && !l["hit"].is_null() ? str(l, "hit") : "nothing");
    else if (ev == "setting") what = "stored " + str(l, "key") + " = " + str(l, "value");
    else if (ev == "log") what = str(l, "level") + ": " + str(l, "text");
    else if (ev == "watch") what = str(l, "object") + " " + str(l, "field") + " = " + str(l, "value");
    else if (ev == "end") what = "end (" + str(l, "reason") + ")";
    else {
        // An unknown kind is still printed, with its remaining fields as JSON. The copy is needed
        // because the line is const, and the time and kind are removed as they are printed
        // already.
        TraceLine rest = l;
        rest.erase("t");
        rest.erase("ev");
        what = ev + " " + rest.dump();
    }
    return fmt::format("{:6.2f} s  {}", t, what);
}

}  // namespace hw
