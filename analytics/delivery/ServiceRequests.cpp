// Request builders for Facebook, Firebase and Adjust, and the device id file.
#include "analytics/delivery/ServiceRequests.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>

#include "analytics/delivery/DurableFile.h"

namespace hw::delivery {
namespace {

// Turns one outbox record into the HTTP request its service expects, and keeps the device id that
// these requests carry. BuildRequest picks the builder by the record's service; the builders share
// the encoders below and read only their arguments, so a retried record gives the same body and
// event id again. The device id is loaded, or made and saved, before any request is built, and
// then passed in. No state is held here between calls except the id file on disk.
constexpr const char* kDeviceFile = "device.json";

// getrandom may return fewer bytes than asked, or -1 when a signal interrupts it. Only bytes
// really written advance done, so the loop asks again for the rest.
void RandomBytes(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
#ifdef __EMSCRIPTEN__
        // the browser's crypto.getRandomValues, at most 256 bytes a call
        size_t want = std::min<size_t>(n - done, 256);
        if (::getentropy(out + done, want) == 0) done += want;
#else
        ssize_t got = ::getrandom(out + done, n - done, 0);
        if (got > 0) done += static_cast<size_t>(got);
#endif
    }
}

// Checks the shape only: 36 characters, dashes at 8, 13, 18 and 23, hex digits of either case
// elsewhere. Version and variant bits are not looked at.
bool LooksLikeUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// The replace handler swaps invalid UTF-8 for U+FFFD; with the default handler dump would throw on
// such an event name.
std::string Json(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

HttpRequest Facebook(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    std::string url = fmt::format("{}/{}/activities", c.facebookUrl, c.facebookAppId);
    std::vector<std::pair<std::string, std::string>> form;
    // An activation is recorded with an empty name, so it sends just its id, without the
    // custom_events array.
    if (r.kind == RecordKind::Activate) {
        form.emplace_back("event", "ACTIVATE_APP");
        form.emplace_back("event_id", r.id);
    } else {
        form.emplace_back("event", "CUSTOM_APP_EVENTS");
        // _logTime is in whole seconds: 1500 ms becomes 1.
        nlohmann::json ev = {{"_eventName", r.name}, {"_logTime", r.createdMs / 1000}, {"_eventId", r.id}};
        form.emplace_back("custom_events", Json(nlohmann::json::array({ev})));
    }
    form.emplace_back("anon_id", "XZ" + deviceId);
    form.emplace_back("application_tracking_enabled", "1");  // only sent with the player's consent
    form.emplace_back("advertiser_tracking_enabled", "0");   // no advertising id on this platform
    form.emplace_back("access_token", c.facebookAccessToken);
    return {url, url, "application/x-www-form-urlencoded", FormEncode(form)};
}

HttpRequest Firebase(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    std::string base = c.firebaseUrl + "/mp/collect";
    // The secret travels in the query here, so the second member returned is base, the address
    // without it. The other two builders carry their tokens in the body and can return url twice.
    std::string url = fmt::format("{}?firebase_app_id={}&api_secret={}", base, PercentEncode(c.firebaseAppId),
                                  PercentEncode(c.firebaseApiSecret));
    std::string instance;
    for (char ch : deviceId)
        if (ch != '-') instance.push_back(ch);  // 32 hex digits
    nlohmann::json body = {{"app_instance_id", instance},
                           {"timestamp_micros", r.createdMs * 1000},
                           {"events", {{{"name", r.name}, {"params", {{"event_id", r.id}}}}}}};
    return {url, base, "application/json", Json(body)};
}

HttpRequest Adjust(const OutboxRecord& r, const DeliveryConfig& c, const std::string& deviceId) {
    std::string url = c.adjustUrl + "/event";
    // The record's name is the token given to attribution(). created_at is the time of recording,
    // so an event that waited in the outbox keeps its own time.
    std::string body = FormEncode({{"s2s", "1"},
                                   {"app_token", c.adjustAppToken},
                                   {"event_token", r.name},
                                   {"web_uuid", deviceId},
                                   {"created_at", AdjustTimestamp(r.createdMs)},
                                   {"deduplication_id", r.id}});
    return {url, url, "application/x-www-form-urlencoded", body};
}

}  // namespace

std::string NewUuidV4() {
    uint8_t b[16];
    RandomBytes(b, sizeof b);
    // The masks keep the random low bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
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
    auto file = dir / kDeviceFile;
    if (auto text = ReadWholeFile(file)) {
        // With exceptions off, broken text gives a discarded value; is_object is then false and
        // the lookups after it are skipped.
        auto j = nlohmann::json::parse(*text, nullptr, false);
        if (j.is_object() && j.contains("device_id") && j["device_id"].is_string() &&
            LooksLikeUuid(j["device_id"].get<std::string>()))
            return j["device_id"].get<std::string>();
        std::error_code ec;
        // A failed rename is ignored, since the new file replaces the old one anyway.
        std::filesystem::rename(file, dir / (std::string(kDeviceFile) + ".bad"), ec);
        if (log) log(LogLevel::Warning, fmt::format("analytics: {} is unreadable, set aside as {}.bad; a new device id is made",
                                                    file.string(), kDeviceFile));
    }
    std::string id = NewUuidV4();
    std::string err = ReplaceFileAtomically(file, Json({{"device_id", id}}) + "\n");
    if (!err.empty() && log) log(LogLevel::Warning, "analytics: " + err + "; the device id lasts this run only");
    return id;
}

// A space becomes %20, not a plus sign. AnalyticsDelivery::scrub searches logs for this exact
// output, so secrets must be escaped through this function too. The unsigned loop variable keeps
// bytes from 0x80 up at two hex digits.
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
        // Each field adds at least an equals sign, so out is empty only before the first:
        // a=1&b=x%20y.
        if (!out.empty()) out.push_back('&');
        out += PercentEncode(k) + "=" + PercentEncode(v);
    }
    return out;
}

// Formats in UTC: 1500 gives 1970-01-01T00:00:01.500Z+0000.
std::string AdjustTimestamp(int64_t unixMs) {
    std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ+0000", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unixMs % 1000));
    return buf;
}

// Until this holds, sendable() is false and the service's events stay in the outbox.
bool ServiceConfigured(DeliveryService service, const DeliveryConfig& c) {
    switch (service) {
        case DeliveryService::Facebook: return !c.facebookUrl.empty() && !c.facebookAppId.empty() && !c.facebookAccessToken.empty();
        case DeliveryService::Firebase: return !c.firebaseUrl.empty() && !c.firebaseAppId.empty() && !c.firebaseApiSecret.empty();
        case DeliveryService::Adjust: return !c.adjustUrl.empty() && !c.adjustAppToken.empty();
    }
    return false;
}

HttpRequest BuildRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId) {
    switch (record.service) {
        case DeliveryService::Facebook: return Facebook(record, config, deviceId);
        case DeliveryService::Firebase: return Firebase(record, config, deviceId);
        case DeliveryService::Adjust: return Adjust(record, config, deviceId);
    }
    // Reached only by a service value outside the three cases; the request is then empty.
    return {};
}

}  // namespace hw::delivery
