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
#include <set>
#include <sstream>

#include "analytics/delivery/AnalyticsDelivery.h"
#include "analytics/delivery/DurableFile.h"
#include "analytics/delivery/ServiceRequests.h"
#include "tests/support/LoopbackHttpServer.h"

namespace hw {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Server = test::LoopbackHttpServer;
using Reply = Server::Reply;

constexpr const char* kFbToken = "fb-token-SECRET-1234";
constexpr const char* kFirSecret = "fir/secret+SECRET=5678";  // needs escaping in a query

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char name[] = "/tmp/hallway-delivery-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Both sinks, safe to call from the sender thread. Whatever reached them must
// never hold a secret, in the clear or escaped.
class Capture {
public:
    ~Capture() {
        std::lock_guard lock(mutex_);
        std::string all;
        for (auto& l : logs_) all += l + "\n";
        for (auto& t : traces_) all += t.dump() + "\n";
        for (std::string secret : {std::string(kFbToken), std::string(kFirSecret), delivery::PercentEncode(kFirSecret)})
            EXPECT_EQ(all.find(secret), std::string::npos) << "a secret reached the log or the trace";
    }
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
    int logCount(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(logs_.begin(), logs_.end(),
                                              [&](auto& l) { return l.find(text) != std::string::npos; }));
    }
    std::string logs() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (auto& l : logs_) all += l + "\n";
        return all;
    }
    std::vector<json> attempts(const std::string& id) const {
        std::lock_guard lock(mutex_);
        std::vector<json> out;
        for (auto& t : traces_)
            if (t.value("ev", "") == "delivery" && t.value("id", "") == id) out.push_back(t);
        return out;
    }
    std::vector<std::string> results(const std::string& id) const {
        std::vector<std::string> out;
        for (auto& a : attempts(id)) out.push_back(a["result"]);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> logs_;
    std::vector<json> traces_;
};

DeliveryConfig FastConfig(const Server& server, const std::filesystem::path& dir, const std::string& prefix = "") {
    DeliveryConfig c;
    c.consent = true;
    c.facebookUrl = server.url(prefix + "/fb"), c.facebookAppId = "1234567890";
    c.firebaseUrl = server.url(prefix + "/fir"), c.firebaseAppId = "1:99:android:abc";
    c.adjustUrl = server.url(prefix + "/adj"), c.adjustAppToken = "apptok123";
    c.facebookAccessToken = kFbToken, c.firebaseApiSecret = kFirSecret;
    c.dataDir = dir;
    c.backoffBase = 5ms, c.backoffMax = 40ms, c.requestTimeout = 1000ms, c.retryAfterUnit = 50ms;
    return c;
}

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
    return form.count(key) ? form[key] : "<absent>";
}

OutboxRecord AdjustRecord(const std::string& token, int64_t createdMs = 1700000000000) {
    return {delivery::NewUuidV4(), DeliveryService::Adjust, RecordKind::Event, token, createdMs};
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    ASSERT_EQ(delivery::ReplaceFileAtomically(file, bytes), "");
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// ---- the outbox format ----------------------------------------------------

TEST(OutboxFormat, EveryPrefixYieldsTheWholeRecordsAndOneTruncatedTail) {
    std::vector<OutboxRecord> recs = {AdjustRecord("a"), {delivery::NewUuidV4(), DeliveryService::Facebook, RecordKind::Activate, "", 5},
                                      {delivery::NewUuidV4(), DeliveryService::Firebase, RecordKind::Event, "first_open", 6}};
    std::string bytes;
    std::vector<size_t> ends;
    for (auto& r : recs) ends.push_back((bytes += EncodeRecord(r)).size());
    for (size_t len = 0; len <= bytes.size(); ++len) {
        auto parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), len);
        size_t whole = std::count_if(ends.begin(), ends.end(), [&](size_t e) { return e <= len; });
        ASSERT_EQ(parsed.records.size(), whole) << "prefix " << len;
        for (size_t i = 0; i < whole; ++i) EXPECT_EQ(parsed.records[i], recs[i]);
        bool atBoundary = len == 0 || std::find(ends.begin(), ends.end(), len) != ends.end();
        ASSERT_EQ(parsed.corrupt.size(), atBoundary ? 0u : 1u) << "prefix " << len;
        if (!atBoundary) {
            EXPECT_EQ(parsed.corrupt[0].reason, "truncated");
        }
    }
}

// Random damage must never crash the reader nor invent a record.
TEST(OutboxFormat, MutatedBytesNeverYieldAForeignRecord) {
    std::vector<OutboxRecord> recs;
    std::string bytes;
    for (int i = 0; i < 5; ++i) bytes += EncodeRecord(recs.emplace_back(AdjustRecord("tok" + std::to_string(i))));
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string m = bytes;
        for (int k = 0, n = 1 + rng() % 4; k < n; ++k) {
            size_t at = rng() % m.size();
            switch (rng() % 4) {
                case 0: m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8))); break;
                case 1: m.erase(at, 1 + rng() % 20); break;
                case 2: m.insert(at, std::string(1 + rng() % 20, static_cast<char>(rng()))); break;
                case 3: m.resize(at); break;
            }
            if (m.empty()) m = "H";
        }
        auto parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(m.data()), m.size());
        for (auto& r : parsed.records) ASSERT_NE(std::find(recs.begin(), recs.end(), r), recs.end());
    }
}

// ---- damaged outboxes -------------------------------------------------------

struct CorruptCase {
    const char* name;
    std::function<std::string(const std::vector<std::string>& frames)> build;
    std::vector<std::string> delivered;  // tokens that must reach Adjust, in order
    int reports;                         // log lines about unreadable records
};

std::string FlipByte(std::string frame, size_t at) {
    frame[at] = static_cast<char>(frame[at] ^ 0x20);
    return frame;
}

std::string Garbage(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string g;
    for (size_t i = 0; i < n; ++i) g.push_back(static_cast<char>(rng()));
    return g;
}

TEST(OutboxCorruption, GoodRecordsAreDeliveredAndTheBadOnesReportedOnce) {
    const std::vector<CorruptCase> cases = {
        {"empty file", [](auto&) { return std::string(); }, {}, 0},
        {"truncated last record", [](auto& f) { return f[0] + f[1] + f[2].substr(0, f[2].size() - 5); }, {"t0", "t1"}, 1},
        {"truncated header", [](auto& f) { return f[0] + f[1] + f[2].substr(0, 7); }, {"t0", "t1"}, 1},
        {"bad checksum", [](auto& f) { return f[0] + FlipByte(f[1], f[1].size() - 3) + f[2]; }, {"t0", "t2"}, 1},
        {"bad length", [](auto& f) { return f[0] + FlipByte(f[1], 6) + f[2]; }, {"t0", "t2"}, 1},
        {"garbage between records", [](auto& f) { return f[0] + "HWO1 junk" + Garbage(50, 1) + f[1] + f[2]; },
         {"t0", "t1", "t2"}, 1},
        {"garbage first", [](auto& f) { return Garbage(100, 2) + f[0] + f[1] + f[2]; }, {"t0", "t1", "t2"}, 1},
        {"only garbage", [](auto&) { return Garbage(300, 3); }, {}, 1},
        {"sound frame, unreadable record", [](auto& f) { return f[0] + EncodeFrame("{\"id\":3}") + f[2]; }, {"t0", "t2"}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Server server;
        std::vector<std::string> frames;
        for (int i = 0; i < 3; ++i) frames.push_back(EncodeRecord(AdjustRecord("t" + std::to_string(i), NowMs())));
        WriteFile(dir.path / "outbox.log", c.build(frames));
        {
            Capture capture;
            AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
            ASSERT_TRUE(delivery.flush(5s));
            EXPECT_EQ(capture.logCount("unreadable record"), c.reports) << capture.logs();
        }
        std::vector<std::string> got;
        for (auto& r : server.requests("/adj")) got.push_back(FormField(r, "event_token"));
        EXPECT_EQ(got, c.delivered);
        Capture again;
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
    config.maxBytes = 5 * EncodeRecord(AdjustRecord("tok00")).size();
    std::vector<std::string> ids;
    {
        Capture capture;
        AnalyticsDelivery delivery(config, capture.sinks());
        for (int i = 0; i < 12; ++i) ids.push_back(delivery.attribution(fmt::format("tok{:02}", i)));
        EXPECT_EQ(delivery.pending(DeliveryService::Adjust), 5u);
        EXPECT_EQ(capture.logCount("dropped the 1 oldest"), 7);
    }
    auto kept = OutboxOnDisk(dir.path, DeliveryService::Adjust);
    ASSERT_EQ(kept.size(), 5u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].id, ids[7 + i]);
}

TEST(OutboxBounds, EventsOlderThanTheAgeBoundAreDroppedAtStart) {
    TempDir dir;
    Server server;
    int64_t now = NowMs();
    WriteFile(dir.path / "outbox.log", EncodeRecord(AdjustRecord("stale", now - 73LL * 3600 * 1000)) +
                                           EncodeRecord(AdjustRecord("fresh", now - 71LL * 3600 * 1000)));
    Capture capture;
    AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(capture.logCount("older than 72 h"), 1);
    auto reqs = server.requests("/adj");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(FormField(reqs[0], "event_token"), "fresh");
}

// ---- retries, drops and order ---------------------------------------------

struct RetryCase {
    const char* name;
    std::vector<Reply> replies;  // the answers to the first event's requests
    std::vector<std::string> results;
    std::chrono::milliseconds minGap{0};  // between the first two attempts
};

Reply Status(int status, std::map<std::string, std::string> headers = {}) { return Reply{status, std::move(headers)}; }

TEST(DeliveryRetry, EachAnswerGivesItsAttemptsAndOutboxState) {
    Reply hang;
    hang.action = Server::Action::Hang;
    Reply closed;
    closed.action = Server::Action::Close;
    Reply slow = Status(200);
    slow.delay = 200ms;  // well under the 1 s request timeout
    const std::vector<RetryCase> cases = {
        {"200", {Status(200)}, {"sent"}},
        {"500 three times, then 200", {Status(500), Status(503), Status(500), Status(200)}, {"retry", "retry", "retry", "sent"}},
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
        server.script("/adj", c.replies);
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
        auto reqs = server.requests("/adj");
        std::vector<std::string> ids;
        for (auto& r : reqs) ids.push_back(FormField(r, "deduplication_id"));
        std::vector<std::string> expected(c.results.size(), first);
        expected.push_back(second);
        EXPECT_EQ(ids, expected);
        if (c.minGap.count() > 0) {
            EXPECT_GE(reqs[1].received - reqs[0].received, c.minGap);
        }
        EXPECT_EQ(capture.logCount("dropped"), c.results[0] == "dropped" ? 1 : 0);
        EXPECT_TRUE(OutboxOnDisk(dir.path, DeliveryService::Adjust).empty());
    }
}

TEST(DeliveryRetry, ARefusedConnectionKeepsRetryingAndTheEventsStayInOrder) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    config.adjustUrl = fmt::format("http://127.0.0.1:{}/adj", ClosedPort());
    Capture capture;
    std::string first, second;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        first = delivery.attribution("tokA");
        second = delivery.attribution("tokB");
        ASSERT_TRUE(WaitUntil([&] { return capture.attempts(first).size() >= 4; }));
        EXPECT_FALSE(delivery.flush(10ms));
    }
    for (auto& a : capture.attempts(first)) {
        if (a["result"] == "aborted") continue;  // the one cut off by shutting down
        EXPECT_EQ(a["result"], "retry");
        EXPECT_EQ(a["status"], 0);
        EXPECT_TRUE(a.contains("error"));
        EXPECT_LE(a["retry_in_ms"].get<int>(), 40);
    }
    EXPECT_TRUE(capture.attempts(second).empty()) << "the second event waits for the first";
    auto left = OutboxOnDisk(dir.path, DeliveryService::Adjust);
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
    server.script("/adj", {Status(500), Status(200)});
    auto config = FastConfig(server, dir.path);
    config.requestTimeout = 20s;  // Facebook's request stays open for the whole test
    Capture capture;
    AnalyticsDelivery delivery(config, capture.sinks());
    std::string fb = delivery.appEvent("level_01_Start");
    ASSERT_TRUE(server.waitForRequests("/fb", 1, 5s));
    std::string a1 = delivery.attribution("tokA"), a2 = delivery.attribution("tokB");
    delivery.setCollection(true);
    ASSERT_TRUE(WaitUntil([&] { return delivery.pending(DeliveryService::Adjust) == 0 && delivery.pending(DeliveryService::Firebase) == 0; }));
    EXPECT_EQ(capture.results(a1), (std::vector<std::string>{"retry", "sent"}));
    EXPECT_EQ(server.requests("/fir").size(), 2u);
    EXPECT_TRUE(capture.attempts(fb).empty()) << "Facebook's request is still open";
    EXPECT_EQ(delivery.pending(DeliveryService::Facebook), 1u);
}

// ---- the three services' requests ------------------------------------------

TEST(DeliveryServices, RequestsCarryEachServicesFieldsAndTheSameIdOnResend) {
    TempDir dir;
    Server server;
    server.script("/fb", {Status(502)});  // the activation is sent twice
    Capture capture;
    std::string activate, event, attribution;
    {
        AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
        activate = delivery.activateApp();
        event = delivery.appEvent("level_01_Start");
        attribution = delivery.attribution("tok01");
        delivery.setCollection(true);
        ASSERT_TRUE(delivery.flush(5s));
    }
    auto device = json::parse(*delivery::ReadWholeFile(dir.path / "device.json"))["device_id"].get<std::string>();

    auto fb = server.requests("/fb");
    ASSERT_EQ(fb.size(), 3u);
    for (auto& r : fb) {
        EXPECT_EQ(r.path, "/fb/1234567890/activities");
        EXPECT_EQ(r.query, "") << "the access token never goes into the url";
        EXPECT_EQ(r.headers["content-type"], "application/x-www-form-urlencoded");
        EXPECT_EQ(FormField(r, "access_token"), kFbToken);
        EXPECT_EQ(FormField(r, "anon_id"), "XZ" + device);
        EXPECT_EQ(FormField(r, "application_tracking_enabled"), "1");
    }
    EXPECT_EQ(FormField(fb[0], "event"), "ACTIVATE_APP");
    EXPECT_EQ(FormField(fb[0], "event_id"), activate);
    EXPECT_EQ(fb[1].body, fb[0].body) << "a resend is the same request";
    EXPECT_EQ(FormField(fb[2], "event"), "CUSTOM_APP_EVENTS");
    auto custom = json::parse(FormField(fb[2], "custom_events"));
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0]["_eventName"], "level_01_Start");
    EXPECT_EQ(custom[0]["_eventId"], event);

    auto adj = server.requests("/adj");
    ASSERT_EQ(adj.size(), 1u);
    EXPECT_EQ(adj[0].path, "/adj/event");
    EXPECT_EQ(FormField(adj[0], "s2s"), "1");
    EXPECT_EQ(FormField(adj[0], "app_token"), "apptok123");
    EXPECT_EQ(FormField(adj[0], "event_token"), "tok01");
    EXPECT_EQ(FormField(adj[0], "deduplication_id"), attribution);
    EXPECT_EQ(FormField(adj[0], "web_uuid"), device);
    std::string created = FormField(adj[0], "created_at");  // 2024-05-01T10:00:00.123Z+0000
    ASSERT_EQ(created.size(), 29u) << created;
    for (size_t i = 0; i < created.size(); ++i)
        EXPECT_TRUE(std::string("-T:.Z+").find(created[i]) != std::string::npos || std::isdigit(created[i])) << created;
    EXPECT_EQ(created.substr(23), "Z+0000");
    EXPECT_EQ(delivery::AdjustTimestamp(1714557600123), "2024-05-01T10:00:00.123Z+0000");

    auto fir = server.requests("/fir");
    ASSERT_EQ(fir.size(), 2u);
    std::string hex = device;
    std::erase(hex, '-');
    for (size_t i = 0; i < fir.size(); ++i) {
        EXPECT_EQ(fir[i].path, "/fir/mp/collect");
        EXPECT_EQ(fir[i].query, "firebase_app_id=1%3A99%3Aandroid%3Aabc&api_secret=" + delivery::PercentEncode(kFirSecret));
        EXPECT_EQ(fir[i].headers["content-type"], "application/json");
        auto body = json::parse(fir[i].body);
        EXPECT_EQ(body["app_instance_id"], hex);
        EXPECT_EQ(body["events"][0]["name"], i == 0 ? "first_open" : "session_start");
    }
}

TEST(DeliveryServices, FirstOpenOncePerDataDirectorySessionStartOncePerLaunch) {
    TempDir dir;
    Server server;
    auto names = [&] {
        std::vector<std::string> out;
        for (auto& r : server.requests("/fir")) out.push_back(json::parse(r.body)["events"][0]["name"]);
        return out;
    };
    for (int launch = 0; launch < 2; ++launch) {
        Capture capture;
        AnalyticsDelivery delivery(FastConfig(server, dir.path), capture.sinks());
        delivery.setCollection(true);
        delivery.setCollection(false);
        delivery.setCollection(true);
        ASSERT_TRUE(delivery.flush(5s));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"first_open", "session_start", "session_start"}));
}

// ---- consent and collection -----------------------------------------------

TEST(DeliveryConsent, NothingIsSentBeforeConsentOrWhileCollectionIsOff) {
    TempDir dir;
    Server server;
    auto config = FastConfig(server, dir.path);
    config.consent = false;
    {
        Capture capture;
        AnalyticsDelivery delivery(config, capture.sinks());
        delivery.appEvent("level_01_Start");
        delivery.attribution("tok01");
        delivery.setCollection(true);
        EXPECT_TRUE(delivery.flush(5s)) << "nothing can be sent, so nothing is waited for";
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(delivery.pending(DeliveryService::Firebase), 2u);
    }
    config.consent = true;
    Capture capture;
    AnalyticsDelivery delivery(config, capture.sinks());  // collection is off in this launch
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(server.requests("/fb").size(), 1u);
    EXPECT_EQ(server.requests("/adj").size(), 1u);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.requests("/fir").empty());
    delivery.setCollection(true);
    ASSERT_TRUE(delivery.flush(5s));
    EXPECT_EQ(server.requests("/fir").size(), 3u);  // first_open and two session_starts
}

TEST(DeliveryConsent, RevokingEmptiesTheOutboxAndCancelsWhatIsInFlight) {
    TempDir dir;
    Server server;
    Reply hang;
    hang.action = Server::Action::Hang;
    server.script("/adj", {hang});
    auto config = FastConfig(server, dir.path);
    config.requestTimeout = 20s;
    config.facebookUrl.clear();
    Capture capture;
    {
        AnalyticsDelivery delivery(config, capture.sinks());
        std::string inFlight = delivery.attribution("tokA");
        delivery.attribution("tokB");
        delivery.appEvent("level_01_Start");
        ASSERT_TRUE(server.waitForRequests("/adj", 1, 5s));
        delivery.setConsent(false);
        EXPECT_EQ(delivery.pending(DeliveryService::Adjust) + delivery.pending(DeliveryService::Facebook), 0u);
        ASSERT_TRUE(WaitUntil([&] { return capture.results(inFlight) == std::vector<std::string>{"aborted"}; }));
        EXPECT_TRUE(delivery.flush(1s));
        delivery.attribution("tokC");  // kept, but not sent without consent
    }
    EXPECT_EQ(server.requests("/adj").size(), 1u);
    auto left = OutboxOnDisk(dir.path, DeliveryService::Adjust);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "tokC");
    EXPECT_TRUE(OutboxOnDisk(dir.path, DeliveryService::Facebook).empty());
}

// ---- configuration -----------------------------------------------------------

class DeliveryConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(kFacebookTokenEnv);
        ::unsetenv(kFirebaseSecretEnv);
    }
    void TearDown() override { SetUp(); }
    std::filesystem::path write(const std::string& text) {
        auto file = dir.path / "analytics.json";
        WriteFile(file, text);
        return file;
    }
    TempDir dir;
};

TEST_F(DeliveryConfigFile, TheShippedFileHasConsentAndNoService) {
    std::string error = "unset";
    auto c = LoadDeliveryConfig(std::filesystem::path(HALLWAY_SOURCE_DIR) / "assets/config/analytics.json", dir.path, &error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(c.consent);
    for (DeliveryService s : kServices) EXPECT_FALSE(delivery::ServiceConfigured(s, c));
}

TEST_F(DeliveryConfigFile, AFullFileAndItsSecretsFromEnvironmentOrDataDirectory) {
    auto file = write(R"({"consent": true, "facebook": {"url": "https://fb.example/v19.0/", "app_id": "123"},
        "firebase": {"url": "https://fir.example", "app_id": "1:2:android:3"},
        "adjust": {"url": "https://adj.example", "app_token": "abc"}})");
    WriteFile(dir.path / "secrets.json", R"({"facebook_access_token": "from-file", "firebase_api_secret": "s2"})");
    ::setenv(kFacebookTokenEnv, "from-env", 1);
    std::string error;
    auto c = LoadDeliveryConfig(file, dir.path, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(c.facebookUrl, "https://fb.example/v19.0");
    EXPECT_EQ(c.facebookAppId, "123");
    EXPECT_EQ(c.firebaseAppId, "1:2:android:3");
    EXPECT_EQ(c.adjustAppToken, "abc");
    EXPECT_EQ(c.facebookAccessToken, "from-env");
    EXPECT_EQ(c.firebaseApiSecret, "s2");
    EXPECT_EQ(c.dataDir, dir.path);
    for (DeliveryService s : kServices) EXPECT_TRUE(delivery::ServiceConfigured(s, c));
}

TEST_F(DeliveryConfigFile, ABadFileGivesOneMessageWithItsPathAndTheSafeDefault) {
    struct Bad { const char* text; const char* where; };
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
        EXPECT_NE(error.find("analytics.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_EQ(error.find("LEAKED"), std::string::npos) << "a secret value is never shown";
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        EXPECT_FALSE(config.consent);
        for (DeliveryService s : kServices) EXPECT_FALSE(delivery::ServiceConfigured(s, config));
    }
    std::string error;
    LoadDeliveryConfig(dir.path / "missing.json", dir.path, &error);
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    WriteFile(dir.path / "secrets.json", R"({"firebase_api_secret": 12345678})");
    LoadDeliveryConfig(write("{}"), dir.path, &error);
    EXPECT_NE(error.find("secrets.json: /firebase_api_secret: expected a string"), std::string::npos) << error;
    EXPECT_EQ(error.find("12345678"), std::string::npos);
}

// ---- SIGKILL while appending ---------------------------------------------------

// The child appends and delivers (emptying and so compacting the outbox now
// and then) until it is killed at a random moment; through a pipe it reports
// each event whose append returned. A fresh instance must then deliver every
// reported event, and a resend must carry the event's one id.
void RunChild(const DeliveryConfig& config, int out) {
    AnalyticsDelivery delivery(config, {});
    for (int i = 0; i < 400; ++i) {
        std::string name = fmt::format("e{:04}", i);
        std::string id = i % 2 ? delivery.attribution(name) : delivery.appEvent(name);
        std::string line = name + " " + id + "\n";
        if (::write(out, line.data(), line.size()) < 0) break;
        if (i % 4 == 3) delivery.flush(20ms);  // lets the outbox empty and be compacted now and then
    }
    ::_exit(0);
}

// Reads the child's report lines until `lines` of them came (or it stopped).
void ReadLines(int fd, std::string& into, size_t lines) {
    char buf[4096];
    while (static_cast<size_t>(std::count(into.begin(), into.end(), '\n')) < lines) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return;
        ssize_t n = ::read(fd, buf, sizeof buf);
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
        if (fields >> name >> id) ids[name] = id;
    }
    return ids;
}

// The name and id that each request carried, in arrival order.
std::vector<std::pair<std::string, std::string>> Received(const Server& server, const std::string& prefix) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : server.requests(prefix + "/fb")) {
        auto ev = json::parse(FormField(r, "custom_events"))[0];
        out.emplace_back(ev["_eventName"], ev["_eventId"]);
    }
    for (auto& r : server.requests(prefix + "/adj")) out.emplace_back(FormField(r, "event_token"), FormField(r, "deduplication_id"));
    return out;
}

TEST(OutboxKill, EveryAppendThatReturnedSurvivesSigkill) {
    Server server;
    std::mt19937 rng(2024);
    int rounds = 200, withEvents = 0, withDuplicates = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        std::string prefix = fmt::format("/r{}", round);
        auto config = FastConfig(server, dir.path, prefix);
        config.compactBytes = 400;  // outbox.log is rewritten every few deliveries
        server.forgetRequests();  // keeps the parent small, and so fork() quick
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            RunChild(config, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Kill after a random number of returned appends and a random pause,
        // so the kill lands anywhere: opening, appending, sending, compacting.
        std::string lines;
        ReadLines(pipeFds[0], lines, rng() % 20);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1500));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ReadLines(pipeFds[0], lines, SIZE_MAX);  // until the pipe closes
        ::close(pipeFds[0]);
        auto reported = ParseReported(lines);
        {
            AnalyticsDelivery fresh(config, {});
            ASSERT_TRUE(fresh.flush(10s));
        }
        std::map<std::string, std::set<std::string>> idsByName;
        for (auto& [name, id] : Received(server, prefix)) idsByName[name].insert(id);
        for (auto& [name, id] : reported) {
            ASSERT_TRUE(idsByName.count(name)) << name << " was appended but never delivered";
            EXPECT_EQ(idsByName[name], std::set<std::string>{id});
        }
        for (auto& [name, ids] : idsByName) EXPECT_EQ(ids.size(), 1u) << name << " went out under two ids";
        auto received = Received(server, prefix);
        withEvents += !reported.empty();
        withDuplicates += received.size() > idsByName.size();
        // Per service, first arrivals follow the order of the appends.
        for (const char* svc : {"/fb", "/adj"}) {
            std::vector<std::string> firsts;
            std::set<std::string> seen;
            for (auto& r : server.requests(prefix + svc)) {
                std::string name = svc == std::string("/adj") ? FormField(r, "event_token")
                                                             : json::parse(FormField(r, "custom_events"))[0]["_eventName"].get<std::string>();
                if (seen.insert(name).second) firsts.push_back(name);
            }
            EXPECT_TRUE(std::is_sorted(firsts.begin(), firsts.end())) << svc;
        }
    }
    EXPECT_GT(withEvents, rounds / 2) << "most children must have appended before being killed";
    std::printf("[ kill test ] %d of %d rounds appended events; %d saw resends (duplicates by id)\n", withEvents,
                rounds, withDuplicates);
}

}  // namespace
}  // namespace hw
