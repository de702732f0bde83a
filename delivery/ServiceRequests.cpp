// Request builders for Facebook, Firebase and Adjust, and the device id file.
#include "delivery/ServiceRequests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "delivery/DurableFile.h"
#include "engine/io/JsonFile.h"
#include "engine/io/SystemRandom.h"

namespace hw::delivery {
namespace {

constexpr const char* kDeviceFile = "device.json";

// Without any random source a device id cannot be made: the game stops with the reason.
void RandomBytes(uint8_t* out, size_t n) {
    std::string why;
    if (SystemRandomBytes(out, n, why)) return;
    std::fprintf(stderr, "hallway: no random source for the device id (%s)\n", why.c_str());
    std::exit(1);
}

bool LooksLikeUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

std::string Json(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

using Form = std::vector<std::pair<std::string, std::string>>;

HttpRequest FormRequest(std::string url, const Form& form) {
    HttpRequest r;
    r.shownUrl = ShownUrl(url);
    r.url = std::move(url);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    r.body = FormEncode(form);
    return r;
}

std::string Uname(int field) {
    struct utsname u {};
    if (::uname(&u) != 0) return "";
    return field == 0 ? u.release : u.machine;
}

// The locale as ll_CC ("en_US"), from the environment; en_US when unset or "C".
std::string Locale() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s(v);
        s = s.substr(0, s.find_first_of(".@"));
        if (s.size() >= 2 && s != "C" && s != "POSIX") return s;
    }
    return "en_US";
}

// Facebook's extinfo: 16 strings. Documented forms are only "a2" (Android) and
// "i2" (iOS); there is none for a desktop or a browser, so ours takes the a2
// form and fills what this platform knows. Carrier, screen and storage are
// not known to the delivery and stay empty or 0.
std::string Extinfo() {
    static const std::string text = [] {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        ::localtime_r(&now, &tm);
        char zone[16] = {};
        std::strftime(zone, sizeof zone, "%Z", &tm);
        const char* tz = std::getenv("TZ");
        nlohmann::json ext = nlohmann::json::array(
            {"a2", "hallway", "1.0", "1", Uname(0), "PC " + Uname(1), Locale(), zone, "", "0", "0", "1.0",
             std::to_string(std::max(1u, std::thread::hardware_concurrency())), "0", "0", tz && *tz ? tz : zone});
        return Json(ext);
    }();
    return text;
}

HttpRequest Facebook(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    std::string name = r.kind == RecordKind::Activate ? kFacebookActivation : r.name;
    HttpRequest req;
    if (!FacebookEventNameValid(name)) {
        req.refused = "the event name does not match ^[0-9a-zA-Z_][0-9a-zA-Z _-]{0,39}$";
        return req;
    }
    nlohmann::json ev = {{"_eventName", name}, {"_logTime", r.createdMs / 1000}};
    return FormRequest(fmt::format("{}/{}/activities", c.facebookUrl, c.facebookAppId),
                       {{"event", "CUSTOM_APP_EVENTS"},
                        {"custom_events", Json(nlohmann::json::array({ev}))},
                        {"advertiser_tracking_enabled", "0"},   // no advertising id on this platform
                        {"application_tracking_enabled", "1"},  // only sent with the player's consent
                        {"anon_id", "XZ" + deviceId},
                        {"extinfo", Extinfo()},
                        {"access_token", c.facebookAccessToken}});
}

HttpRequest Firebase(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    HttpRequest req;
    auto event = FirebaseEventFor(r.name);
    if (!event) {
        // first_open and session_start of an older outbox are reserved names:
        // the service would discard them without a word.
        req.refused = "\"" + r.name + "\" has no Firebase form (reserved names are not sent)";
        return req;
    }
    std::string base = c.firebaseUrl + "/mp/collect";
    req.url = fmt::format("{}?firebase_app_id={}&api_secret={}", base, PercentEncode(c.firebaseAppId),
                          PercentEncode(c.firebaseApiSecret));
    req.shownUrl = ShownUrl(base);
    req.headers.emplace_back("Content-Type", "application/json");
    std::string instance;
    for (char ch : deviceId)
        if (ch != '-') instance.push_back(ch);  // 32 hex digits
    nlohmann::json params = event->params;
    params["session_id"] = r.sessionId > 0 ? r.sessionId : r.createdMs / 1000;
    params["engagement_time_msec"] = std::max<int64_t>(1, r.engagementMs);
    nlohmann::json body = {{"app_instance_id", instance},
                           {"timestamp_micros", r.createdMs * 1000},
                           {"events", {{{"name", event->name}, {"params", params}}}}};
    req.body = Json(body);
    return req;
}

HttpRequest Adjust(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    bool session = r.kind == RecordKind::Session;
    Form form = {{"s2s", "1"}, {"app_token", c.adjustAppToken}};
    if (!session) form.emplace_back("event_token", r.name);
    form.emplace_back("os_name", AdjustOsName());
    form.emplace_back("external_device_id", deviceId);
    form.emplace_back("created_at_unix", std::to_string(r.createdMs / 1000));
    HttpRequest req = FormRequest(c.adjustUrl + (session ? "/session" : "/event"), form);
    if (!c.adjustS2sToken.empty()) req.headers.emplace_back("Authorization", "Bearer " + c.adjustS2sToken);
    return req;
}

}  // namespace

std::string NewUuidV4() {
    uint8_t b[16];
    RandomBytes(b, sizeof b);
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s += fmt::format("{:02x}", b[i]);
    }
    return s;
}

std::string LoadOrCreateDeviceId(const std::filesystem::path& dir,
                                 const std::function<void(LogLevel, const std::string&)>& log) {
    // One id per data folder for the whole run, even when device.json cannot be kept.
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::string> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(dir); it != made.end()) return it->second;
    std::string id = LoadOrCreateDeviceIdOnce(dir, log);
    made[dir] = id;
    return id;
}

std::string LoadOrCreateDeviceIdOnce(const std::filesystem::path& dir,
                                     const std::function<void(LogLevel, const std::string&)>& log) {
    if (dir.empty()) return NewUuidV4();
    auto file = dir / kDeviceFile;
    nlohmann::json j;
    std::string readError;
    if (ReadJsonFile(file, j, readError) != JsonRead::Missing) {
        if (j.is_object() && j.contains("device_id") && j["device_id"].is_string() &&
            LooksLikeUuid(j["device_id"].get<std::string>()))
            return j["device_id"].get<std::string>();
        std::error_code ec;
        std::filesystem::rename(file, dir / (std::string(kDeviceFile) + ".bad"), ec);  // a link is moved, not followed
        if (log)
            log(LogLevel::Warning,
                fmt::format("analytics: {} is unreadable, set aside as {}.bad; a new device id is made", file.string(),
                            kDeviceFile));
    }
    std::string id = NewUuidV4();
    std::string err = ReplaceFileAtomically(file, Json({{"device_id", id}}) + "\n");
    if (!err.empty() && log) log(LogLevel::Warning, "analytics: " + err + "; the device id lasts this run only");
    return id;
}

std::string PercentEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out.push_back(static_cast<char>(c));
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (auto& [k, v] : fields) {
        if (!out.empty()) out.push_back('&');
        out += PercentEncode(k) + "=" + PercentEncode(v);
    }
    return out;
}

std::optional<FirebaseEvent> FirebaseEventFor(const std::string& gameEvent) {
    static const std::regex kLevel("level_([0-9]{1,6})_(Start|Complete)");
    std::smatch m;
    if (!std::regex_match(gameEvent, m, kLevel)) return std::nullopt;
    int level = std::stoi(m[1].str());
    bool start = m[2] == "Start";
    nlohmann::json params = {{"level", level}, {"level_name", "level_" + m[1].str()}};
    if (!start) params["success"] = 1;
    return FirebaseEvent{start ? "level_start" : "level_end", params};
}

bool FacebookEventNameValid(const std::string& name) {
    static const std::regex kName("[0-9a-zA-Z_][0-9a-zA-Z _-]{0,39}");
    return std::regex_match(name, kName);
}

const char* AdjustOsName() {
#ifdef __EMSCRIPTEN__
    return "web";
#elif defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#else
    return "linux";
#endif
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int HexAt(std::string_view text, size_t pos, size_t digits) {
    if (pos + digits > text.size()) return -1;
    int v = 0;
    for (size_t i = 0; i < digits; ++i) {
        int d = HexValue(text[pos + i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// One character of an echo at `pos`, however it is spelled: its byte and how many
// characters of the text spell it, or 0 when nothing can be read there.
size_t EchoedByte(std::string_view text, size_t pos, int& byte) {
    char c = text[pos];
    if (c == '%') {
        if (int v = HexAt(text, pos + 1, 2); v >= 0) {
            byte = v;
            return 3;
        }
    } else if (c == '+') {
        byte = ' ';  // a form's space; a plain '+' is read below as well
        return 1;
    } else if (c == '\\' && pos + 1 < text.size()) {
        char e = text[pos + 1];
        if (e == 'u') {
            if (int v = HexAt(text, pos + 2, 4); v >= 0 && v < 0x80) {
                byte = v;
                return 6;
            }
            return 0;
        }
        static const std::string_view from = "\"\\/bfnrt", to = "\"\\/\b\f\n\r\t";
        if (auto k = from.find(e); k != std::string_view::npos) {
            byte = static_cast<unsigned char>(to[k]);
            return 2;
        }
    }
    byte = static_cast<unsigned char>(c);
    return 1;
}

// The length of the echo of `secret` starting at `pos`, 0 when there is none.
size_t EchoAt(std::string_view text, size_t pos, std::string_view secret) {
    size_t at = pos;
    for (char want : secret) {
        if (at >= text.size()) return 0;
        int byte = -1;
        size_t used = EchoedByte(text, at, byte);
        if (used > 0 && byte == static_cast<unsigned char>(want)) {
            at += used;
            continue;
        }
        if (text[at] == want) {  // '+', '%', '\\' as themselves
            at += 1;
            continue;
        }
        return 0;
    }
    return at - pos;
}

}  // namespace

std::string ScrubSecrets(std::string text, const std::vector<const std::string*>& secrets) {
    for (const std::string* secret : secrets) {
        if (secret->size() < kMinSecretLength) continue;
        std::string out;
        for (size_t pos = 0; pos < text.size();) {
            if (size_t n = EchoAt(text, pos, *secret)) {
                out += "<secret>";
                pos += n;
            } else {
                out.push_back(text[pos++]);
            }
        }
        text = std::move(out);
    }
    return text;
}

namespace {
// [start, end) of the password in a scheme://user:password@host/... url; empty when none.
std::pair<size_t, size_t> PasswordSpan(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {0, 0};
    size_t authority = scheme + 3;
    size_t end = url.find_first_of("/?#", authority);
    if (end == std::string::npos) end = url.size();
    size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < authority) return {0, 0};
    size_t colon = url.find(':', authority);
    if (colon == std::string::npos || colon > at) return {0, 0};
    return {colon + 1, at};
}
}  // namespace

std::string ShownUrl(const std::string& url) {
    auto [from, to] = PasswordSpan(url);
    if (from == to) return url;
    return url.substr(0, from) + "<secret>" + url.substr(to);
}

std::string UrlPassword(const std::string& url) {
    auto [from, to] = PasswordSpan(url);
    return url.substr(from, to - from);
}

HttpRequest ShownRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId) {
    DeliveryConfig shown = config;
    for (std::string* secret : {&shown.facebookAccessToken, &shown.firebaseApiSecret, &shown.adjustS2sToken})
        if (!secret->empty()) *secret = "<secret>";
    for (std::string* url : {&shown.facebookUrl, &shown.firebaseUrl, &shown.adjustUrl}) *url = ShownUrl(*url);
    HttpRequest r = BuildRequest(record, shown, deviceId);
    std::string encoded = PercentEncode("<secret>");
    ReplaceAll(r.url, encoded, "<secret>");
    ReplaceAll(r.body, encoded, "<secret>");
    return r;
}

bool ServiceConfigured(DeliveryService service, const DeliveryConfig& c) {
    switch (service) {
        case DeliveryService::Facebook:
            return !c.facebookUrl.empty() && !c.facebookAppId.empty() && !c.facebookAccessToken.empty();
        case DeliveryService::Firebase:
            return !c.firebaseUrl.empty() && !c.firebaseAppId.empty() && !c.firebaseApiSecret.empty();
        case DeliveryService::Adjust:
            return !c.adjustUrl.empty() && !c.adjustAppToken.empty();  // the Bearer token is optional
    }
    return false;
}

HttpRequest BuildRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId) {
    switch (record.service) {
        case DeliveryService::Facebook:
            return Facebook(record, config, deviceId);
        case DeliveryService::Firebase:
            return Firebase(record, config, deviceId);
        case DeliveryService::Adjust:
            return Adjust(record, config, deviceId);
    }
    return {};
}

}  // namespace hw::delivery
