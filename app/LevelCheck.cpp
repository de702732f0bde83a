// --check-levels: builds every scene of the build list and every template without
// running any behaviour (the objects are made in loading mode and thrown away), then
// runs each type's own structure rules (registered beside its fields, see
// engine/scene/Checks.h) and the rules of a whole scene here: the tags the code looks
// for, what a level holds, the main scene's token table, the build list.
#include "app/LevelCheck.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "app/Registration.h"
#include "engine/app/Engine.h"
#include "engine/components/Light.h"
#include "engine/io/Assets.h"
#include "engine/io/SceneFile.h"
#include "engine/physics/Collider.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Canvas.h"
#include "game/analytics/SdkManager.h"
#include "game/characters/Student.h"
#include "game/characters/StudentBook.h"
#include "game/characters/StudentHand.h"
#include "game/characters/Teacher.h"
#include "game/run/ChangeColor.h"
#include "game/run/GameManager.h"
#include "game/run/ParticleManager.h"
#include "game/run/PlayBoy.h"
#include "game/run/Player.h"
#include "game/run/PopularBarController.h"
#include "game/screens/UIManager.h"
#include "kit/framework/SplashScreen.h"

namespace hw {
namespace {

namespace fs = std::filesystem;

constexpr int kHighFivesToWin = 6;      // six high fives read 60.000004 points, just over 60
constexpr int kOfferingClassmates = 8;  // a level offers more than the win needs

// ---------------------------------------------------------------- scene rules

// The tags the player's contact and tap look for sit where the code expects them.
void CheckTaggedColliders(CheckContext& c) {
    // A tag counts here only on an object that carries a collider itself, because contacts and
    // taps arrive through colliders; a tagged object without one is skipped.
    for (SceneObject* o : c.objects()) {
        if (o->GetComponents<Collider>().empty()) continue;
        const std::string& tag = o->tag();
        if (tag == "Student") {
            // The Student has to sit on the direct parent, so a collider nested one node deeper is
            // reported. The Teacher branch below is looser and accepts the component on the object
            // itself or on an ancestor.
            Node* parent = o->node().parent();
            if (!parent || !parent->sceneObject().GetComponent<Student>())
                c.problem(*o, "a collider tagged \"Student\" needs its classmate on the parent node");
            c.onRayLayers(*o, "the classmate's body collider");
        } else if (tag == "Teacher") {
            if (!o->GetComponentInParent<Teacher>())
                c.problem(*o, "a collider tagged \"Teacher\" needs a Teacher on itself or above it");
            c.onRayLayers(*o, "the teacher's collider");
        } else if (tag == "Sexy") {
            if (c.all<StudentBook>().empty())
                c.problem(*o, "a collider tagged \"Sexy\" but no StudentBook in the file");
            c.onRayLayers(*o, "the book classmate's collider");
        }
    }
}

// The name is passed in as text for the message, which belongs to the document as a whole and so
// names no object. Zero and two or more both fail.
template <class C>
void ExactlyOne(CheckContext& c, const char* name) {
    size_t n = c.all<C>().size();
    if (n != 1) c.problem("a level holds " + std::to_string(n) + " " + name + ", needs exactly one");
}

// Expects c.rayLayers to be filled in already, since the count of tappable hands depends on it.
// Each broken rule adds its own message and the checks carry on, so one run shows them together.
void CheckLevel(CheckContext& c) {
    ExactlyOne<Player>(c, "Player");
    ExactlyOne<GameManager>(c, "GameManager");
    ExactlyOne<UIManager>(c, "UIManager");
    ExactlyOne<PopularBarController>(c, "PopularBarController");
    ExactlyOne<PlayBoy>(c, "PlayBoy");
    ExactlyOne<ParticleManager>(c, "ParticleManager");
    // ChangeColor is required once a Teacher or a StudentBook is present; a level with neither
    // passes with whatever number of them it has.
    if (!c.all<Teacher>().empty() || !c.all<StudentBook>().empty()) ExactlyOne<ChangeColor>(c, "ChangeColor");
    if (c.all<StudentBook>().size() > 1) c.problem("a level holds more than one StudentBook");
    bool lit = !c.all<Light>().empty(), worldCanvas = false;
    // Both the name and the world-space mode must match, so a screen-space canvas named
    // "WorldCanvas" does not satisfy the rule.
    for (SceneObject* o : c.objects())
        if (o->name() == "WorldCanvas")
            if (auto* cv = o->GetComponent<Canvas>(); cv && cv->isWorld()) worldCanvas = true;
    if (!lit) c.problem("a level needs a Light");
    if (!worldCanvas)
        c.problem("a level needs a world-space canvas named \"WorldCanvas\" (the kit's bars look for it)");

    // A classmate marked isDeActive is counted apart and never as offering, even with a usable
    // hand. With ten classmates, two of them marked and one hand's box disabled, offering ends at
    // 7 and the level is reported for being under 8.
    int offering = 0, deActive = 0;
    for (Student* s : c.all<Student>()) {
        if (s->isDeActive) {
            ++deActive;
            continue;
        }
        bool hand = false;
        // The hand may sit at whatever depth below the classmate. It counts when its BoxCollider
        // is enabled and its layer is among the tap ray's layers, if those are known. The results
        // are or-ed together, so two usable hands still make one offering classmate.
        for (StudentHand* h : c.all<StudentHand>()) {
            if (!h->node().isChildOf(&s->node())) continue;
            auto* box = h->sceneObject().GetComponent<BoxCollider>();
            hand = hand || (box && box->enabled && (!c.rayLayers || c.rayLayers->contains(h->sceneObject().layer())));
        }
        if (hand) ++offering;
    }
    if (offering < kOfferingClassmates)
        c.problem(std::to_string(offering) + " classmates offer a tappable high five; a level needs at least " +
                  std::to_string(kOfferingClassmates) + " (" + std::to_string(kHighFivesToWin) + " win it)");
    if (deActive == 0) c.problem("no classmate is marked isDeActive (one should look back instead of offering)");
}

void CheckMain(CheckContext& c) {
    const SdkManager* sdk = c.first<SdkManager>();
    if (!sdk) {
        c.problem("the main scene holds no SdkManager");
        return;
    }
    // The set drops duplicate keys, so a wrong key listed twice is reported once, and its sorted
    // order keeps the messages in a stable order.
    std::set<std::string> have(sdk->keys.begin(), sdk->keys.end());
    for (const char* need : {"level_01_Start", "level_01_Complete"})
        if (!have.count(need)) c.problem("the token table lacks \"" + std::string(need) + "\"");
    // rfind with position 0 is a starts-with test. "level_02_Start" is reported, "level_01_Fail"
    // passes, and a key that does not begin with "level_" is ignored.
    for (auto& k : have)
        if (k.rfind("level_", 0) == 0 && k.rfind("level_01_", 0) != 0)
            c.problem("the token table holds \"" + k + "\"; only level 1's events get tokens");
}

// ---------------------------------------------------------------- entry point

// Builds one document in loading mode, checks it and removes it again; false when the
// file does not load (the message is in problems).
bool CheckDocument(World& w, const json& doc, const std::string& label, bool inScene,
                   std::vector<std::string>& problems, const std::function<void(CheckContext&)>& sceneRules = {}) {
    std::string err;
    w.BeginLoading();
    bool ok = BuildScene(w, doc, label, err);
    // A document that fails to build adds just the loader's message; no rule runs on a half-built
    // tree.
    if (!ok) problems.push_back(err);
    else {
        // These pointers are good only until AbortLoading below, so the messages are copied out as
        // strings before it runs.
        std::vector<SceneObject*> objects;
        w.ForEachObject([&](SceneObject& o) { objects.push_back(&o); });
        CheckContext c(label, inScene, std::move(objects));
        // Set before the rules run, because CheckLevel reads it. A document without a Player
        // leaves it unset, and the layer test on hands is then skipped.
        if (Player* p = c.first<Player>()) c.rayLayers = p->layerMask;  // the tap ray's layers
        RunTypeChecks(c);
        CheckTaggedColliders(c);
        // Holding a Player is what makes a scene a level. A scene without one skips the level
        // rules, and so does a template even if it contains a Player.
        if (inScene && c.first<Player>()) CheckLevel(c);
        if (sceneRules) sceneRules(c);
        problems.insert(problems.end(), c.problems().begin(), c.problems().end());
    }
    // Reached after a failed build too, so that every BeginLoading is paired and the next document
    // does not meet this one's objects.
    w.AbortLoading();
    return ok;
}

}  // namespace

bool RunLevelCheck(std::string& report) {
    std::vector<std::string> problems;
    EngineOptions opts = HallwayEngineOptions();
    // The list is read by hand further down, so that a failure to read it becomes a line of the
    // report.
    opts.loadBuildList = false;
    Engine engine(opts);
    World& w = engine.world();

    std::vector<std::string> scenes;
    std::string err;
    // A failure here does not end the run: the required names are still compared with whatever was
    // read, and the templates are still checked.
    if (!LoadBuildList(scenes, err)) problems.push_back(err);
    for (const char* need : {"Splash", "Main", "Level1", "Level2", "Level3"})
        if (std::find(scenes.begin(), scenes.end(), need) == scenes.end())
            problems.push_back(std::string("scenes/build.json: lists no scene \"") + need + "\"");

    int checkedScenes = 0, checkedTemplates = 0;
    for (size_t i = 0; i < scenes.size(); ++i) {
        const std::string& name = scenes[i];
        std::string label = "scenes/" + name + ".json";
        json doc;
        if (!Assets::ReadJson(Assets::Path(label), doc, err)) {
            problems.push_back(err);
            continue;
        }
        // Counts files that parsed as JSON. One that then fails to build is still counted, while
        // an unreadable one was skipped above.
        ++checkedScenes;
        CheckDocument(w, doc, label, true, problems, [&](CheckContext& c) {
            if (i == 0 && !c.first<SplashScreen>())
                c.problem("the first scene of the build list holds no SplashScreen");
            if (name == "Main") CheckMain(c);
        });
    }

    std::vector<std::string> templates;
    std::error_code ec;
    // The error_code overload makes a folder that cannot be opened yield no entries instead of
    // throwing, and the summary then reads "0 templates".
    for (auto& e : fs::directory_iterator(Assets::Path("templates"), ec))
        if (e.path().extension() == ".json") templates.push_back(e.path().stem().string());
    // Directory order is unspecified; sorting makes two runs over the same files give the same
    // report.
    std::sort(templates.begin(), templates.end());
    for (auto& t : templates) {
        // A template is built through a scene of one object that refers to it, {"objects":
        // [{"template": t}]}, so it takes the same loading path as in a real scene. The label
        // names the template's file, since this wrapper exists only in memory.
        json doc = {{"objects", json::array({{{"template", t}}})}};
        ++checkedTemplates;
        CheckDocument(w, doc, "templates/" + t + ".json", false, problems);
    }

    // Whatever the caller had in report is discarded. The summary line follows the problem lines
    // in both outcomes, for example "checked 5 scenes and 12 templates: 1 problem".
    report.clear();
    for (auto& p : problems) report += p + "\n";
    report += "checked " + std::to_string(checkedScenes) + " scenes and " + std::to_string(checkedTemplates) +
              " templates: " +
              (problems.empty() ? std::string("no problems")
                                : std::to_string(problems.size()) + " problem" + (problems.size() == 1 ? "" : "s")) +
              "\n";
    return problems.empty();
}

}  // namespace hw
