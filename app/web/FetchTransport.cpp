// The browser's transport: each request is a fetch from the page, its answer taken in
// by the next poll(). The page cannot wait, so poll() never blocks, and the delivery
// runs in DeliveryMode::Polled from the main loop. Leaves CurlTransport.cpp out of the
// build and gives the build's own transport (MakeDefaultTransport). In app/: it joins
// the delivery to the page (platform/web), the two layers below it.
#ifdef __EMSCRIPTEN__
#include <algorithm>
#include <memory>
#include <set>

#include "delivery/HttpTransport.h"
#include "platform/web/WebPage.h"

namespace hw::delivery {
namespace {

class FetchTransport : public HttpTransport {
public:
    FetchTransport() : alive_(std::make_shared<bool>(true)) {}
    ~FetchTransport() override { *alive_ = false; }

    Id start(TransportRequest request) override {
        const Id id = next_++;
        open_.insert(id);
        std::weak_ptr<bool> alive = alive_;
        page::HttpExchange(request.method, request.url, request.headers, request.body, int(request.timeout.count()),
                           kMaxResponseBody, [this, alive, id](page::HttpAnswer a) {
                               auto on = alive.lock();
                               if (!on || !*on || !open_.erase(id)) return;  // gone, or cancelled
                               TransportResponse r;
                               r.status = a.status;
                               r.error = a.status == 0 ? (a.error.empty() ? "no answer" : a.error) : "";
                               r.headers = std::move(a.headers);
                               r.body = std::move(a.body);
                               done_.emplace_back(id, std::move(r));
                           });
        return id;
    }
    void cancel(Id id) override {
        open_.erase(id);
        std::erase_if(done_, [id](auto& d) { return d.first == id; });
    }
    std::vector<std::pair<Id, TransportResponse>> poll(std::chrono::milliseconds) override {
        return std::exchange(done_, {});
    }
    void wakeup() override {}

private:
    std::shared_ptr<bool> alive_;  // answers that come after the transport is gone are dropped
    Id next_ = 1;
    std::set<Id> open_;
    std::vector<std::pair<Id, TransportResponse>> done_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeDefaultTransport() { return std::make_unique<FetchTransport>(); }

}  // namespace hw::delivery
#endif  // __EMSCRIPTEN__
