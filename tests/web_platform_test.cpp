// The piece of the browser build that runs natively too: the page's URL parameters as
// the game's options, read through the same table as the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "app/OptionTable.h"
#include "app/PageOptions.h"

using namespace hw;

// No test=1 here, so these parameters, trace among them, work on a plain shared link. The unknown
// utm_source is passed over without becoming a problem, and until is split at its colon into kind
// and value.
TEST(PageOptions, ParametersMirrorTheExecutablesOptions) {
    PageOptions p = ParsePageQuery("?seed=42&scene=Level2&until=panel:complete&seconds=12.5&trace=1&utm_source=x");
    EXPECT_EQ(p.game.seed, 42u);
    EXPECT_EQ(p.game.scene, "Level2");
    EXPECT_EQ(p.game.untilKind, "panel");
    EXPECT_EQ(p.game.untilValue, "complete");
    // An assertion rather than an expectation, because the next line dereferences the optional and
    // an empty one would be undefined behaviour.
    ASSERT_TRUE(p.game.seconds);
    EXPECT_DOUBLE_EQ(*p.game.seconds, 12.5);
    EXPECT_TRUE(p.trace);
    EXPECT_FALSE(p.game.headless);
    // The streamed message is evaluated only when the check fails, so front() never runs on an
    // empty list.
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
}

TEST(PageOptions, DrivingAndStoringNeedTestMode) {
    // The query has to be cut at & before it is decoded: %26 then stays inside the second value,
    // and name=a+b%26c becomes the setting name with the value "a b&c". In the first, %3D decodes
    // to the = that parts level from 3.
    const std::string q = "set=level%3D3&set=name=a+b%26c&autoplay=1&fast=1&script=steps.json&fps=10";
    PageOptions shared = ParsePageQuery(q);
    EXPECT_TRUE(shared.game.settings.empty());
    EXPECT_FALSE(shared.game.autoplay);
    EXPECT_FALSE(shared.fast);
    EXPECT_TRUE(shared.scriptUrl.empty());
    EXPECT_EQ(shared.game.fps, 60);
    // One problem for each refused parameter, with set counted twice because it is given twice.
    EXPECT_EQ(shared.problems.size(), 6u);

    PageOptions test = ParsePageQuery(q + "&test=1");  // test=1 counts wherever it stands
    ASSERT_EQ(test.game.settings.size(), 2u);
    EXPECT_EQ(test.game.settings[0], (std::pair<std::string, std::string>{"level", "3"}));
    EXPECT_EQ(test.game.settings[1], (std::pair<std::string, std::string>{"name", "a b&c"}));
    EXPECT_TRUE(test.game.autoplay);
    EXPECT_TRUE(test.fast);
    EXPECT_EQ(test.scriptUrl, "steps.json");
    EXPECT_EQ(test.game.fps, 10);
    EXPECT_TRUE(test.problems.empty());
}

TEST(PageOptions, BadValuesAreReportedAndLeftOut) {
    struct Case {
        const char* query;
    };
    // Each query has a single fault. The set and fps ones carry test=1, so that the one problem
    // counted below comes from the value and not from missing test mode.
    for (const Case& c : std::vector<Case>{{"seed=-1"},
                                           {"seed=12x"},
                                           {"seconds=nan"},
                                           {"seconds=-3"},
                                           {"until=:x"},
                                           {"until="},
                                           {"scene=../x"},
                                           {"test=1&set=novalue"},
                                           {"test=1&set==1"},
                                           {"test=1&fps=0"},
                                           {"test=1&fps=1001"},
                                           {"test=1&fps=10x"},
                                           {"seed=%zz"}}) {
        PageOptions p = ParsePageQuery(c.query);
        EXPECT_EQ(p.problems.size(), 1u) << c.query;
        // 1 is the seed of a page that gives none, so seed=12x must not leave a half-read 12
        // behind.
        EXPECT_EQ(p.game.seed, 1u) << c.query;
        EXPECT_FALSE(p.game.seconds) << c.query;
        EXPECT_TRUE(p.game.untilKind.empty()) << c.query;
        EXPECT_TRUE(p.game.scene.empty()) << c.query;
        EXPECT_TRUE(p.game.settings.empty()) << c.query;
    }
}

// ---------------------------------------------------------------- one table of options

namespace {

std::string ReadmeText() {
    std::ifstream in(std::string(HALLWAY_SOURCE_DIR) + "/README.md");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// every `--flag` in the first cell of the option table's rows under "## The executable"
std::set<std::string> ReadmeFlags(const std::string& readme) {
    std::set<std::string> flags;
    size_t from = readme.find("\n## The executable");
    // The section ends at its first subheading. With none, npos makes the length run past the end
    // and substr takes the rest of the text.
    size_t to = readme.find("\n### ", from);
    std::istringstream lines(readme.substr(from, to - from));
    static const std::regex flag(R"(`(--[a-z][a-z-]*))");
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        // Only the first cell counts, since a description further along the row may mention
        // another option's flag.
        std::string cell = line.substr(0, line.find(" | ", 2));
        // One cell can name several flags; the capture leaves out the backtick and stops before a
        // value's placeholder.
        for (std::sregex_iterator m(cell.begin(), cell.end(), flag), end; m != end; ++m) flags.insert((*m)[1]);
    }
    return flags;
}

// the `name=...` parameters of README's paragraph on the page's URL parameters
std::set<std::string> ReadmeParams(const std::string& readme) {
    std::set<std::string> params;
    size_t from = readme.find("The page takes URL parameters");
    std::string para = readme.substr(from, readme.find("\n\n", from) - from);
    // Two cuts drop the sentence holding this phrase and all that follows: "`a=1` does x. With
    // `test=1` it may change stored data" first loses the phrase, then shrinks to "`a=1` does x",
    // so test is not collected.
    para = para.substr(0, para.find("change stored data"));
    para = para.substr(0, para.rfind('.'));  // up to the sentence on test=1
    static const std::regex param(R"(`([a-z]+)=)");
    for (std::sregex_iterator m(para.begin(), para.end(), param), end; m != end; ++m) params.insert((*m)[1]);
    return params;
}

}  // namespace

TEST(OptionTable, ReadmeListsEveryOptionAndParameterOfTheTable) {
    const std::string readme = ReadmeText();
    // Stops here when the file could not be read: the searches would find nothing, and substr from
    // npos throws.
    ASSERT_FALSE(readme.empty());
    std::set<std::string> flags, params;
    for (const OptionEntry& s : OptionTable()) {
        // Either name can be null in an entry, and a std::string must not be built from a null
        // pointer.
        if (s.flag) flags.insert(s.flag);
        if (s.param) params.insert(s.param);
    }
    // Guards against a nearly empty table agreeing with an equally empty reading of the README.
    EXPECT_GT(flags.size(), 20u);
    EXPECT_EQ(ReadmeFlags(readme), flags) << "README's option table and app/OptionTable.cpp differ";
    EXPECT_EQ(ReadmeParams(readme), params) << "README's URL parameters and app/OptionTable.cpp differ";
}

// A value means the same on the command line and in the page's address: both read it
// through the table, so what one refuses the other refuses too.
TEST(OptionTable, CommandLineAndPageReadAValueAlike) {
    struct Case {
        const char* param;
        const char* value;
    };
    // No verdict is written beside a case, as only agreement between the two readers is tested.
    // The two long seeds are 2^64 - 1 and 2^64, the largest unsigned 64-bit value and the one
    // after it.
    const Case cases[] = {{"seed", "42"},
                          {"seed", "18446744073709551615"},
                          {"seed", "18446744073709551616"},
                          {"seed", "-1"},
                          {"seed", " 5"},
                          {"seed", "0x10"},
                          {"seconds", "12.5"},
                          {"seconds", "1e7"},
                          {"seconds", "1e8"},
                          {"seconds", "nan"},
                          {"seconds", "inf"},
                          {"seconds", "0x10"},
                          {"until", "panel:complete"},
                          {"until", ":x"},
                          {"set", "level=3"},
                          {"set", "=1"},
                          {"autoplay", "1"}};
    for (const Case& c : cases) {
        // Without test=1 the page would refuse set and autoplay for a reason the command line does
        // not have. The values hold no &, % or +, so they can go in unescaped.
        PageOptions page = ParsePageQuery(std::string("test=1&") + c.param + "=" + c.value);
        std::string flag = std::string("--") + c.param;
        std::vector<std::string> args = {"hallway", flag};
        // On the command line autoplay is a bare switch, while the page needs a value for it.
        if (std::string(c.param) != "autoplay") args.push_back(c.value);
        std::vector<char*> argv;
        // These pointers reach into the strings of args, so args must be complete by now and stay
        // unchanged until parsing is done.
        for (auto& a : args) argv.push_back(a.data());
        Options cli;
        std::string message;
        ParseResult r = ParseOptions(int(argv.size()), argv.data(), cli, message);
        EXPECT_EQ(r == ParseResult::Run, page.problems.empty()) << c.param << "=" << c.value << ": " << message;
        if (r != ParseResult::Run) {
            // A refusal has to name the flag at fault; there are then no parsed values worth
            // comparing.
            EXPECT_NE(message.find(flag), std::string::npos) << message;
            continue;
        }
        EXPECT_EQ(cli.seed, page.game.seed) << c.value;
        EXPECT_EQ(cli.seconds, page.game.seconds) << c.value;
        EXPECT_EQ(cli.untilKind, page.game.untilKind) << c.value;
        EXPECT_EQ(cli.settings, page.game.settings) << c.value;
        EXPECT_EQ(cli.autoplay, page.game.autoplay) << c.value;
    }
}
