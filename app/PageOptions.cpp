#include "app/PageOptions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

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
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else out += s[i];
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> split(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t pos = !query.empty() && query[0] == '?' ? 1 : 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string part = query.substr(pos, amp - pos);
        if (!part.empty()) {
            size_t eq = part.find('=');
            params.emplace_back(decode(part.substr(0, eq)), eq == std::string::npos ? "" : decode(part.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return params;
}

bool readSeed(const std::string& v, uint64_t& out) {
    if (v.empty() || v[0] == '-' || v[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (errno != 0 || *end != 0) return false;
    out = n;
    return true;
}

bool readSeconds(const std::string& v, double& out) {
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != 0 || !std::isfinite(d) || d < 0 || d > 1e7) return false;
    out = d;
    return true;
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
    for (auto& [k, v] : params)
        if (k == "test") p.test = v == "1";
    auto refuse = [&p](const std::string& what) { p.problems.push_back("URL parameter " + what); };
    auto testOnly = [&](const std::string& k) {
        if (!p.test) refuse(k + " needs test=1; ignored");
        return p.test;
    };
    for (auto& [k, v] : params) {
        if (k == "seed") {
            if (!readSeed(v, p.game.seed)) refuse("seed expects a whole number >= 0, got \"" + v + "\"");
        } else if (k == "scene") {
            if (plainName(v)) p.game.scene = v;
            else refuse("scene expects a scene name, got \"" + v + "\"");
        } else if (k == "seconds") {
            double s = 0;
            if (readSeconds(v, s)) p.game.seconds = s;
            else refuse("seconds expects a number of seconds >= 0, got \"" + v + "\"");
        } else if (k == "until") {
            size_t c = v.find(':');
            if (v.empty() || c == 0) {
                refuse("until expects KIND[:VALUE], got \"" + v + "\"");
                continue;
            }
            p.game.untilKind = v.substr(0, c);
            p.game.untilValue = c == std::string::npos ? "" : v.substr(c + 1);
        } else if (k == "trace") {
            p.trace = v == "1";
        } else if (k == "set") {
            if (!testOnly(k)) continue;
            size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) {
                refuse("set expects KEY=VALUE, got \"" + v + "\"");
                continue;
            }
            p.game.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (k == "autoplay") {
            if (testOnly(k)) p.game.autoplay = v == "1";
        } else if (k == "fast") {
            if (testOnly(k)) p.fast = v == "1";
        } else if (k == "fps") {
            if (!testOnly(k)) continue;
            char* end = nullptr;
            long n = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
            if (!v.empty() && *end == 0 && n >= 1 && n <= 1000) p.game.fps = int(n);
            else refuse("fps expects a whole number from 1 to 1000, got \"" + v + "\"");
        } else if (k == "script") {
            if (!testOnly(k)) continue;
            if (v.empty()) refuse("script expects a URL");
            else p.scriptUrl = v;
        }
    }
    return p;
}

}  // namespace hw
