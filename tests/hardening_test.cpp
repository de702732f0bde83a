// Crash safety and bad input: stored settings under SIGKILL, and a table of broken
// inputs to the executable, each one clear message and a non-zero exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "delivery/Outbox.h"
#include "engine/core/Log.h"
#include "engine/io/Settings.h"
#include "game/run/GameManager.h"
#include "kit/framework/LevelNames.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace hw;

namespace {

// The process id keeps two test runs at once apart, and clearing first drops what an older run
// with the same id left. Calling it twice with one name in a process empties the directory the
// first call gave out. Callers delete it in their last lines, so an ASSERT that fails before then
// leaves it on disk.
fs::path TempDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("hw-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Reads raw bytes with no newline translation. A file that cannot be opened gives an empty string,
// the same as an empty file, so a caller that must tell the two apart checks for existence itself.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// A child writes "currLevel" in a loop and acknowledges each write on a pipe once it is
// on disk (Flush); the parent kills it at random moments. Every reload must parse and
// hold the last acknowledged value or the one being written.
TEST(HardeningSettings, SurviveSigkillAtAnyMoment) {
    Log::SetEcho(false);
    fs::path dir = TempDir("settings-kill");
    std::mt19937 rng(1234);
    int last = 0;  // the value the store holds after the previous round
    const int rounds = 500;
    for (int round = 0; round < rounds; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            Settings::Open(dir);
            int v = Settings::GetInt("currLevel", 0);
            for (;;) {
                ++v;
                Settings::SetInt("currLevel", v);
                Settings::Flush();
                if (::write(fds[1], &v, sizeof v) != sizeof v) ::_exit(1);
            }
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
        ::kill(pid, SIGKILL);
        int acked = last, v;
        while (::read(fds[0], &v, sizeof v) == sizeof v) acked = v;
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);

        std::map<std::string, Settings::Value> values;
        fs::path file = dir / "settings.json";
        if (!fs::exists(file)) {
            ASSERT_EQ(acked, 0) << "round " << round << ": the store vanished after a write was acknowledged";
            continue;
        }
        ASSERT_TRUE(Settings::Parse(ReadFile(file), values)) << "round " << round << ": " << ReadFile(file);
        ASSERT_TRUE(values.count("currLevel")) << "round " << round;
        int stored = std::get<int>(values["currLevel"]);
        EXPECT_TRUE(stored == acked || stored == acked + 1)
            << "round " << round << ": stored " << stored << ", last acknowledged " << acked;
        last = stored;
    }
    Settings::Open(dir);  // what the killed writers left behind is cleared away
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    Settings::Close();
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- the executable

namespace {

// How one run of the executable ended: code is its exit code, or 128 plus the signal number if it
// died of a signal, and err is its whole standard error.
struct RunResult {
    int code;
    std::string err;
};

// How a run is started: as this user, or as another one (setpriv) that runs a copy of the
// executable and its assets from a folder it can reach.
struct RunAs {
    std::string prefix;                   // put before the command
    std::string binary = HALLWAY_BINARY;  // the executable to run
};

RunResult RunHallway(const std::string& args, std::string* out = nullptr, const RunAs& as = {}) {
    fs::path errFile = fs::temp_directory_path() / ("hw-err-" + std::to_string(::getpid()));
    fs::path outFile = fs::temp_directory_path() / ("hw-out-" + std::to_string(::getpid()));
    // a hang shows as exit code 124 instead of holding up the suite
    std::string cmd =
        as.prefix + "timeout 120 " + as.binary + " " + args + " > " + outFile.string() + " 2> " + errFile.string();
    int status = std::system(cmd.c_str());
    RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFile(errFile)};
    if (out) *out = ReadFile(outFile);
    fs::remove(errFile);
    fs::remove(outFile);
    return r;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". The text searched for must not be empty, since that would match at each position.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// a copy of the shipped assets the test may break
fs::path CopyAssets(const fs::path& dir) {
    // The target must not hold these files yet, because fs::copy throws on an existing file with
    // these options. A fresh TempDir meets that.
    fs::path assets = dir / "assets";
    fs::copy(fs::path(HALLWAY_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
    return assets;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// following RunHallway reads it. A failed write goes unreported, and the parent directory must
// exist already.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary | std::ios::trunc) << text; }

// Wraps inner in depth arrays: Nested(3) gives [[[1]]]. A negative depth would turn into a huge
// size and throw.
std::string Nested(int depth, const std::string& inner = "1") {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

// Runs hallway as an unprivileged user when the tests run as root, so that file
// permissions apply. That user may not be able to enter the checkout (a clone in root's
// home is mode 0700), so it runs a copy of the executable and the assets from a folder
// under /tmp that everyone may read, made once for the test program.
RunAs Unprivileged() {
    if (::geteuid() != 0) return {};
    static const test::TempDir shared("hallway-unprivileged");
    // a sanitizer build's leak suppressions, named by $LSAN_OPTIONS, come along too
    static const std::string lsan = [] {
        const fs::path& root = shared.path;
        fs::copy_file(HALLWAY_BINARY, root / "hallway");
        fs::copy(fs::path(HALLWAY_SOURCE_DIR) / "assets", root / "assets", fs::copy_options::recursive);
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        const char* env = std::getenv("LSAN_OPTIONS");
        std::string options = env ? env : "";
        size_t at = options.find("suppressions=");
        if (at == std::string::npos) return std::string();
        size_t from = at + std::string("suppressions=").size(), to = options.find(':', from);
        std::string file = options.substr(from, to == std::string::npos ? std::string::npos : to - from);
        std::error_code ec;
        fs::copy_file(file, root / "lsan.supp", ec);
        if (ec) return std::string();
        return " LSAN_OPTIONS=" + options.replace(from, file.size(), (root / "lsan.supp").string());
    }();
    return {"setpriv --reuid=65534 --regid=65534 --clear-groups env HALLWAY_ASSETS=" +
                (shared.path / "assets").string() + lsan + " ",
            (shared.path / "hallway").string()};
}

}  // namespace

// All cases share one asset copy and one data directory. That works because a broken file counts
// only when a case's arguments lead to it, so the broken files do not disturb one another.
TEST(HardeningInput, BrokenInputsGiveOneClearMessageAndNonZeroExit) {
    fs::path dir = TempDir("badinput");
    fs::path assets = dir / "assets";
    fs::copy(fs::path(HALLWAY_SOURCE_DIR) / "assets", assets, fs::copy_options::recursive);
    std::ofstream(assets / "scenes/Broken.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})";
    std::ofstream(assets / "scenes/WrongType.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": "wide"}]}]})";
    std::ofstream(assets / "scenes/MissingRef.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["nope_no_clip"]}]}]})";
    // Ends with an array and two objects still open, so it fails as JSON text, before any question
    // of component types or fields.
    std::ofstream(assets / "scenes/Garbage.json") << "{\"objects\": [ {";
    // A clip file is reached through a scene that lists it by name without the extension, so the
    // two broken clips need the NoTracks and NegativeClip scenes below. The expected messages name
    // the clip file, not the scene.
    std::ofstream(assets / "clips/hard_no_tracks.json") << R"({"length": 1, "tracks": []})";
    std::ofstream(assets / "clips/hard_negative.json")
        << R"({"length": -1, "tracks": [{"path": "", "position": [[0, [0, 0, 0]]]}]})";
    std::ofstream(assets / "scenes/NoTracks.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["hard_no_tracks"]}]}]})";
    std::ofstream(assets / "scenes/NegativeClip.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "ClipPlayer", "clips": ["hard_negative"]}]}]})";
    std::ofstream(assets / "scenes/MissingClickTarget.json")
        << R"({"objects": [{"name": "A", "components": [{"type": "Button", "onClick": [{"target": {"ref": "nobody"}, "component": "UIManager", "call": "ButtonPlay"}]}]}]})";
    std::ofstream(dir / "script.json") << R"([{"t": -1, "target": {"screen": [1, 2]}}])";
    std::ofstream(dir / "script-target.json") << R"([{"t": 0.1, "target": {"name": "NobodyCalledThis"}}])";
    std::ofstream(dir / "script-action.json") << R"([{"t": 0.1, "action": 7, "target": {"screen": [1, 2]}}])";
    // 1e300 is a valid double, so the file parses and the refusal has to come from the check on
    // the screen target.
    std::ofstream(dir / "script-far.json") << R"([{"t": 0.1, "target": {"screen": [1e300, 2]}}])";
    // 4294967296 is 2^32. Cut to 32 bits it would become 0 and quietly pick the first student, so
    // the range has to be checked before any narrowing.
    std::ofstream(dir / "script-index.json") << R"([{"t": 0.1, "target": {"tag": "Student", "index": 4294967296}}])";
    // Half a second keeps a run short if it wrongly accepts its input; it then ends by itself with
    // a code other than 2 and the case fails.
    std::string base =
        "--headless --seconds 0.5 --data-dir " + (dir / "data").string() + " --assets " + assets.string();
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--no-such-option", "--no-such-option"},
        {"--headless --fps zero", "--fps"},
        {"--size 12", "--size expects WxH"},
        {"--screenshot nocolon.png", "--screenshot expects T:FILE.png"},
        {"--set novalue", "--set expects KEY=VALUE"},
        {base + " --scene NoSuchScene", "NoSuchScene.json: file not found"},
        {base + " --scene Broken", "unknown component type 'NoSuchThing'"},
        {base + " --scene WrongType", "fieldOfView"},
        {base + " --scene MissingRef", "nope_no_clip"},
        {base + " --scene Garbage", "not valid JSON"},
        {base + " --scene NoTracks", "hard_no_tracks.json: /tracks: expects at least one track"},
        {base + " --scene NegativeClip", "hard_negative.json: /length: expects a length of 0 seconds or more"},
        {base + " --scene MissingClickTarget", "Button.onClick refers to a missing object \"nobody\""},
        {base + " --script " + (dir / "script.json").string(), "\"t\" expects a time"},
        {base + " --script " + (dir / "missing.json").string(), "file not found"},
        {base + " --script " + (dir / "script-action.json").string(), "action must be tap, press or release"},
        {base + " --script " + (dir / "script-far.json").string(), "screen target expects [x, y] in pixels"},
        {base + " --script " + (dir / "script-index.json").string(), "target index expects an integer >= 0"},
        {base + " --script " + (dir / "script-target.json").string() + " --scene Main", "does not exist"},
        {base + " --watch Nope.field", "unknown component type 'Nope'"},
    };
    // The checks are EXPECTs, so one failing row does not hide the rows after it. Code 2 rules out
    // a hang (124) and an abort (134), and the search for "Assertion" catches an assert message in
    // the output.
    for (const Case& c : cases) {
        RunResult r = RunHallway(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find("Assertion"), std::string::npos) << r.err;
    }
    fs::remove_all(dir);
}

// A stored value of the wrong type reads as the default and the game still starts.
TEST(HardeningInput, WrongTypeSettingReadsAsDefault) {
    fs::path dir = TempDir("wrongtype");
    // A string where the game reads an integer. The file is still valid JSON, so this is about the
    // kind of one value, not about a file that cannot be parsed.
    std::ofstream(dir / "settings.json") << R"({"currLevel": "seven"})";
    RunResult r = RunHallway("--headless --seconds 1 --data-dir " + dir.string());
    EXPECT_EQ(r.code, 0) << r.err;
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- fuzz seeds

// The outbox fuzzer starts from real frames: fuzz/corpus/outbox/seed.bin holds these
// records as the outbox writes them (every service, both kinds, a name that needs
// escaping). When the frame format changes this fails; HALLWAY_WRITE_SEEDS=1 rewrites it.
TEST(HardeningFuzzSeeds, OutboxSeedHoldsTodaysFrames) {
    // Ids and times are fixed constants so the encoded bytes come out the same on each run and can
    // be compared with the stored file. The order counts as well, both in the bytes and in the
    // parsed list.
    const OutboxRecord records[] = {
        {"6f1c2d3e-0a1b-4c5d-8e9f-101112131415", DeliveryService::Facebook, RecordKind::Activate, "", 1766400000000},
        {"7a2b3c4d-1e2f-4a5b-9c6d-161718191a1b", DeliveryService::Facebook, RecordKind::Event, "level_01_Start",
         1766400001000},
        {"8b3c4d5e-2f3a-4b6c-ad7e-1c1d1e1f2021", DeliveryService::Firebase, RecordKind::Event, "level_01_Complete",
         1766400020000},
        {"9c4d5e6f-3a4b-4c7d-be8f-222324252627", DeliveryService::Adjust, RecordKind::Event, "h4l1st", 1766400021000},
        {"ad5e6f70-4b5c-4d8e-8f90-28292a2b2c2d", DeliveryService::Facebook, RecordKind::Event,
         "quote \" back\\slash \u00e9", 1766400022000},
    };
    std::string bytes;
    for (const OutboxRecord& r : records) bytes += EncodeRecord(r);
    bytes += EncodeFrame(records[0].id);  // an acked.log frame: a bare id, a record the reader skips
    fs::path seed = fs::path(HALLWAY_SOURCE_DIR) / "fuzz/corpus/outbox/seed.bin";
    // Just the exact value "1" rewrites the seed. The write comes before the comparison, so a
    // rewriting run goes on to check the file it has just made.
    if (const char* w = std::getenv("HALLWAY_WRITE_SEEDS"); w && std::string(w) == "1") {
        fs::create_directories(seed.parent_path());
        std::ofstream(seed, std::ios::binary) << bytes;
    }
    EXPECT_EQ(ReadFile(seed), bytes) << "rewrite with HALLWAY_WRITE_SEEDS=1 "
                                     << "hallway_tests --gtest_filter=HardeningFuzzSeeds*";
    // Parses the bytes built in memory, not the seed file, so these checks still say whether
    // encoding and parsing agree when the stored seed is out of date.
    ParsedOutbox parsed = ParseOutbox(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(parsed.records, std::vector<OutboxRecord>(std::begin(records), std::end(records)));
    // An ASSERT because the next line indexes the list. The five records come back intact, and the
    // bare id is the one entry reported as corrupt.
    ASSERT_EQ(parsed.corrupt.size(), 1u);
    EXPECT_EQ(parsed.corrupt[0].reason, "bad record");
}

// ---------------------------------------------------------------- hostile content

// Numbers no double (or no field) holds, nesting past the reader's limit, bytes that are
// not UTF-8, and files far too large or not regular, in every kind of file a user hands
// the game: each gives one message naming the file and the JSON path, and exit 2.
TEST(HardeningContent, HostileFilesAndOptionsNameTheFileAndPathAndExit2) {
    fs::path dir = TempDir("hostile");
    fs::path assets = CopyAssets(dir);
    fs::path sc = assets / "scenes";
    // Builds a scene with one object "A". extra lands right after the name, so it must begin with
    // a comma, and components may be empty: FarFloat becomes {"name": "A", "position": [0, 1e300,
    // 0], "components": []}.
    auto scene = [&](const std::string& name, const std::string& components, const std::string& extra = "") {
        Write(sc / (name + ".json"),
              R"({"objects": [{"name": "A")" + extra + R"(, "components": [)" + components + "]}]}");
    };
    // numbers
    Write(sc / "FarDouble.json", R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})");
    // 1e300 fits a double, whose limit is near 1.8e308, but not a float, whose limit is near
    // 3.4e38. The 1e400 in FarDouble fits neither. The first is refused by the field and the
    // second while reading, hence two different messages.
    scene("FarFloat", "", R"(, "position": [0, 1e300, 0])");
    scene("FloatField", R"({"type": "Camera", "fieldOfView": 1e300})");
    // 1099511627776 is 2^40, whose low 32 bits are zero: narrowed without a check it would read as
    // a burst of 0.
    scene("IntField", R"({"type": "ParticleEffect", "burst": 1099511627776})");
    scene("VecField", R"({"type": "PathFollower", "speed": -1e39})");
    Write(assets / "clips/hard_far.json",
          R"({"length": 1, "tracks": [{"path": "", "position": [[0, [1e300, 0, 0]]]}]})");
    scene("FarClip", R"({"type": "ClipPlayer", "clips": ["hard_far"]})");
    // The first entry is valid and the bad number sits in the second, so the message must point to
    // /1/t and not merely to the file.
    Write(dir / "script-far.json", R"([{"t": 0.1, "target": {"screen": [1, 2]}}, {"t": 1e999}])");
    Write(dir / "config-far.json", R"({"consent": -1e400})");
    // nesting
    Write(sc / "Deep.json", R"({"objects": )" + Nested(100000) + "}");
    // The deep value sits under a key of its own in a template, and DeepInstance is the scene that
    // pulls that template in. The message must name the template file, not the scene that uses it.
    Write(assets / "templates/HardDeep.json", R"({"name": "X", "_deep": )" + Nested(300) + "}");
    Write(sc / "DeepInstance.json", R"({"objects": [{"template": "HardDeep"}]})");
    // Five containers surround the value: the root, the objects list, the object, its components
    // list and the component. With 250 arrays that makes 255 levels, within the limit of 256, so
    // the text is read and the field reports the wrong kind.
    scene("DeepField", R"({"type": "Camera", "fieldOfView": )" + Nested(250) + "}");  // under the limit
    Write(dir / "script-deep.json", Nested(5000));
    Write(dir / "config-deep.json", R"({"facebook": {"url": )" + Nested(1000) + "}}");
    // bytes that are not UTF-8
    Write(sc / "Bytes.json", "{\"objects\": [{\"name\": \"A\xff\xfe\"}]}");
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain "(" and cannot continue it. The
    // 0xFF and 0xFE above can occur nowhere in UTF-8.
    Write(dir / "script-bytes.json", "[{\"t\": 0.1, \"target\": {\"name\": \"\xc3\x28\"}}]");
    // large and not regular
    ASSERT_EQ(std::system(("truncate -s 300M " + (sc / "Huge.json").string()).c_str()), 0);
    // An ordinary open for reading waits until some process opens the FIFO for writing. None does
    // here, so a reader that did not look at the file type first would hang until the timeout and
    // show as 124.
    ASSERT_EQ(::mkfifo((sc / "Fifo.json").c_str(), 0644), 0);
    fs::create_directories(sc / "Dir.json");
    ASSERT_EQ(::mkfifo((dir / "config-fifo.json").c_str(), 0644), 0);
    std::string base =
        "--headless --seconds 0.5 --data-dir " + (dir / "data").string() + " --assets " + assets.string();
    struct Case {
        std::string args;
        std::string message;
    };
    // Messages are matched as substrings, so long paths are given only by their beginning, and
    // Deep runs twice to check the path and the limit separately. Names with stray bytes are in
    // single quotes for the shell, and the expected text holds a literal backslash, x and two hex
    // digits in place of each such byte.
    const Case cases[] = {
        {"--scene FarDouble",
         "FarDouble.json: /objects/0/position/0: the number 1e400 is outside the range of a double"},
        {"--scene FarFloat", "objects[0].position: expects a number a float can hold, got the number 1e+300"},
        {"--scene FloatField", "Camera.fieldOfView expects a number a float can hold"},
        {"--scene IntField",
         "ParticleEffect.burst expects an integer from -2147483648 to 2147483647, got the integer 1099511627776"},
        {"--scene VecField", "PathFollower.speed expects a number a float can hold"},
        {"--scene FarClip", "hard_far.json: /tracks/0/position"},
        {"--script " + (dir / "script-far.json").string(),
         "script-far.json: /1/t: the number 1e999 is outside the range of a double"},
        {"--analytics-config " + (dir / "config-far.json").string(), "config-far.json: /consent: the number -1e400"},
        {"--scene Deep", "Deep.json: /objects/0/0/0/0/0/0/0/0/"},
        {"--scene Deep", "nests deeper than 256 levels"},
        {"--scene DeepInstance",
         "HardDeep.json: "
         "/_deep/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0"},
        {"--scene DeepField", "Camera.fieldOfView expects a number, got an array"},
        {"--script " + (dir / "script-deep.json").string(), "script-deep.json: /0/0/0/0/0/0/0/0/0/0"},
        {"--analytics-config " + (dir / "config-deep.json").string(), "config-deep.json: /facebook/url/0/0/0/0/0/0/0"},
        {"--scene Bytes", "Bytes.json: not valid JSON"},
        {"--script " + (dir / "script-bytes.json").string(), "script-bytes.json: not valid JSON"},
        {"--scene Huge", "Huge.json: larger than 64 MB"},
        {"--scene Fifo", "Fifo.json: is not a regular file"},
        {"--scene Dir", "Dir.json: is a directory"},
        {"--script /dev/zero", "/dev/zero: is not a regular file"},
        {"--script /proc/self/status", "/proc/self/status: not valid JSON"},  // a file that reports size 0
        {"--analytics-config " + (dir / "config-fifo.json").string(), "config-fifo.json: is not a regular file"},
        {"--scene 'No\xff\xfeScene'", "No\\xFF\\xFEScene.json: file not found"},
        {"--watch 'Cam\xe9ra.x'", "Cam\\xE9ra"},
        {"--script '" + (dir / "miss\xffing.json").string() + "'", "miss\\xFFing.json: file not found"},
    };
    for (const Case& c : cases) {
        RunResult r = RunHallway(base + " " + c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(IsValidUtf8(r.err)) << c.args << "\n" << r.err;
        // A full path into Deep.json would take two characters for each of 100000 levels, some
        // 200000 in all, so this bound holds only if long paths are cut short.
        EXPECT_LT(r.err.size(), 2000u) << c.args << ": one message, not a dump";
    }
    // the escaping is for display only: files with such names still open as given
    fs::path odd = dir / "d\xe9j\xe0";
    fs::create_directories(odd);
    Write(odd / "s\xff.json", R"([{"t": 0.1, "target": {"screen": [1, 2]}}])");
    // Setting x makes the store write a file. The check for settings.json below then proves that
    // the directory with the raw bytes in its name was really used, not one with an escaped name.
    RunResult r = RunHallway("--headless --seconds 0.3 --set x=1 --script '" + (odd / "s\xff.json").string() +
                             "' --data-dir '" + (odd / "data").string() + "' --assets " + assets.string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(odd / "data/settings.json"));
    fs::remove_all(dir);
}

// A broken file read in mid-game (the template a level holds, read when Main hands
// over to Level1) ends the run with the same message, instead of "Loading..." for ever.
TEST(HardeningContent, BrokenTemplateReadMidGameExits2) {
    fs::path dir = TempDir("midgame");
    fs::path assets = CopyAssets(dir);
    std::string boy = ReadFile(assets / "templates/Boy.json");
    // Puts the bad number right after the template's first brace and keeps the rest, so {"name":
    // ...} becomes {"_far": 1e400, "name": ...}. Everything else in the template stays as shipped,
    // which leaves that number as the one reason to fail.
    Write(assets / "templates/Boy.json", "{\"_far\": 1e400, " + boy.substr(boy.find('{') + 1));
    RunResult r = RunHallway("--headless --seconds 5 --scene Main --data-dir " + (dir / "data").string() +
                             " --assets " + assets.string());
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("Boy.json: /_far: the number 1e400 is outside the range of a double"), std::string::npos)
        << r.err;
    // The message has to name the level being loaded as well as the template, since the run was
    // started with Main.
    EXPECT_NE(r.err.find("Level1"), std::string::npos) << r.err;
    fs::remove_all(dir);
}

// The player's own files with the same hostile content: one log line each, the run goes
// on, and the file that could not be used is kept aside, not lost.
TEST(HardeningContent, HostilePlayerFilesAreRecoveredWithOneLogLine) {
    fs::path dir = TempDir("hostile-own");
    // Lies beside the data directory, not in it, because the loop deletes that directory before
    // each case.
    Write(dir / "analytics.json", R"({"consent": false})");
    struct Case {
        std::string file;
        std::string content;
        std::string line;
    };
    // A marker, not file content: the loop compares against it and has truncate make a 200 MB file
    // instead. Such a file has its full size but takes up almost no disk space.
    const std::string huge = "<sparse>";
    const Case cases[] = {
        {"settings.json", R"({"currLevel": 1e400})", "could not be read"},
        {"settings.json", R"({"currLevel": )" + Nested(10000) + "}", "could not be read"},
        {"settings.json", "{\"currLevel\": \"\xff\"}", "could not be read"},
        {"settings.json", huge, "could not be read"},
        {"secrets.json", R"({"firebase_api_secret": 1e400})", "secrets are not used"},
        {"secrets.json", Nested(100000), "secrets are not used"},
        {"secrets.json", huge, "secrets are not used"},
        {"device.json", R"({"device_id": 1e400})", "device.json is unreadable"},
        {"device.json", R"({"device_id": )" + Nested(100000) + "}", "device.json is unreadable"},
    };
    for (const Case& c : cases) {
        fs::path data = dir / "data";
        // A fresh directory per case means one damaged file at a time, so the single log line
        // counted below can come from that file alone.
        fs::remove_all(data);
        fs::create_directories(data);
        if (c.content == huge) ASSERT_EQ(std::system(("truncate -s 200M " + (data / c.file).string()).c_str()), 0);
        else Write(data / c.file, c.content);
        // Setting probe forces a write to the store. That shows it works even in the cases where
        // settings.json was the damaged file, where a new readable one must have taken its place.
        RunResult r = RunHallway("--headless --seconds 0.5 --set probe=1 --analytics-config " +
                                 (dir / "analytics.json").string() + " --data-dir " + data.string());
        // The content is cut to 40 characters in failure messages because some cases hold up to
        // 200000 brackets.
        EXPECT_EQ(r.code, 0) << c.file << " " << c.content.substr(0, 40) << "\n" << r.err;
        EXPECT_EQ(Count(r.err, c.line), 1) << c.file << " " << c.content.substr(0, 40) << "\n" << r.err;
        EXPECT_TRUE(IsValidUtf8(r.err)) << r.err;
        std::map<std::string, Settings::Value> stored;
        EXPECT_TRUE(Settings::Parse(ReadFile(data / "settings.json"), stored)) << c.file;
        EXPECT_EQ(stored.count("probe"), 1u) << "the store works after " << c.file;
    }
    fs::remove_all(dir);
}

// Every numeric option given NaN, an infinity, a negative or an out-of-range value, and
// a picture that cannot be written: exit 2 with a message naming the option.
TEST(HardeningOptions, UnusableNumbersAndUnwritablePicturesExit2) {
    fs::path dir = TempDir("options");
    fs::path ro = dir / "readonly";
    fs::create_directories(ro);
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    // When the tests run as root the executable runs as another user, who needs to create the data
    // directory in here. Without this the runs could fail over that directory and not over the
    // option under test.
    fs::permissions(dir, fs::perms::all);
    // A regular file used as a directory in the path afile/a.png, which fails for a different
    // reason than a missing directory or missing write permission.
    Write(dir / "afile", "x");
    std::string base = "--headless --data-dir " + (dir / "data").string() + " ";
    struct Case {
        std::string args;
        std::string option;
    };
    // Some numbers are chosen to look valid once cut short: 4294967297 is 2^32 + 1 and would
    // become 1 frame per second, 4294967836 is 2^32 + 540 and would become a width of 540. The
    // seed 18446744073709551616 is 2^64, one past the largest 64-bit value.
    const Case cases[] = {
        {"--seconds nan", "--seconds"},
        {"--seconds inf", "--seconds"},
        {"--seconds -1", "--seconds"},
        {"--seconds 1e400", "--seconds"},
        {"--seconds 1e8", "--seconds"},
        {"--seconds 1 --fps nan", "--fps"},
        {"--seconds 1 --fps inf", "--fps"},
        {"--seconds 1 --fps -5", "--fps"},
        {"--seconds 1 --fps 0", "--fps"},
        {"--seconds 1 --fps 4294967297", "--fps"},
        {"--seconds 1 --size nanxnan", "--size"},
        {"--seconds 1 --size -540x960", "--size"},
        {"--seconds 1 --size 540x99999", "--size"},
        {"--seconds 1 --size 4294967836x960", "--size"},
        {"--levels nan", "--levels"},
        {"--levels -1", "--levels"},
        {"--levels 0", "--levels"},
        {"--levels 1e9", "--levels"},
        {"--seconds 1 --seed nan", "--seed"},
        {"--seconds 1 --seed -1", "--seed"},
        {"--seconds 1 --seed inf", "--seed"},
        {"--seconds 1 --seed 18446744073709551616", "--seed"},
        {"--seconds 1 --screenshot nan:" + (dir / "a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot inf:" + (dir / "a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot -1:" + (dir / "a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot 1e300:" + (dir / "a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot 0.1:" + (ro / "no/such/dir/a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot 0.1:" + (dir / "afile/a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot 0.1:" + (ro / "a.png").string(), "--screenshot"},
        {"--seconds 1 --screenshot 0.1:" + dir.string(), "--screenshot"},
        {"--seconds 1 --record " + (ro / "frames").string(), "--record"},
    };
    for (const Case& c : cases) {
        // Root may write into a directory whatever its mode, so the read-only cases would succeed
        // for root; the prefix drops those rights first.
        RunResult r = RunHallway(base + c.args, nullptr, Unprivileged());
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.option), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(ro / "a.png"));
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- stored data

// One key of a kind the store does not read never costs the others: the file stays,
// the key stays in it as it was, one log line names it, and every other key reads back.
TEST(HardeningSettings, OneUnknownKeyKeepsEveryOtherKey) {
    fs::path dir = TempDir("settings-kinds");
    // Two of these are integers just outside what is readable as an int: 2^32, and one below
    // -2147483648. The last three resemble the {"float": ...} form the store uses for floats, but
    // with a number too large, a text, and an extra member.
    const char* odd[] = {"true",
                         "null",
                         R"({"a": {"b": [1]}})",
                         "[1, 2]",
                         "4294967296",
                         "-2147483649",
                         R"({"float": 1e300})",
                         R"({"float": "xyz"})",
                         R"({"float": 1, "more": 2})"};
    for (const char* v : odd) {
        fs::path data = dir / "data";
        fs::remove_all(data);
        fs::create_directories(data);
        Write(data / "settings.json", std::string(R"({"currLevel": 3, "keep": "me", "odd": )") + v + "}");
        // Setting extra makes the store rewrite the file. Without a write, the odd key would
        // survive simply because nobody had touched the file.
        RunResult r = RunHallway("--headless --seconds 0.2 --set extra=7 --data-dir " + data.string());
        EXPECT_EQ(r.code, 0) << v << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "\"odd\" hold values of a kind the store does not read"), 1) << v << "\n" << r.err;
        EXPECT_EQ(Count(r.err, "could not be read"), 0) << v << "\n" << r.err;
        for (auto& e : fs::directory_iterator(data))
            EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos) << v << ": set aside";
        nlohmann::json file = nlohmann::json::parse(ReadFile(data / "settings.json"));
        // Compares parsed values, not text, so the store may change spacing or key order but not
        // the value itself.
        EXPECT_EQ(file["odd"], nlohmann::json::parse(v)) << "kept as it was";
        std::map<std::string, Settings::Value> stored;
        ASSERT_TRUE(Settings::Parse(ReadFile(data / "settings.json"), stored));
        EXPECT_EQ(stored["currLevel"], Settings::Value(3)) << v;
        EXPECT_EQ(stored["keep"], Settings::Value(std::string("me"))) << v;
        EXPECT_EQ(stored["extra"], Settings::Value(7)) << v;
    }
    fs::remove_all(dir);
}

// Values that JSON has no word for, and text that is not UTF-8, round-trip through the
// store and the file instead of making the next start set the file aside.
TEST(HardeningSettings, NonFiniteFloatsAndStrayBytesRoundTrip) {
    fs::path data = TempDir("settings-values");
    std::string out;
    // The trace goes to standard output, which out captures. The value -1e-45 rounds to the float
    // nearest zero, about -1.4e-45, and must not become 0, while 1e40 lies beyond the float limit
    // of about 3.4e38.
    RunResult r = RunHallway(
        "--headless --seconds 0.2 --trace - --set f=nan --set g=inf --set h=-inf --set i=-1e-45 "
        "--set huge=1e40 --set 'k\xff=v\xfe\xc3' --data-dir " +
            data.string(),
        &out);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(IsValidUtf8(out));
    // In the JSON text a backslash is itself escaped, so the two backslashes here stand for one in
    // the key: the stray byte has become the four characters \xFF.
    EXPECT_NE(out.find(R"("key":"k\\xFF","value":"v\\xFE\\xC3")"), std::string::npos) << out.substr(0, 2000);
    // A second start with nothing to set reads what the first one wrote, so a file the store could
    // write but not read back shows up here.
    r = RunHallway("--headless --seconds 0.2 --data-dir " + data.string());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("could not be read"), std::string::npos) << r.err;
    std::map<std::string, Settings::Value> stored;
    ASSERT_TRUE(Settings::Parse(ReadFile(data / "settings.json"), stored)) << ReadFile(data / "settings.json");
    // NaN is unequal to everything, itself included, so it needs isnan. std::get also throws if
    // the value came back as another kind, such as text.
    EXPECT_TRUE(std::isnan(std::get<float>(stored["f"])));
    EXPECT_EQ(std::get<float>(stored["g"]), INFINITY);
    EXPECT_EQ(std::get<float>(stored["h"]), -INFINITY);
    EXPECT_EQ(std::get<float>(stored["i"]), -1e-45f);
    EXPECT_EQ(std::get<std::string>(stored["huge"]), "1e40")
        << "past a float's range: kept as the text, not an infinity";
    EXPECT_EQ(std::get<std::string>(stored["k\\xFF"]), "v\\xFE\\xC3");
    fs::remove_all(data);
}

// Two processes on one data directory: each sets 200 keys of its own at the same time
// while a third polls the file. Every poll parses, and all 400 keys are there after.
TEST(HardeningSettings, TwoProcessesLoseNoWrite) {
    Log::SetEcho(false);
    fs::path dir = TempDir("settings-two");
    {
        // Gives the poll a file to find from its first read. The store is closed again before the
        // forks, so both writers open it for themselves and share no open state from the parent.
        Settings::Open(dir);
        Settings::SetInt("before", 1);
        Settings::Close();
    }
    // A starting gate: nothing is ever written to it. A reader wakes with 0 bytes once the last
    // write end is closed, which is why each child closes its own copy as well as the parent.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = ::fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            ::close(go[1]);
            // Opened before waiting at the gate, so the time this takes does not give one writer a
            // head start and the writes really overlap.
            Settings::Open(dir);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(3);  // both start when the pipe closes
            // The keys run from w0-0 to w0-199 and from w1-0 to w1-199, with no overlap. A key
            // missing at the end therefore means one process saved over the other's write, not
            // that both set the same key.
            for (int i = 0; i < 200; ++i) Settings::SetInt("w" + std::to_string(w) + "-" + std::to_string(i), i);
            ::_exit(Settings::LastWriteOk() ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    int polls = 0, failures = 0;
    std::string bad;
    // -1 means still running; it cannot clash with a real result, since exit codes are 0 to 255
    // and death by a signal is recorded as 99.
    int statuses[2] = {-1, -1};
    for (;;) {
        std::map<std::string, Settings::Value> values;
        std::string text = ReadFile(dir / "settings.json");
        ++polls;
        // Counts the failures and keeps the last bad text instead of stopping at once, so both
        // children are still waited for before the test reports.
        if (!Settings::Parse(text, values)) {
            ++failures;
            bad = text;
        }
        bool done = true;
        for (int w = 0; w < 2; ++w) {
            // A child that has been collected must be skipped: a second waitpid on it fails and
            // does not return its id, so done would stay false and the loop would never end.
            if (statuses[w] != -1) continue;
            int st;
            if (::waitpid(writers[w], &st, WNOHANG) == writers[w]) statuses[w] = WIFEXITED(st) ? WEXITSTATUS(st) : 99;
            else done = false;
        }
        if (done) break;
    }
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(failures, 0) << "of " << polls << " polls; one read:\n" << bad.substr(0, 500);
    std::map<std::string, Settings::Value> values;
    ASSERT_TRUE(Settings::Parse(ReadFile(dir / "settings.json"), values));
    int found = 0;
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 200; ++i) found += values.count("w" + std::to_string(w) + "-" + std::to_string(i)) == 1;
    EXPECT_EQ(found, 400);
    EXPECT_EQ(values.count("before"), 1u);
    for (auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    fs::remove_all(dir);
}

// A data directory the player cannot write is reported as exactly that; a file that
// cannot be parsed there is not reported as kept aside, because it could not be.
TEST(HardeningSettings, UnwritableDataDirectoryIsReportedAsPermissionDenied) {
    fs::path dir = TempDir("settings-ro");
    fs::path data = dir / "data";
    fs::create_directories(data);
    Write(data / "settings.json", "{\"currLevel\": 4");  // cannot be parsed
    Write(dir / "analytics.json", R"({"consent": false})");
    // Taken away after the file is written, since creating a file needs write permission on its
    // directory. The same missing permission stops the executable from renaming the file or making
    // a new one beside it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The file itself stays open to everyone, so it can be read and the failure comes from the
    // directory alone.
    fs::permissions(data / "settings.json", fs::perms::all);
    fs::permissions(dir, fs::perms::all);
    RunResult r = RunHallway("--headless --seconds 0.3 --set x=1 --analytics-config " +
                                 (dir / "analytics.json").string() + " --data-dir " + data.string(),
                             nullptr, Unprivileged());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
    // Guards against the refusal being put down to a lock held by someone else, which would send
    // the player looking for a second running game.
    EXPECT_EQ(r.err.find("in use by another process"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("kept as"), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "nor set aside"), 1) << r.err;
    EXPECT_EQ(ReadFile(data / "settings.json"), "{\"currLevel\": 4") << "the player's file is untouched";
    // Gives the write permission back first; without it a test run by an ordinary user could not
    // delete the file inside.
    fs::permissions(data, fs::perms::all);
    fs::remove_all(dir);
}

// A stored level that is not a whole number of 1 or more plays level 1 (today 0 or a
// negative level names no scene and the game waits on "Loading..." for ever).
TEST(HardeningSettings, StoredLevelOutOfRangeReadsAsOne) {
    fs::path dir = TempDir("level-range");
    const char* stored[] = {R"("abc")", "2.5", "0", "-5", "-2147483648"};
    for (const char* v : stored) {
        fs::path data = dir / "data";
        fs::remove_all(data);
        fs::create_directories(data);
        // The store keeps a float as {"float": 2.5}, so the number is wrapped to make this a
        // properly stored value of the wrong kind. The other entries go into the file as they
        // stand.
        std::string value = std::string(v) == "2.5" ? R"({"float": 2.5})" : v;
        Write(data / "settings.json", R"({"currLevel": )" + value + "}");
        std::string out;
        RunResult r = RunHallway(
            "--headless --seconds 10 --until scene:Level1 --trace - --scene Main --data-dir " + data.string(), &out);
        EXPECT_EQ(r.code, 0) << v << "\n" << r.err;
        // The exit code alone does not say which scene was reached, so the trace has to show
        // Level1 being loaded, and the next check has to find the level number once.
        EXPECT_NE(out.find(R"("ev":"scene","name":"Level1")"), std::string::npos) << v;
        EXPECT_EQ(Count(out, "playing level 1"), 1) << v << "\n" << out.substr(0, 3000);
    }
    fs::remove_all(dir);
}

// Next at the largest level saturates: the counter never overflows into a level that
// names no scene.
TEST(HardeningSettings, NextLevelAtTheLargestIntSaturates) {
    Log::SetEcho(false);
    Settings::Close();  // the in-memory store
    // Pairs of the current level and the expected next one. INT_MAX - 1 still moves up by one,
    // while INT_MAX stays where it is, because adding 1 to it would be signed overflow, which C++
    // leaves undefined.
    const int levels[][2] = {{1, 2}, {41, 42}, {INT_MAX - 1, INT_MAX}, {INT_MAX, INT_MAX}};
    for (auto& l : levels) {
        Settings::SetInt("currLevel", l[0]);
        EXPECT_EQ(GameManager::nextLevel(), l[1]) << l[0];
        // Stores the result and reads it back, so the largest value is checked through the setting
        // as well as in the calculation.
        GameManager::currLevel(GameManager::nextLevel());
        EXPECT_EQ(GameManager::currLevel(), l[1]);
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with "Level".
        EXPECT_EQ(LevelSceneName(GameManager::currLevel(), 3).rfind("Level", 0), 0u);
    }
    // The settings are shared by the whole test process, so the level left at INT_MAX is cleared
    // for whichever test runs next.
    Settings::DeleteAll();
}
