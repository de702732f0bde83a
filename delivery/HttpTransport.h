// The delivery's only way to the network: one request in, its status, headers
// and body (or a network error) out. The desktop fills it with libcurl
// (MakeCurlTransport); a build without threads fills it with the browser's
// fetch and drives the delivery from its main loop (DeliveryMode::Polled).
//
// A transport is used by one thread at a time (the sender thread, or the main
// loop in polled mode), except wakeup(), which any thread may call.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hw::delivery {

struct TransportRequest {
    std::string method = "POST";
    std::string url;  // may hold a secret in its query
    std::vector<std::pair<std::string, std::string>>
        headers;                               // e.g. {"Content-Type", "application/json"}; may hold a secret
    std::string body;                          // may hold a secret (a form field)
    std::chrono::milliseconds timeout{15000};  // the whole exchange
};

struct TransportResponse {
    long status = 0;                             // the HTTP status; 0 when no answer came
    std::string error;                           // why no answer came (status 0); may echo the url
    std::map<std::string, std::string> headers;  // lower-case names; the last of a repeated one
    std::string body;                            // at most kMaxResponseBody bytes
};

inline constexpr size_t kMaxResponseBody = 64 * 1024;

class HttpTransport {
public:
    using Id = uint64_t;
    virtual ~HttpTransport() = default;

    // Begins a request and returns at once; its outcome comes from a later poll().
    virtual Id start(TransportRequest request) = 0;
    // Forgets a request not yet reported; its outcome is never reported.
    virtual void cancel(Id id) = 0;
    // The requests that have finished since the last poll, each once. When none
    // has, waits up to `wait` for one (or for wakeup()); a transport that cannot
    // wait (the browser's fetch) returns at once, and a wait of 0 never blocks.
    virtual std::vector<std::pair<Id, TransportResponse>> poll(std::chrono::milliseconds wait) = 0;
    // Ends a poll() waiting on another thread early. Safe from any thread.
    virtual void wakeup() = 0;
};

// libcurl: TLS verified, http and https only, no proxy for loopback, no signals.
// Null when libcurl cannot start.
std::unique_ptr<HttpTransport> MakeCurlTransport();

// The build's own transport, what a delivery made without one uses: libcurl's
// on the desktop (CurlTransport.cpp). A build without libcurl leaves that file
// out and defines this next to its own transport.
std::unique_ptr<HttpTransport> MakeDefaultTransport();

}  // namespace hw::delivery
