/*
 * Turns a URL's query text into PageOptions. The query is split into decoded key and value pairs,
 * which are walked twice: once to learn whether test mode is on, then to apply each pair. Page
 * parameters are handled in place and the others go through the option table's readers into the
 * game options; a refusal adds a problem and the walk goes on.
 */
#include "app/PageOptions.h"

#include <cctype>
#include <utility>

#include "app/OptionTable.h"

namespace hw {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: '+' is a space, %XX a byte (a broken escape stays as written)
std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. Skipping both digits keeps it from being
            // read again as a space.
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else out += s[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> split(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t pos = !query.empty() && query[0] == '?' ? 1 : 0;
    // After the last part pos is size + 1, which ends the loop; pos equal to size is still valid
    // for substr and gives an empty part.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string part = query.substr(pos, amp - pos);
        if (!part.empty()) {
            size_t eq = part.find('=');
            // Decoding comes after the split, so an escaped & or = stays inside its value. Only
            // the first = divides: "set=a=b" gives key "set" and value "a=b", and a key without =
            // gets an empty value.
            params.emplace_back(decode(part.substr(0, eq)), eq == std::string::npos ? "" : decode(part.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return params;
}

bool plainName(const std::string& v) {
    if (v.empty()) return false;
    for (char c : v)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

PageOptions ParsePageQuery(const std::string& query) {
    PageOptions p;
    auto params = split(query);
    // Found before anything is applied, so "fps=30&test=1" works in either order; with duplicates
    // the last test wins.
    for (auto& [k, v] : params)
        if (k == "test") p.test = v == "1";
    auto refuse = [&p](const std::string& what) { p.problems.push_back("URL parameter " + what); };
    auto testOnly = [&](const std::string& k) {
        if (!p.test) refuse(k + " needs test=1; ignored");
        return p.test;
    };
    for (auto& [k, v] : params) {
        // the page's own parameters
        if (k == "test") continue;
        if (k == "trace") {
            p.trace = v == "1";
            continue;
        }
        if (k == "fast") {
            if (testOnly(k)) p.fast = v == "1";
            continue;
        }
        if (k == "script") {
            if (!testOnly(k)) continue;
            if (v.empty()) refuse("script expects a URL");
            else p.scriptUrl = v;
            continue;
        }
        // the executable's options, read as the command line reads them (app/OptionTable.cpp)
        const OptionEntry* option = FindOptionParam(k);
        if (!option || !option->read) continue;  // not ours (utm_source=...)
        if (option->testOnly && !testOnly(k)) continue;
        // a scene is named by the page's address: a plain name, never a path
        if (k == "scene" && !plainName(v)) {
            refuse("scene expects a scene name, got \"" + v + "\"");
            continue;
        }
        std::string expects;
        if (!option->read(p.game, v, expects)) refuse(k + " " + expects + ", got \"" + v + "\"");
    }
    return p;
}

}  // namespace hw
