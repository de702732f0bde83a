// AnalyticsDelivery: the calls that record events, and the sender (a thread, or
// poll() calls) that drives the transport with at most one request in flight
// per service (so each service stays in order and none waits for another).
//
// Sections: recording (game thread) · sinks · sender thread · outcomes.
#include "delivery/AnalyticsDelivery.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <fmt/format.h>
#include <unistd.h>

#include "delivery/DurableFile.h"
#include "delivery/ServiceRequests.h"

namespace hw {
namespace {

// Turns the game's calls into outbox records and sends each service's front record until it is
// accepted, refused or too old. The recording calls append under mutex_ and then wake the
// transport. step(), driven by the sender thread or by poll() and flush(), syncs the outbox,
// cancels void transfers, starts due requests and hands the answers to finish(), which removes the
// front record or sets the time of the next attempt. mutex_ guards the outbox, the service states
// and the consent and session fields, while transfers_ belongs to whoever runs step(). Transport
// calls are made without the mutex, so a slow request does not hold up recording.
int64_t SystemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The value indexes services_ and transfers_, which have three elements, so the enumerators must
// stay within 0 to 2.
size_t Index(DeliveryService s) { return static_cast<size_t>(s); }

}  // namespace

// The calls from appEvent() to pending() take mutex_ themselves where they need it. The helpers
// marked "mutex held" expect the caller to have it, and must not call one that locks: std::mutex
// is not recursive.
struct AnalyticsDelivery::Impl {
    Impl(DeliveryConfig config, DeliverySinks sinks, std::unique_ptr<delivery::HttpTransport> transport,
         DeliveryMode mode);
    ~Impl();

    std::string appEvent(const std::string& name);
    std::string activateApp();
    std::string attribution(const std::string& token);
    std::string firebaseEvent(const std::string& gameEvent);
    void setCollection(bool on);
    void setForeground(bool shown);
    void setConsent(bool on);
    void poll();
    bool flush(std::chrono::milliseconds timeout);
    size_t pending(DeliveryService service) const;

    struct Transfer;
    struct ServiceState {
        // Tells idle() and pollTimeoutMs() about a running transfer, since the game thread must
        // not look into transfers_.
        bool inFlight = false;
        std::string attemptId;  // the event the attempt count belongs to
        // Counts from 1 for the first send and restarts when another event reaches the front. It
        // lives in memory only, so a new run starts over.
        int attempt = 0;
        // The default is the clock's epoch, so a first attempt is due at once. The steady clock
        // keeps wall clock changes from stretching or skipping a delay.
        std::chrono::steady_clock::time_point nextAttempt{};
        // Counts events a service refused with an HTTP status, not those that expired or were
        // dropped unsent.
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
    void trace(const nlohmann::json& line) const;
    std::string scrub(std::string text) const;
    void logStartup();

    // sender thread (or poll())
    void run();
    bool step(std::chrono::milliseconds wait);  // false once stopping
    void startDue();
    void finish(std::unique_ptr<Transfer> transfer, const delivery::TransportResponse& response);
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
    // Once constructed, exactly one of the two is set: foregroundSince_ while the game is shown,
    // hiddenSince_ while it is hidden.
    std::optional<Clock::time_point> foregroundSince_, hiddenSince_;
    bool stop_ = false;
    uint64_t epoch_ = 0;  // bumped when consent is revoked: transfers of an older epoch are void
    uint64_t rngState_ = 0;
    // Stays empty in Polled mode or without a transport, and the destructor tells these cases by
    // joinable().
    std::thread sender_;
};

// One request under way. It holds its own copy of the record, because setConsent() may clear the
// outbox while the request runs.
struct AnalyticsDelivery::Impl::Transfer {
    DeliveryService service = DeliveryService::Facebook;
    OutboxRecord record;
    int attempt = 0;
    uint64_t epoch = 0;
    delivery::HttpRequest request;
    delivery::HttpTransport::Id transportId = 0;
    bool session = false;  // an Adjust session sent ahead of the front event (not an outbox record)
};

namespace {

// A Retry-After given in seconds; -1 when absent or in the HTTP-date form (backoff then).
long RetryAfterSeconds(const delivery::TransportResponse& response) {
    auto it = response.headers.find("retry-after");
    if (it == response.headers.end()) return -1;
    const std::string& v = it->second;
    // Nine digits at most fit even a 32-bit long, so stol cannot overflow. "120" gives 120,
    // "90000" is cut to a day's 86400, and "" or "-5" gives -1.
    bool digits =
        !v.empty() && v.size() <= 9 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::min(std::stol(v), 24L * 3600) : -1;
}

std::string LowerCase(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may have.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

// ---- recording (game thread) --------------------------------------------

AnalyticsDelivery::Impl::Impl(DeliveryConfig config, DeliverySinks sinks,
                              std::unique_ptr<delivery::HttpTransport> transport, DeliveryMode mode)
    : config_(std::move(config)), sinks_(std::move(sinks)), transport_(std::move(transport)), mode_(mode) {
    // The default transport can be null too. The object then still records: durableAppends() turns
    // true, as no sender will sync, and poll() does nothing.
    if (!transport_) transport_ = delivery::MakeDefaultTransport();
    consent_ = config_.consent;
    urlPasswords_ = {delivery::UrlPassword(config_.facebookUrl), delivery::UrlPassword(config_.firebaseUrl),
                     delivery::UrlPassword(config_.adjustUrl)};
    auto logFn = [this](LogLevel level, const std::string& text) { log(level, text); };
    outbox_ = std::make_unique<Outbox>(
        config_.dataDir, Outbox::Limits{config_.maxBytes, config_.maxAge, config_.compactBytes}, logFn, nowMs());
    deviceId_ = delivery::LoadOrCreateDeviceId(config_.dataDir, logFn);
    {
        // No other thread exists yet; the lock keeps to beginSession()'s rule that the mutex is
        // held.
        std::lock_guard lock(mutex_);
        foregroundSince_ = Clock::now();
        beginSession();
    }
    // Folds the characters of a random UUID into the jitter's seed, so that two clients do not
    // retry in step.
    for (char c : delivery::NewUuidV4()) rngState_ = rngState_ * 131 + static_cast<uint8_t>(c);
    logStartup();
    if (!transport_) {
        log(LogLevel::Error, "analytics delivery: the HTTP transport failed to start; events stay in the outbox");
        return;
    }
    // The thread starts last because run() uses the members set up above.
    if (mode_ == DeliveryMode::SenderThread) sender_ = std::thread([this] { run(); });
}

// Stops without waiting for deliveries: undelivered records stay in the outbox. The stop flag is
// set before the wake, so a sender waiting in the transport returns, sees it in its next step()
// and ends.
AnalyticsDelivery::Impl::~Impl() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    // A sender thread cancels its own transfers at the end of run(). Without one, nobody else
    // touches transfers_, so they are cancelled here.
    if (sender_.joinable()) sender_.join();
    else if (transport_) abortStale(true);
    syncOutbox();  // what the sender had not made durable yet
}

int64_t AnalyticsDelivery::Impl::nowMs() const { return config_.wallClockMs ? config_.wallClockMs() : SystemNowMs(); }

// The game thread appends without waiting for the disk when a sender thread is there to
// make the appends durable (in order: one fdatasync covers every append before it).
bool AnalyticsDelivery::Impl::durableAppends() const { return mode_ != DeliveryMode::SenderThread || !transport_; }

void AnalyticsDelivery::Impl::syncOutbox() {
    int fd;
    {
        std::lock_guard lock(mutex_);
        // The descriptor now belongs to this function, which closes it after the sync. A negative
        // one means there is nothing to sync.
        fd = outbox_->takeSyncHandle();
    }
    if (fd < 0) return;
    ::fdatasync(fd);  // without the mutex: the game thread appends meanwhile
    ::close(fd);
}

std::string AnalyticsDelivery::Impl::appEvent(const std::string& name) {
    if (name.empty()) {
        log(LogLevel::Warning, "analytics: an app event without a name is not recorded");
        return {};
    }
    return record(DeliveryService::Facebook, RecordKind::Event, name);
}

std::string AnalyticsDelivery::Impl::activateApp() {
    return record(DeliveryService::Facebook, RecordKind::Activate, "");
}

std::string AnalyticsDelivery::Impl::attribution(const std::string& token) {
    return token.empty() ? std::string() : record(DeliveryService::Adjust, RecordKind::Event, token);
}

// Does not go through record(), because the session id and the engagement time must be taken under
// the same lock as the append. Otherwise a new session could begin in between. An empty result
// means that nothing was recorded.
std::string AnalyticsDelivery::Impl::firebaseEvent(const std::string& gameEvent) {
    if (!delivery::FirebaseEventFor(gameEvent)) return {};
    OutboxRecord r{delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, gameEvent, nowMs()};
    {
        std::lock_guard lock(mutex_);
        // With collection off the event is lost, not queued for later.
        if (!collection_) return {};
        r.sessionId = sessionId_;
        r.engagementMs = takeEngagementMs();
        if (!outbox_->append(r, r.createdMs, durableAppends())) return {};
    }
    wake();
    return r.id;
}

// Appends without asking for consent or configuration: sendable() checks those at sending time,
// and until then the record waits. The returned id is the one the trace lines carry, and it is
// empty when the append failed.
std::string AnalyticsDelivery::Impl::record(DeliveryService service, RecordKind kind, const std::string& name) {
    OutboxRecord r{delivery::NewUuidV4(), service, kind, name, nowMs()};
    {
        std::lock_guard lock(mutex_);
        if (!outbox_->append(r, r.createdMs, durableAppends())) return {};
    }
    // Called after the lock is released, so the woken sender does not run straight into a held
    // mutex.
    wake();
    return r.id;
}

void AnalyticsDelivery::Impl::setCollection(bool on) {
    {
        std::lock_guard lock(mutex_);
        collection_ = on;
    }
    // Turning collection on can make waiting Firebase records sendable, so the sender is woken.
    // Turning it off can make idle() true, so a waiting flush() is told as well.
    wake();
    changed_.notify_all();
}

// A session is the launch, or the return after sessionTimeout in the
// background: Adjust gets a session request, Firebase's events a new session_id.
void AnalyticsDelivery::Impl::beginSession() {
    int64_t now = nowMs();
    // Two sessions within one second, or a clock set back, still get different ids: after session
    // 1000, a start at second 999 becomes 1001.
    sessionId_ = std::max(now / 1000, sessionId_ + 1);  // never reused within a run
    // Foreground time left from the session before is not carried into the new one.
    engagedMs_ = 0;
    outbox_->append({delivery::NewUuidV4(), DeliveryService::Adjust, RecordKind::Session, "", now}, now,
                    durableAppends());
}

// Hands out the foreground time since the last call and starts counting anew, so no stretch is
// given to two events. Events after 10 s and 25 s of play carry 10000 and 15000 ms.
int64_t AnalyticsDelivery::Impl::takeEngagementMs() {
    auto now = Clock::now();
    if (foregroundSince_) {
        engagedMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - *foregroundSince_).count();
        foregroundSince_ = now;
    }
    return std::exchange(engagedMs_, 0);
}

// A repeated call with the same value changes nothing. Hiding adds the running stretch to
// engagedMs_, so time in the background does not count as engagement.
void AnalyticsDelivery::Impl::setForeground(bool shown) {
    {
        std::lock_guard lock(mutex_);
        auto now = Clock::now();
        if (!shown) {
            if (!foregroundSince_) return;
            engagedMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - *foregroundSince_).count();
            foregroundSince_.reset();
            hiddenSince_ = now;
            return;
        }
        if (foregroundSince_) return;
        foregroundSince_ = now;
        // A shorter absence keeps the session id and the engagement gathered so far; one of
        // exactly sessionTimeout already starts a new session.
        if (hiddenSince_ && now - *hiddenSince_ >= config_.sessionTimeout) beginSession();
        hiddenSince_.reset();
    }
    wake();
}

void AnalyticsDelivery::Impl::setConsent(bool on) {
    size_t emptied = 0;
    {
        std::lock_guard lock(mutex_);
        consent_ = on;
        if (!on) {
            emptied = outbox_->count();
            outbox_->clear();
            // The clear and the bump share one lock, so a transfer either has the old epoch or is
            // chosen after the queue was emptied. A number is needed because consent may be
            // revoked and given again before the sender looks, which the flag alone would not
            // show.
            ++epoch_;  // requests in flight are cancelled by the sender
        }
    }
    if (!on) log(LogLevel::Info, fmt::format("analytics: consent revoked; {} undelivered event(s) deleted", emptied));
    wake();
    changed_.notify_all();
}

// True means that nothing is in flight and nothing sendable is left, not that the outbox is empty:
// records held back by missing consent do not count. In Polled mode the caller's thread does the
// sending here.
bool AnalyticsDelivery::Impl::flush(std::chrono::milliseconds timeout) {
    if (mode_ == DeliveryMode::Polled) {
        auto end = Clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (idle()) return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0 || !transport_) return false;
            // The wait is also bounded by the next due retry. With 500 ms left and a retry due in
            // 40 ms, the step waits about 41 ms, and the following one sends it.
            step(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(pollTimeoutMs())));
        }
    }
    std::unique_lock lock(mutex_);
    // The sleep relies on notify_all() after each change that can make idle() true. A new path
    // that removes records or ends transfers must notify too, or flush() sleeps until its timeout.
    return changed_.wait_for(lock, timeout, [this] { return idle(); });
}

void AnalyticsDelivery::Impl::poll() {
    // With a sender thread this must do nothing, since two threads would then share transfers_.
    if (mode_ == DeliveryMode::Polled && transport_) step(std::chrono::milliseconds(0));
}

size_t AnalyticsDelivery::Impl::pending(DeliveryService service) const {
    std::lock_guard lock(mutex_);
    // Includes the record in flight, which stays in the outbox until its answer arrives.
    return outbox_->count(service);
}

// Failing a condition holds records back without deleting them, though the age bound still applies
// to them.
bool AnalyticsDelivery::Impl::sendable(DeliveryService service) const {
    return consent_ && outbox_->usable() && delivery::ServiceConfigured(service, config_) &&
           (service != DeliveryService::Firebase || collection_);
}

bool AnalyticsDelivery::Impl::idle() const {
    for (DeliveryService s : kServices)
        if (services_[Index(s)].inFlight || (sendable(s) && outbox_->count(s) > 0)) return false;
    return true;
}

void AnalyticsDelivery::Impl::wake() {
    if (transport_ && mode_ == DeliveryMode::SenderThread) transport_->wakeup();
}

// ---- sinks --------------------------------------------------------------

// Only what can echo a request holds a secret: a transport's error text and a
// service's answer. Nothing else this layer writes is built from one.
std::string AnalyticsDelivery::Impl::scrub(std::string text) const {
    for (const std::string* url : {&config_.facebookUrl, &config_.firebaseUrl, &config_.adjustUrl}) {
        // find() matches an empty string at any position, so an unset url must not reach the loop
        // below.
        if (url->empty()) continue;
        std::string shown = delivery::ShownUrl(*url);
        for (size_t pos = text.find(*url); pos != std::string::npos; pos = text.find(*url, pos + shown.size()))
            text.replace(pos, url->size(), shown);
    }
    // The secrets go after the urls: a password replaced first would keep a full url from being
    // found. The search above resumes behind each replacement, so a url whose shown form is
    // unchanged is not matched forever.
    return delivery::ScrubSecrets(std::move(text),
                                  {&config_.facebookAccessToken, &config_.firebaseApiSecret, &config_.adjustS2sToken,
                                   &urlPasswords_[0], &urlPasswords_[1], &urlPasswords_[2]});
}

void AnalyticsDelivery::Impl::log(LogLevel level, const std::string& text) const {
    // Calling an empty std::function throws, so an unset sink is skipped.
    if (sinks_.log) sinks_.log(level, text);
}

void AnalyticsDelivery::Impl::trace(const nlohmann::json& line) const {
    if (sinks_.trace) sinks_.trace(line);
}

// Runs before the sender starts, which is why consent_ and the outbox are read without the mutex.
void AnalyticsDelivery::Impl::logStartup() {
    auto describe = [this](DeliveryService s, const std::string& realUrl, const char* secretEnv) {
        std::string url = delivery::ShownUrl(realUrl);
        if (url.empty()) return fmt::format("{} not configured", ServiceName(s));
        if (delivery::ServiceConfigured(s, config_)) return fmt::format("{} at {}", ServiceName(s), url);
        return fmt::format("{} at {} has no secret ({} or {} in the data directory), its events wait", ServiceName(s),
                           url, secretEnv, kSecretsFileName);
    };
    std::string text =
        fmt::format("analytics delivery: consent {}; {}; {}; {}; {} event(s) waiting", consent_ ? "on" : "off",
                    describe(DeliveryService::Facebook, config_.facebookUrl, kFacebookTokenEnv),
                    describe(DeliveryService::Firebase, config_.firebaseUrl, kFirebaseSecretEnv),
                    describe(DeliveryService::Adjust, config_.adjustUrl, ""), outbox_->count());
    log(LogLevel::Info, text);
}

// ---- sender thread ------------------------------------------------------

void AnalyticsDelivery::Impl::run() {
    // The wait is worked out anew each round, so a retry set by finish() shortens the next one.
    while (step(std::chrono::milliseconds(pollTimeoutMs()))) {}
    abortStale(true);
}

// One round: the age bound, cancelled requests, new requests, finished ones.
bool AnalyticsDelivery::Impl::step(std::chrono::milliseconds wait) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return false;
        // Expired records may have been the last ones a flush() was waiting for.
        if (outbox_->dropExpired(nowMs()) > 0) changed_.notify_all();
    }
    syncOutbox();  // an event is on disk before it is sent
    // Cancelling comes before starting, so a slot freed here can be used in the same round.
    abortStale(false);
    startDue();
    for (auto& [id, response] : transport_->poll(wait))
        for (auto& t : transfers_)
            if (t && t->transportId == id) {
                // The move empties the slot, which lets the next startDue() begin another request
                // for this service. Answers that match no transfer are ignored.
                finish(std::move(t), response);
                break;  // one transfer per transport id
            }
    return true;
}

// Makes one pass over the services and picks at most one record for each. The choice and the
// request are made under the mutex, the start outside it.
void AnalyticsDelivery::Impl::startDue() {
    auto now = Clock::now();
    // Refused records are gathered here, to be traced and logged once the lock is released.
    std::vector<std::unique_ptr<Transfer>> refusals;
    for (DeliveryService s : kServices) {
        auto& slot = transfers_[Index(s)];
        std::unique_ptr<Transfer> t;
        {
            std::lock_guard lock(mutex_);
            auto& st = services_[Index(s)];
            const OutboxRecord* front = outbox_->front(s);
            if (slot || !front || !sendable(s) || now < st.nextAttempt) continue;
            t = std::make_unique<Transfer>();
            t->service = s;
            t->epoch = epoch_;
            if (st.sessionFirst) {
                // Adjust did not know the device: a session of now goes before the event.
                t->session = true;
                t->record = {delivery::NewUuidV4(), s, RecordKind::Session, "", nowMs()};
                // Session attempts have their own count, so they do not lengthen the waiting
                // event's backoff.
                t->attempt = ++st.sessionAttempt;
            } else {
                if (st.attemptId != front->id) {
                    st.attemptId = front->id;
                    st.attempt = 0;
                }
                // A copy, because the front pointer refers to the outbox's data and must not be
                // used after the unlock.
                t->record = *front;
                t->attempt = ++st.attempt;
                // an event of this run goes with its true time when the wall clock jumped since
                t->record.createdMs = std::max<int64_t>(0, t->record.createdMs + outbox_->frontClockJumpMs(s, nowMs()));
            }
            t->request = delivery::BuildRequest(t->record, config_, deviceId_);
            if (!t->request.refused.empty()) {
                // Sending it would only have it discarded: it is dropped unsent.
                outbox_->removeFront(s, t->record.id);
                refusals.push_back(std::move(t));
                continue;
            }
            // Set before the unlock, so that if consent is revoked before the request starts,
            // idle() stays false until the transfer is cancelled.
            st.inFlight = true;
        }
        delivery::TransportRequest request;
        request.method = t->request.method;
        request.url = t->request.url;
        request.headers = t->request.headers;
        request.body = t->request.body;
        request.timeout = config_.requestTimeout;
        t->transportId = transport_->start(std::move(request));
        slot = std::move(t);
    }
    for (auto& t : refusals) {
        nlohmann::json line = {{"ev", "delivery"},
                               {"service", ServiceName(t->service)},
                               {"id", t->record.id},
                               {"attempt", t->attempt},
                               {"status", 0},
                               {"result", "dropped"},
                               {"error", t->request.refused}};
        trace(line);
        log(LogLevel::Warning, fmt::format("analytics: {} event {} is not sent: {}", ServiceName(t->service),
                                           t->record.id, t->request.refused));
    }
    if (!refusals.empty()) changed_.notify_all();
}

// Requests of an earlier consent epoch (or all, when stopping) are cancelled.
void AnalyticsDelivery::Impl::abortStale(bool all) {
    uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        epoch = epoch_;
    }
    for (auto& t : transfers_) {
        // A transfer started in epoch 0 is void once a revocation has made it 1. When stopping,
        // the epoch does not matter.
        if (!t || (!all && t->epoch == epoch)) continue;
        transport_->cancel(t->transportId);
        trace({{"ev", "delivery"},
               {"service", ServiceName(t->service)},
               {"id", t->record.id},
               {"attempt", t->attempt},
               {"status", 0},
               {"result", "aborted"}});
        {
            // Locked again just for the flag, so the trace sink above is called without the mutex.
            // The record is not removed here: after a stop it is still in the outbox.
            std::lock_guard lock(mutex_);
            services_[Index(t->service)].inFlight = false;
        }
        t.reset();
    }
    changed_.notify_all();
}

// Tells how long the transport may wait, from 0 to 1000 ms. A service in flight is left out, since
// its answer ends the wait by itself.
long AnalyticsDelivery::Impl::pollTimeoutMs() const {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    long wait = 1000;  // also the period of the age check
    for (DeliveryService s : kServices) {
        auto& st = services_[Index(s)];
        if (st.inFlight || !sendable(s) || outbox_->count(s) == 0) continue;
        auto due = std::chrono::duration_cast<std::chrono::milliseconds>(st.nextAttempt - now).count();
        // The cast drops fractions, so 40.7 ms left become 40, and the added 1 keeps the wait from
        // ending just too early. An overdue attempt gives 0.
        wait = std::min<long>(wait, std::max<long>(0, due + 1));
    }
    return wait;
}

// ---- outcomes -----------------------------------------------------------

// Exponential from backoffBase, capped at backoffMax, with "equal jitter":
// half the delay fixed, half random, so clients that failed together spread out.
std::chrono::milliseconds AnalyticsDelivery::Impl::backoff(int attempt) {
    // Attempts count from 1, so the first failure waits the base. With a base of 1000 ms and a
    // higher cap, attempt 4 gives d = 8000 and a delay from 4000 to just under 8000 ms.
    double d = static_cast<double>(config_.backoffBase.count()) * std::pow(2.0, std::min(attempt - 1, 30));
    d = std::min(d, static_cast<double>(config_.backoffMax.count()));
    rngState_ += 0x9E3779B97F4A7C15ull;  // splitmix64
    uint64_t z = rngState_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // 53rd, so the result stays below 1.
    double unit = static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;  // [0, 1)
    return std::chrono::milliseconds(static_cast<int64_t>(d / 2 + unit * d / 2));
}

// Decides what an answer means for the front event. A 2xx removes it, and an unknown device puts a
// session before it once. Other 4xx statuses except 429 drop it, while 429, 5xx, other statuses
// and no answer at all lead to a retry. No number of attempts ends the retries; the outbox's age
// bound does.
void AnalyticsDelivery::Impl::finish(std::unique_ptr<Transfer> t, const delivery::TransportResponse& response) {
    long status = response.status;
    bool ok = status != 0;
    bool delivered = ok && status >= 200 && status < 300;
    // Adjust's answer to an event of a device it has had no session for.
    bool unknownDevice = ok && status == 404 && t->service == DeliveryService::Adjust && !t->session &&
                         t->record.kind == RecordKind::Event &&
                         LowerCase(response.body).find("device not found") != std::string::npos;
    std::string dropLine;
    const char* result = nullptr;
    nlohmann::json line;
    {
        std::lock_guard lock(mutex_);
        auto& st = services_[Index(t->service)];
        auto now = Clock::now();
        st.inFlight = false;
        if (delivered) {
            // First of all, durably: the shorter this window, the fewer events
            // a crash lets be counted twice.
            if (!t->session) outbox_->removeFront(t->service, t->record.id);
            result = "sent";
            // The next record may go at once, whatever delay an earlier failure had set.
            st.nextAttempt = now;
            if (t->session) {
                st.sessionFirst = false;
                st.sessionAttempt = 0;
            }
        } else if (unknownDevice && st.sessionRetriedFor != t->record.id) {
            result = "retry";
            st.sessionFirst = true;
            // Remembering the event breaks a loop: if it gets the same 404 after the session, it
            // falls to the next branch and is dropped.
            st.sessionRetriedFor = t->record.id;
            st.nextAttempt = now;
        } else if (ok && status >= 400 && status < 500 && status != 429 && !t->session) {
            result = "dropped";
            // Only a removal that took place is counted and logged, as revoked consent may have
            // emptied the queue during the request.
            if (outbox_->removeFront(t->service, t->record.id))
                dropLine = fmt::format("analytics: {} refused event {} with HTTP {}; dropped ({} dropped this run)",
                                       ServiceName(t->service), t->record.id, status, ++st.dropped);
        } else if (ok && status >= 400 && status < 500 && status != 429) {
            // A refused session: the event goes once more, and is dropped if still unknown.
            result = "dropped";
            st.sessionFirst = false;
            st.sessionAttempt = 0;
            st.nextAttempt = now;
        } else {
            result = "retry";
        }
        line = {{"ev", "delivery"},      {"service", ServiceName(t->service)}, {"id", t->record.id},
                {"attempt", t->attempt}, {"status", ok ? status : 0},          {"result", result}};
        if (std::strcmp(result, "retry") == 0) {
            auto delay = std::chrono::milliseconds(0);
            if (!unknownDevice) {
                delay = backoff(t->attempt);
                // The longer delay wins: with a unit of one second, a backoff of 700 ms and a
                // Retry-After of 2 give 2000 ms, while a Retry-After of 0 leaves the 700.
                if (long after = RetryAfterSeconds(response); ok && after >= 0)
                    delay = std::max(delay, after * config_.retryAfterUnit);
            }
            st.nextAttempt = now + delay;
            line["retry_in_ms"] = delay.count();
        }
    }
    if (t->session) line["kind"] = "session";
    if (unknownDevice && std::strcmp(result, "retry") == 0) line["reason"] = "device not found: a session goes first";
    if (!ok) line["error"] = scrub(response.error.empty() ? std::string("no answer") : response.error);
    changed_.notify_all();
    // The sinks get their lines after the unlock, so a slow one does not block the recording
    // calls.
    trace(line);
    if (!dropLine.empty()) log(LogLevel::Warning, dropLine);
}

// ---- the public calls ----------------------------------------------------

AnalyticsDelivery::AnalyticsDelivery(DeliveryConfig config, DeliverySinks sinks,
                                     std::unique_ptr<delivery::HttpTransport> transport, DeliveryMode mode)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(sinks), std::move(transport), mode)) {}
// Defined here because unique_ptr needs the complete Impl to delete it. It can block while the
// sender thread is joined.
AnalyticsDelivery::~AnalyticsDelivery() = default;
// These calls pass straight on to Impl, which does the locking.
std::string AnalyticsDelivery::appEvent(const std::string& name) { return impl_->appEvent(name); }
std::string AnalyticsDelivery::activateApp() { return impl_->activateApp(); }
std::string AnalyticsDelivery::attribution(const std::string& token) { return impl_->attribution(token); }
std::string AnalyticsDelivery::firebaseEvent(const std::string& gameEvent) { return impl_->firebaseEvent(gameEvent); }
void AnalyticsDelivery::setCollection(bool on) { impl_->setCollection(on); }
void AnalyticsDelivery::setForeground(bool shown) { impl_->setForeground(shown); }
void AnalyticsDelivery::setConsent(bool on) { impl_->setConsent(on); }
void AnalyticsDelivery::poll() { impl_->poll(); }
bool AnalyticsDelivery::flush(std::chrono::milliseconds timeout) { return impl_->flush(timeout); }
size_t AnalyticsDelivery::pending(DeliveryService service) const { return impl_->pending(service); }

}  // namespace hw
