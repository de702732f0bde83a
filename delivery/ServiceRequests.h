// The three services' HTTP requests, built from an outbox record, in the shapes
// their public documentation gives: Facebook's app activities (form POST, every
// event a CUSTOM_APP_EVENTS one), GA4's measurement protocol for Firebase (JSON
// POST, custom event names only) and Adjust's server-to-server sessions and
// events (form POST). No field the documentation does not name is sent; our
// own event ids stay in our records. Also the persistent device id the install
// is known by, and fresh UUID v4 event ids.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "delivery/DeliveryConfig.h"
#include "delivery/Outbox.h"

namespace hw::delivery {

// Random UUID v4 from the kernel's generator (so forked processes differ).
std::string NewUuidV4();

// The install's random id, kept in <dir>/device.json; made on first use. A
// damaged file is set aside as device.json.bad and a new id is made. A process
// gets one id per folder for its whole run, even when device.json cannot be written
// (that is said in the log).
std::string LoadOrCreateDeviceId(const std::filesystem::path& dir,
                                 const std::function<void(LogLevel, const std::string&)>& log);
// The same without the run's memory (a test that reads the folder again).
std::string LoadOrCreateDeviceIdOnce(const std::filesystem::path& dir,
                                     const std::function<void(LogLevel, const std::string&)>& log);

std::string PercentEncode(std::string_view text);
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

struct HttpRequest {
    std::string method = "POST";
    std::string url;       // may hold a secret (Firebase's api_secret)
    std::string shownUrl;  // the url without its query: the only form logs see
    std::vector<std::pair<std::string, std::string>>
        headers;       // Content-Type first; may hold a secret (Adjust's Bearer token)
    std::string body;  // may hold a secret (Facebook's access_token)
    // Not empty: the record has no form this service takes (an invalid or
    // reserved name); it is dropped unsent, with this reason.
    std::string refused;
};

// A game event that Firebase gets, under a custom (non-reserved) name.
struct FirebaseEvent {
    std::string name;       // "level_start", "level_end"
    nlohmann::json params;  // {"level": 1, "level_name": "level_01", ...}
};
// "level_01_Start" -> level_start, "level_01_Complete" -> level_end; nothing else.
std::optional<FirebaseEvent> FirebaseEventFor(const std::string& gameEvent);

// Facebook's rule for custom event names: ^[0-9a-zA-Z_][0-9a-zA-Z _-]{0,39}$.
bool FacebookEventNameValid(const std::string& name);
inline constexpr const char* kFacebookActivation = "fb_mobile_activate_app";

// Adjust's os_name of this build ("linux" on the desktop).
const char* AdjustOsName();

// Whether the configuration lets the service send at all (url and credentials).
bool ServiceConfigured(DeliveryService service, const DeliveryConfig& config);
HttpRequest BuildRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId);
// The same request with every secret shown as <secret> (url query, form field,
// header): what --analytics-validate prints.
HttpRequest ShownRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId);
// Replaces each of `secrets` in `text` by <secret>, in every form an echo may
// spell it: as is, percent-encoded (either case, '+' for a space), JSON-escaped
// (\uXXXX of either case, \/ and the short escapes), or a mix of these. For
// texts that may echo a request: error texts and response bodies. Secrets under
// kMinSecretLength are never configured.
std::string ScrubSecrets(std::string text, const std::vector<const std::string*>& secrets);
// The url with the password of a user:password@ part shown as <secret>.
std::string ShownUrl(const std::string& url);
// That password ("" without one), to scrub from what echoes a request.
std::string UrlPassword(const std::string& url);

}  // namespace hw::delivery
