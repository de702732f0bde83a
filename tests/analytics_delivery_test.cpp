// Tests of the analytics delivery layer: the outbox format and its recovery
// from damage, delivery against a scripted HTTP server on loopback (retries,
// drops, order, one service never holding up another), consent and Firebase
// collection, the configuration file, and SIGKILL during appends.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "delivery/AnalyticsDelivery.h"
#include "delivery/DurableFile.h"
#include "delivery/ServiceRequests.h"
#include "tests/support/DocumentedServices.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

namespace hw {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Server = test::LoopbackHttpServer;
using Reply = Server::Reply;

// Exercises AnalyticsDelivery, its outbox file and its configuration loader, and at the end the
// game's own executable. Most tests point the three services at one loopback server through
// FastConfig, queue events, flush, and then compare three views: the requests the server received,
// the trace lines a Capture kept for each event id, and the records left on disk. A delivery is
// declared after the sinks and server it uses, so it is destroyed before them. Inner scopes end
// one delivery before its outbox is read back or a second launch is played on the same directory.
constexpr const char* kFbToken = "fb-token-SECRET-1234";
constexpr const char* kFirSecret = "fir/secret+SECRET=5678";  // needs escaping in a query

using test::TempDir;

// Both sinks, safe to call from the sender thread. Whatever reached them must
// never hold a secret, in the clear or escaped.
class Capture {
public:
    // The check sits in the destructor, so each test with a Capture makes it without asking. The
    // delivery is destroyed earlier, so the lines it writes while shutting down are searched too.
    ~Capture() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (auto& l : logs_) all += l + "\n";
        for (auto& t : traces_) all += t.dump() + "\n";
        // The Firebase secret travels in a query string, where its '/', '+' and '=' may be
        // escaped. A search for the plain text alone would miss that form.
        for (std::string secret : {std::string(kFbToken), std::string(kFirSecret), delivery::PercentEncode(kFirSecret)})
            EXPECT_EQ(all.find(secret), std::string::npos) << "a secret reached the log or the trace";
    }
    // Both lambdas hold `this`, so the Capture must stay in place and outlive the delivery that
    // was given them.
    DeliverySinks sinks() {
        return {[this](LogLevel, const std::string& text) {
                    std::lock_guard lock(mutex_);
                    logs_.push_back(text);
                },
                [this](const json& line) {
                    std::lock_guard lock(mutex_);
                    traces_.push_back(line);
                }};
    }
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int logCount(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(
            std::count_if(logs_.begin(), logs_.end(), [&](auto& l) { return l.find(text) != std::string::npos; }));
    }
    // Returns a joined copy, so a failure message can print it after the lock is released.
    std::string logs() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (auto& l : logs_) all += l + "\n";
        return all;
    }
    // The trace lines of one event, in the order they were written, one for each finished attempt.
    // The defaults given to value() make a line without "ev" or "id" a plain mismatch instead of
    // an exception.
    std::vector<json> attempts(const std::string& id) const {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (auto& t : traces_)
            if (t.value("ev", "") == "delivery" && t.value("id", "") == id) out.push_back(t);
        return out;
    }
    // Takes no lock itself, because attempts() does and a std::mutex must not be locked twice by
    // one thread.
    std::vector<std::string> results(const std::string& id) const {
        std::vector<std::string> out;
        for (auto& a : attempts(id)) out.push_back(a["result"]);
        return out;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> logs_;
    std::vector<json> traces_;
};

// All three services live on one server and are told apart by path: /fb, /fir and /adj. The prefix
// goes before these, which lets the kill test give each round its own set of paths.
DeliveryConfig FastConfig(const Server& server, const std::filesystem::path& dir, const std::string& prefix = "") {
    DeliveryConfig c;
    c.consent = true;
    c.facebookUrl = server.url(prefix + "/fb"), c.facebookAppId = "1234567890";
    c.firebaseUrl = server.url(prefix + "/fir"), c.firebaseAppId = "1:99:android:abc";
    c.adjustUrl = server.url(prefix + "/adj"), c.adjustAppToken = "apptok123";
    c.facebookAccessToken = kFbToken, c.firebaseApiSecret = kFirSecret;
    c.dataDir = dir;
    // Waits are cut to milliseconds so that retries fit in a test. A Retry-After of 4 becomes 4 x
    // 50 = 200 ms, which is above the 40 ms backoff cap and so can be told from an ordinary retry.
    c.backoffBase = 5ms, c.backoffMax = 40ms, c.requestTimeout = 1000ms, c.retryAfterUnit = 50ms;
    return c;
}

// Calls the predicate at least once and then about every 2 ms. It is called before the clock is
// looked at, so a condition that came true during the last sleep still counts as success.
template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 5s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// What a fresh run would find in the outbox (the delivery must be gone).
std::vector<OutboxRecord> OutboxOnDisk(const std::filesystem::path& dir, DeliveryService service) {
    Outbox box(dir, {}, nullptr, 0);
    return box.records(service);
}

// Binds to port 0 so the system picks a free port, reads the number back and closes the socket.
// Since listen() is never called, a connection to that port is refused at once instead of timing
// out.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string FormField(const Server::Request& r, const std::string& key) {
    auto form = Server::DecodeForm(r.body);
    // The marker keeps a missing field apart from one sent with an empty value.
    return form.count(key) ? form[key] : "<absent>";
}

// The default time lies far enough back to be past the 72 h age bound. That does not matter where
// records are only encoded and parsed, but a test that lets a delivery read them must pass a
// recent time, or they are dropped at start.
OutboxRecord AdjustRecord(const std::string& token, int64_t createdMs = 1700000000000) {
    return {delivery::NewUuidV4(), DeliveryService::Adjust, RecordKind::Event, token, createdMs};
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    // An ASSERT needs a void function, and a failure leaves only this helper: the calling test
    // carries on.
    ASSERT_EQ(delivery::ReplaceFileAtomically(file, bytes), "");
}

int64_t NowMs() {
    // The system clock, not the steady one, since records carry wall-clock times in milliseconds
    // that a later run compares with its own.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- the outbox format ----------------------------------------------------

TEST(OutboxFormat, EveryPrefixYieldsTheWholeRecordsAndOneTruncatedTail) {
    // The three differ in service, kind and name length, one of them with an empty name, so the
    // frames have different sizes.
    std::vector<OutboxRecord> recs = {
        AdjustRecord("a"),
        {delivery::NewUuidV4(), DeliveryService::Facebook, RecordKind::Activate, "", 5},
        {delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "first_open", 6}};
    std::string bytes;
    std::vector<size_t> ends;
    // Each record is appended and the running total kept as its end offset: frames of 40, 50 and
    // 60 bytes would give 40, 90 and 150.
    for (auto& r : recs) ends.push_back((bytes += EncodeRecord(r)).size());
    // Every length from 0 to the full size is tried, as if writing had stopped at that byte.
    for (size_t len = 0; len <= bytes.size(); ++len) {
        auto parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), len);
        // A record counts as whole when its end is inside the prefix. With ends 40, 90 and 150, a
        // prefix of 100 holds two records and 10 bytes of the third.
        size_t whole = std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= len; });
        ASSERT_EQ(parsed.records.size(), whole) << "prefix " << len;
        for (size_t i = 0; i < whole; ++i) EXPECT_EQ(parsed.records[i], recs[i]);
        // A cut exactly between two records leaves nothing to complain about; a cut elsewhere must
        // give a single corrupt entry, never one for each leftover byte.
        bool atBoundary = len == 0 || std::find(ends.begin(), ends.end(), len) != ends.end();
        ASSERT_EQ(parsed.corrupt.size(), atBoundary ? 0u : 1u) << "prefix " << len;
        if (!atBoundary) { EXPECT_EQ(parsed.corrupt[0].reason, "truncated"); }
    }
}

// Random damage must never crash the reader nor invent a record.
TEST(OutboxFormat, MutatedBytesNeverYieldAForeignRecord) {
    std::vector<OutboxRecord> recs;
    std::string bytes;
    // emplace_back returns the stored record, so the one kept for comparison is the very one that
    // is encoded.
    for (int i = 0; i < 5; ++i) bytes += EncodeRecord(recs.emplace_back(AdjustRecord("tok" + std::to_string(i))));
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string m = bytes;
        // One to four damages are piled on the same copy; n is drawn once, when the loop starts.
        for (int k = 0, n = 1 + rng() % 4; k < n; ++k) {
            size_t at = rng() % m.size();
            // The four kinds: flip one bit, delete up to 20 bytes, insert a run of up to 20 equal
            // bytes, or cut off the tail.
            switch (rng() % 4) {
                case 0:
                    m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8)));
                    break;
                case 1:
                    m.erase(at, 1 + rng() % 20);
                    break;
                case 2:
                    m.insert(at, std::string(1 + rng() % 20, static_cast<char>(rng())));
                    break;
                case 3:
                    m.resize(at);
                    break;
            }
            // A cut or deletion at offset 0 can leave nothing, and the next damage would then take
            // rng() modulo zero.
            if (m.empty()) m = "H";
        }
        auto parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        // Losing records is allowed here. What counts is that each one returned equals an
        // original, so a changed token, id or time cannot pass as sound.
        for (auto& r : parsed.records) ASSERT_NE(std::find(recs.begin(), recs.end(), r), recs.end());
    }
}

// ---- damaged outboxes -------------------------------------------------------

struct CorruptCase {
    const char* name;
    // Gets the encoded frames of t0, t1 and t2 and returns the bytes of the whole outbox file.
    std::function<std::string(const std::vector<std::string>& frames)> build;
    std::vector<std::string> delivered;  // tokens that must reach Adjust, in order
    int reports;                         // log lines about unreadable records
};

std::string FlipByte(std::string frame, size_t at) {
    // The exclusive or with a non-zero mask always changes the byte, so the frame is sure to be
    // damaged.
    frame[at] = static_cast<char>(frame[at] ^ 0x20);
    return frame;
}

std::string Garbage(size_t n, unsigned seed) {
    // Seeded by the caller, so each case sees the same bytes on each run.
    std::mt19937 rng(seed);
    std::string g;
    for (size_t i = 0; i < n; ++i) g.push_back(static_cast<char>(rng()));
    return g;
}

TEST(OutboxCorruption, GoodRecordsAreDeliveredAndTheBadOnesReportedOnce) {
    // Each unbroken stretch of damage counts as one report, whether it is 7 bytes of a header or
    // 300 bytes of noise. In the last case the frame itself is well formed and only the JSON
    // inside is no record, so the content has to be checked as well as the frame.
    const std::vector<CorruptCase> cases = {
        {"empty file", [](auto&) { return std::string(); }, {}, 0},
        {"truncated last record",
         [](auto& f) { return f[0] + f[1] + f[2].substr(0, f[2].size() - 5); },
         {"t0", "t1"},
         1},
        {"truncated header", [](auto& f) { return f[0] + f[1] + f[2].substr(0, 7); }, {"t0", "t1"}, 1},
        {"bad checksum", [](auto& f) { return f[0] + FlipByte(f[1], f[1].size() - 3) + f[2]; }, {"t0", "t2"}, 1},
        {"bad length", [](auto& f) { return f[0] + FlipByte(f[1], 6) + f[2]; }, {"t0", "t2"}, 1},
        {"garbage between records",
         [](auto& f) { return f[0] + "HWO1 junk" + Garbage(50, 1) + f[1] + f[2]; },
         {"t0", "t1", "t2"},
         1},
        {"garbage first", [](auto& f) { return Garbage(100, 2) + f[0] + f[1] + f[2]; }, {"t0", "t1", "t2"}, 1},
        {"only garbage", [](auto&) { return Garbage(300, 3); }, {}, 1},
        {"sound frame, unreadable record",
         [](auto& f) { return f[0] + EncodeFrame("{\"id\":3}") + f[2]; },
         {"t0", "t2"},
         1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Server server;
        std::vector<std::string> frames;
        // Created now, so the age bound does not remove them before they can be sent.
        for (int i = 0; i < 3; ++i) frames.push_back(EncodeRecord(AdjustRecord("t" + std::to_string(i), NowMs())));
        // Has to be on disk before the delivery is constructed, as that is when the outbox left by
        // an earlier run is taken up.
        WriteFile(dir.path / "outbox.log", c.build(frames));
        {
            Capture capture;
            AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
            // True only when nothing sendable is left within the 5 s, so the sound records behind
            // the damage have been dealt with before the server is asked.
            ASSERT_TRUE(delivery.flush(5s));
            EXPECT_EQ(capture.logCount("unreadable record"), c.reports) << capture.logs();
        }
        std::vector<std::string> got;
        // Only event requests are compared. The launch's own session goes to /adj/session and
        // carries no event token.
        for (auto& r : server.requests("/adj/event")) got.push_back(FormField(r, "event_token"));
        EXPECT_EQ(got, c.delivered);
        Capture again;
        // A second launch on the same directory. The first must have taken the damage out of the
        // file, or this one would report it again.
        AnalyticsDelivery reopened(FastConfig(server, dir.path), again.sinks());
        EXPECT_EQ(again.logCount("unreadable record"), 0) << "damage is reported only once";
    }
}

// ---- bounds -----------------------------------------------------------------

TEST(OutboxBounds, OverTheSizeBoundTheOldestGoWithALogLine) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    config.adjustUrl.clear();  // nothing is delivered: everything stays
    // Tokens tok00 to tok11 are all five characters long and the other fields keep their width, so
    // exactly five events fit.
    config.maxBytes = 5 * EncodeRecord(AdjustRecord("tok00")).size();
    std::vector<std::string> ids;
    {
        Capture capture;
        AnalyticsDelivery delivery(config, capture.sinks());
        for (int i = 0; i < 12; ++i) ids.push_back(delivery.attribution(fmt::format("tok{:02}", i)));
        EXPECT_EQ(delivery.pending(DeliveryService::Adjust), 5u);
        // One session and 12 events make 13 records, of which 5 fit. Each of the 8 overflows drops
        // one record and writes one line, never several at once.
        EXPECT_EQ(capture.logCount("dropped the 1 oldest"), 8) << "the launch's session first, then 7 events";
    }
    auto kept = OutboxOnDisk(dir.path, DeliveryService::Adjust);
    ASSERT_EQ(kept.size(), 5u);
    // With 7 of the 12 events gone, the survivors are tok07 to tok11, still in the order they were
    // queued.
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].id, ids[7 + i]);
}

TEST(OutboxBounds, EventsOlderThanTheAgeBoundAreDroppedAtStart) {
    TempDir dir;
    Server server;
    int64_t now = NowMs();
    // One hour on either side of the 72 h bound, so the time the test itself takes cannot tip a
    // record over.
    WriteFile(dir.path / "outbox.log", EncodeRecord(AdjustRecord("stale", now - 73LL * 3600 * 1000)) +
                                           EncodeRecord(AdjustRecord("fresh", now - 71LL * 3600 * 1000)));
    Capture capture;
    AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(capture.logCount("older than 72 h"), 1);
    auto reqs = server.requests("/adj/event");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(FormField(reqs[0], "event_token"), "fresh");
}

// A wall clock two years behind, corrected while the game runs: the events recorded
// before the correction are not dropped as "older than 72 h" and go with their true
// creation time (corrected by the jump the monotonic clock shows). Records of an earlier
// run are given no age while the clock is behind the newest one the outbox holds.
TEST(OutboxBounds, AClockCorrectedMidRunDropsNoEventOfTheRunAndSendsItsTrueTime) {
    TempDir dir;
    Server server;
    const int64_t twoYears = 2LL * 365 * 24 * 3600 * 1000;
    std::atomic<int64_t> offset{-twoYears};
    // an earlier run's record of a day ago, by the true clock
    WriteFile(dir.path / "outbox.log", EncodeRecord(AdjustRecord("earlier", NowMs() - 24LL * 3600 * 1000)));
    Capture capture;
    DeliveryConfig config = FastConfig(server, dir.path);
    config.consent = false;  // nothing goes until the clock is right
    config.wallClockMs = [&] { return NowMs() + offset.load(); };
    AnalyticsDelivery delivery(config, capture.sinks());
    for (const char* token : {"one", "two", "three"}) EXPECT_NE(delivery.attribution(token), "");
    offset = 0;  // corrected
    delivery.setConsent(true);
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(capture.logCount("older than"), 0);
    auto reqs = server.requests("/adj/event");
    std::vector<std::string> tokens;
    for (auto& r : reqs) {
        tokens.push_back(FormField(r, "event_token"));
        int64_t sent = std::stoll(FormField(r, "created_at_unix"));
        if (tokens.back() != "earlier") { EXPECT_NEAR(double(sent), double(NowMs() / 1000), 60.0) << tokens.back(); }
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"earlier", "one", "two", "three"}));
}

// ---- retries, drops and order ---------------------------------------------

struct RetryCase {
    const char* name;
    std::vector<Reply> replies;  // the answers to the first event's requests
    std::vector<std::string> results;
    std::chrono::milliseconds minGap{0};  // between the first two attempts
};

// Builds a reply from a status and optional headers; its other members keep their defaults.
Reply Status(int status, std::map<std::string, std::string> headers = {}) { return Reply{status, std::move(headers)}; }

// Two events are queued in each case. The first meets the scripted answers, and the second must go
// out once afterwards: a retry holds it back, while a drop lets it through.
TEST(DeliveryRetry, EachAnswerGivesItsAttemptsAndOutboxState) {
    Reply hang;
    // The server takes the request and never answers, so the attempt ends only at the 1000 ms
    // request timeout.
    hang.action = Server::Action::Hang;
    Reply closed;
    closed.action = Server::Action::Close;
    Reply slow = Status(200);
    slow.delay = 200ms;  // well under the 1 s request timeout
    // Server errors, 429, a timeout and a lost connection are tried again, while a 400 ends the
    // event at its first attempt. In the 429 case the 200 ms gap can only come from the header,
    // since plain backoff stops at 40 ms.
    const std::vector<RetryCase> cases = {
        {"200", {Status(200)}, {"sent"}},
        {"500 three times, then 200",
         {Status(500), Status(503), Status(500), Status(200)},
         {"retry", "retry", "retry", "sent"}},
        {"429 with Retry-After", {Status(429, {{"Retry-After", "4"}}), Status(200)}, {"retry", "sent"}, 200ms},
        {"400", {Status(400)}, {"dropped"}},
        {"timeout", {hang, Status(200)}, {"retry", "sent"}},
        {"connection closed unanswered", {closed, Status(200)}, {"retry", "sent"}},
        {"slow server", {slow}, {"sent"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Server server;
        // Set before the delivery exists, because a sender thread may start on the first event at
        // once.
        server.script("/adj/event", c.replies);
        Capture capture;
        std::string first, second;
        {
            AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
            first = delivery.attribution("tokA");
            second = delivery.attribution("tokB");
            ASSERT_TRUE(delivery.flush(5s));
        }
        EXPECT_EQ(capture.results(first), c.results);
        EXPECT_EQ(capture.results(second), std::vector<std::string>{"sent"});
        // In order: every attempt of the first event comes before the second's.
        auto reqs = server.requests("/adj/event");
        std::vector<std::string> tokens;
        for (auto& r : reqs) tokens.push_back(FormField(r, "event_token"));
        // One request of tokA for each result and then tokB: the 500 case expects tokA four times
        // before tokB.
        std::vector<std::string> expected(c.results.size(), "tokA");
        expected.push_back("tokB");
        EXPECT_EQ(tokens, expected);
        // Measured by the server's arrival times, so it is the real pause between requests and not
        // the one the trace announces.
        if (c.minGap.count() > 0) { EXPECT_GE(reqs[1].received - reqs[0].received, c.minGap); }
        // A drop loses an event for good, so it must leave exactly one log line, and the other
        // outcomes none.
        EXPECT_EQ(capture.logCount("dropped"), c.results[0] == "dropped" ? 1 : 0);
        // A dropped event leaves the outbox just like a sent one; otherwise the next launch would
        // send it again.
        EXPECT_TRUE(OutboxOnDisk(dir.path, DeliveryService::Adjust).empty());
    }
}

TEST(DeliveryRetry, ARefusedConnectionKeepsRetryingAndTheEventsStayInOrder) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    // Only Facebook is pointed at the closed port; the other two services still reach the server.
    config.facebookUrl = fmt::format("http://127.0.0.1:{}/fb", ClosedPort());
    Capture capture;
    std::string first, second;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        first = delivery.appEvent("eventA");
        second = delivery.appEvent("eventB");
        // Four attempts show that a refused connection is not given up after a fixed small number
        // such as three.
        ASSERT_TRUE(WaitUntil([&] { return capture.attempts(first).size() >= 4; }));
        // Both events are still waiting, so a short flush has to report that it did not finish.
        EXPECT_FALSE(delivery.flush(10ms));
    }
    for (auto& a : capture.attempts(first)) {
        if (a["result"] == "aborted") continue;  // the one cut off by shutting down
        EXPECT_EQ(a["result"], "retry");
        // No HTTP answer came, so the status is 0 and the reason is found in "error" instead.
        EXPECT_EQ(a["status"], 0);
        EXPECT_TRUE(a.contains("error"));
        // 40 ms is backoffMax in FastConfig: the waits grow, but not past it.
        EXPECT_LE(a["retry_in_ms"].get<int>(), 40);
    }
    EXPECT_TRUE(capture.attempts(second).empty()) << "the second event waits for the first";
    // Failed attempts must not remove or reorder anything on disk, as a later launch goes on from
    // this file.
    auto left = OutboxOnDisk(dir.path, DeliveryService::Facebook);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].id, first);
    EXPECT_EQ(left[1].id, second);
}

TEST(DeliveryRetry, AServiceThatHangsHoldsUpNoOther) {
    TempDir dir;
    Server server;
    Reply hang;
    hang.action = Server::Action::Hang;
    server.script("/fb", {hang});
    // Adjust also gets a failure to retry, so the test shows that its retry timer runs while
    // Facebook's request is stuck.
    server.script("/adj/event", {Status(500), Status(200)});
    auto config = FastConfig(server, dir.path);
    config.requestTimeout = 20s;  // Facebook's request stays open for the whole test
    Capture capture;
    AnalyticsDelivery delivery(config, capture.sinks());
    std::string fb = delivery.appEvent("level_01_Start");
    // Facebook's request must be open before the others are queued; without this wait they might
    // simply have gone first.
    ASSERT_TRUE(server.waitForRequests("/fb", 1, 5s));
    std::string a1 = delivery.attribution("tokA"), a2 = delivery.attribution("tokB");
    // Comes before the event, because a Firebase event made while collection is off is not
    // recorded.
    delivery.setCollection(true);
    delivery.firebaseEvent("level_01_Start");
    // Waits on the two services by name. A flush would also wait for Facebook, whose request stays
    // open.
    ASSERT_TRUE(WaitUntil([&] {
        return delivery.pending(DeliveryService::Adjust) == 0 && delivery.pending(DeliveryService::Firebase) == 0;
    }));
    EXPECT_EQ(capture.results(a1), (std::vector<std::string>{"retry", "sent"}));
    EXPECT_EQ(server.requests("/fir").size(), 1u);
    // A trace line is written when an attempt ends, so an open request has none yet, while its
    // event still counts as pending.
    EXPECT_TRUE(capture.attempts(fb).empty()) << "Facebook's request is still open";
    EXPECT_EQ(delivery.pending(DeliveryService::Facebook), 1u);
}

// ---- the three services' requests ------------------------------------------

// A request's fields as JSON pointers: a form's fields (JSON-valued ones opened
// up, "/custom_events/0/_eventName"), or a JSON body's leaves; the query's
// fields under "/?name".
std::map<std::string, std::string> Fields(const Server::Request& r) {
    json flat = json::object();
    if (r.headers.count("content-type") && r.headers.at("content-type") == "application/json") {
        // flatten() turns nested JSON into pointer and leaf pairs, such as "/events/0/name" with
        // "level_start".
        flat = json::parse(r.body).flatten();
    } else {
        json form = json::object();
        for (auto& [k, v] : Server::DecodeForm(r.body)) {
            // Parsed without exceptions, since most form values are not JSON. Only objects and
            // arrays are opened up; a value like "1" parses as a number but is kept as the text
            // that was sent.
            auto inner = json::parse(v, nullptr, false);
            form[k] = !inner.is_discarded() && inner.is_structured() ? inner : json(v);
        }
        flat = form.flatten();
    }
    std::map<std::string, std::string> out;
    // Strings lose their quotes and numbers are printed, so one text comparison works for both:
    // the JSON number 1 and the form value "1" both become "1".
    for (auto& [k, v] : flat.items()) out[k] = v.is_string() ? v.get<std::string>() : v.dump();
    for (auto& [k, v] : Server::DecodeForm(r.query)) out["/?" + k] = v;
    // Headers go under "/@name", so a header cannot be mistaken for a body or query field of the
    // same name.
    for (auto& [k, v] : r.headers) out["/@" + k] = v;
    return out;
}

// Required patterns must match a field's whole value, while forbidden ones are searched for
// anywhere in the field names.
struct ShapeCase {
    const char* label;
    std::string path;
    std::pair<std::string, std::string> which;                  // the field that picks the request
    std::vector<std::pair<std::string, std::string>> required;  // pointer -> regex of its value
    std::vector<std::string> forbidden;                         // regexes no pointer may match
};

TEST(RequestShapes, EachServiceAndKindIsWhatTheDocumentationAsks) {
    TempDir dir;
    Server server;
    constexpr const char* kAdjustToken = "adjust-s2s-SECRET-9";
    test::DocumentedServices docs(kAdjustToken);
    docs.install(server, "/fb", "/fir", "/adj");
    auto config = FastConfig(server, dir.path);
    config.adjustS2sToken = kAdjustToken;
    Capture capture;
    std::vector<std::string> ids;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        // Elements of a braced list are evaluated from left to right, so the ids follow the order
        // of the calls.
        ids = {delivery.activateApp(), delivery.appEvent("level_01_Start"), delivery.attribution("tok01")};
        delivery.setCollection(true);
        ids.push_back(delivery.firebaseEvent("level_01_Start"));
        ids.push_back(delivery.firebaseEvent("level_01_Complete"));
        ASSERT_TRUE(delivery.flush(5s));
    }
    // Each event must succeed at its first attempt. A retry that later worked would show up here
    // as an extra result.
    for (auto& id : ids) EXPECT_EQ(capture.results(id), std::vector<std::string>{"sent"}) << id;
    // Any 2xx will do, as the services do not have to answer with the same success code.
    for (auto& r : server.requests()) EXPECT_EQ(r.status / 100, 2) << r.path << " " << r.answer;
    EXPECT_TRUE(docs.discarded().empty()) << docs.discarded().front();
    // The id is read from the file the delivery left in its data directory, so the requests are
    // checked against what was really stored.
    auto device = json::parse(*delivery::ReadWholeFile(dir.path / "device.json"))["device_id"].get<std::string>();
    std::string hex = device;
    // Firebase's instance id is the device id without its hyphens: 36 characters become 32.
    std::erase(hex, '-');

    // The digit count tells the unit: a present-day time has 10 digits in seconds, 13 in
    // milliseconds and 16 in microseconds.
    const std::string seconds = "[0-9]{10}",
                      uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
    const std::vector<std::pair<std::string, std::string>> adjust = {
        {"/s2s", "1"},
        {"/app_token", "apptok123"},
        {"/os_name", "linux"},
        {"/external_device_id", device},
        {"/created_at_unix", seconds},
        {"/@authorization", std::string("Bearer ") + kAdjustToken},
        {"/@content-type", "application/x-www-form-urlencoded"}};
    // extinfo must have entries 0 and 15, and entry 16 is forbidden below, which together fix its
    // length at 16.
    const std::vector<std::pair<std::string, std::string>> facebook = {
        {"/event", "CUSTOM_APP_EVENTS"},
        {"/custom_events/0/_logTime", seconds},
        {"/advertiser_tracking_enabled", "0"},
        {"/application_tracking_enabled", "1"},
        {"/anon_id", "XZ" + device},
        {"/extinfo/0", "a2"},
        {"/extinfo/15", ".*"},
        {"/access_token", kFbToken},
        {"/@content-type", "application/x-www-form-urlencoded"}};
    const std::vector<std::pair<std::string, std::string>> firebase = {
        {"/app_instance_id", hex},
        {"/timestamp_micros", "[0-9]{16}"},
        {"/events/0/params/session_id", seconds},
        {"/events/0/params/engagement_time_msec", "[1-9][0-9]*"},
        {"/?firebase_app_id", "1:99:android:abc"},
        {"/?api_secret", ".+"},
        {"/@content-type", "application/json"}};
    // Our own ids, Adjust's old forms and every reserved GA prefix stay out.
    const std::vector<std::string> never = {
        "deduplication_id", "_eventId",     "event_id",
        "web_uuid",         "/created_at$", "/extinfo/16",
        "/custom_events/1", "/events/1",    "/events/0/params/(_|firebase_|ga_|google_|gtag\\.)"};
    // Takes the common fields by value, so adding a case's own ones leaves the shared list
    // unchanged.
    auto with = [](std::vector<std::pair<std::string, std::string>> base,
                   std::vector<std::pair<std::string, std::string>> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // The Firebase rows also check a translation: level_01_Start arrives as level_start with level
    // 1, and level_01_Complete as level_end with success 1. Only the end event may carry success.
    const std::vector<ShapeCase> cases = {
        {"adjust session", "/adj/session", {"/s2s", "1"}, adjust, {"/event_token"}},
        {"adjust event", "/adj/event", {"/event_token", "tok01"}, adjust, {}},
        {"facebook activation",
         "/fb/1234567890/activities",
         {"/custom_events/0/_eventName", "fb_mobile_activate_app"},
         facebook,
         {}},
        {"facebook app event",
         "/fb/1234567890/activities",
         {"/custom_events/0/_eventName", "level_01_Start"},
         facebook,
         {}},
        {"firebase level start",
         "/fir/mp/collect",
         {"/events/0/name", "level_start"},
         with(firebase, {{"/events/0/params/level", "1"}, {"/events/0/params/level_name", "level_01"}}),
         {"/events/0/params/success"}},
        {"firebase level end",
         "/fir/mp/collect",
         {"/events/0/name", "level_end"},
         with(firebase, {{"/events/0/params/level", "1"}, {"/events/0/params/success", "1"}}),
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::map<std::string, std::string>> matches;
        for (auto& r : server.requests(c.path)) {
            EXPECT_EQ(r.method, "POST");
            auto f = Fields(r);
            // The server's lookup also returns longer paths that begin with the one asked for, so
            // the path is compared in full. The second test then picks one request out of several
            // on the same path.
            if (r.path == c.path && f[c.which.first] == c.which.second) matches.push_back(f);
        }
        // Exactly one: none means the event was lost, two that it was sent twice.
        ASSERT_EQ(matches.size(), 1u) << "exactly one such request";
        auto& f = matches[0];
        for (auto& [key, pattern] : c.required) {
            ASSERT_TRUE(f.count(key)) << key << " is missing";
            // regex_match has to cover the entire value, so "[0-9]{10}" refuses a 13-digit
            // millisecond time.
            EXPECT_TRUE(std::regex_match(f[key], std::regex(pattern))) << key << " = " << f[key];
        }
        // These are searched for inside the names, so the anchored "/created_at$" refuses that
        // field and still lets /created_at_unix through. "/custom_events/1" and "/events/1" refuse
        // a second event in the same request.
        std::vector<std::string> forbidden = never;
        forbidden.insert(forbidden.end(), c.forbidden.begin(), c.forbidden.end());
        for (auto& [key, value] : f)
            for (auto& pattern : forbidden)
                EXPECT_FALSE(std::regex_search(key, std::regex(pattern))) << key << " is sent";
    }
    // Adjust knows the device before its first event: the launch's session went first.
    auto adj = server.requests("/adj");
    ASSERT_FALSE(adj.empty());
    EXPECT_EQ(adj.front().path, "/adj/session");
}

// The stand-ins check requests as the documentation describes, not as our
// builder makes them: its own examples (tests/fixtures/analytics-docs) pass,
// and the forms it rules out fail the way it says they fail.
TEST(DocumentedServicesCheck, TheDocumentationsOwnExamplesPassAndItsRefusalsFail) {
    struct Fixture {
        const char* file;
        int status;
        std::string problem;
    };
    const std::vector<Fixture> cases = {
        // in order: Adjust learns the device from the session
        {"adjust-event.http", 404, "Device not found"},
        {"adjust-session.http", 200, ""},
        {"adjust-event.http", 200, ""},
        {"adjust-event-unknown-device.http", 404, "Device not found"},
        {"adjust-event-undocumented.http", 400, "unknown parameter deduplication_id"},
        {"facebook-custom-events.http", 200, ""},
        {"facebook-activate-app-anon.http", 200, ""},
        {"facebook-activate-app-event-value.http", 400, "Param event must be one of"},
        {"facebook-bad-name-and-ms.http", 400, "_eventName"},
        {"ga-custom-event-strings.http", 0, ""},
        {"ga-level-up.http", 0, ""},
        {"ga-reserved-first-open.http", 0, "NAME_RESERVED: first_open"},
        {"ga-reserved-prefix.http", 0, "NAME_RESERVED parameter: firebase_screen"},
    };
    // One instance serves all rows because it remembers devices: the same event file is refused in
    // the first row and accepted in the third, after the session in between.
    test::DocumentedServices docs("adjust-s2s-token-1");
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto text = delivery::ReadWholeFile(std::filesystem::path(HALLWAY_SOURCE_DIR) /
                                            "tests/fixtures/analytics-docs" / c.file);
        ASSERT_TRUE(text);
        Server::Request r;
        // A blank line separates the head from the body, and the fixtures use bare newlines.
        size_t headEnd = text->find("\n\n");
        std::istringstream head(text->substr(0, headEnd));
        std::string line;
        std::getline(head, line);
        r.method = line.substr(0, line.find(' '));
        // The first line holds a method and a target and nothing more: "POST /a?b=1" gives POST,
        // /a and b=1. Any text after the target would end up in the path or the query.
        std::string target = line.substr(line.find(' ') + 1);
        r.path = target.substr(0, target.find('?'));
        r.query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
        while (std::getline(head, line)) {
            std::string name = line.substr(0, line.find(':'));
            // Header names are looked up in lower case, as in "content-type". tolower needs a
            // value in unsigned char range, hence the parameter type.
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
            // The 2 skips the colon and the one space after it.
            r.headers[name] = line.substr(line.find(':') + 2);
        }
        // The newlines that end the file are then taken off, as they are not part of the request
        // and would be read into the last form value.
        r.body = text->substr(headEnd + 2);
        while (!r.body.empty() && r.body.back() == '\n') r.body.pop_back();
        bool ga = r.path.find("/mp/collect") != std::string::npos;
        auto verdict = r.path.rfind("/adjust", 0) == 0 ? docs.adjustRequest(r)
                       : ga                            ? docs.firebaseRequest(r)
                                                       : docs.facebookRequest(r);
        // Firebase requests are judged by their complaints alone, so the 0 in those rows is only
        // filler.
        if (!ga) { EXPECT_EQ(verdict.status, c.status); }
        std::string all;
        for (auto& p : verdict.problems) all += p + "; ";
        if (c.problem.empty()) EXPECT_TRUE(verdict.problems.empty()) << all;
        else EXPECT_NE(all.find(c.problem), std::string::npos) << all;
    }
}

// An outbox left by a run that never had Adjust sessions: its events meet a
// device Adjust does not know, get a session sent first and go again, in the
// new shapes; its reserved Firebase names are dropped unsent.
TEST(DeliveryServices, AnUnknownDeviceGetsASessionAndItsEventAgain) {
    TempDir dir;
    Server server;
    test::DocumentedServices docs;
    docs.install(server, "/fb", "/fir", "/adj");
    int64_t now = NowMs();
    // All four records are seconds old, well inside the age bound, so what happens to them depends
    // on their content alone.
    OutboxRecord activation{delivery::NewUuidV4(), DeliveryService::Facebook, RecordKind::Activate, "", now - 5000};
    OutboxRecord oldFirstOpen{delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "first_open",
                              now - 5000};
    OutboxRecord oldLevel{delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "level_02_Start",
                          now - 4000};
    OutboxRecord event = AdjustRecord("tok01", now - 3000);
    WriteFile(dir.path / "outbox.log",
              EncodeRecord(activation) + EncodeRecord(oldFirstOpen) + EncodeRecord(oldLevel) + EncodeRecord(event));
    // An id already on disk must be used as it is. A new one would make this install look like
    // another device.
    WriteFile(dir.path / "device.json", R"({"device_id": "0b5f2a4e-7c1d-4e8f-9a3b-5c6d7e8f9a0b"})"
                                        "\n");
    Capture capture;
    {
        AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
        delivery.setCollection(true);
        ASSERT_TRUE(delivery.flush(5s));
    }
    // The launch's own session is queued behind the old event, so the event goes first and is
    // refused. A session is then sent ahead of it, the event is repeated, and the queued session
    // follows.
    std::vector<std::string> adjust;
    for (auto& r : server.requests("/adj")) adjust.push_back(r.path + " " + std::to_string(r.status));
    EXPECT_EQ(adjust,
              (std::vector<std::string>{"/adj/event 404", "/adj/session 200", "/adj/event 200", "/adj/session 200"}))
        << "the retry's session, then the launch's own";
    // This 404 counts as a retry because a session can cure it, unlike the 400 in the retry cases,
    // which drops the event.
    EXPECT_EQ(capture.results(event.id), (std::vector<std::string>{"retry", "sent"}));
    EXPECT_EQ(FormField(server.requests("/adj/event")[1], "external_device_id"), "0b5f2a4e-7c1d-4e8f-9a3b-5c6d7e8f9a0b")
        << "the install's existing id, unchanged";
    EXPECT_EQ(capture.results(activation.id), std::vector<std::string>{"sent"});
    EXPECT_EQ(capture.results(oldFirstOpen.id), std::vector<std::string>{"dropped"});
    EXPECT_EQ(capture.results(oldLevel.id), std::vector<std::string>{"sent"});
    EXPECT_EQ(capture.logCount("is not sent: \"first_open\" has no Firebase form"), 1) << capture.logs();
    // The one request is the old level event. first_open was refused before sending, so the server
    // never saw it.
    ASSERT_EQ(server.requests("/fir").size(), 1u);
    EXPECT_TRUE(docs.discarded().empty());
    for (auto& r : server.requests("/fb")) EXPECT_EQ(r.status, 200) << r.answer;
}

// A session per launch and per return after the timeout in the background;
// Firebase's events carry its id and the foreground time since the last one.
TEST(DeliveryServices, SessionsBeginAtLaunchAndAfterTheTimeoutInTheBackground) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    // Lies between the two absences below: 50 ms keeps the session and 400 ms ends it.
    config.sessionTimeout = 300ms;
    using Clock = std::chrono::steady_clock;
    // Clock readings taken around the calls give bounds that hold even when the machine stalls
    // between two steps.
    Clock::time_point start1, start2, mid, end;
    Capture capture;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        delivery.setCollection(true);
        std::this_thread::sleep_for(30ms);
        start1 = Clock::now();  // the next event's engagement is counted from inside this call
        delivery.firebaseEvent("level_01_Start");
        delivery.setForeground(false);
        std::this_thread::sleep_for(50ms);  // a short look away: the same session
        delivery.setForeground(true);
        start2 = Clock::now();
        delivery.firebaseEvent("level_01_Complete");
        mid = Clock::now();
        delivery.setForeground(false);
        std::this_thread::sleep_for(400ms);  // past the timeout: a new session
        delivery.setForeground(true);
        delivery.firebaseEvent("level_02_Start");
        end = Clock::now();
        ASSERT_TRUE(delivery.flush(5s));
    }
    // One for the launch and one for the return after 400 ms; the 50 ms absence adds none.
    EXPECT_EQ(server.requests("/adj/session").size(), 2u);
    std::vector<json> params;
    // Each request carries a single event, so the list follows the three calls in order.
    for (auto& r : server.requests("/fir")) params.push_back(json::parse(r.body)["events"][0]["params"]);
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0]["session_id"], params[1]["session_id"]);
    // Session ids look like times in seconds, and the second session can begin within the same
    // second as the first, so the new id must be made larger and not merely read from the clock.
    EXPECT_GT(params[2]["session_id"].get<int64_t>(), params[1]["session_id"].get<int64_t>());
    // sleep_for never returns early, so at least 30 ms in the foreground came before the first
    // event.
    EXPECT_GE(params[0]["engagement_time_msec"].get<int64_t>(), 30);
    // Time in the background is no engagement: at most the time between the
    // two events less the time hidden (however slow the machine).
    auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // The 1 allows for rounding to whole milliseconds. If 57 ms pass between the readings, at most
    // 57 - 50 + 1 = 8 ms may be reported as engagement.
    EXPECT_LE(params[1]["engagement_time_msec"].get<int64_t>(), ms(mid - start1) - 50 + 1);
    EXPECT_LE(params[2]["engagement_time_msec"].get<int64_t>(), ms(end - start2) - 400 + 1);
}

// Scrubbing touches only what can echo a request; a secret that happens to
// be an ordinary word leaves the trace's own fields alone.
TEST(DeliveryServices, OnlyTextsThatEchoARequestAreScrubbed) {
    // The same word as the trace's own "ev" value, so scrubbing whole trace lines would spoil that
    // field and be noticed.
    std::string secret = "delivery";
    EXPECT_EQ(delivery::ScrubSecrets("GET /mp/collect?api_secret=delivery failed", {&secret}),
              "GET /mp/collect?api_secret=<secret> failed");
    std::string shortOne = "y";
    EXPECT_EQ(delivery::ScrubSecrets("every", {&shortOne}), "every") << "too short to be a secret";
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    config.firebaseApiSecret = secret;
    // Nothing listens there, so the attempt fails and leaves a trace line with an error text, the
    // kind of text that may echo the request's address.
    config.firebaseUrl = fmt::format("http://127.0.0.1:{}/fir", ClosedPort());
    std::vector<json> lines;
    std::mutex m;
    {
        // No log sink is given, as only the trace lines matter here. The lock is needed because
        // the sender thread calls this while the test reads the list.
        AnalyticsDelivery delivery(config, {nullptr, [&](const json& l) {
                                                std::lock_guard lock(m);
                                                lines.push_back(l);
                                            }});
        delivery.setCollection(true);
        std::string id = delivery.firebaseEvent("level_01_Start");
        // the other services' launch requests may be traced first
        auto firebaseLine = [&]() -> const json* {
            // The caller must hold m: the pointer returned leads into lines, and a push_back from
            // the sender thread could move its elements.
            for (auto& l : lines)
                if (l["service"] == "firebase") return &l;
            return nullptr;
        };
        ASSERT_TRUE(WaitUntil([&] {
            std::lock_guard lock(m);
            return firebaseLine() != nullptr;
        }));
        // Declared after the delivery in this scope, so the lock is released before the delivery
        // is destroyed. Otherwise a line traced during shutdown would wait for it for ever.
        std::lock_guard lock(m);
        EXPECT_EQ((*firebaseLine())["ev"], "delivery");
        EXPECT_EQ((*firebaseLine())["result"], "retry") << "the trace's own field names are not scrubbed";
    }
}

// Without a sender thread nothing moves until the owner polls; polling from
// the caller's loop delivers everything, in order.
TEST(DeliveryServices, PolledModeSendsOnlyWhenPolled) {
    TempDir dir;
    Server server;
    Capture capture;
    AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks(), nullptr, DeliveryMode::Polled);
    std::string a = delivery.appEvent("eventA"), b = delivery.appEvent("eventB");
    // Long enough for a sender thread, had there been one, to make requests that the next line
    // would see.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.requests().empty());
    // The predicate does the work as well as the test: each turn polls once, about every 2 ms.
    // Adjust is waited for too because the launch queued a session there.
    ASSERT_TRUE(WaitUntil([&] {
        delivery.poll();
        return delivery.pending(DeliveryService::Facebook) == 0 && delivery.pending(DeliveryService::Adjust) == 0;
    }));
    EXPECT_EQ(capture.results(a), std::vector<std::string>{"sent"});
    auto fb = server.requests("/fb");
    // Just the two events asked for: a launch does not send a Facebook activation by itself.
    ASSERT_EQ(fb.size(), 2u);
    EXPECT_EQ(Fields(fb[1])["/custom_events/0/_eventName"], "eventB");
    delivery.attribution("tok01");
    EXPECT_TRUE(delivery.flush(5s)) << "flush polls in this mode";
    EXPECT_EQ(server.requests("/adj/event").size(), 1u);
}

// ---- consent and collection -----------------------------------------------

TEST(DeliveryConsent, NothingIsSentBeforeConsentOrWhileCollectionIsOff) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    // Events are still written to the outbox without consent, to be sent if a later launch has it.
    config.consent = false;
    {
        Capture capture;
        AnalyticsDelivery delivery(config, capture.sinks());
        delivery.appEvent("level_01_Start");
        delivery.attribution("tok01");
        delivery.firebaseEvent("level_01_Start");  // collection is off: not recorded
        delivery.setCollection(true);
        delivery.firebaseEvent("level_01_Complete");
        EXPECT_TRUE(delivery.flush(5s)) << "nothing can be sent, so nothing is waited for";
        // Gives a request sent by mistake the time to arrive before the server is checked.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(server.requests().empty());
        // Only the level end waits. The level start came before setCollection(true) and was never
        // stored.
        EXPECT_EQ(delivery.pending(DeliveryService::Firebase), 1u);
    }
    config.consent = true;
    Capture capture;
    AnalyticsDelivery delivery(config, capture.sinks());  // collection is off in this launch
    // True although a Firebase event is still waiting: with collection off it cannot be sent, so
    // flush does not wait for it.
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(server.requests("/fb").size(), 1u);
    EXPECT_EQ(server.requests("/adj/event").size(), 1u);
    EXPECT_EQ(server.requests("/adj/session").size(), 2u) << "one per launch";
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.requests("/fir").empty());
    // Turning collection on releases what an earlier launch had stored, with no new event needed.
    delivery.setCollection(true);
    ASSERT_TRUE(delivery.flush(5s));
    ASSERT_EQ(server.requests("/fir").size(), 1u);
    // The single request is the event made after collection was switched on; the earlier one must
    // not turn up late.
    EXPECT_EQ(json::parse(server.requests("/fir")[0].body)["events"][0]["name"], "level_end");
}

TEST(DeliveryConsent, RevokingEmptiesTheOutboxAndCancelsWhatIsInFlight) {
    TempDir dir;
    Server server;
    Reply hang;
    hang.action = Server::Action::Hang;
    server.script("/adj/event", {hang});
    auto config = FastConfig(server, dir.path);
    // With so long a timeout, an attempt that ends within the test can only have been ended by the
    // withdrawal of consent.
    config.requestTimeout = 20s;
    // With no address Facebook's event stays in the outbox, so the test also shows that withdrawal
    // clears events of a service that cannot send.
    config.facebookUrl.clear();
    Capture capture;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        std::string inFlight = delivery.attribution("tokA");
        delivery.attribution("tokB");
        delivery.appEvent("level_01_Start");
        // tokA's request must be open by now, or there would be nothing in flight to cancel.
        ASSERT_TRUE(server.waitForRequests("/adj/event", 1, 5s));
        delivery.setConsent(false);
        // Read straight after the call: the events are gone when setConsent returns, not some time
        // later.
        EXPECT_EQ(delivery.pending(DeliveryService::Adjust) + delivery.pending(DeliveryService::Facebook), 0u);
        // The result comes from the sender and so may follow a little later, but well within
        // WaitUntil's 5 s and not after the 20 s timeout.
        ASSERT_TRUE(WaitUntil([&] { return capture.results(inFlight) == std::vector<std::string>{"aborted"}; }));
        EXPECT_TRUE(delivery.flush(1s));
        delivery.attribution("tokC");  // kept, but not sent without consent
    }
    // Only tokA's cancelled request. tokB was removed before its turn and tokC has no consent.
    EXPECT_EQ(server.requests("/adj/event").size(), 1u);
    auto left = OutboxOnDisk(dir.path, DeliveryService::Adjust);
    // Withdrawal clears what was stored up to that moment; an event made afterwards is stored
    // again.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "tokC");
    EXPECT_TRUE(OutboxOnDisk(dir.path, DeliveryService::Facebook).empty());
}

// ---- configuration -----------------------------------------------------------

class DeliveryConfigFile : public ::testing::Test {
protected:
    // A variable set on the developer's machine would override the secrets file and change the
    // results, so all three are cleared first.
    void SetUp() override {
        ::unsetenv(kFacebookTokenEnv);
        ::unsetenv(kFirebaseSecretEnv);
        ::unsetenv(kAdjustTokenEnv);
    }
    // Clears them again, so a value set in one test does not reach the next.
    void TearDown() override { SetUp(); }
    // Each call replaces the same analytics.json, so a test can go through many contents in one
    // directory.
    std::filesystem::path write(const std::string& text) {
        auto file = dir.path / "analytics.json";
        WriteFile(file, text);
        return file;
    }
    TempDir dir;
};

TEST_F(DeliveryConfigFile, TheShippedFileHasConsentAndNoService) {
    // Starts with a text of its own, so the check below shows that a successful load clears it.
    std::string error = "unset";
    auto c = LoadDeliveryConfig(std::filesystem::path(HALLWAY_SOURCE_DIR) / "assets/config/analytics.json", dir.path,
                                &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(c.consent);
    for (DeliveryService s : kServices) EXPECT_FALSE(delivery::ServiceConfigured(s, c));
}

TEST_F(DeliveryConfigFile, AFullFileAndItsSecretsFromEnvironmentOrDataDirectory) {
    // The Facebook address ends in a slash on purpose: the loader must take it off, as paths are
    // appended to it.
    auto file = write(R"({"consent": true, "facebook": {"url": "https://fb.example/v19.0/", "app_id": "123"},
        "firebase": {"url": "https://fir.example", "app_id": "1:2:android:3"},
        "adjust": {"url": "https://adj.example", "app_token": "abc"}})");
    WriteFile(
        dir.path / "secrets.json",
        R"({"facebook_access_token": "from-file-1", "firebase_api_secret": "secret-22", "adjust_s2s_token": "adjust-333"})");
    ::setenv(kFacebookTokenEnv, "from-env-1", 1);
    std::string error;
    auto c = LoadDeliveryConfig(file, dir.path, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(c.facebookUrl, "https://fb.example/v19.0");
    EXPECT_EQ(c.facebookAppId, "123");
    EXPECT_EQ(c.firebaseAppId, "1:2:android:3");
    EXPECT_EQ(c.adjustAppToken, "abc");
    // The environment wins over secrets.json where both have a value. The other two secrets have
    // no variable set and come from the file.
    EXPECT_EQ(c.facebookAccessToken, "from-env-1");
    EXPECT_EQ(c.firebaseApiSecret, "secret-22");
    EXPECT_EQ(c.adjustS2sToken, "adjust-333");
    EXPECT_EQ(c.dataDir, dir.path);
    for (DeliveryService s : kServices) EXPECT_TRUE(delivery::ServiceConfigured(s, c));
}

TEST_F(DeliveryConfigFile, ABadFileGivesOneMessageWithItsPathAndTheSafeDefault) {
    // `where` is a part of the message: for most cases the JSON pointer of the bad value, often
    // with what was expected there.
    struct Bad {
        const char* text;
        const char* where;
    };
    // The misspelt "ulr" is meant: an unknown key is refused instead of being ignored, so a typing
    // error cannot pass unnoticed. A secret in this file is refused as well, even if the rest is
    // correct.
    const std::vector<Bad> cases = {
        {"{\"consent\": tru", "not valid JSON"},
        {"[]", "/: expected an object"},
        {R"({"consent": "yes"})", "/consent: expected true or false"},
        {R"({"facebook": {"url": 3}})", "/facebook/url: expected a string"},
        {R"({"facebook": {"url": "ftp://x", "app_id": "1"}})", "/facebook/url: expected an http"},
        {R"({"firebase": {"url": "https://x/?a=1", "app_id": "1"}})", "/firebase/url"},
        {R"({"facebook": {"url": "https://x"}})", "/facebook/app_id: expected a non-empty string"},
        {R"({"facebook": {"url": "https://x", "app_id": "../me"}})", "/facebook/app_id: expected letters"},
        {R"({"adjust": {"url": "https://x", "app_token": "t", "ulr": 1}})", "/adjust/ulr: unknown key"},
        {R"({"facebook": {"url": "https://x", "app_id": "1", "access_token": "LEAKED"}})",
         "/facebook/access_token: secrets are not read from this file"},
        {R"({"adjust": []})", "/adjust: expected an object"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto config = LoadDeliveryConfig(write(c.text), dir.path, &error);
        // The message must name the file as well as the place in it.
        EXPECT_NE(error.find("analytics.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_EQ(error.find("LEAKED"), std::string::npos) << "a secret value is never shown";
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        // One bad value rejects the whole file: consent is off and no service is configured, even
        // where the mistake concerns just one of them.
        EXPECT_FALSE(config.consent);
        for (DeliveryService s : kServices) EXPECT_FALSE(delivery::ServiceConfigured(s, config));
    }
    std::string error;
    LoadDeliveryConfig(dir.path / "missing.json", dir.path, &error);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // A number of enough digits, so it is refused for its type and not for its length; the value
    // must not appear in the message.
    WriteFile(dir.path / "secrets.json", R"({"firebase_api_secret": 12345678})");
    LoadDeliveryConfig(write("{}"), dir.path, &error);
    EXPECT_NE(error.find("secrets.json: /firebase_api_secret: expected a string"), std::string::npos) << error;
    EXPECT_EQ(error.find("12345678"), std::string::npos);
    // A secret too short to be real is refused, from either place, without showing it.
    WriteFile(dir.path / "secrets.json", R"({"adjust_s2s_token": "y"})");
    auto config = LoadDeliveryConfig(write("{}"), dir.path, &error);
    EXPECT_NE(error.find("secrets.json: /adjust_s2s_token: the secret is shorter than 8 characters"), std::string::npos)
        << error;
    // A bad secrets file has the same effect as a bad configuration file: consent falls back to
    // off.
    EXPECT_FALSE(config.consent);
    WriteFile(dir.path / "secrets.json", "{}");
    ::setenv(kFirebaseSecretEnv, "short", 1);
    LoadDeliveryConfig(write("{}"), dir.path, &error);
    EXPECT_NE(error.find("HALLWAY_FIREBASE_API_SECRET is shorter than 8 characters"), std::string::npos) << error;
    // "short" is also the start of "shorter", so it is always found. Equal positions mean that its
    // first occurrence is that word, and that the value itself does not come before it.
    EXPECT_EQ(error.find("short"), error.find("shorter")) << "the value is not shown";
}

// ---- SIGKILL while appending ---------------------------------------------------

// The child appends and delivers (emptying and so compacting the outbox now
// and then) until it is killed at a random moment; through a pipe it reports
// each event whose append returned. A fresh instance must then deliver every
// reported event (the names are unique, so a resend shows as a name twice).
void RunChild(const DeliveryConfig& config, int out) {
    AnalyticsDelivery delivery(config, {});
    for (int i = 0; i < 400; ++i) {
        // Padded to four digits so that sorting the names as text gives the order of the appends;
        // the parent relies on this.
        std::string name = fmt::format("e{:04}", i);
        // Even numbers go to Facebook and odd ones to Adjust, so both services have events in the
        // same file when the kill comes.
        std::string id = i % 2 ? delivery.attribution(name) : delivery.appEvent(name);
        std::string line = name + " " + id + "\n";
        // Written only after the append has returned, so each reported name is a promise to be
        // checked. write() has no buffer in this process, so a kill cannot lose a line it has
        // accepted, and one so short goes into a pipe whole.
        if (::write(out, line.data(), line.size()) < 0) break;
        if (i % 4 == 3) delivery.flush(20ms);  // lets the outbox empty and be compacted now and then
    }
    ::_exit(0);
}

// Reads the child's report lines until `lines` of them came (or it stopped).
void ReadLines(int fd, std::string& into, size_t lines) {
    char buf[4096];
    // A count of 0 returns at once without reading, and SIZE_MAX is never reached, so it reads
    // until the pipe ends.
    while (static_cast<size_t>(std::count(into.begin(), into.end(), '\n')) < lines) {
        pollfd p{fd, POLLIN, 0};
        // Gives up after 5 s of silence, so a stuck child cannot hang the test.
        if (::poll(&p, 1, 5000) <= 0) return;
        ssize_t n = ::read(fd, buf, sizeof buf);
        // Zero means that the last writer has closed the pipe, a negative value an error; both end
        // the reading.
        if (n <= 0) return;
        into.append(buf, static_cast<size_t>(n));
    }
}

std::map<std::string, std::string> ParseReported(const std::string& all) {
    std::map<std::string, std::string> ids;  // name -> id
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name, id;
        // A line without both words is ignored, so an incomplete report does not count as a
        // promise.
        if (fields >> name >> id) ids[name] = id;
    }
    return ids;
}

// The event name each request carried, in arrival order (activations aside).
std::vector<std::string> Received(const Server& server, const std::string& prefix) {
    // Facebook's names come first and then Adjust's, so arrival order holds within each service
    // and not across the list.
    std::vector<std::string> out;
    for (auto& r : server.requests(prefix + "/fb"))
        out.push_back(json::parse(FormField(r, "custom_events"))[0]["_eventName"]);
    for (auto& r : server.requests(prefix + "/adj/event")) out.push_back(FormField(r, "event_token"));
    return out;
}

TEST(OutboxKill, EveryAppendThatReturnedSurvivesSigkill) {
    Server server;
    // The seed fixes the chosen counts and pauses, but where exactly the kill lands still depends
    // on the scheduler.
    std::mt19937 rng(2024);
    int rounds = 200, withEvents = 0, withDuplicates = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        // Each round has its own paths, so a late request from an earlier child cannot be counted
        // here.
        std::string prefix = fmt::format("/r{}", round);
        auto config = FastConfig(server, dir.path, prefix);
        config.compactBytes = 400;  // outbox.log is rewritten every few deliveries
        server.forgetRequests();    // keeps the parent small, and so fork() quick
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // Only the calling thread lives on in the child, so the server keeps running in the parent
        // alone and the child reaches it over loopback.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            // Ends in _exit, so the child never returns into the test nor runs the parent's
            // destructors, which would remove the shared directory.
            RunChild(config, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Kill after a random number of returned appends and a random pause,
        // so the kill lands anywhere: opening, appending, sending, compacting.
        std::string lines;
        // 0 to 19 reports. With 0 the kill can come while the outbox is still being opened.
        ReadLines(pipeFds[0], lines, rng() % 20);
        // Up to 1.5 ms more, which moves the kill to different points within an append, a request
        // or a rewrite.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Collects what the child wrote before it died. The end is seen only because the parent
        // closed its own writing end and the kill closed the child's.
        ReadLines(pipeFds[0], lines, SIZE_MAX);  // until the pipe closes
        ::close(pipeFds[0]);
        auto reported = ParseReported(lines);
        {
            // The next launch on the same directory: it has to recover the file as the kill left
            // it and send what remains.
            AnalyticsDelivery fresh(config, {});
            ASSERT_TRUE(fresh.flush(10s));
        }
        auto received = Received(server, prefix);
        std::set<std::string> names(received.begin(), received.end());
        // Tested in one direction only. An event can also arrive unreported, if the kill came
        // between the append and the report.
        for (auto& [name, id] : reported) ASSERT_TRUE(names.count(name)) << name << " was appended but never delivered";
        withEvents += !reported.empty();
        // More requests than different names means that at least one event arrived twice.
        withDuplicates += received.size() > names.size();
        // Per service, first arrivals follow the order of the appends.
        for (const char* svc : {"/fb", "/adj"}) {
            std::vector<std::string> firsts;
            std::set<std::string> seen;
            // Adjust is narrowed to /event, since sessions have no token and would enter the list
            // as "<absent>".
            for (auto& r : server.requests(prefix + svc + (svc == std::string("/adj") ? "/event" : ""))) {
                std::string name = svc == std::string("/adj")
                                       ? FormField(r, "event_token")
                                       : json::parse(FormField(r, "custom_events"))[0]["_eventName"].get<std::string>();
                // Only a name's first arrival counts, so a resend is no disorder: e0000, e0002,
                // e0002, e0004 gives e0000, e0002, e0004.
                if (seen.insert(name).second) firsts.push_back(name);
            }
            EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end())) << svc;
        }
    }
    // Guards against an empty success: if the children were killed before they appended anything,
    // the checks above would have nothing to test.
    EXPECT_GT(withEvents, rounds / 2) << "most children must have appended before being killed";
    // Resends are printed and not failed. A kill after the server got a request but before the
    // record was removed leaves an event that has to be sent again.
    std::printf("[ kill test ] %d of %d rounds appended events; %d saw resends (an event received twice)\n", withEvents,
                rounds, withDuplicates);
}

// ---- the real executable ------------------------------------------------------

// The game plays a level against stand-ins that check like the services'
// documentation: every event goes out and is accepted, and a `sent` in the
// trace always means a request the service kept.
TEST(DeliveryExecutable, APlayedLevelsEventsAreAllAcceptedAndNothingDiscardedIsLoggedSent) {
    Server server;
    constexpr const char* kAdjustToken = "adjust-s2s-exe-token";
    test::DocumentedServices docs(kAdjustToken);
    docs.install(server, "/fb", "/fir", "/adj");
    TempDir dir;
    auto data = dir.path / "data";
    std::filesystem::create_directories(data);
    WriteFile(data / "secrets.json", json{{"facebook_access_token", kFbToken},
                                          {"firebase_api_secret", kFirSecret},
                                          {"adjust_s2s_token", kAdjustToken}}
                                         .dump());
    json config = {{"consent", true},
                   {"facebook", {{"url", server.url("/fb/v19.0")}, {"app_id", "1234567890"}}},
                   {"firebase", {{"url", server.url("/fir")}, {"app_id", "1:99:android:abc"}}},
                   {"adjust", {{"url", server.url("/adj")}, {"app_token", "apptok123"}}}};
    WriteFile(dir.path / "analytics.json", config.dump());
    auto trace = dir.path / "trace.jsonl";
    std::string cmd =
        "env -u HALLWAY_FACEBOOK_ACCESS_TOKEN -u HALLWAY_FIREBASE_API_SECRET -u HALLWAY_ADJUST_S2S_TOKEN timeout 120 " +
        std::string(HALLWAY_BINARY) + " --headless --autoplay --levels 1 --data-dir " + data.string() +
        " --analytics-config " + (dir.path / "analytics.json").string() + " --trace " + trace.string() +
        " > /dev/null 2> " + (dir.path / "err.txt").string();
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << *delivery::ReadWholeFile(dir.path / "err.txt");

    std::map<std::string, int> sent, accepted;
    std::vector<std::string> games, tokens, problems;
    std::istringstream lines(delivery::ReadWholeFile(trace).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        auto l = json::parse(line);
        EXPECT_EQ(line.find(kFbToken), std::string::npos) << "a secret reached the trace";
        if (l["ev"] == "analytics" && l.contains("name")) games.push_back(l["name"]);
        if (l["ev"] == "analytics" && l.contains("token")) tokens.push_back(l["token"]);
        if (l["ev"] != "delivery") continue;
        if (l["result"] == "sent") ++sent[l["service"]];
        if (l["result"] == "dropped") problems.push_back(line);
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_NE(std::find(games.begin(), games.end(), "level_01_Complete"), games.end()) << "a level was played";

    std::vector<std::string> fbNames, adjustTokens, firNames;
    for (auto& r : server.requests()) {
        std::string service = r.path.rfind("/fb", 0) == 0    ? "facebook"
                              : r.path.rfind("/fir", 0) == 0 ? "firebase"
                                                             : "adjust";
        if (r.status / 100 == 2) ++accepted[service];
        else EXPECT_TRUE(service == "adjust" && r.status == 404) << r.path << " " << r.status << " " << r.answer;
        if (r.status / 100 != 2) continue;
        if (service == "facebook") fbNames.push_back(json::parse(FormField(r, "custom_events"))[0]["_eventName"]);
        if (service == "adjust" && r.path == "/adj/event") adjustTokens.push_back(FormField(r, "event_token"));
        if (service == "firebase") {
            auto ev = json::parse(r.body)["events"][0];
            firNames.push_back(ev["name"].get<std::string>() + " " + ev["params"]["level"].dump());
        }
    }
    EXPECT_TRUE(docs.discarded().empty()) << docs.discarded().front();
    // Each `sent` is a request the stand-in accepted, and each accepted one is logged `sent`,
    // but for the one request per service that may be on its way when the run ends: the game
    // does not wait for it (the stand-in accepts it after the process is gone, on a busy
    // machine), and it stays in the outbox for the next launch.
    for (auto& [service, n] : accepted) {
        EXPECT_LE(sent[service], n) << service << ": logged `sent` without the stand-in accepting it";
        EXPECT_GE(sent[service], n - 1) << service << ": accepted requests never logged `sent`";
    }
    for (auto& [service, n] : sent) EXPECT_GT(accepted.count(service), 0u) << service;
    auto has = [](const std::vector<std::string>& v, const std::string& x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    EXPECT_TRUE(has(fbNames, "fb_mobile_activate_app"));
    for (auto& name : games) EXPECT_TRUE(has(fbNames, name)) << name << " did not reach Facebook";
    EXPECT_FALSE(tokens.empty()) << "the level's events have Adjust tokens";
    for (auto& token : tokens) EXPECT_TRUE(has(adjustTokens, token)) << token << " did not reach Adjust";
    EXPECT_TRUE(has(firNames, "level_start 1") && has(firNames, "level_end 1"));
}

// --analytics-validate prints every shape once and sends only to GA4's
// validation endpoint; an answer with validationMessages fails the run.
TEST(DeliveryExecutable, ValidationPrintsEachShapeAndSendsOnlyToTheValidationEndpoint) {
    Server server;
    test::DocumentedServices docs;
    docs.install(server, "/fb", "/fir", "/adj");
    TempDir dir;
    auto data = dir.path / "data";
    std::filesystem::create_directories(data);
    WriteFile(data / "secrets.json", json{{"facebook_access_token", kFbToken},
                                          {"firebase_api_secret", kFirSecret},
                                          {"adjust_s2s_token", "adjust-validate-token"}}
                                         .dump());
    json config = {{"consent", true},
                   {"facebook", {{"url", server.url("/fb/v19.0")}, {"app_id", "1234567890"}}},
                   {"firebase", {{"url", server.url("/fir")}, {"app_id", "1:99:android:abc"}}},
                   {"adjust", {{"url", server.url("/adj")}, {"app_token", "apptok123"}}}};
    WriteFile(dir.path / "analytics.json", config.dump());
    // Returns the program's exit code, or -1 if it did not exit normally. Error output goes into
    // the same file, so a stray warning is caught below as a line that is not JSON.
    auto run = [&] {
        std::string cmd =
            "env -u HALLWAY_FACEBOOK_ACCESS_TOKEN -u HALLWAY_FIREBASE_API_SECRET -u HALLWAY_ADJUST_S2S_TOKEN timeout "
            "60 " +
            std::string(HALLWAY_BINARY) + " --headless --analytics-validate --data-dir " + data.string() +
            " --analytics-config " + (dir.path / "analytics.json").string() + " > " + (dir.path / "out.txt").string() +
            " 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run(), 0) << *delivery::ReadWholeFile(dir.path / "out.txt");
    std::string out = *delivery::ReadWholeFile(dir.path / "out.txt");
    // These shapes are printed for people to read, so each secret is looked for, the Firebase one
    // also in its escaped form.
    for (std::string secret : {std::string(kFbToken), std::string(kFirSecret), delivery::PercentEncode(kFirSecret),
                               std::string("adjust-validate-token")})
        EXPECT_EQ(out.find(secret), std::string::npos) << "a secret was printed";
    std::vector<std::string> shapes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Parsed without exceptions, so that a bad line fails with its own text in the message.
        auto l = json::parse(line, nullptr, false);
        ASSERT_TRUE(l.is_object()) << line;
        shapes.push_back(l["service"].get<std::string>() + " " + l["request"].get<std::string>());
        bool firebase = l["service"] == "firebase";
        // The flag has to be true for Firebase and false for the other two, whose requests are
        // only printed.
        EXPECT_EQ(l["sent"], firebase) << line;
        if (firebase) {
            EXPECT_EQ(l["status"], 200);
            EXPECT_EQ(l["answer"]["validationMessages"], json::array());
            EXPECT_EQ(l["valid"], true);
            // The marker must be there, which shows that the key was part of the request and was
            // hidden, not left out.
            EXPECT_NE(l["url"].get<std::string>().find("api_secret=<secret>"), std::string::npos);
        }
        if (l["service"] == "facebook") { EXPECT_EQ(l["body"]["access_token"], "<secret>"); }
        if (l["service"] == "adjust") { EXPECT_EQ(l["headers"]["Authorization"], "Bearer <secret>"); }
    }
    // Six shapes in a fixed order; a repeated or missing one changes the list.
    EXPECT_EQ(shapes, (std::vector<std::string>{"adjust session", "adjust event", "facebook activation",
                                                "facebook app_event", "firebase level_start", "firebase level_end"}));
    std::vector<std::string> paths;
    for (auto& r : server.requests()) paths.push_back(r.path);
    // One request for each of the two Firebase shapes, both under /debug, where events are checked
    // and not recorded.
    EXPECT_EQ(paths, (std::vector<std::string>{"/fir/debug/mp/collect", "/fir/debug/mp/collect"}))
        << "nothing else is sent";
    EXPECT_FALSE(std::filesystem::exists(data / "outbox.log")) << "validation records nothing";

    // Only the body is set: the one message in it must change the exit code from 0 to 1.
    Reply complaint;
    complaint.body =
        R"({"validationMessages":[{"fieldPath":"events","description":"bad","validationCode":"VALUE_INVALID"}]})";
    server.script("/fir/debug", {complaint});
    // The same command and files as before, so the difference comes from the server's answer
    // alone.
    EXPECT_EQ(run(), 1);
}

// Every form a service may echo a secret in is scrubbed from what --analytics-validate
// prints: JSON's \u escapes (of either case, and \/), percent-encoding in lower case, a
// form's '+' for a space, and mixes of these.
TEST(DeliveryExecutable, ValidationScrubsEveryEchoedFormOfASecret) {
    const std::string secret = "fir/sec&ret+SECRET=5678 x";
    struct Case {
        const char* form;
        std::string echo;  // as it appears inside a JSON string of the answer
    };
    const Case cases[] = {
        {"json \\u0026", "fir/sec\\u0026ret+SECRET=5678 x"},
        {"json \\u escapes everywhere, upper case", "fir\\u002Fsec\\u0026ret\\u002BSECRET\\u003D5678\\u0020x"},
        {"json \\/", "fir\\/sec&ret+SECRET=5678 x"},
        {"percent, lower case", "fir%2fsec%26ret%2bSECRET%3d5678%20x"},
        {"percent, upper case", "fir%2Fsec%26ret%2BSECRET%3D5678%20x"},
        {"form, + for the space", "fir%2Fsec%26ret%2BSECRET%3D5678+x"},
        {"mixed", "fir%2fsec\\u0026ret+SECRET%3D5678\\u0020x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Server server;
        Reply echo;
        echo.body = std::string(R"({"validationMessages":[],"echo":"api_secret=)") + c.echo + "\"}";
        server.script("/fir/debug", {echo, echo});
        TempDir dir;
        auto data = dir.path / "data";
        std::filesystem::create_directories(data);
        WriteFile(data / "secrets.json", json{{"firebase_api_secret", secret}}.dump());
        json config = {{"consent", true}, {"firebase", {{"url", server.url("/fir")}, {"app_id", "1:99:android:abc"}}}};
        WriteFile(dir.path / "analytics.json", config.dump());
        std::string cmd = "env -u HALLWAY_FIREBASE_API_SECRET timeout 60 " + std::string(HALLWAY_BINARY) +
                          " --headless --analytics-validate --data-dir " + data.string() + " --analytics-config " +
                          (dir.path / "analytics.json").string() + " > " + (dir.path / "out.txt").string() + " 2>&1";
        int status = std::system(cmd.c_str());
        std::string out = delivery::ReadWholeFile(dir.path / "out.txt").value_or("");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_NE(out.find("api_secret=<secret>"), std::string::npos) << out;
        for (const std::string& leak : {std::string("sec&ret"), std::string("sec\\u0026ret"), std::string("sec%26ret"),
                                        std::string("SECRET=5678"), std::string("SECRET%3D5678"),
                                        std::string("SECRET%3d5678"), std::string("SECRET\\u003D5678")})
            EXPECT_EQ(out.find(leak), std::string::npos) << "a secret was printed as " << leak << "\n" << out;
    }
}

// A secret with a control character is refused before it can add a request header, and a
// url's user:password@ never shows its password in the log or the trace.
TEST(DeliveryExecutable, SecretsWithControlCharactersAreRefusedAndUrlPasswordsNeverShown) {
    TempDir dir;
    auto data = dir.path / "data";
    std::filesystem::create_directories(data);
    json config = {
        {"consent", false},
        {"adjust", {{"url", "http://player:hunter2-password@127.0.0.1:9/adj"}, {"app_token", "apptok123"}}},
        {"firebase", {{"url", "http://u:fir-url-password@127.0.0.1:9/fir"}, {"app_id", "1:99:android:abc"}}}};
    WriteFile(dir.path / "analytics.json", config.dump());
    auto run = [&](const std::string& env, const std::string& extra) {
        std::string cmd =
            "env -u HALLWAY_FACEBOOK_ACCESS_TOKEN -u HALLWAY_FIREBASE_API_SECRET -u "
            "HALLWAY_ADJUST_S2S_TOKEN " +
            env + " timeout 60 " + std::string(HALLWAY_BINARY) + " --headless --seconds 0.3 " + extra + " --data-dir " +
            data.string() + " --analytics-config " + (dir.path / "analytics.json").string() + " > " +
            (dir.path / "out.txt").string() + " 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Case {
        std::string env;      // a secret given in the environment
        std::string secrets;  // or secrets.json
        std::string message;
    };
    const Case cases[] = {
        {"HALLWAY_ADJUST_S2S_TOKEN=\"$(printf 'abcdefgh\\r\\nX-Evil: 1')\"", "",
         "environment variable HALLWAY_ADJUST_S2S_TOKEN holds a control character"},
        {"HALLWAY_FIREBASE_API_SECRET=\"$(printf 'abcd\\tefgh')\"", "",
         "environment variable HALLWAY_FIREBASE_API_SECRET holds a control character"},
        {"", json{{"adjust_s2s_token", "abcdefgh\r\nX-Evil: 1"}}.dump(),
         "/adjust_s2s_token: the secret holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(data / "secrets.json");
        if (!c.secrets.empty()) WriteFile(data / "secrets.json", c.secrets);
        EXPECT_EQ(run(c.env, ""), 2);
        std::string out = delivery::ReadWholeFile(dir.path / "out.txt").value_or("");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.find("X-Evil"), std::string::npos) << "the value is never shown\n" << out;
    }
    std::filesystem::remove(data / "secrets.json");
    auto trace = dir.path / "trace.jsonl";
    EXPECT_EQ(run("", "--trace " + trace.string()), 0);
    std::string out = delivery::ReadWholeFile(dir.path / "out.txt").value_or("");
    std::string traced = delivery::ReadWholeFile(trace).value_or("");
    EXPECT_NE(out.find("adjust at http://player:<secret>@127.0.0.1:9/adj"), std::string::npos) << out;
    for (const std::string& text : {out, traced}) {
        EXPECT_EQ(text.find("hunter2-password"), std::string::npos) << text;
        EXPECT_EQ(text.find("fir-url-password"), std::string::npos) << text;
    }
    EXPECT_NE(traced.find("player:<secret>@"), std::string::npos) << "the log line is traced, without the password";
}

// HTTPS delivery leaves no leak at exit in the sanitizer build: the TLS library's own
// per-thread state is named in scripts/lsan.supp. The server speaks plain HTTP, so each
// attempt ends in a failed TLS handshake, after the TLS library has set up the thread.
TEST(DeliveryExecutable, HttpsDeliveryLeavesNoLeakAtExit) {
    Server server;
    TempDir dir;
    std::string https = server.url("/adj");
    https.replace(0, 4, "https");
    json config = {{"consent", true}, {"adjust", {{"url", https}, {"app_token", "apptok123"}}}};
    WriteFile(dir.path / "analytics.json", config.dump());
    std::string cmd = "LSAN_OPTIONS=suppressions=" + std::string(HALLWAY_SOURCE_DIR) +
                      "/scripts/lsan.supp timeout 120 " + std::string(HALLWAY_BINARY) +
                      " --headless --seconds 60 --data-dir " + (dir.path / "data").string() + " --analytics-config " +
                      (dir.path / "analytics.json").string() + " > /dev/null 2> " + (dir.path / "err.txt").string();
    int status = std::system(cmd.c_str());
    std::string err = delivery::ReadWholeFile(dir.path / "err.txt").value_or("");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_EQ(err.find("LeakSanitizer"), std::string::npos) << err;
}

}  // namespace
}  // namespace hw
