// The data folder under attack: links and odd files planted where the game keeps its
// settings, device id, locks and analytics outbox; the fallback folder without a home;
// lock files left by another user; an outbox that is huge, endless or crafted; and the
// settings store's own limits. Each through the executable where a player would meet it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "delivery/Outbox.h"
#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace hw;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

struct GameResult {
    int code;
    std::string err;
};

// Runs the game; `prefix` goes before the command (environment, setpriv), `binary`
// replaces the built one (a copy another user can reach).
GameResult RunGame(const std::string& args, const std::string& prefix = "",
                   const std::string& binary = HALLWAY_BINARY) {
    test::TempDir out("hw-datafolder-out");
    ::chmod(out.path.c_str(), 0777);
    fs::path err = out.path / "err";
    std::string cmd = prefix + " timeout 120 " + binary + " " + args + " > /dev/null 2> " + err.string();
    int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(err)};
}

std::map<std::string, Settings::Value> Stored(const fs::path& data) {
    std::map<std::string, Settings::Value> values;
    Settings::Parse(ReadFile(data / "settings.json"), values);
    return values;
}

// The executable and the assets where a user without access to the clone can run them
// (CI's clone is in root's home, mode 0700), for the cases that need another user.
struct Reachable {
    fs::path dir, binary, assets;
    Reachable() {
        dir = fs::temp_directory_path() / ("hw-reachable-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        binary = dir / "hallway";
        fs::copy_file(HALLWAY_BINARY, binary, fs::copy_options::overwrite_existing);
        assets = dir / "assets";
        fs::copy(fs::path(HALLWAY_SOURCE_DIR) / "assets", assets,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::system(("chmod -R a+rX " + dir.string()).c_str());
    }
    ~Reachable() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// 65534 (nobody) when the tests run as root, so that ownership applies
constexpr const char* kOther = "setpriv --reuid=65534 --regid=65534 --clear-groups";

}  // namespace

// ---------------------------------------------------------------- links

// A link planted in the data folder in place of a file the game writes is never written
// through: its target stays as it was. A data file that is a link is refused with one
// message; a lock file is set aside and made anew. settings.json may be a link: it is
// read through it, and the first save replaces the link with a file of the folder.
TEST(DataFolderLinks, NoWriteFollowsALinkPlantedInTheDataFolder) {
    struct Case {
        std::string name;     // the entry planted as a link
        bool dangling;        // to a path that does not exist (it must not come to exist)
        std::string outbox;   // outbox.log's content beforehand ("" none)
        std::string message;  // the one line expected ("" none)
    };
    const Case cases[] = {
        {"acked.log", false, "garbage: the start rewrites the outbox", "acked.log is a symbolic link"},
        {"outbox.log", false, "", "outbox.log is a symbolic link"},
        {"device.json.tmp", false, "", ""},
        {"outbox.log.tmp", false, "", ""},
        {"settings.json.lock", true, "", "settings.json.lock is a symbolic link"},
        {"outbox.lock", true, "", "outbox.lock is a symbolic link"},
        {"settings.json", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir("hw-links");
        fs::path data = dir.path / "data", victim = dir.path / "victim";
        fs::create_directories(data);
        const std::string precious = R"({"currLevel": 3})";
        Write(dir.path / "analytics.json", R"({"consent": false})");
        if (!c.dangling) Write(victim, precious);
        fs::create_symlink(victim, data / c.name);
        if (!c.outbox.empty()) Write(data / "outbox.log", c.outbox);
        GameResult r = RunGame("--headless --seconds 0.5 --set probe=1 --analytics-config " +
                               (dir.path / "analytics.json").string() + " --data-dir " + data.string());
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.dangling) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "made through the link\n" << r.err;
        } else {
            EXPECT_EQ(ReadFile(victim), precious) << "written through the link\n" << r.err;
        }
        if (!c.message.empty()) {
            EXPECT_EQ(Count(r.err, c.message), 1) << r.err;
        } else {
            EXPECT_EQ(Count(r.err, "symbolic link"), 0) << r.err;
        }
        auto stored = Stored(data);
        EXPECT_EQ(stored.count("probe"), 1u) << "settings are saved\n" << r.err;
        if (c.name == "settings.json") {
            EXPECT_FALSE(fs::is_symlink(data / "settings.json"));
            EXPECT_EQ(stored.count("currLevel"), 1u) << "what the link held is kept";
        }
    }
}

// ---------------------------------------------------------------- the fallback folder

// Without HOME (and XDG_DATA_HOME) the data folder is hallway-UID in the temporary
// directory, made with mode 0700; one that is a link, another user's, or writable by
// others is refused with one line naming it, and nothing is written into it.
TEST(DataFolderFallback, WithoutHomeOnlyAPrivateFolderOfOursIsUsed) {
    struct Case {
        std::string setup;  // "none", "open" (mode 0777), "link", "other" (another user's)
        std::string message;
    };
    const Case cases[] = {
        {"none", ""},
        {"open", "is writable by other users"},
        {"link", "is a symbolic link"},
        {"other", "is owned by user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        if (c.setup == "other" && ::geteuid() != 0) {
            std::printf("case not run: the folder of another user needs root\n");
            continue;
        }
        test::TempDir tmp("hw-notmp");
        fs::path root = tmp.path / ("hallway-" + std::to_string(::geteuid()));
        fs::path elsewhere = tmp.path / "elsewhere";
        fs::create_directories(elsewhere);
        if (c.setup == "open") {
            fs::create_directories(root);
            ::chmod(root.c_str(), 0777);
        } else if (c.setup == "link") {
            fs::create_symlink(elsewhere, root);
        } else if (c.setup == "other") {
            fs::create_directories(root);
            ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
            ::chmod(root.c_str(), 0755);
        }
        GameResult r = RunGame("--headless --seconds 0.3 --set probe=1",
                               "env -u HOME -u XDG_DATA_HOME TMPDIR=" + tmp.path.string());
        EXPECT_EQ(r.code, 0) << r.err;
        if (c.setup == "none") {
            struct stat st {};
            ASSERT_EQ(::lstat(root.c_str(), &st), 0) << r.err;
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(Stored(root / "Hallway/hallway").count("probe"), 1u) << r.err;
            EXPECT_EQ(Count(r.err, "refused"), 0) << r.err;
        } else {
            EXPECT_EQ(Count(r.err, c.message), 1) << r.err;
            EXPECT_NE(r.err.find(root.string()), std::string::npos) << r.err;
            EXPECT_TRUE(fs::is_empty(elsewhere)) << r.err;
            if (c.setup != "link") { EXPECT_TRUE(fs::is_empty(root)) << r.err; }
        }
    }
}

// ---------------------------------------------------------------- lock files

// Lock files that cannot be used (a folder in their place, files left by a run as another
// user) are named once as the cause; saves still reach the disk, and the device id is
// the same on every run.
TEST(DataFolderLocks, UnusableLockFilesAreNamedOnceAndSavesStillWork) {
    struct Case {
        std::string name;     // the entry that stands in the way
        bool folder;          // a folder (otherwise a file of another user, mode 0600)
        std::string message;  // the one line naming it
    };
    const Case cases[] = {
        {"settings.json.lock", true, "settings.json.lock is a directory"},
        {"outbox.lock", true, "outbox.lock is a directory"},
        {"settings.json.lock", false, "settings.json.lock: Permission denied"},
        {"outbox.lock", false, "outbox.lock: Permission denied"},
        {"device.json.tmp", false, ""},
    };
    bool root = ::geteuid() == 0;
    if (root && kSanitized) { GTEST_SKIP() << "another user cannot read the sanitizer's suppressions in the clone"; }
    std::unique_ptr<Reachable> reach;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.folder ? " (a folder)" : " (another user's)"));
        if (!c.folder && !root) {
            std::printf("case not run: files of another user need root\n");
            continue;
        }
        if (!reach) reach = std::make_unique<Reachable>();
        test::TempDir dir("hw-locks");
        ::chmod(dir.path.c_str(), 0755);
        fs::path data = dir.path / "data";
        fs::create_directories(data);
        Write(dir.path / "analytics.json", R"({"consent": false})");
        if (c.folder) fs::create_directories(data / c.name);
        else Write(data / c.name, "");
        ::chmod((data / c.name).c_str(), c.folder ? 0755 : 0600);
        // the game runs as the user who owns the folder; when root, that is nobody, and
        // the file in the way stays root's
        std::string as;
        if (root) {
            ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
            if (c.folder) { ASSERT_EQ(::chown((data / c.name).c_str(), 65534, 65534), 0); }
            as = std::string("cd ") + reach->dir.string() + " && " + kOther;
        }
        std::string args = "--headless --seconds 0.3 --set probe=1 --assets " + reach->assets.string() +
                           " --analytics-config " + (dir.path / "analytics.json").string() + " --data-dir " +
                           data.string();
        std::string ids[2];
        for (std::string& id : ids) {
            GameResult r = RunGame(args, as, reach->binary.string());
            EXPECT_EQ(r.code, 0) << r.err;
            if (&id == &ids[0] && !c.message.empty()) { EXPECT_EQ(Count(r.err, c.message), 1) << r.err; }
            EXPECT_EQ(Count(r.err, "could not be written"), 0) << r.err;
            EXPECT_EQ(Count(r.err, "events are not recorded"), 0) << r.err;
            EXPECT_EQ(Count(r.err, "lasts this run only"), 0) << r.err;
            EXPECT_EQ(Stored(data).count("probe"), 1u) << r.err;
            auto device = nlohmann::json::parse(ReadFile(data / "device.json"), nullptr, false);
            id = device.is_object() ? device.value("device_id", "") : "";
        }
        EXPECT_FALSE(ids[0].empty());
        EXPECT_EQ(ids[0], ids[1]) << "one device id, run after run";
    }
}

// ---------------------------------------------------------------- the outbox, read with bounds

// An outbox or acked log that is not a regular file is refused at once with one line (no
// hang on a FIFO, no read of an endless device); a huge sparse outbox is read in bounded
// memory (the run has 1 GB of address space) and its one damaged stretch reported once.
TEST(DataFolderOutbox, OutboxThatIsNotAFileOrHugeStartsInBoundedTimeAndMemory) {
    struct Case {
        std::string name;
        std::string kind;  // "fifo", "zero" (a link to /dev/zero), "sparse"
        std::string message;
    };
    const Case cases[] = {
        {"outbox.log", "fifo", "outbox.log is a FIFO, not a regular file"},
        {"acked.log", "fifo", "acked.log is a FIFO, not a regular file"},
        {"outbox.log", "zero", "outbox.log is a symbolic link, not a regular file"},
        {"outbox.log", "sparse", "skipped 1 unreadable record(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.kind);
        if (c.kind == "sparse" && kSanitized) {
            std::printf("case not run: an address-space limit does not fit the sanitizer's shadow memory\n");
            continue;
        }
        test::TempDir dir("hw-outbox-odd");
        fs::path data = dir.path / "data";
        fs::create_directories(data);
        Write(dir.path / "analytics.json", R"({"consent": false})");
        fs::path file = data / c.name;
        if (c.kind == "fifo") { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }
        if (c.kind == "zero") fs::create_symlink("/dev/zero", file);
        if (c.kind == "sparse") {
            Write(file, "");
            ASSERT_EQ(::truncate(file.c_str(), off_t(3) << 30), 0);
        }
        std::string limit = c.kind == "sparse" ? "ulimit -v 1048576 &&" : "";
        GameResult r = RunGame("--headless --seconds 0.3 --analytics-config " + (dir.path / "analytics.json").string() +
                                   " --data-dir " + data.string(),
                               limit);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(Count(r.err, c.message), 1) << r.err;
        EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
    }
}

namespace {

OutboxRecord Record(int i, int64_t createdMs = 1766400000000) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    return {id, DeliveryService::Facebook, RecordKind::Event, "level_01_Start", createdMs + i};
}

std::string Frame(const nlohmann::json& payload) { return EncodeFrame(payload.dump()); }

}  // namespace

// A crafted outbox (a header claiming a long payload every 8 bytes) is resynchronised
// with every byte checksummed at most once, in memory bounded by a frame and a read
// chunk, and every intact record among the junk is kept.
TEST(DataFolderOutbox, CraftedOutboxIsReadInLinearTimeAndBoundedMemoryKeepingEveryRecord) {
    std::string junk;
    for (int i = 0; i < 4096; ++i) {  // 32 KiB of headers, each claiming 8000 bytes
        junk += "HWO1";
        uint32_t len = 8000;
        junk.append(reinterpret_cast<const char*>(&len), 4);
    }
    std::string bytes;
    std::vector<OutboxRecord> expected;
    for (int block = 0; block < 256; ++block) {  // 8 MiB in all
        bytes += junk;
        expected.push_back(Record(block));
        bytes += EncodeRecord(expected.back());
    }
    OutboxReadStats stats;
    std::vector<OutboxRecord> got;
    size_t spans = 0;
    size_t pos = 0;
    std::string error = ReadOutboxStream(
        [&](uint8_t* out, size_t n) -> long {
            size_t take = std::min(n, bytes.size() - pos);
            std::memcpy(out, bytes.data() + pos, take);
            pos += take;
            return long(take);
        },
        [&](OutboxRecord r) { got.push_back(std::move(r)); }, [&](const CorruptSpan&) { ++spans; }, &stats);
    EXPECT_EQ(error, "");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(spans, 256u);
    EXPECT_EQ(stats.bytes, bytes.size());
    EXPECT_LE(stats.checksummed, stats.bytes) << "a resync that checksums the same bytes again is not linear";
    EXPECT_LT(stats.peakBuffer, size_t(1) << 20) << "the reader holds far more than a frame and a chunk";
}

// Numbers out of range in a stored record (a creation time of INT64_MAX, a negative or
// past-64-bit one, a session or engagement time no clock gives) make that record
// unreadable; its neighbours are kept.
TEST(DataFolderOutbox, OutOfRangeNumbersInARecordAreRefusedAndNeighboursKept) {
    auto base = [](int64_t created) {
        return nlohmann::json{{"id", "00000000-0000-4000-8000-00000000ffff"},
                              {"service", "firebase"},
                              {"kind", "event"},
                              {"name", "level_01_Start"},
                              {"created_ms", created}};
    };
    std::vector<nlohmann::json> bad = {base(INT64_MAX), base(-1), base(253402300800000)};
    bad.push_back(base(0));
    bad.back()["created_ms"] = uint64_t(18446744073709551615ull);
    bad.push_back(base(1766400000000));
    bad.back()["session_id"] = INT64_MAX;
    bad.push_back(base(1766400000000));
    bad.back()["engagement_ms"] = -5;
    bad.push_back(base(1766400000000));
    bad.back()["engagement_ms"] = INT64_MAX;
    for (const nlohmann::json& record : bad) {
        SCOPED_TRACE(record.dump());
        std::string bytes = EncodeRecord(Record(1)) + Frame(record) + EncodeRecord(Record(2));
        ParsedOutbox parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(parsed.records, (std::vector<OutboxRecord>{Record(1), Record(2)}));
        ASSERT_EQ(parsed.corrupt.size(), 1u);
        EXPECT_EQ(parsed.corrupt[0].reason, "bad record");
    }
}

// ---------------------------------------------------------------- the store's own limits

// The store never writes a file larger than it reads back: the value that would pass the
// limit is refused (the caller is told), and every key already stored survives the next
// start. Through the executable, --set of such a value exits 2 with one message.
TEST(DataFolderSettings, ValueThatWouldPassTheReadLimitIsRefusedAndEveryKeyKept) {
    Log::SetEcho(false);
    test::TempDir dir("hw-settings-limit");
    fs::path data = dir.path / "data";
    Settings::Open(data);
    Settings::SetInt("currLevel", 7);
    const std::string mb(1 << 20, 'x');
    int taken = 0;
    for (int i = 0; i < 18; ++i)
        if (Settings::SetString("blob" + std::to_string(i), mb)) ++taken;
    EXPECT_EQ(taken, 15) << "16 MB holds 15 values of 1 MB and the level";
    EXPECT_NE(Settings::LastError().find("larger than 16 MB"), std::string::npos) << Settings::LastError();
    EXPECT_EQ(Settings::GetString("blob17"), "") << "a refused value is not read either";
    // up to 60 KB under the limit, so that one --set below can pass it
    Settings::Flush();
    size_t room = (size_t(16) << 20) - fs::file_size(data / "settings.json") - 60000;
    EXPECT_TRUE(Settings::SetString("fill", std::string(room, 'z'))) << Settings::LastError();
    Settings::Close();
    Settings::Open(data);  // the next start
    EXPECT_EQ(Settings::GetInt("currLevel"), 7);
    EXPECT_EQ(Settings::GetString("blob14"), mb);
    Settings::Close();
    for (auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos) << "set aside: " << e.path();

    // the executable: 100 KB more than the file can take
    GameResult r =
        RunGame("--headless --seconds 0.2 --data-dir " + data.string() + " --set pad=" + std::string(100000, 'y'));
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(Count(r.err, "larger than 16 MB"), 1) << r.err;
    std::map<std::string, Settings::Value> stored;
    ASSERT_TRUE(Settings::Parse(ReadFile(data / "settings.json"), stored));
    EXPECT_EQ(stored.count("pad"), 0u);
    EXPECT_EQ(std::get<int>(stored["currLevel"]), 7);
}

// A key that is not valid UTF-8 reads back by the bytes it was set with, in this run and
// the next (it is stored with each stray byte as \xNN, the way every call takes it).
TEST(DataFolderSettings, KeyThatIsNotUtf8ReadsBackByTheSameBytes) {
    Log::SetEcho(false);
    test::TempDir dir("hw-settings-utf8");
    const std::string keys[] = {"lev\xffl", "\xc3\x28", "\xe2\x82", "caf\xc3\xa9"};
    Settings::Open(dir.path);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(Settings::SetInt(keys[i], 10 + i)) << Settings::LastError();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(Utf8Safe(keys[i]) + (round ? " after a restart" : ""));
            EXPECT_TRUE(Settings::HasKey(keys[i]));
            EXPECT_EQ(Settings::GetInt(keys[i], 0), 10 + i);
        }
        Settings::Close();
        Settings::Open(dir.path);
    }
    Settings::DeleteKey(keys[0]);
    EXPECT_FALSE(Settings::HasKey(keys[0]));
    Settings::Close();
    std::map<std::string, Settings::Value> stored;
    ASSERT_TRUE(Settings::Parse(ReadFile(dir.path / "settings.json"), stored));
    EXPECT_EQ(stored.size(), 3u) << "the deleted key is gone from the file too";
}

// ---------------------------------------------------------------- a second game

// A game started on a data folder whose outbox another game holds keeps its events: they
// are spooled beside the outbox and the next launch takes them in, each once.
TEST(DataFolderSecondGame, EventsOfAGameOnAFolderInUseReachTheNextLaunch) {
    test::TempDir dir("hw-second-game");
    fs::path data = dir.path / "data";
    fs::create_directories(data);
    Write(dir.path / "analytics.json", R"({"consent": false})");
    std::string args = "--headless --seconds 0.3 --analytics-config " + (dir.path / "analytics.json").string() +
                       " --data-dir " + data.string();
    auto sessions = [&] {  // each launch records one Adjust session
        std::string bytes = ReadFile(data / "outbox.log");
        ParsedOutbox parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::set<std::string> ids;
        for (auto& r : parsed.records)
            if (r.kind == RecordKind::Session) ids.insert(r.id);
        return ids.size();
    };
    ASSERT_EQ(RunGame(args).code, 0);
    EXPECT_EQ(sessions(), 1u);
    {
        // the first game, still playing
        int fd = ::open((data / "outbox.lock").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        for (int i = 0; i < 2; ++i) {
            GameResult r = RunGame(args);
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(Count(r.err, "in use by another process"), 1) << r.err;
            EXPECT_EQ(Count(r.err, "events are not recorded"), 0) << r.err;
        }
        ::close(fd);
    }
    EXPECT_EQ(sessions(), 1u) << "the first game's outbox is not touched meanwhile";
    GameResult r = RunGame(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sessions(), 4u) << "the two runs on the folder in use are kept\n" << r.err;
    r = RunGame(args);
    EXPECT_EQ(sessions(), 5u) << "and taken in once\n" << r.err;
    for (auto& e : fs::directory_iterator(data))
        EXPECT_EQ(e.path().filename().string().find("spool"), std::string::npos) << "left behind: " << e.path();
}

// ---------------------------------------------------------------- durable writes off the frame

// Saves and analytics appends made during frames reach the disk on other threads: a run
// that plays a level (its Play, its end, the stored level, the level's events) makes no
// more fsync/fdatasync calls on the main thread than one that only starts and stops. The
// value is on disk when the run ends. The fsync shim notes each call's thread; the
// sanitizer build cannot preload it.
TEST(DataFolderDurability, FramesMakeNoDurableWriteOnTheMainThread) {
    if (kSanitized) { GTEST_SKIP() << "a preloaded library does not go with the sanitizer's runtime"; }
    test::TempDir dir("hw-durable");
    Write(dir.path / "analytics.json", R"({"consent": false})");
    struct Count {
        int main = 0, other = 0;
    };
    auto run = [&](const std::string& what, const std::string& name) {
        fs::path data = dir.path / name, log = dir.path / (name + ".fsync");
        GameResult r = RunGame("--headless " + what + " --analytics-config " + (dir.path / "analytics.json").string() +
                                   " --data-dir " + data.string(),
                               "LD_PRELOAD=" HALLWAY_FSYNC_SHIM " HALLWAY_TEST_FSYNC_LOG=" + log.string());
        EXPECT_EQ(r.code, 0) << r.err;
        Count c;
        for (char ch : ReadFile(log)) (ch == 'M' ? c.main : c.other) += 1;
        return c;
    };
    Count idle = run("--seconds 0.1", "idle");
    Count played = run("--autoplay --levels 1", "played");
    EXPECT_EQ(played.main, idle.main) << "a frame waited for the disk";
    EXPECT_GT(played.other, idle.other) << "the level's saves and events were made durable";
    EXPECT_EQ(std::get<int>(Stored(dir.path / "played")["currLevel"]), 2);
}
