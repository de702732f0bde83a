// A short soak of the real executable: the autoplayer plays six levels in a row (Next
// after each win, Replay after a loss) and every level start must find the engine's live
// counts where the same scene's first start left them. Under the sanitizer build the run
// also has to end without an error or a leak (the exit code says so). The long form is
// scripts/soak.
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

}  // namespace

TEST(SoakAutoplay, SixLevelsComeBackToTheirLevelStartCounts) {
    fs::path dir = fs::temp_directory_path() / ("hw-soak-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path report = dir / "soak.tsv";
    std::string cmd = std::string(HALLWAY_BINARY) + " --headless --autoplay --levels 6 --soak-report " +
                      report.string() + " --data-dir " + (dir / "data").string() + " > " + (dir / "out.txt").string() +
                      " 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream outFile(dir / "out.txt");
    std::string output((std::istreambuf_iterator<char>(outFile)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;

    auto starts = ReadReport(report);
    ASSERT_EQ(starts.size(), 7u) << "six levels played, then the seventh started";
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
    EXPECT_GE(first.size(), 2u) << "the run went on to other level scenes";
    fs::remove_all(dir);
}
