// The request shapes, printed, and GA4's validation answers.
#include "delivery/Validate.h"

#include <cctype>
#include <string_view>
#include <nlohmann/json.hpp>

#include "delivery/ServiceRequests.h"

namespace hw::delivery {
namespace {

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
    }
    return out;
}

// The body as a reader wants it: a form's fields (JSON-valued ones parsed), or the JSON.
nlohmann::json Readable(const HttpRequest& r) {
    auto parsed = nlohmann::json::parse(r.body, nullptr, false);
    if (!parsed.is_discarded() && r.headers.front().second == "application/json") return parsed;
    nlohmann::json form = nlohmann::json::object();
    size_t pos = 0;
    while (pos < r.body.size()) {
        size_t amp = std::min(r.body.find('&', pos), r.body.size());
        std::string_view pair(r.body.data() + pos, amp - pos);
        size_t eq = pair.find('=');
        std::string value = eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
        auto asJson = nlohmann::json::parse(value, nullptr, false);
        form[PercentDecode(pair.substr(0, eq))] =
            !asJson.is_discarded() && asJson.is_array() ? asJson : nlohmann::json(value);
        pos = amp + 1;
    }
    return form;
}

}  // namespace

int ValidateRequests(const DeliveryConfig& config, const std::string& adjustEventToken, HttpTransport& transport,
                     std::FILE* out) {
    std::string deviceId = LoadOrCreateDeviceId(config.dataDir, nullptr);
    int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    struct Sample {
        const char* label;
        OutboxRecord record;
    };
    auto rec = [&](DeliveryService s, RecordKind k, std::string name) {
        return OutboxRecord{NewUuidV4(), s, k, std::move(name), now, now / 1000, 1000};
    };
    const Sample samples[] = {
        {"session", rec(DeliveryService::Adjust, RecordKind::Session, "")},
        {"event", rec(DeliveryService::Adjust, RecordKind::Event, adjustEventToken)},
        {"activation", rec(DeliveryService::Facebook, RecordKind::Activate, "")},
        {"app_event", rec(DeliveryService::Facebook, RecordKind::Event, "level_01_Start")},
        {"level_start", rec(DeliveryService::Firebase, RecordKind::Event, "level_01_Start")},
        {"level_end", rec(DeliveryService::Firebase, RecordKind::Event, "level_01_Complete")},
    };
    const std::string passwords[] = {UrlPassword(config.facebookUrl), UrlPassword(config.firebaseUrl),
                                     UrlPassword(config.adjustUrl)};
    std::vector<const std::string*> secrets = {&config.facebookAccessToken,
                                               &config.firebaseApiSecret,
                                               &config.adjustS2sToken,
                                               &passwords[0],
                                               &passwords[1],
                                               &passwords[2]};
    int code = 0;
    for (const Sample& sample : samples) {
        HttpRequest shown = ShownRequest(sample.record, config, deviceId);
        nlohmann::json line = {{"service", ServiceName(sample.record.service)},
                               {"request", sample.label},
                               {"method", shown.method},
                               {"url", shown.url}};
        nlohmann::json headers = nlohmann::json::object();
        for (auto& [k, v] : shown.headers) headers[k] = v;
        line["headers"] = headers;
        line["body"] = Readable(shown);
        bool firebase = sample.record.service == DeliveryService::Firebase;
        if (!firebase) {
            line["sent"] = false;
            line["note"] = "no validation endpoint: printed, not sent";
        } else if (!ServiceConfigured(DeliveryService::Firebase, config)) {
            line["sent"] = false;
            line["note"] = "firebase is not configured (url, app_id, api secret): not sent";
        } else {
            HttpRequest real = BuildRequest(sample.record, config, deviceId);
            TransportRequest request;
            request.url = real.url;
            request.url.replace(0, config.firebaseUrl.size() + 3,
                                config.firebaseUrl + "/debug/mp");  // .../mp/collect -> .../debug/mp/collect
            request.headers = real.headers;
            request.body = real.body;
            request.timeout = config.requestTimeout;
            auto id = transport.start(std::move(request));
            TransportResponse response;
            for (bool got = false; !got;)
                for (auto& [doneId, r] : transport.poll(std::chrono::milliseconds(200)))
                    if (doneId == id) {
                        response = std::move(r);
                        got = true;
                    }
            line["sent"] = true;
            line["to"] = ShownUrl(config.firebaseUrl) + "/debug/mp/collect";
            line["status"] = response.status;
            if (response.status == 0) line["error"] = ScrubSecrets(response.error, secrets);
            auto answer = nlohmann::json::parse(ScrubSecrets(response.body, secrets), nullptr, false);
            line["answer"] = answer.is_discarded() ? nlohmann::json(ScrubSecrets(response.body, secrets)) : answer;
            bool valid = response.status >= 200 && response.status < 300 && answer.is_object() &&
                         answer.value("validationMessages", nlohmann::json::array()).empty();
            line["valid"] = valid;
            if (!valid) code = 1;
        }
        std::fprintf(out, "%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }
    std::fflush(out);
    return code;
}

}  // namespace hw::delivery
