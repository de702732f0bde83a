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
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <nlohmann/json_fwd.hpp>

#include "delivery/DeliveryConfig.h"
#include "delivery/HttpTransport.h"
#include "delivery/Outbox.h"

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
    struct Impl;  // the outbox, the sender thread and the state it shares with the game thread
    std::unique_ptr<Impl> impl_;
};

}  // namespace hw
