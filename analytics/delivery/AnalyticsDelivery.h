// The analytics delivery layer the desktop service backends hand their events
// to: Facebook app events, Firebase analytics and Adjust attribution. Each event
// is on disk (Outbox) when its call returns; one sender thread delivers each
// service's events in order over HTTP, at least once, retrying with capped,
// jittered exponential backoff, one service never holding up another.
//
// Threads: the public calls are for one game thread. The sender thread touches
// only this object; it calls the log sink and the trace sink, so both sinks
// must be thread-safe (hw::Log::Write is) and must not call back into this
// object. Secrets never reach either sink.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "analytics/delivery/DeliveryConfig.h"
#include "analytics/delivery/Outbox.h"

namespace hw {

struct DeliverySinks {
    std::function<void(LogLevel, const std::string&)> log;
    // {"ev":"delivery","service":..,"id":..,"attempt":..,"status":..,"result":"sent"|"retry"|"dropped"|"aborted", ...}
    std::function<void(const nlohmann::json&)> trace;
};

class AnalyticsDelivery {
public:
    AnalyticsDelivery(DeliveryConfig config, DeliverySinks sinks);
    ~AnalyticsDelivery();  // stops the sender at once; undelivered events stay on disk
    AnalyticsDelivery(const AnalyticsDelivery&) = delete;
    AnalyticsDelivery& operator=(const AnalyticsDelivery&) = delete;

    // Each returns the new event's id once it is on disk, or "" when nothing was recorded.
    std::string appEvent(const std::string& name);       // Facebook app event
    std::string activateApp();                           // Facebook app activation
    std::string attribution(const std::string& token);   // Adjust event; an empty token does nothing

    // Firebase collection: switching it on records first_open once per data
    // directory and session_start once per launch; nothing goes out while off.
    void setCollection(bool on);
    // Nothing is sent without consent; revoking it empties the outbox.
    void setConsent(bool on);

    // Waits until every event that can be sent now has been delivered or
    // dropped; false when `timeout` ran out first.
    bool flush(std::chrono::milliseconds timeout);
    size_t pending(DeliveryService service) const;

#ifdef __EMSCRIPTEN__
    // The browser has no sender thread: the main loop calls this every frame; it starts
    // the requests that are due (fetch) and applies the ones that have finished.
    void poll();
#endif

private:
    struct Transfer;
    struct ServiceState {
        bool inFlight = false;
        std::string attemptId;  // the event the attempt count belongs to
        int attempt = 0;
        std::chrono::steady_clock::time_point nextAttempt{};
        uint64_t dropped = 0;
    };
    using Clock = std::chrono::steady_clock;

    std::string record(DeliveryService service, RecordKind kind, const std::string& name);
    void startSession();
    bool sendable(DeliveryService service) const;  // mutex held
    bool idle() const;                     // mutex held
    void wake();
    void log(LogLevel level, const std::string& text) const;
    void trace(nlohmann::json line) const;
    std::string scrub(std::string text) const;
    void logStartup();

    // sender thread
    void run();
    void startDue(std::array<std::unique_ptr<Transfer>, 3>& transfers);
    void finish(std::unique_ptr<Transfer> transfer, int curlCode);
    void abortStale(std::array<std::unique_ptr<Transfer>, 3>& transfers, bool all);
    long pollTimeoutMs() const;
    std::chrono::milliseconds backoff(int attempt);

    DeliveryConfig config_;
    DeliverySinks sinks_;
    std::string deviceId_;
    void* multi_ = nullptr;  // CURLM*, used by the sender only (and curl_multi_wakeup)

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<Outbox> outbox_;
    std::array<ServiceState, 3> services_{};
    bool consent_ = false;
    bool collection_ = false;
    bool sessionStarted_ = false;
    bool stop_ = false;
    uint64_t epoch_ = 0;  // bumped when consent is revoked: transfers of an older epoch are void
    uint64_t rngState_ = 0;
    std::thread sender_;
#ifdef __EMSCRIPTEN__
    std::array<std::unique_ptr<Transfer>, 3> polled_;  // the request in flight per service
    void finishFetch(DeliveryService service, uint64_t token, int status, long retryAfterSeconds, const std::string& error);
#endif
};

#ifdef __EMSCRIPTEN__
struct AnalyticsDelivery::Transfer {   // a request of the polled delivery (FetchSender.cpp)
    DeliveryService service = DeliveryService::Facebook;
    OutboxRecord record;
    int attempt = 0;
    uint64_t epoch = 0;
    uint64_t token = 0;  // names the request to its completion
};

// Polls every delivery alive (the browser's main loop calls it once per frame).
void PollAnalyticsDeliveries();
#endif

}  // namespace hw
