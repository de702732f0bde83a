// The desktop backends of the three analytics services. Each call writes one
// `analytics` trace line and hands the event to the process's AnalyticsDelivery,
// which keeps it on disk and sends it when a service is configured.
//
// Threads: every call comes from the game thread, the Firebase continuation included
// (it is answered at the start of the next frame and only switches collection on).
// Calls into the delivery are serialised by one mutex all the same, so tools that poll
// or flush it from elsewhere meet one caller at a time.
#include <memory>
#include <mutex>
#include <utility>

#include <cstdio>

#include "delivery/AnalyticsDelivery.h"
#include "delivery/Validate.h"
#include "engine/app/Engine.h"
#include "engine/app/Trace.h"
#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/io/Settings.h"
#include "game/analytics/AnalyticsServices.h"
#include "game/analytics/SdkManager.h"

namespace hw {
namespace {

std::mutex& DeliveryMutex() {
    static std::mutex m;
    return m;
}

void TraceCall(const char* field, const std::string& value, const char* service, const char* call) {
    if (!Trace::Enabled()) return;  // the line only for a sink that listens
    TraceLine line = TraceLine::object();
    if (field) line[field] = value;
    line["service"] = service;
    line["call"] = call;
    Trace::Emit("analytics", std::move(line));
}

// The delivery's trace lines carry their own kind in "ev"; the trace adds "t" and "ev".
void ForwardDeliveryTrace(const nlohmann::json& line) {
    std::string kind = line.value("ev", std::string("delivery"));
    TraceLine fields = TraceLine::object();
    for (auto it = line.begin(); it != line.end(); ++it)
        if (it.key() != "ev" && it.key() != "t") fields[it.key()] = it.value();
    Trace::Emit(kind, std::move(fields));
}

std::unique_ptr<AnalyticsDelivery> MakeDelivery(const DeliveryConfig& config) {
    DeliverySinks sinks;
    sinks.log = [](LogLevel level, const std::string& text) { Log::Write(level, text); };
    sinks.trace = ForwardDeliveryTrace;
#ifdef __EMSCRIPTEN__
    // no threads in a page: the main loop polls the delivery (PollAnalytics) and the
    // build's transport is the page's fetch
    return std::make_unique<AnalyticsDelivery>(config, std::move(sinks), nullptr, DeliveryMode::Polled);
#else
    return std::make_unique<AnalyticsDelivery>(config, std::move(sinks));
#endif
}

// The configured delivery of a game run: the repository's config file and the stored
// settings' data directory. Without a data directory nothing is kept on disk.
std::unique_ptr<AnalyticsDelivery> MakeDefaultDelivery() {
    const std::filesystem::path& dir = Settings::Directory();
    if (dir.empty()) {
        Log::Info("analytics: no data directory, events are traced but not kept");
        return nullptr;
    }
    std::string error;
    DeliveryConfig config = LoadDeliveryConfig(Assets::Path("config/analytics.json"), dir, &error);
    if (!error.empty()) Log::Warning(error);
    return MakeDelivery(config);
}

class DesktopAppEvents : public AppEventsService {
public:
    bool IsInitialized() const override { return initialized_; }
    void Init(InitCallback onInit, VisibilityCallback onVisibility) override;
    void ActivateApp() override;
    void LogAppEvent(const std::string& name) override;
    void Shown(bool shown) {
        if (visibility_) visibility_(shown);
    }

private:
    bool initialized_ = false;
    VisibilityCallback visibility_;
};

class DesktopAnalyticsCollection : public AnalyticsCollectionService {
public:
    void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) override;
    void SetAnalyticsCollectionEnabled(bool on) override;
    // Gives the answer still waiting for its frame now (tests, a reset of the backends).
    void AnswerNow() {
        if (auto slot = pending_.lock())
            if (auto f = std::exchange(*slot, nullptr)) f();
    }

private:
    // The answer waiting for the start of the next frame. The engine's frame hook owns it,
    // so it goes with the engine it was meant for.
    std::weak_ptr<std::function<void()>> pending_;
};

class DesktopAttribution : public AttributionService {
public:
    void TrackEvent(const AttributionEvent& event) override;
};

// Everything of one process, in the order it is torn down: the worker first, then
// the backends, then the delivery (which stops its sender).
struct Backends {
    std::unique_ptr<AnalyticsDelivery> delivery;
    bool deliveryMade = false;
    DesktopAppEvents appEvents;
    DesktopAttribution attribution;
    DesktopAnalyticsCollection collection;  // declared last: its worker is joined first
};

Backends& TheBackends() {
    static Backends b;
    return b;
}

// Called with DeliveryMutex() held.
AnalyticsDelivery* DeliveryLocked() {
    Backends& b = TheBackends();
    if (!b.deliveryMade) {
        b.deliveryMade = true;
        b.delivery = MakeDefaultDelivery();
    }
    return b.delivery.get();
}

// The desktop SDK is initialised when it can keep what it is given: with a delivery.
void DesktopAppEvents::Init(InitCallback onInit, VisibilityCallback onVisibility) {
    TraceCall(nullptr, "", "facebook", "init");
    {
        std::lock_guard lock(DeliveryMutex());
        initialized_ = DeliveryLocked() != nullptr;
    }
    visibility_ = std::move(onVisibility);
    ConnectWindowFocus();
    if (onInit) onInit();
}

void DesktopAppEvents::ActivateApp() {
    TraceCall(nullptr, "", "facebook", "activate");
    std::lock_guard lock(DeliveryMutex());
    if (AnalyticsDelivery* d = DeliveryLocked()) d->activateApp();
}

void DesktopAppEvents::LogAppEvent(const std::string& name) {
    TraceCall("name", name, "facebook", "log");
    std::lock_guard lock(DeliveryMutex());
    if (AnalyticsDelivery* d = DeliveryLocked()) {
        d->appEvent(name);
        // The level events go to Firebase too (under its own names) while its
        // collection is on; the trace keeps the game's one call.
        d->firebaseEvent(name);
    }
}

// The check itself: the delivery can be made (its outbox has a place on disk). The
// delivery is resolved here, when the check is asked for; the answer only reports it.
void DesktopAnalyticsCollection::CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> continuation) {
    TraceCall(nullptr, "", "firebase", "check_dependencies");
    bool available;
    {
        std::lock_guard lock(DeliveryMutex());
        available = DeliveryLocked() != nullptr;
    }
    AnswerNow();  // an earlier check's answer comes first
    auto answer = [continuation = std::move(continuation), available] {
        if (continuation) continuation(available ? DependencyStatus::Available : DependencyStatus::Unavailable);
    };
    // The answer comes on the main thread at the start of the next frame, so the
    // collection switch has the same place in every run's timeline (a worker thread
    // gave it a frame sooner or later, as the machine's load had it).
    if (!Engine::Exists()) return answer();
    auto slot = std::make_shared<std::function<void()>>(std::move(answer));
    pending_ = slot;
    // answered once: the subscription leaves the frame's start as it runs
    Engine& engine = Engine::Current();
    auto id = std::make_shared<int>(0);
    *id = engine.beginFrame.AddUnowned([slot, id, &engine] {
        engine.beginFrame.Remove(*id);
        if (auto f = std::exchange(*slot, nullptr)) f();
    });
}

void DesktopAnalyticsCollection::SetAnalyticsCollectionEnabled(bool on) {
    TraceCall(nullptr, "", "firebase", "collection");
    std::lock_guard lock(DeliveryMutex());
    if (AnalyticsDelivery* d = DeliveryLocked()) d->setCollection(on);
}

void DesktopAttribution::TrackEvent(const AttributionEvent& event) {
    TraceCall("token", event.token, "adjust", "track");
    std::lock_guard lock(DeliveryMutex());
    if (AnalyticsDelivery* d = DeliveryLocked()) d->attribution(event.token);
}

}  // namespace

AppEventsService& AppEvents() { return TheBackends().appEvents; }
AnalyticsCollectionService& AnalyticsCollection() { return TheBackends().collection; }
AttributionService& Attribution() { return TheBackends().attribution; }

AnalyticsDelivery* Delivery() {
    std::lock_guard lock(DeliveryMutex());
    return DeliveryLocked();
}

void PollAnalytics() {
    std::lock_guard lock(DeliveryMutex());
    Backends& b = TheBackends();
    if (b.deliveryMade && b.delivery) b.delivery->poll();
}

size_t PendingAnalytics(const std::string& service) {
    std::lock_guard lock(DeliveryMutex());
    AnalyticsDelivery* d = DeliveryLocked();
    if (!d) return 0;
    for (DeliveryService s : {DeliveryService::Facebook, DeliveryService::Firebase, DeliveryService::Adjust})
        if (service == ServiceName(s)) return d->pending(s);
    return 0;
}

bool FlushAnalytics(std::chrono::milliseconds timeout) {
    AnalyticsDelivery* d = Delivery();
    return !d || d->flush(timeout);
}

void ResetAnalytics(const DeliveryConfig* config) {
    Backends& b = TheBackends();
    b.collection.AnswerNow();
    std::lock_guard lock(DeliveryMutex());
    b.delivery.reset();
    b.delivery = config ? MakeDelivery(*config) : nullptr;
    b.deliveryMade = config != nullptr;  // none given: the default one, made on next use
    b.appEvents = DesktopAppEvents{};
}

int ValidateAnalytics(const std::string& configFile) {
    std::string error;
    std::filesystem::path file =
        configFile.empty() ? Assets::Path("config/analytics.json") : std::filesystem::path(configFile);
    DeliveryConfig config = LoadDeliveryConfig(file, Settings::Directory(), &error);
    if (!error.empty()) {
        std::fprintf(stderr, "hallway: --analytics-validate: %s\n", error.c_str());
        return 2;
    }
    // A real event token when the token file has one.
    std::vector<std::string> names, tokens;
    std::string token = "event_token";
    if (auto tokenFile = TokenFilePath(); !tokenFile.empty() && ReadTokenFile(tokenFile, names, tokens))
        for (auto& t : tokens)
            if (!t.empty()) {
                token = t;
                break;
            }
    auto transport = delivery::MakeDefaultTransport();
    if (!transport) {
        std::fprintf(stderr, "hallway: --analytics-validate: the HTTP transport failed to start\n");
        return 1;
    }
    return delivery::ValidateRequests(config, token, *transport, stdout);
}

void WaitForAnalyticsWorkers() { TheBackends().collection.AnswerNow(); }

void NotifyGameShown(bool shown) {
    {
        std::lock_guard lock(DeliveryMutex());
        if (AnalyticsDelivery* d = DeliveryLocked()) d->setForeground(shown);
    }
    TheBackends().appEvents.Shown(shown);
}

}  // namespace hw
