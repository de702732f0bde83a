// AnalyticsDelivery: the calls that record events, and the sender thread that
// drives one libcurl multi handle with at most one request in flight per
// service (so each service stays in order and none waits for another).
//
// Sections: recording (game thread) · sinks · sender thread · outcomes.
#include "analytics/delivery/AnalyticsDelivery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#ifndef __EMSCRIPTEN__
#include <curl/curl.h>
#endif
#include <fmt/format.h>
#include <strings.h>

#include "analytics/delivery/DurableFile.h"
#include "analytics/delivery/ServiceRequests.h"

namespace hw {
namespace {

constexpr const char* kFirstOpenMarker = "firebase_first_open";

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

size_t Index(DeliveryService s) { return static_cast<size_t>(s); }

#ifdef __EMSCRIPTEN__
}  // namespace
void RegisterPolled(AnalyticsDelivery* d);     // FetchSender.cpp
void UnregisterPolled(AnalyticsDelivery* d);
namespace {
#endif

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

}  // namespace

#ifndef __EMSCRIPTEN__
struct AnalyticsDelivery::Transfer {
    DeliveryService service = DeliveryService::Facebook;
    OutboxRecord record;
    int attempt = 0;
    uint64_t epoch = 0;
    delivery::HttpRequest request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    long retryAfterSeconds = -1;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// Keeps a Retry-After given in seconds; the HTTP-date form falls back to backoff.
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* retryAfter = static_cast<long*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) *retryAfter = -1;  // a new response begins
    constexpr std::string_view key = "retry-after:";
    if (line.size() > key.size() && ::strncasecmp(line.data(), key.data(), key.size()) == 0) {
        std::string_view v = line.substr(key.size());
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
        bool digits = !v.empty() && v.size() <= 9 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits) *retryAfter = std::min(std::stol(std::string(v)), 24L * 3600);
    }
    return size * count;
}

}  // namespace

#endif  // __EMSCRIPTEN__

// ---- recording (game thread) --------------------------------------------

AnalyticsDelivery::AnalyticsDelivery(DeliveryConfig config, DeliverySinks sinks)
    : config_(std::move(config)), sinks_(std::move(sinks)) {
#ifndef __EMSCRIPTEN__
    static std::once_flag curlInit;
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
#endif
    consent_ = config_.consent;
    auto logFn = [this](LogLevel level, const std::string& text) { log(level, text); };
    outbox_ = std::make_unique<Outbox>(config_.dataDir, Outbox::Limits{config_.maxBytes, config_.maxAge, config_.compactBytes}, logFn, NowMs());
    deviceId_ = delivery::LoadOrCreateDeviceId(config_.dataDir, logFn);
    for (char c : delivery::NewUuidV4()) rngState_ = rngState_ * 131 + static_cast<uint8_t>(c);
#ifdef __EMSCRIPTEN__
    logStartup();
    RegisterPolled(this);
}

AnalyticsDelivery::~AnalyticsDelivery() { UnregisterPolled(this); }
#else
    multi_ = curl_multi_init();
    logStartup();
    if (!multi_) {
        log(LogLevel::Error, "analytics delivery: libcurl failed to start; events stay in the outbox");
        return;
    }
    sender_ = std::thread([this] { run(); });
}

AnalyticsDelivery::~AnalyticsDelivery() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    if (sender_.joinable()) sender_.join();
    if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}
#endif  // __EMSCRIPTEN__

std::string AnalyticsDelivery::appEvent(const std::string& name) {
    if (name.empty()) {
        log(LogLevel::Warning, "analytics: an app event without a name is not recorded");
        return {};
    }
    return record(DeliveryService::Facebook, RecordKind::Event, name);
}

std::string AnalyticsDelivery::activateApp() { return record(DeliveryService::Facebook, RecordKind::Activate, ""); }

std::string AnalyticsDelivery::attribution(const std::string& token) {
    return token.empty() ? std::string() : record(DeliveryService::Adjust, RecordKind::Event, token);
}

std::string AnalyticsDelivery::record(DeliveryService service, RecordKind kind, const std::string& name) {
    OutboxRecord r{delivery::NewUuidV4(), service, kind, name, NowMs()};
    {
        std::lock_guard lock(mutex_);
        if (!outbox_->append(r, r.createdMs)) return {};
    }
    wake();
    return r.id;
}

void AnalyticsDelivery::setCollection(bool on) {
    {
        std::lock_guard lock(mutex_);
        collection_ = on;
        if (on && !sessionStarted_) {
            sessionStarted_ = true;
            startSession();
        }
    }
    wake();
    changed_.notify_all();
}

// The marker is written while the mutex still hides first_open from the
// sender; a run that died between the two finds first_open in the outbox.
void AnalyticsDelivery::startSession() {
    auto marker = config_.dataDir / kFirstOpenMarker;
    std::error_code ec;
    bool opened = std::filesystem::exists(marker, ec);
    if (!opened)
        for (auto& r : outbox_->records(DeliveryService::Firebase)) opened = opened || r.name == "first_open";
    if (!opened && outbox_->append({delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "first_open", NowMs()}, NowMs()))
        opened = true;
    if (opened && !std::filesystem::exists(marker, ec)) {
        std::string err = delivery::ReplaceFileAtomically(marker, "1\n");
        if (!err.empty()) log(LogLevel::Warning, "analytics: " + err);
    }
    outbox_->append({delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "session_start", NowMs()}, NowMs());
}

void AnalyticsDelivery::setConsent(bool on) {
    size_t emptied = 0;
    {
        std::lock_guard lock(mutex_);
        consent_ = on;
        if (!on) {
            emptied = outbox_->count();
            outbox_->clear();
            ++epoch_;  // requests in flight are cancelled by the sender
        }
    }
    if (!on) log(LogLevel::Info, fmt::format("analytics: consent revoked; {} undelivered event(s) deleted", emptied));
    wake();
    changed_.notify_all();
}

bool AnalyticsDelivery::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
#ifdef __EMSCRIPTEN__
    (void)timeout;   // one thread: nothing can finish while this waits
    return idle();
#endif
    return changed_.wait_for(lock, timeout, [this] { return idle(); });
}

size_t AnalyticsDelivery::pending(DeliveryService service) const {
    std::lock_guard lock(mutex_);
    return outbox_->count(service);
}

bool AnalyticsDelivery::sendable(DeliveryService service) const {
    return consent_ && outbox_->usable() && delivery::ServiceConfigured(service, config_) &&
           (service != DeliveryService::Firebase || collection_);
}

bool AnalyticsDelivery::idle() const {
    for (DeliveryService s : kServices)
        if (services_[Index(s)].inFlight || (sendable(s) && outbox_->count(s) > 0)) return false;
    return true;
}

void AnalyticsDelivery::wake() {
#ifndef __EMSCRIPTEN__
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
#endif
}

// ---- sinks --------------------------------------------------------------

std::string AnalyticsDelivery::scrub(std::string text) const {
    for (const std::string* secret : {&config_.facebookAccessToken, &config_.firebaseApiSecret}) {
        ReplaceAll(text, *secret, "<secret>");
        ReplaceAll(text, delivery::PercentEncode(*secret), "<secret>");
    }
    return text;
}

void AnalyticsDelivery::log(LogLevel level, const std::string& text) const {
    if (sinks_.log) sinks_.log(level, scrub(text));
}

void AnalyticsDelivery::trace(nlohmann::json line) const {
    if (!sinks_.trace) return;
    for (auto& value : line)
        if (value.is_string()) value = scrub(value.get<std::string>());
    sinks_.trace(line);
}

void AnalyticsDelivery::logStartup() {
    auto describe = [this](DeliveryService s, const std::string& url, const char* secretEnv) {
        if (url.empty()) return fmt::format("{} not configured", ServiceName(s));
        if (delivery::ServiceConfigured(s, config_)) return fmt::format("{} at {}", ServiceName(s), url);
        return fmt::format("{} at {} has no secret ({} or {} in the data directory), its events wait", ServiceName(s),
                           url, secretEnv, kSecretsFileName);
    };
    std::string text = fmt::format("analytics delivery: consent {}; {}; {}; {}; {} event(s) waiting",
                                   consent_ ? "on" : "off", describe(DeliveryService::Facebook, config_.facebookUrl, kFacebookTokenEnv),
                                   describe(DeliveryService::Firebase, config_.firebaseUrl, kFirebaseSecretEnv),
                                   describe(DeliveryService::Adjust, config_.adjustUrl, ""), outbox_->count());
    log(LogLevel::Info, text);
}

#ifndef __EMSCRIPTEN__
// ---- sender thread ------------------------------------------------------

void AnalyticsDelivery::run() {
    auto* multi = static_cast<CURLM*>(multi_);
    std::array<std::unique_ptr<Transfer>, 3> transfers;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            if (outbox_->dropExpired(NowMs()) > 0) changed_.notify_all();
        }
        abortStale(transfers, false);
        startDue(transfers);
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi, easy);
            for (auto& t : transfers)
                if (t && t->easy == easy) finish(std::move(t), code);
        }
        if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(pollTimeoutMs()), nullptr) != CURLM_OK)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // never spin
    }
    abortStale(transfers, true);
}

void AnalyticsDelivery::startDue(std::array<std::unique_ptr<Transfer>, 3>& transfers) {
    auto now = Clock::now();
    for (DeliveryService s : kServices) {
        auto& slot = transfers[Index(s)];
        std::unique_ptr<Transfer> t;
        {
            std::lock_guard lock(mutex_);
            auto& st = services_[Index(s)];
            const OutboxRecord* front = outbox_->front(s);
            if (slot || !front || !sendable(s) || now < st.nextAttempt) continue;
            if (st.attemptId != front->id) st.attemptId = front->id, st.attempt = 0;
            st.inFlight = true;
            t = std::make_unique<Transfer>();
            t->service = s, t->record = *front, t->attempt = ++st.attempt, t->epoch = epoch_;
        }
        t->request = delivery::BuildRequest(t->record, config_, deviceId_);
        CURL* e = t->easy = curl_easy_init();
        t->headers = curl_slist_append(t->headers, ("Content-Type: " + t->request.contentType).c_str());
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_URL, t->request.url.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request.body.data());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Hallway-analytics/1");
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.requestTimeout.count()));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, DiscardBody);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, ReadHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t->retryAfterSeconds);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
        slot = std::move(t);
    }
}

// Requests of an earlier consent epoch (or all, when stopping) are cancelled.
void AnalyticsDelivery::abortStale(std::array<std::unique_ptr<Transfer>, 3>& transfers, bool all) {
    uint64_t epoch;
    {
        std::lock_guard lock(mutex_);
        epoch = epoch_;
    }
    for (auto& t : transfers) {
        if (!t || (!all && t->epoch == epoch)) continue;
        curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
        trace({{"ev", "delivery"}, {"service", ServiceName(t->service)}, {"id", t->record.id},
               {"attempt", t->attempt}, {"status", 0}, {"result", "aborted"}});
        {
            std::lock_guard lock(mutex_);
            services_[Index(t->service)].inFlight = false;
        }
        t.reset();
    }
    changed_.notify_all();
}

long AnalyticsDelivery::pollTimeoutMs() const {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    long wait = 1000;  // also the period of the age check
    for (DeliveryService s : kServices) {
        auto& st = services_[Index(s)];
        if (st.inFlight || !sendable(s) || outbox_->count(s) == 0) continue;
        auto due = std::chrono::duration_cast<std::chrono::milliseconds>(st.nextAttempt - now).count();
        wait = std::min<long>(wait, std::max<long>(0, due + 1));
    }
    return wait;
}

#endif  // __EMSCRIPTEN__

// ---- outcomes -----------------------------------------------------------

// Exponential from backoffBase, capped at backoffMax, with "equal jitter":
// half the delay fixed, half random, so clients that failed together spread out.
std::chrono::milliseconds AnalyticsDelivery::backoff(int attempt) {
    double d = static_cast<double>(config_.backoffBase.count()) * std::pow(2.0, std::min(attempt - 1, 30));
    d = std::min(d, static_cast<double>(config_.backoffMax.count()));
    rngState_ += 0x9E3779B97F4A7C15ull;  // splitmix64
    uint64_t z = rngState_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    double unit = static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;  // [0, 1)
    return std::chrono::milliseconds(static_cast<int64_t>(d / 2 + unit * d / 2));
}

#ifndef __EMSCRIPTEN__
void AnalyticsDelivery::finish(std::unique_ptr<Transfer> t, int curlCode) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool ok = curlCode == CURLE_OK;
    const char* result = ok && status >= 200 && status < 300                  ? "sent"
                         : ok && status >= 400 && status < 500 && status != 429 ? "dropped"
                                                                                : "retry";
    nlohmann::json line = {{"ev", "delivery"}, {"service", ServiceName(t->service)}, {"id", t->record.id},
                           {"attempt", t->attempt}, {"status", ok ? status : 0}, {"result", result}};
    if (!ok) line["error"] = t->error[0] ? t->error : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    std::string dropLine;
    {
        std::lock_guard lock(mutex_);
        auto& st = services_[Index(t->service)];
        st.inFlight = false;
        auto now = Clock::now();
        if (std::strcmp(result, "sent") == 0) {
            outbox_->removeFront(t->service, t->record.id);
            st.nextAttempt = now;
        } else if (std::strcmp(result, "dropped") == 0) {
            if (outbox_->removeFront(t->service, t->record.id))
                dropLine = fmt::format("analytics: {} refused event {} with HTTP {}; dropped ({} dropped this run)",
                                       ServiceName(t->service), t->record.id, status, ++st.dropped);
        } else {
            auto delay = backoff(t->attempt);
            if (ok && t->retryAfterSeconds >= 0) delay = std::max(delay, t->retryAfterSeconds * config_.retryAfterUnit);
            st.nextAttempt = now + delay;
            line["retry_in_ms"] = delay.count();
        }
    }
    changed_.notify_all();
    trace(std::move(line));
    if (!dropLine.empty()) log(LogLevel::Warning, dropLine);
}

#endif  // __EMSCRIPTEN__

}  // namespace hw
