// The three services' HTTP requests, built from an outbox record: Facebook's app
// activities (form POST), Firebase's measurement protocol (JSON POST) and
// Adjust's server-to-server events (form POST). Also the persistent device id
// they identify the install by, and fresh UUID v4 event ids.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analytics/delivery/DeliveryConfig.h"
#include "analytics/delivery/Outbox.h"

namespace hw::delivery {

// Random UUID v4 from the kernel's generator (so forked processes differ).
std::string NewUuidV4();

// The install's random id, kept in <dir>/device.json; made on first use. A
// damaged file is set aside as device.json.bad and a new id is made.
std::string LoadOrCreateDeviceId(const std::filesystem::path& dir,
                                 const std::function<void(LogLevel, const std::string&)>& log);

std::string PercentEncode(std::string_view text);
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// "2024-05-01T10:00:00.123Z+0000": the timestamp form Adjust reads.
std::string AdjustTimestamp(int64_t unixMs);

struct HttpRequest {
    std::string url;          // may hold a secret (Firebase's api_secret)
    std::string shownUrl;     // the url without its query: the only form logs see
    std::string contentType;
    std::string body;         // may hold a secret (Facebook's access_token)
};

// Whether the configuration lets the service send at all (url and credentials).
bool ServiceConfigured(DeliveryService service, const DeliveryConfig& config);
HttpRequest BuildRequest(const OutboxRecord& record, const DeliveryConfig& config, const std::string& deviceId);

}  // namespace hw::delivery
