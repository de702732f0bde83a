// A short soak of the real executable: the autoplayer plays six levels in a row (Next
// after each win), then two rounds of Level2 are lost and replayed, and every level start
// must find the engine's live counts where the same scene's first start left them. Under
// the sanitizer build the runs also have to end without an error or a leak (the exit
// code says so). The long form is scripts/soak.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LevelStart {
    int level;
    std::string scene;
    long tweens, routines, objects, handles;
};

std::vector<LevelStart> ReadReport(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // header
    std::vector<LevelStart> out;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        LevelStart s;
        double t;
        long peak, rss;
        f >> s.level >> s.scene >> t >> peak >> rss >> s.tweens >> s.routines >> s.objects >> s.handles;
        if (f) out.push_back(s);
    }
    return out;
}

// Runs the game with these options and the report; the level starts it lists.
std::vector<LevelStart> Soak(const std::string& options, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path report = dir / "soak.tsv";
    std::string cmd = std::string(HALLWAY_BINARY) + " --headless " + options + " --soak-report " + report.string() +
                      " --data-dir " + (dir / "data").string() + " > " + (dir / "out.txt").string() + " 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream outFile(dir / "out.txt");
    std::string output((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    auto starts = ReadReport(report);
    fs::remove_all(dir);
    return starts;
}

// Every start of a scene finds the counts of that scene's first start.
void ExpectCountsBack(const std::vector<LevelStart>& starts) {
    std::map<std::string, LevelStart> first;
    for (const LevelStart& s : starts) {
        auto [it, isFirst] = first.emplace(s.scene, s);
        if (isFirst) continue;
        const LevelStart& f = it->second;
        EXPECT_EQ(s.tweens, f.tweens) << "tweens at level " << s.level << " (" << s.scene << ")";
        EXPECT_EQ(s.routines, f.routines) << "routines at level " << s.level << " (" << s.scene << ")";
        EXPECT_EQ(s.objects, f.objects) << "scene objects at level " << s.level << " (" << s.scene << ")";
        EXPECT_EQ(s.handles, f.handles) << "live handles at level " << s.level << " (" << s.scene << ")";
    }
}

fs::path TempDir(const std::string& name) {
    return fs::temp_directory_path() / ("hw-" + name + "-" + std::to_string(::getpid()));
}

}  // namespace

TEST(SoakAutoplay, SixLevelsComeBackToTheirLevelStartCounts) {
    auto starts = Soak("--autoplay --levels 6", TempDir("soak"));
    ASSERT_EQ(starts.size(), 7u) << "six levels played, then the seventh started";
    ExpectCountsBack(starts);
    std::map<std::string, int> scenes;
    for (const LevelStart& s : starts) ++scenes[s.scene];
    EXPECT_GE(scenes.size(), 2u) << "the run went on to other level scenes";
}

// The autoplayer never loses, so Replay gets its own rounds: Level2's late slap (the bell
// rings, a classmate ends the run), the failed panel, Replay, twice.
TEST(SoakReplay, FailedRoundsComeBackToTheirLevelStartCounts) {
    fs::path dir = TempDir("soak-replay");
    fs::path script = fs::temp_directory_path() / ("hw-replay-" + std::to_string(::getpid()) + ".json");
    std::string steps;
    for (int round = 0; round < 2; ++round)
        steps += std::string(round ? "," : "") +
                 R"({"after": 0.3, "target": {"ref": "UIManager.buttonPlay"}, "when": "reachable"},)"
                 R"({"after": 13.6, "target": {"tag": "Student", "index": 9}, "when": "reachable"},)"
                 R"({"after": 11.5, "target": {"ref": "UIManager.buttonReplay"}, "when": "reachable"})";
    std::ofstream(script) << "[" << steps << "]";
    auto starts = Soak("--set currLevel=2 --levels 2 --script " + script.string(), dir);
    fs::remove(script);
    ASSERT_EQ(starts.size(), 3u) << "two rounds failed and replayed, then the third started";
    for (const LevelStart& s : starts) EXPECT_EQ(s.scene, "Level2") << "Replay keeps the level";
    ExpectCountsBack(starts);
}
