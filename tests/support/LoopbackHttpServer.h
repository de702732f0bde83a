// A small real HTTP/1.1 server on 127.0.0.1 (ephemeral port) for delivery tests:
// it records every request and answers from a script per path prefix (status,
// headers, body, a delay, hanging without an answer, or closing the connection),
// or from a handler per path prefix that looks at the request (a server that
// validates like a real service).
// One thread accepts; each connection gets its own thread; every response
// closes its connection. Header-only so the test binary picks it up.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace hw::test {

// Takes each accepted connection from one request to its close. acceptLoop() gives the socket to a
// thread running serve(), which reads the request, gets a reply from nextReply(), records the
// request and then answers, hangs or closes. mutex_ guards the scripts, routes, recorded requests
// and connection list, and arrived_ wakes callers waiting for a number of requests. To stop, the
// destructor writes one byte to a pipe that the threads poll and never read, so the signal stays
// visible to all of them. Set scripts and handlers before the client sends: a request that finds
// neither gets the default 200.
class LoopbackHttpServer {
public:
    using Clock = std::chrono::steady_clock;
    // Hang keeps the connection open without an answer; Close drops it once the request has been
    // read. Both still record the request.
    enum class Action { Respond, Hang, Close };
    struct Reply {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::chrono::milliseconds delay{0};  // before answering (a slow server)
        Action action = Action::Respond;
        std::string body = "{}";
    };
    struct Request {
        std::string method, path, query, body;
        std::map<std::string, std::string> headers;  // lower-case names
        Clock::time_point received;
        int status = 0;      // the scripted answer (0: hung or closed)
        std::string answer;  // the body answered
    };
    using Handler = std::function<Reply(const Request&)>;

    LoopbackHttpServer() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname() reads back below.
        addr.sin_port = 0;
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Once listen() has succeeded clients can connect; the system queues them until the
        // accepting thread runs.
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0)
            throw std::runtime_error("loopback server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("loopback server: pipe");
        // Started last because the thread uses the listening socket and the pipe at once.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() {
        stopping_ = true;
        char c = 1;
        (void)!::write(stopPipe_[1], &c, 1);
        // Joined first: afterwards nothing adds to handlers_, so the swap below catches every
        // remaining connection.
        acceptor_.join();
        std::vector<Connection> handlers;
        {
            // The list is taken out under the lock but joined without it, since a connection
            // thread may still need mutex_ in answer() to finish.
            std::lock_guard lock(mutex_);
            handlers.swap(handlers_);
        }
        // The descriptors are closed only after these joins, because the threads poll the pipe
        // until they end.
        for (auto& h : handlers) h.thread.join();
        ::close(listenFd_);
        ::close(stopPipe_[0]);
        ::close(stopPipe_[1]);
    }

    int port() const { return port_; }
    std::string url(const std::string& prefix = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + prefix;
    }

    // Requests whose path starts with `prefix` take these replies in turn, then 200s.
    void script(const std::string& prefix, std::vector<Reply> replies) {
        std::lock_guard lock(mutex_);
        // Replaces what was left of an earlier script for this prefix. A used-up queue stays in
        // the map and nextReply() passes over it.
        scripts_[prefix] = std::deque<Reply>(replies.begin(), replies.end());
    }

    // Requests whose path starts with `prefix` (and that no script answers) get
    // what `handler` makes of them. It runs on the connection's thread, one
    // request at a time.
    void handle(const std::string& prefix, Handler handler) {
        std::lock_guard lock(mutex_);
        // The handler will run with mutex_ held, so it must not call requests(), script() or other
        // methods here that lock it; that would deadlock.
        routes_[prefix] = std::move(handler);
    }

    void forgetRequests() {
        std::lock_guard lock(mutex_);
        // Scripts and routes stay, while waitForRequests() counts from zero again.
        requests_.clear();
    }

    std::vector<Request> requests(const std::string& prefix = "") const {
        std::lock_guard lock(mutex_);
        std::vector<Request> out;
        for (auto& r : requests_)
            if (r.path.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }

    // Waits until at least `n` requests under `prefix` arrived.
    bool waitForRequests(const std::string& prefix, size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // Counts all recorded requests, not just those after the call: with n = 2 and two already
        // there it returns true at once. On timeout it returns false.
        return arrived_.wait_for(lock, timeout, [&] {
            return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
                       return r.path.rfind(prefix, 0) == 0;
                   })) >= n;
        });
    }

    // "a=1&b&a=2" gives a = "2" and b = "": the last duplicate wins, and a name without '=' gets
    // an empty value.
    static std::map<std::string, std::string> DecodeForm(const std::string& body) {
        std::map<std::string, std::string> out;
        size_t pos = 0;
        // pos may equal the size after a trailing '&': for "a=1&" it becomes 4, the pair is empty
        // and skipped, and the loop ends.
        while (pos <= body.size()) {
            size_t amp = body.find('&', pos);
            std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            size_t eq = pair.find('=');
            // Splits before unescaping, so an encoded '&' or '=' stays inside its value: "a=1%3D2"
            // gives "1=2".
            if (!pair.empty())
                out[Unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : Unescape(pair.substr(eq + 1));
            if (amp == std::string::npos) break;
            pos = amp + 1;
        }
        return out;
    }

    // "a+b%21" becomes "a b!". An incomplete or non-hex escape is copied as it stands, so "50%" is
    // unchanged and stoi() sees only hex digits.
    static std::string Unescape(const std::string& s) {
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') out.push_back(' ');
            else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                     std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else out.push_back(s[i]);
        }
        return out;
    }

private:
    struct Connection {
        std::thread thread;
        // Shared by the thread and its entry, so the flag keeps its address when the vector moves
        // entries.
        std::shared_ptr<std::atomic<bool>> done;
    };

    // Finished connection threads are joined as new ones come, so a long test
    // does not pile up thousands of idle thread stacks (which slows fork()).
    void reapFinished() {
        for (auto it = handlers_.begin(); it != handlers_.end();) {
            // The flag is set after serve() has returned, so the thread no longer needs mutex_ and
            // joining it under the caller's lock cannot deadlock.
            if (*it->done) {
                it->thread.join();
                it = handlers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            // Checked before accept4(), so a connection still waiting at shutdown is not taken up.
            if (fds[1].revents) return;
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            reapFinished();
            auto done = std::make_shared<std::atomic<bool>>(false);
            handlers_.push_back({std::thread([this, fd, done] {
                                     serve(fd);
                                     *done = true;
                                 }),
                                 done});
        }
    }

    // Waits up to `ms` for the socket to be readable; false when stopping.
    bool waitReadable(int fd, int ms) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int n = ::poll(fds, 2, ms);
        // False on a timeout or poll error too. A hang-up also sets revents, so the caller's
        // read() gets to see it.
        return n > 0 && !fds[1].revents && fds[0].revents;
    }

    bool readRequest(int fd, Request& req) {
        std::string data;
        char buf[4096];
        size_t headerEnd = std::string::npos;
        size_t bodyLen = 0;
        // Four bytes are the blank line after the head: a head of 40 bytes and a body of 10 need
        // 54 bytes in all.
        while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + bodyLen) {
            // The five seconds apply to each wait for data, not to the whole request.
            if (!waitReadable(fd, 5000)) return false;
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) return false;
            data.append(buf, static_cast<size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                parseHead(data.substr(0, headerEnd), req);
                auto it = req.headers.find("content-length");
                // Without a Content-Length the request is taken to have no body.
                bodyLen = it == req.headers.end() ? 0 : std::stoul(it->second);
            }
        }
        req.body = data.substr(headerEnd + 4, bodyLen);
        return true;
    }

    // "POST /a?b=1 HTTP/1.1" gives method POST, path /a and query b=1. Path and query are stored
    // without unescaping.
    static void parseHead(const std::string& head, Request& req) {
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
        req.method = first.substr(0, sp1);
        std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t q = target.find('?');
        req.path = target.substr(0, q);
        req.query = q == std::string::npos ? "" : target.substr(q + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                // Lower case makes header lookups independent of the client's spelling; a repeated
                // header keeps its last value.
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                size_t v = line.find_first_not_of(' ', colon + 1);
                req.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = end + 2;
        }
    }

    // The caller must hold mutex_. The longest matching prefix wins: for /a/b/c a script on /a/b
    // goes before one on /a until its queue is empty.
    Reply nextReply(const Request& req) {
        const std::string& path = req.path;
        const std::string* best = nullptr;
        for (auto& [prefix, queue] : scripts_)
            if (path.rfind(prefix, 0) == 0 && !queue.empty() && (!best || prefix.size() > best->size())) best = &prefix;
        // Routes count only when no script has a reply left, so even a short scripted prefix
        // overrides a longer handler prefix.
        if (!best) {
            const Handler* handler = nullptr;
            size_t longest = 0;
            for (auto& [prefix, h] : routes_)
                if (path.rfind(prefix, 0) == 0 && (!handler || prefix.size() > longest))
                    handler = &h, longest = prefix.size();
            return handler ? (*handler)(req) : Reply{};
        }
        Reply r = scripts_[*best].front();
        scripts_[*best].pop_front();
        return r;
    }

    void serve(int fd) {
        Request req;
        // If reading fails, the connection is closed with no answer and no record.
        if (readRequest(fd, req)) answer(fd, req);
        ::close(fd);
    }

    void answer(int fd, Request& req) {
        req.received = Clock::now();
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            reply = nextReply(req);
            req.status = reply.action == Action::Respond ? reply.status : 0;
            // Filled in for Hang and Close too, where the body is not sent; status 0 marks those.
            req.answer = reply.body;
            // Recorded before anything is sent, so a client that has its answer can already find
            // the request in requests().
            requests_.push_back(req);
        }
        arrived_.notify_all();
        if (reply.action == Action::Close) return;
        if (reply.action == Action::Hang) {
            // Until the client gives up (reads 0) or the server stops.
            char buf[256];
            // A client that stays silent for ten seconds is also let go, since waitReadable() then
            // returns false.
            while (waitReadable(fd, 10000) && ::read(fd, buf, sizeof buf) > 0) {}
            return;
        }
        if (reply.delay.count() > 0) {
            pollfd stop{stopPipe_[0], POLLIN, 0};
            // Waits on the stop pipe instead of sleeping: 0 means the delay has passed, anything
            // else ends the connection unanswered, so shutdown need not sit out a long delay.
            if (::poll(&stop, 1, static_cast<int>(reply.delay.count())) != 0) return;
        }
        const std::string& body = reply.body;
        std::string out =
            "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\nContent-Type: application/json\r\n";
        for (auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
        // The length is taken from the body in bytes. MSG_NOSIGNAL below keeps a client that has
        // already gone from ending the process with SIGPIPE.
        out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    int listenFd_ = -1;
    // The threads poll end 0; only the destructor writes to end 1.
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Connection> handlers_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, std::deque<Reply>> scripts_;
    std::vector<Request> requests_;
};

}  // namespace hw::test
