// The three analytics services the game reports to, as interfaces: app events
// (Facebook), analytics collection (Firebase) and attribution (Adjust). The desktop
// backends (AnalyticsBackends.cpp) write an `analytics` trace line per call and hand
// each event to the process's AnalyticsDelivery (durable outbox, HTTP when
// configured). The window's focus changes reach the app-events visibility callback
// through NotifyGameShown, so the game pauses while hidden.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace hw {

class AnalyticsDelivery;
struct DeliveryConfig;

// Facebook app events.
class AppEventsService {
public:
    using InitCallback = std::function<void()>;
    using VisibilityCallback = std::function<void(bool isGameShown)>;
    virtual ~AppEventsService() = default;
    virtual bool IsInitialized() const = 0;
    // Calls onInit when initialisation is over (initialised or not); afterwards
    // onVisibility whenever the game is hidden or shown.
    virtual void Init(InitCallback onInit, VisibilityCallback onVisibility) = 0;
    virtual void ActivateApp() = 0;
    virtual void LogAppEvent(const std::string& name) = 0;  // no value, no parameters
};

enum class DependencyStatus { Available, Unavailable };

// Firebase analytics.
class AnalyticsCollectionService {
public:
    virtual ~AnalyticsCollectionService() = default;
    // The continuation may run on a worker thread.
    virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) = 0;
    virtual void SetAnalyticsCollectionEnabled(bool on) = 0;  // thread-safe
};

// Adjust attribution.
struct AttributionEvent {
    std::string token;
};
class AttributionService {
public:
    virtual ~AttributionService() = default;
    virtual void TrackEvent(const AttributionEvent& event) = 0;
};

// The process's services: the desktop backends, made on first use.
AppEventsService& AppEvents();
AnalyticsCollectionService& AnalyticsCollection();
AttributionService& Attribution();

// The process's delivery, made on first use from assets/config/analytics.json with the
// stored settings' data directory; nullptr when there is no data directory (an
// in-memory settings store), in which case events are traced but not kept.
AnalyticsDelivery* Delivery();
// A polled delivery (the browser's) sends what is due and takes in its answers; called
// by the main loop each frame. Makes no delivery, and does nothing with a sender thread.
void PollAnalytics();

// What the delivery holds undelivered for "facebook", "firebase" or "adjust" (0 without
// a delivery), and a wait until everything that can be sent now has been sent.
size_t PendingAnalytics(const std::string& service);
bool FlushAnalytics(std::chrono::milliseconds timeout);

// Replaces the backends with fresh ones (not initialised, no callbacks) and the
// delivery with one built from `config` (null: the default one, made on next use).
// For tests and tools.
void ResetAnalytics(const DeliveryConfig* config);
// Gives the answer of the Firebase dependency check started last now, if it is still
// waiting for its frame (tests, shutdown).
void WaitForAnalyticsWorkers();

// --analytics-validate: prints each request shape once (the configuration of `configFile`,
// or the shipped one when empty; secrets as <secret>), sends only GA4's to its validation
// endpoint and prints its answers. Returns the exit code (0: nothing invalid found).
int ValidateAnalytics(const std::string& configFile);

// The window's focus: raises the app-events visibility callback, if one is set.
void NotifyGameShown(bool shown);
// Routes the running engine's focus changes (Engine::focusChanged, raised by the
// window) to NotifyGameShown. The app-events backend calls it at Init.
void ConnectWindowFocus();

}  // namespace hw
