// The analytics delivery layer the desktop service backends hand their events
// to: Facebook app events, Firebase analytics and Adjust attribution. Each event
// is written to the outbox when its call returns and made durable by the sender
// thread (an fdatasync, in order, before the event is sent; in polled mode and
// without a transport at once), so a slow disk never holds up the game; one sender thread delivers each
// service's events in order over HTTP, at least once, retrying with capped,
// jittered exponential backoff, one service never holding up another. The
// network is reached only through a delivery::HttpTransport (libcurl on the
// desktop); in DeliveryMode::Polled there is no sender thread and the main loop
// calls poll() instead (a build without threads).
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
#include <optional>
#include <string>
#include <thread>
#include <nlohmann/json.hpp>

#include "analytics/delivery/DeliveryConfig.h"
#include "analytics/delivery/HttpTransport.h"
#include "analytics/delivery/Outbox.h"

namespace hw {

struct DeliverySinks {
    std::function<void(LogLevel, const std::string&)> log;
    // {"ev":"delivery","service":..,"id":..,"attempt":..,"status":..,"result":"sent"|"retry"|"dropped"|"aborted", ...}
    std::function<void(const nlohmann::json&)> trace;
};

enum class DeliveryMode {
    SenderThread,  // a thread of its own sends; poll() does nothing
    Polled,        // nothing runs unless the owner calls poll() (each frame, say)
};

class AnalyticsDelivery {
public:
    // A null transport means the build's own (delivery::MakeDefaultTransport: libcurl's).
    AnalyticsDelivery(DeliveryConfig config, DeliverySinks sinks,
                      std::unique_ptr<delivery::HttpTransport> transport = nullptr,
                      DeliveryMode mode = DeliveryMode::SenderThread);
    ~AnalyticsDelivery();  // stops the sender at once; undelivered events stay on disk
    AnalyticsDelivery(const AnalyticsDelivery&) = delete;
    AnalyticsDelivery& operator=(const AnalyticsDelivery&) = delete;

    // Each returns the new event's id once it is on disk, or "" when nothing was recorded.
    std::string appEvent(const std::string& name);      // Facebook app event
    std::string activateApp();                          // Facebook app activation
    std::string attribution(const std::string& token);  // Adjust event; an empty token does nothing
    // Firebase event for a game event with a Firebase form (the level events),
    // recorded while collection is on; "" for any other.
    std::string firebaseEvent(const std::string& gameEvent);

    // Firebase collection: nothing is recorded or sent for Firebase while off.
    void setCollection(bool on);
    // The game shown or hidden. Back after config.sessionTimeout or more in the
    // background, a new session begins (Adjust gets a session, Firebase's events
    // a new session_id); foreground time is Firebase's engagement time.
    void setForeground(bool shown);
    // Nothing is sent without consent; revoking it empties the outbox.
    void setConsent(bool on);

    // Polled mode: starts what is due and takes in what has finished, without
    // blocking. Call it from the thread that makes the other calls.
    void poll();

    // Waits until every event that can be sent now has been delivered or
    // dropped; false when `timeout` ran out first. In polled mode it polls
    // meanwhile (a transport that cannot progress inside a call, the browser's
    // fetch, needs poll() from the main loop instead).
    bool flush(std::chrono::milliseconds timeout);
    size_t pending(DeliveryService service) const;

private:
    struct Transfer;
    struct ServiceState {
        bool inFlight = false;
        std::string attemptId;  // the event the attempt count belongs to
        int attempt = 0;
        std::chrono::steady_clock::time_point nextAttempt{};
        uint64_t dropped = 0;
        bool sessionFirst = false;  // Adjust: a session goes before the front event
        int sessionAttempt = 0;
        std::string sessionRetriedFor;  // Adjust: the event a session was sent for after a 404
    };
    using Clock = std::chrono::steady_clock;

    std::string record(DeliveryService service, RecordKind kind, const std::string& name);
    bool durableAppends() const;
    int64_t nowMs() const;  // the wall clock (config_.wallClockMs or the system's)
    void syncOutbox();
    void beginSession();                           // mutex held
    int64_t takeEngagementMs();                    // mutex held
    bool sendable(DeliveryService service) const;  // mutex held
    bool idle() const;                             // mutex held
    void wake();
    void log(LogLevel level, const std::string& text) const;
    void trace(nlohmann::json line) const;
    std::string scrub(std::string text) const;
    void logStartup();

    // sender thread (or poll())
    void run();
    bool step(std::chrono::milliseconds wait);  // false once stopping
    void startDue();
    void finish(std::unique_ptr<Transfer> transfer, delivery::TransportResponse response);
    void abortStale(bool all);
    long pollTimeoutMs() const;
    std::chrono::milliseconds backoff(int attempt);

    DeliveryConfig config_;
    std::array<std::string, 3> urlPasswords_;  // of user:password@ in the urls: scrubbed like the secrets
    DeliverySinks sinks_;
    std::string deviceId_;
    std::unique_ptr<delivery::HttpTransport> transport_;  // the sender's (poll()'s) only, but for wakeup()
    DeliveryMode mode_ = DeliveryMode::SenderThread;
    std::array<std::unique_ptr<Transfer>, 3> transfers_;  // the sender's (poll()'s) only

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<Outbox> outbox_;
    std::array<ServiceState, 3> services_{};
    bool consent_ = false;
    bool collection_ = false;
    int64_t sessionId_ = 0;  // Unix seconds at the session's start
    int64_t engagedMs_ = 0;  // foreground ms not yet given to a Firebase event
    std::optional<Clock::time_point> foregroundSince_, hiddenSince_;
    bool stop_ = false;
    uint64_t epoch_ = 0;  // bumped when consent is revoked: transfers of an older epoch are void
    uint64_t rngState_ = 0;
    std::thread sender_;
};

}  // namespace hw
