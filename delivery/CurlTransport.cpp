// The desktop transport: one libcurl multi handle, one easy handle per request.
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "delivery/HttpTransport.h"

namespace hw::delivery {
namespace {

// One request from start() until poll() reports it. It lives behind a unique_ptr so that its
// address stays the same while it moves from live_ to done_: libcurl holds raw pointers to its
// body, response and error buffer.
struct Exchange {
    HttpTransport::Id id = 0;
    TransportRequest request;
    TransportResponse response;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    // The easy handle refers to the header list, so the list is freed after it.
    ~Exchange() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

// Keeps at most kMaxResponseBody bytes and discards the rest, yet reports the whole chunk as
// taken: a smaller return value would make libcurl fail the transfer. With room for 10 bytes and a
// chunk of 16, 10 are appended and 16 returned. The inner min keeps the unsigned subtraction from
// wrapping.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    body->append(data, std::min(n, kMaxResponseBody - std::min(kMaxResponseBody, body->size())));
    return n;
}

// Each response starts its header map afresh (a 100 Continue or a redirect
// comes before the final one).
size_t KeepHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<std::map<std::string, std::string>*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) headers->clear();
    size_t colon = line.find(':');
    // The status line and the blank line that ends the headers normally leave here, having no
    // colon.
    if (colon == std::string_view::npos || colon == 0) return size * count;
    std::string name(line.substr(0, colon));
    // Names are stored in lower case, so lookups must use it too. A header that is repeated keeps
    // its last value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    (*headers)[name] = std::string(v);
    return size * count;
}

// An exchange sits in live_ while libcurl works on it and in done_ once it has a result, and
// leaves when poll() hands that over or cancel() drops it. The lists have no lock, so start(),
// cancel() and poll() must not overlap.
class CurlTransport : public HttpTransport {
public:
    explicit CurlTransport(CURLM* multi) : multi_(multi) {}
    ~CurlTransport() override {
        // Order matters: each handle is detached, then freed with its Exchange, and the multi
        // handle goes last.
        for (auto& e : live_) curl_multi_remove_handle(multi_, e->easy);
        live_.clear();
        curl_multi_cleanup(multi_);
    }

    // Sets up the request without waiting on the network; the transfer advances inside poll().
    // Even a failure to create the handle yields an id, with the error delivered by the next
    // poll() like any other result.
    Id start(TransportRequest request) override {
        auto e = std::make_unique<Exchange>();
        e->id = ++lastId_;
        e->request = std::move(request);
        const TransportRequest& r = e->request;
        CURL* easy = e->easy = curl_easy_init();
        if (!easy) {
            e->response.error = "libcurl could not make a request";
            done_.push_back(std::move(e));
            return lastId_;
        }
        for (auto& [k, v] : r.headers) e->headers = curl_slist_append(e->headers, (k + ": " + v).c_str());
        // An empty Expect header stops libcurl from asking for a 100 Continue before it sends a
        // larger body.
        e->headers = curl_slist_append(e->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        if (r.method == "POST") {
            // The explicit size lets the body hold zero bytes. libcurl does not copy POSTFIELDS,
            // so the body has to stay untouched in the Exchange until the transfer ends.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
        } else if (r.method != "GET") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, e->headers);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Hallway-analytics/1");
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
        // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &e->response.body);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, KeepHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &e->response.headers);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, e->error);
        curl_multi_add_handle(multi_, easy);
        live_.push_back(std::move(e));
        return lastId_;
    }

    // An id is in one list at most, and one that is in neither is ignored. A cancelled request is
    // never reported by poll().
    void cancel(Id id) override {
        auto drop = [&](std::vector<std::unique_ptr<Exchange>>& list, bool attached) {
            for (auto it = list.begin(); it != list.end(); ++it)
                if ((*it)->id == id) {
                    if (attached) curl_multi_remove_handle(multi_, (*it)->easy);
                    list.erase(it);
                    return;
                }
        };
        drop(live_, true);
        drop(done_, false);
    }

    // Returns at once if something has already finished or `wait` is zero. Otherwise it waits
    // once, and may return an empty list early because of socket activity or wakeup().
    std::vector<std::pair<Id, TransportResponse>> poll(std::chrono::milliseconds wait) override {
        collect();
        if (done_.empty() && wait.count() > 0) {
            // The cap keeps the value within int: a wait of 90000 ms becomes 60000, and the caller
            // simply polls again.
            if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<int64_t>(wait.count(), 60000)),
                                nullptr) != CURLM_OK)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::min<int64_t>(wait.count(), 100)));  // never spin
            collect();
        }
        std::vector<std::pair<Id, TransportResponse>> out;
        for (auto& e : done_) out.emplace_back(e->id, std::move(e->response));
        done_.clear();
        return out;
    }

    // curl_multi_wakeup may be called from another thread while poll() is blocked.
    void wakeup() override { curl_multi_wakeup(multi_); }

private:
    void collect() {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            // Copied out first, because the message does not survive the removal of its handle.
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi_, easy);
            auto it = std::find_if(live_.begin(), live_.end(), [&](auto& e) { return e->easy == easy; });
            if (it == live_.end()) continue;
            Exchange& e = **it;
            // An HTTP error such as 404 or 500 is also CURLE_OK here; it keeps its status and
            // body, and error stays empty.
            if (code == CURLE_OK) {
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &e.response.status);
            } else {
                // A transfer that broke off may have left a status, headers or half a body. They
                // are cleared so that a failure shows as status 0 with an error text.
                e.response.status = 0;
                e.response.headers.clear();
                e.response.body.clear();
                e.response.error = e.error[0] ? e.error : curl_easy_strerror(code);
            }
            done_.push_back(std::move(*it));
            live_.erase(it);
        }
    }

    CURLM* multi_;
    Id lastId_ = 0;
    std::vector<std::unique_ptr<Exchange>> live_;  // attached to the multi handle
    std::vector<std::unique_ptr<Exchange>> done_;  // finished, not yet reported
};

}  // namespace

std::unique_ptr<HttpTransport> MakeCurlTransport() {
    // libcurl's global setup runs once per process, however many transports are made.
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLM* multi = curl_multi_init();
    if (!multi) return nullptr;
    return std::make_unique<CurlTransport>(multi);
}

std::unique_ptr<HttpTransport> MakeDefaultTransport() { return MakeCurlTransport(); }

}  // namespace hw::delivery
