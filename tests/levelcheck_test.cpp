// The level checker on the shipped assets, and on copies of them with one authoring
// mistake each: the check must fail and name the file and the object at fault.
#include <gtest/gtest.h>

#include "engine/io/SceneFile.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/LevelCheck.h"
#include "app/Registration.h"
#include "engine/anim/Clip.h"
#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Assets.h"
#include "engine/scene/Checks.h"

using namespace hw;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// If the file can't be opened the stream yields no input, and json::parse throws on that, so a
// mistyped path in a case stops the test instead of handing an empty document to the edit.
json ReadFile(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
}

// The stream is flushed and closed when the function returns, so the file is complete on disk
// before the checker opens it.
void WriteFile(const fs::path& p, const json& j) {
    std::ofstream out(p, std::ios::trunc);
    out << j.dump(1);
}

// The first object entry (depth first) with this name.
json* FindEntry(json& list, const std::string& name) {
    // The list is taken by non-const reference and the result points into it, so an edit through
    // the pointer changes the document that gets written back. Erasing or inserting in the array
    // that holds the entry can invalidate the pointer.
    for (auto& e : list) {
        // An entry without a name compares as an empty string and is passed over; indexing with
        // at() would throw there.
        if (e.value("name", "") == name) return &e;
        if (e.contains("children"))
            if (json* f = FindEntry(e["children"], name)) return f;
    }
    // In a nested call this tells the caller's loop to go on with the next sibling.
    return nullptr;
}

// Returns a reference into the entry, so assignments reach the document. An entry with no
// "components" key gets a null one here, which iterates zero times and so ends in the throw as
// well.
json& Component(json& entry, const std::string& type) {
    for (auto& c : entry["components"])
        if (c["type"] == type) return c;
    throw std::runtime_error("no component " + type);
}

// The asset root and the caches are process-wide, so a test that redirects them affects whatever
// runs after it in the same process; the fixture saves the root first and puts it back last.
class LevelCheck : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = Assets::Root();
        // The process id keeps test processes running in parallel from overwriting each other's
        // copy.
        copy_ = fs::temp_directory_path() / ("hallway-levelcheck-" + std::to_string(::getpid()));
        // A killed run skips TearDown, and a later process may get the same id, so a leftover
        // directory is possible.
        fs::remove_all(copy_);
    }
    void TearDown() override {
        // The root goes back before the caches are emptied and the copy is deleted, so whatever
        // loads next reads the shipped files and not paths that are gone.
        Assets::SetRoot(source_);
        Assets::ClearCaches();
        ClearClipCache();
        fs::remove_all(copy_);
    }
    // A fresh copy of the shipped assets, with `edit` applied to one file of it.
    void BreakCopy(const std::string& file, const std::function<void(json&)>& edit) {
        // Starting from an empty directory keeps the mistakes of successive cases from piling up:
        // the second case sees its own edit and not the first one's.
        fs::remove_all(copy_);
        fs::copy(source_, copy_, fs::copy_options::recursive);
        json j = ReadFile(copy_ / file);
        edit(j);
        WriteFile(copy_ / file, j);
        // The copy has the same path in each case, so data cached from the previous one could pass
        // for the current file. Clips have a cache of their own, which needs its own call.
        Assets::SetRoot(copy_);
        Assets::ClearCaches();
        ClearClipCache();
    }
    fs::path source_, copy_;
};

TEST_F(LevelCheck, ShippedLevelsPass) {
    std::string report;
    EXPECT_TRUE(RunLevelCheck(report)) << report;
    // every scene of the build list is checked: the five of the game and the kit's showcases
    std::vector<std::string> build;
    std::string err;
    // This has to be an ASSERT: the checks below are worked out from the list's size.
    ASSERT_TRUE(LoadBuildList(build, err)) << err;
    EXPECT_GE(build.size(), 5u);
    // The count comes from the list itself, so seven entries would require "checked 7 scenes";
    // adding a scene needs no change here.
    EXPECT_NE(report.find("checked " + std::to_string(build.size()) + " scenes"), std::string::npos) << report;
    EXPECT_NE(report.find("no problems"), std::string::npos) << report;
}

struct BrokenCase {
    const char* what;
    const char* file;
    std::function<void(json&)> edit;
    std::vector<std::string> expected;  // all of these appear in one report line
};

TEST_F(LevelCheck, EachBrokenCopyFailsNamingTheObject) {
    const std::vector<BrokenCase> cases = {
        {"the Play button unset",
         "scenes/Level1.json",
         [](json& j) { Component(*FindEntry(j["objects"], "Canvas"), "UIManager")["buttonPlay"] = nullptr; },
         {"scenes/Level1.json", "'Canvas'", "UIManager.buttonPlay is not set"}},
        {"a high-five array too short for its users",
         "scenes/Level2.json",
         [](json& j) {
             auto& gm = Component(*FindEntry(j["objects"], "GameManager"), "GameManager");
             // Index 0 stays valid and anything higher runs out of range. The new array is built
             // from a copy of the first clip before the assignment replaces the old one.
             gm["highFivesWoman"] = json::array({gm["highFivesWoman"][0]});
         },
         {"scenes/Level2.json", "L2Girl", "highFivesWoman has no clip at index"}},
        {"the walking teacher's follower removed",
         "scenes/Level1.json",
         [](json& j) { (*FindEntry(j["objects"], "Teacher"))["components"] = json::array(); },
         {"scenes/Level1.json", "'Level/TeacherPath/Teacher'", "carries no PathFollower"}},
        {"a face without one of its blend shapes",
         "templates/StudentGirlStandR.json",
         [](json& j) {
             auto& shapes = Component(*FindEntry(j["children"], "Head"), "SkinnedMesh")["mesh"]["blendShapes"];
             // The expected message names the shape removed here, so this case depends on the
             // order of the template's list.
             shapes.erase(shapes.end() - 1);
         },
         {"templates/StudentGirlStandR.json", "'Student'", "lacks the blend shape \"Eyebrow-Right-2\""}},
        {"an arm at the wrong rest thickness",
         "templates/Player.json",
         [](json& j) {
             (*FindEntry(j["children"], "ShoulderR"))["scale"] = {0.01, 0.01, 0.01};
         },
         {"templates/Player.json", "'Player'", "right arm 'ShoulderR' rests at X/Y scale"}},
        {"a clip that animates a node the character lacks",
         "clips/male_talk_1.json",
         [](json& j) { j["tracks"][0]["path"] = "Body/Torso/ArmQ"; },
         {"scenes/Level1.json", "L1Boy", "clip 'male_talk_1' animates 'Body/Torso/ArmQ'"}},
        {"a classmate's contact volume on the tap layer",
         "scenes/Level1.json",
         [](json& j) {
             json* kid = FindEntry((*FindEntry(j["objects"], "Level"))["children"], "L1Boy01");
             (*kid)["layer"] = 8;
         },
         {"scenes/Level1.json", "'Level/L1Boy01'", "contact volume is on layer 8"}},
        {"the boy untagged",
         "templates/Boy.json",
         [](json& j) { j["tag"] = "Untagged"; },
         {"templates/Boy.json", "'Boy'", "must be tagged \"PlayBoy\""}},
        {"the teacher's flash slot missing",
         "templates/Teacher.json",
         [](json& j) {
             auto& mats = Component(*FindEntry(j["children"], "Head"), "SkinnedMesh")["materials"];
             mats.erase(mats.end() - 1);
         },
         {"templates/Teacher.json", "'Teacher'", "5 material slots"}},
        {"another level's token in the main scene",
         "scenes/Main.json",
         [](json& j) {
             auto& sdk = Component(*FindEntry(j["objects"], "SdkManager"), "SdkManager");
             // Key and value are pushed together so the two lists grow equally and the foreign
             // event remains the sole mistake.
             sdk["keys"].push_back("level_02_Start");
             sdk["values"].push_back("abc123");
         },
         {"scenes/Main.json", "\"level_02_Start\"", "only level 1's events"}},
        {"a level with too few offering classmates",
         "scenes/Level3.json",
         [](json& j) {
             json* platform = FindEntry(j["objects"], "LevelPlatform");
             auto& kids = (*platform)["children"];
             int dropped = 0;
             // erase already returns the next element, so the iterator advances just when nothing
             // was removed. The template test is a prefix match: "StudentGirlStandR" counts, while
             // an entry with no template reads as "" and stays.
             for (auto it = kids.begin(); it != kids.end() && dropped < 5;)
                 if (it->value("template", "").rfind("Student", 0) == 0) {
                     it = kids.erase(it);
                     ++dropped;
                 } else ++it;
         },
         {"scenes/Level3.json", "classmates offer a tappable high five; a level needs at least 8"}},
        // the classmate's body, which a tap slaps, is found by its tag
        {"a classmate's body collider untagged",
         "templates/StudentGirlStandR.json",
         [](json& j) { (*FindEntry(j["children"], "Hitbox"))["tag"] = "Untagged"; },
         {"templates/StudentGirlStandR.json", "'Student'", "no collider tagged \"Student\" on the classmate"}},
        {"a door whose volume is solid",
         "scenes/Level1.json",
         [](json& j) { Component(*FindEntry(j["objects"], "MainDoor"), "BoxCollider")["isTrigger"] = false; },
         {"scenes/Level1.json", "'Level/MainDoor'", "the door needs a trigger volume"}},
        {"a corner without its volume",
         "scenes/Level2.json",
         [](json& j) {
             auto& comps = (*FindEntry(j["objects"], "Corner"))["components"];
             for (auto it = comps.begin(); it != comps.end();)
                 it = (*it)["type"] == "BoxCollider" ? comps.erase(it) : it + 1;
         },
         {"scenes/Level2.json", "'Corner'", "the corner needs a trigger volume"}},
        {"the reach rig without its left arm's reference",
         "scenes/ReachRig.json",
         [](json& j) { Component(*FindEntry(j["objects"], "Rig"), "TestManager")["leftArmReference"] = nullptr; },
         {"scenes/ReachRig.json", "TestManager.leftArmReference is not set"}},
        {"the boy's idle clip unset",
         "templates/Boy.json",
         [](json& j) {
             // The component sits on the template's root, so the document itself is the entry. The
             // key's literal is split because a hex escape takes in all hex digits that follow,
             // and the "d" would otherwise become part of it.
             Component(j, "PlayBoy")
                 ["\xC4\xB1"
                  "dle"] = nullptr;
         },
         {"templates/Boy.json", "'Boy'",
          "PlayBoy.\xC4\xB1"
          "dle names no clip"}},
        {"a corner inside the platform it turns",
         "scenes/Level2.json",
         [](json& j) {
             auto& objs = j["objects"];
             // Copied by value, since the erase below destroys the element. The case needs the
             // corner to be the last object in the scene.
             json corner = objs.back();
             objs.erase(objs.end() - 1);
             (*FindEntry(objs, "LevelPlatform"))["children"].push_back(corner);
         },
         {"scenes/Level2.json", "'LevelPlatform/Corner'", "stands inside the platform it turns"}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure below; the EXPECT checks let the remaining cases run after
        // one fails.
        SCOPED_TRACE(c.what);
        BreakCopy(c.file, c.edit);
        std::string report;
        EXPECT_FALSE(RunLevelCheck(report)) << report;
        bool found = false;
        std::istringstream lines(report);
        // The parts must meet in a single line: a file named by one finding and an object named by
        // another would not show that the right object was blamed.
        for (std::string line; std::getline(lines, line) && !found;) {
            bool all = true;
            for (auto& e : c.expected) all = all && line.find(e) != std::string::npos;
            found = all;
        }
        EXPECT_TRUE(found) << "no line with all of the expected parts in:\n" << report;
    }
}

TEST_F(LevelCheck, AFileThatDoesNotLoadIsReported) {
    BreakCopy("scenes/Level1.json", [](json& j) {
        // Indexing with an unknown key adds it, so the component keeps its real fields and gains a
        // misspelt one.
        Component(*FindEntry(j["objects"], "GameManager"), "GameManager")["maleIdel"] = "male_idle";
    });
    std::string report;
    EXPECT_FALSE(RunLevelCheck(report));
    EXPECT_NE(report.find("GameManager has no field 'maleIdel'"), std::string::npos) << report;
}

// The rules the checker runs are the ones a scene load runs in debug builds: each
// finding is logged once however often the scene loads.
TEST(LevelCheckOnLoad, EachFindingIsLoggedOnce) {
    EngineOptions o = HallwayEngineOptions();
    // The scene list is supplied by the test below, so the engine need not read the shipped one.
    o.loadBuildList = false;
    Engine e{o};
    World& w = e.world();
    w.setBuildList({"Broken"});
    w.setSceneLoader([](World& world, Scene&, const std::string& name, std::string& error) {
        // One door yields all three findings: no doorRight, an open time of 0 and no collider.
        json doc = {{"objects",
                     json::array({{{"name", "Door"},
                                   {"components", json::array({{{"type", "DoorManager"}, {"doorOpenTime", 0}}})}}})}};
        // This label becomes the start of the logged text, "scene Broken", which the counts below
        // match.
        return BuildScene(world, doc, "scene " + name, error);
    });
    LogCapture log;
    // Two loads are what make a count of 1 meaningful: repeated logging would give 2, and a check
    // that never ran would give 0.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(w.LoadSceneNow("Broken"));
#ifdef NDEBUG
        CheckLoadedScene(w, "Broken");  // what a debug build's load runs
#endif
    }
    EXPECT_EQ(log.count("scene Broken: 'Door': DoorManager.doorRight is not set"), 1);
    // Zero is the boundary value and is itself rejected.
    EXPECT_EQ(log.count("scene Broken: 'Door': DoorManager.doorOpenTime should be above 0"), 1);
    EXPECT_EQ(log.count("scene Broken: 'Door': the door needs a trigger volume"), 1);
}

}  // namespace
