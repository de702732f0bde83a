// The browser's delivery: no thread and no libcurl. Each frame the main loop polls
// every delivery alive; a poll drops expired events, cancels requests of a revoked
// consent, starts the due request of each service with the page's fetch (at most one
// in flight per service, so each stays in order), and the fetch's completion applies
// the same outcomes as the desktop sender: 2xx sent, 4xx (but 429) dropped, anything
// else retried after the capped, jittered backoff or the server's Retry-After.
#ifdef __EMSCRIPTEN__
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "analytics/delivery/AnalyticsDelivery.h"
#include "analytics/delivery/ServiceRequests.h"
#include "render/web/WebPage.h"

namespace hw {
namespace {

std::vector<AnalyticsDelivery*> alive;
uint64_t nextToken = 1;

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
size_t Index(DeliveryService s) { return static_cast<size_t>(s); }

}  // namespace

void RegisterPolled(AnalyticsDelivery* d) { alive.push_back(d); }
void UnregisterPolled(AnalyticsDelivery* d) { std::erase(alive, d); }

void PollAnalyticsDeliveries() {
    auto copy = alive;
    for (AnalyticsDelivery* d : copy)
        if (std::find(alive.begin(), alive.end(), d) != alive.end()) d->poll();
}

void AnalyticsDelivery::poll() {
    if (outbox_->dropExpired(NowMs()) > 0) changed_.notify_all();
    for (auto& t : polled_) {
        if (!t || t->epoch == epoch_) continue;
        trace({{"ev", "delivery"}, {"service", ServiceName(t->service)}, {"id", t->record.id},
               {"attempt", t->attempt}, {"status", 0}, {"result", "aborted"}});
        services_[Index(t->service)].inFlight = false;
        t.reset();   // its completion finds no request of its token and is ignored
    }
    const auto now = Clock::now();
    for (DeliveryService s : kServices) {
        auto& slot = polled_[Index(s)];
        auto& st = services_[Index(s)];
        const OutboxRecord* front = outbox_->front(s);
        if (slot || !front || !sendable(s) || now < st.nextAttempt) continue;
        if (st.attemptId != front->id) st.attemptId = front->id, st.attempt = 0;
        st.inFlight = true;
        slot = std::make_unique<Transfer>();
        slot->service = s, slot->record = *front, slot->attempt = ++st.attempt, slot->epoch = epoch_;
        slot->token = nextToken++;
        delivery::HttpRequest request = delivery::BuildRequest(slot->record, config_, deviceId_);
        const uint64_t token = slot->token;
        page::PostText(request.url, request.contentType, request.body, int(config_.requestTimeout.count()),
                       [this, s, token](int status, long retryAfter, const std::string& error) {
                           if (std::find(alive.begin(), alive.end(), this) == alive.end()) return;
                           finishFetch(s, token, status, retryAfter, error);
                       });
    }
}

void AnalyticsDelivery::finishFetch(DeliveryService service, uint64_t token, int status, long retryAfterSeconds,
                                    const std::string& error) {
    auto& slot = polled_[Index(service)];
    if (!slot || slot->token != token) return;   // cancelled meanwhile
    std::unique_ptr<Transfer> t = std::move(slot);
    const bool ok = status > 0;
    const char* result = ok && status >= 200 && status < 300                  ? "sent"
                         : ok && status >= 400 && status < 500 && status != 429 ? "dropped"
                                                                                : "retry";
    nlohmann::json line = {{"ev", "delivery"}, {"service", ServiceName(t->service)}, {"id", t->record.id},
                           {"attempt", t->attempt}, {"status", ok ? status : 0}, {"result", result}};
    if (!ok) line["error"] = error.empty() ? std::string("the request failed") : error;
    auto& st = services_[Index(t->service)];
    st.inFlight = false;
    const auto now = Clock::now();
    std::string dropLine;
    if (std::string_view(result) == "sent") {
        outbox_->removeFront(t->service, t->record.id);
        st.nextAttempt = now;
    } else if (std::string_view(result) == "dropped") {
        if (outbox_->removeFront(t->service, t->record.id))
            dropLine = fmt::format("analytics: {} refused event {} with HTTP {}; dropped ({} dropped this run)",
                                   ServiceName(t->service), t->record.id, status, ++st.dropped);
    } else {
        auto delay = backoff(t->attempt);
        if (ok && retryAfterSeconds >= 0)
            delay = std::max(delay, std::min(retryAfterSeconds, 24L * 3600) * config_.retryAfterUnit);
        st.nextAttempt = now + delay;
        line["retry_in_ms"] = delay.count();
    }
    changed_.notify_all();
    trace(std::move(line));
    if (!dropLine.empty()) log(LogLevel::Warning, dropLine);
}

}  // namespace hw
#endif  // __EMSCRIPTEN__
