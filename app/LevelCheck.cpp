// --check-levels: builds every scene of the build list and every template without
// running any behaviour (the objects are made in loading mode and thrown away), then
// checks the structure the game's code takes for granted: the references it follows,
// the child indices it reads, the clips it plays and the nodes those clips move, the
// blend shapes and material slots it writes, the catalogue entries it indexes.
// Game components are read through the type registry by their authored field names,
// so the checker also notices a field that the code no longer registers.
//
// Sections: report and field access · clips · characters · player · level props and
// screens · scene rules · entry point
#include "app/LevelCheck.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "app/Registration.h"
#include "engine/anim/Clip.h"
#include "engine/anim/ClipPlayer.h"
#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/components/Light.h"
#include "engine/components/Path.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/io/Assets.h"
#include "engine/io/SceneFile.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace hw {
namespace {

namespace fs = std::filesystem;

const char* const kIdle = "\xC4\xB1" "dle";  // "ıdle", dotless i
const std::vector<std::string> kFaceShapes = {"U", "A", "Eyebrow-Left", "Eyebrow-Right", "Eyebrow-Left-2",
                                              "Eyebrow-Right-2"};
constexpr int kHighFivesToWin = 6;        // six high fives read 60.000004 points, just over 60
constexpr int kOfferingClassmates = 8;    // a level offers more than the win needs
constexpr float kArmRestThickness = 0.0053f;
constexpr float kArmLength = 83.5f;

// ---------------------------------------------------------------- report and field access

// Half extents of the renderer's unit shapes: capsules and cylinders are 2 tall.
vec3 UnitHalfExtents(ShapeKind k) {
    switch (k) {
        case ShapeKind::Capsule:
        case ShapeKind::Cylinder: return {0.5f, 1.0f, 0.5f};
        case ShapeKind::Plane: return {0.5f, 0.0f, 0.5f};
        default: return vec3(0.5f);
    }
}

class Checker {
public:
    Checker(World& w, std::string file, bool inScene, std::vector<std::string>& problems)
        : world_(w), file_(std::move(file)), inScene_(inScene), problems_(problems) {}

    void Run();

private:
    // -- reporting
    void problem(const SceneObject& o, const std::string& what) {
        problems_.push_back(file_ + ": '" + PathOf(o) + "': " + what);
    }
    void problem(const std::string& what) { problems_.push_back(file_ + ": " + what); }

    static std::string PathOf(const SceneObject& o) {
        std::string p = o.name();
        for (Node* n = o.node().parent(); n; n = n->parent()) p = n->sceneObject().name() + "/" + p;
        return p;
    }

    // -- registry access: the checker reads what a scene file wrote, by authored name
    Component* comp(const SceneObject& o, const char* type) const { return o.GetComponentByName(type); }
    std::vector<SceneObject*> holders(const char* type) const {
        std::vector<SceneObject*> out;
        for (SceneObject* o : all_)
            if (o->GetComponentByName(type)) out.push_back(o);
        return out;
    }
    json read(const SceneObject& o, Component* c, const char* field) {
        const FieldInfo* f = c->typeInfo()->findField(field);
        if (!f) {
            problem(o, c->typeInfo()->name + " registers no field '" + std::string(field) + "'");
            return json();
        }
        return f->read(*c);
    }
    SceneObject* refOf(const SceneObject& o, Component* c, const char* field, bool required = true) {
        json v = read(o, c, field);
        SceneObject* target = Resolve(v);
        if (!target && required) problem(o, c->typeInfo()->name + "." + field + " is not set");
        return target;
    }
    SceneObject* Resolve(const json& v) const {
        if (!v.is_object() || !v.contains("ref") || !v["ref"].is_string()) return nullptr;
        std::string p = v["ref"].get<std::string>();
        if (!p.empty() && p[0] == '/') p = p.substr(1);
        size_t slash = p.find('/');
        std::string first = p.substr(0, slash);
        for (SceneObject* o : all_) {
            if (o->node().parent() || o->name() != first) continue;
            if (slash == std::string::npos) return o;
            if (Node* n = o->node().find(p.substr(slash + 1))) return &n->sceneObject();
        }
        return nullptr;
    }
    std::string clipName(const SceneObject& o, Component* c, const char* field, bool required = true) {
        json v = read(o, c, field);
        if (v.is_string()) return v.get<std::string>();
        if (required) problem(o, c->typeInfo()->name + "." + field + " names no clip");
        return {};
    }
    std::vector<std::string> clipList(const SceneObject& o, Component* c, const char* field, size_t atLeast) {
        json v = read(o, c, field);
        std::vector<std::string> out;
        if (v.is_array())
            for (size_t i = 0; i < v.size(); ++i) {
                if (v[i].is_string()) out.push_back(v[i].get<std::string>());
                else problem(o, c->typeInfo()->name + "." + field + "[" + std::to_string(i) + "] names no clip");
            }
        if (out.size() < atLeast)
            problem(o, c->typeInfo()->name + "." + field + " holds " + std::to_string(out.size()) +
                           " clips, needs at least " + std::to_string(atLeast));
        return out;
    }
    bool flag(const SceneObject& o, Component* c, const char* field) {
        json v = read(o, c, field);
        return v.is_boolean() && v.get<bool>();
    }
    float number(const SceneObject& o, Component* c, const char* field) {
        json v = read(o, c, field);
        return v.is_number() ? v.get<float>() : 0.0f;
    }
    int enumValue(const SceneObject& o, Component* c, const char* field, const std::vector<std::string>& words) {
        json v = read(o, c, field);
        if (v.is_number_integer()) return v.get<int>();
        if (v.is_string())
            for (size_t i = 0; i < words.size(); ++i)
                if (words[i] == v.get<std::string>()) return int(i);
        return -1;
    }

    // -- clips
    void clipMovesNodes(const SceneObject& who, const std::string& clip, const Node& playerNode, const std::string& as);
    void clipsOn(const SceneObject& who, const std::vector<std::string>& clips, const Node& playerNode,
                 const std::string& as) {
        for (auto& c : clips)
            if (!c.empty()) clipMovesNodes(who, c, playerNode, as);
    }

    // -- helpers on structure
    SkinnedMesh* meshOnChild(const SceneObject& o, int index, const std::string& role) {
        Node* n = o.node().child(index);
        if (!n) {
            problem(o, role + ": no child node at index " + std::to_string(index));
            return nullptr;
        }
        auto* m = n->sceneObject().GetComponent<SkinnedMesh>();
        if (!m) problem(o, role + ": child " + std::to_string(index) + " ('" + n->sceneObject().name() +
                               "') carries no SkinnedMesh");
        return m;
    }
    void needChild(const SceneObject& o, int index, const std::string& role) {
        if (!o.node().child(index)) problem(o, role + ": no child node at index " + std::to_string(index));
    }
    void needClipPlayer(const SceneObject& o, const std::string& who) {
        if (!o.GetComponent<ClipPlayer>()) problem(o, who + " needs a ClipPlayer on its own object");
    }
    static bool taggedColliderBelow(const SceneObject& o, const std::string& tag) {
        for (Collider* c : o.GetComponentsInChildren<Collider>(true))
            if (c->sceneObject().tag() == tag) return true;
        return false;
    }
    bool tapTargetOnMask(const SceneObject& o, const std::string& what) {
        if (!mask_ || mask_->contains(o.layer())) return true;
        problem(o, what + " is on layer " + std::to_string(o.layer()) + ", which the player's layerMask leaves out");
        return false;
    }

    // -- per component
    void checkGameManager(SceneObject& o);
    void checkStudent(SceneObject& o);
    void checkStudentHand(SceneObject& o);
    void checkTeacher(SceneObject& o);
    void checkStudentBook(SceneObject& o);
    void checkPlayBoy(SceneObject& o);
    void checkPlayer(SceneObject& o);
    void checkArm(SceneObject& o, SceneObject* arm, SceneObject* hand, SceneObject* reference, const char* side);
    void checkBar(SceneObject& o);
    void checkUIManager(SceneObject& o);
    void checkDoor(SceneObject& o);
    void checkCorner(SceneObject& o);
    void checkTaggedColliders();
    void checkSdk(SceneObject& o);
    void checkLevel();

    World& world_;
    std::string file_;
    bool inScene_;
    std::vector<std::string>& problems_;
    std::vector<SceneObject*> all_;
    SceneObject* gm_ = nullptr;
    std::optional<LayerMask> mask_;
};

// ---------------------------------------------------------------- clips

void Checker::clipMovesNodes(const SceneObject& who, const std::string& name, const Node& playerNode,
                             const std::string& as) {
    std::string err;
    ClipRef clip = LoadClip(name, err);
    if (!clip) {
        problem(who, as + ": " + err);
        return;
    }
    bool moves = false;
    for (const ClipTrack& t : clip->tracks) {
        if (!t.path.empty() && !playerNode.find(t.path)) {
            problem(who, as + ": clip '" + name + "' animates '" + t.path + "', which is not below '" +
                             playerNode.sceneObject().name() + "'");
            continue;
        }
        auto differs = [](const auto& keys) {
            for (size_t i = 1; i < keys.size(); ++i)
                if (keys[i].value != keys[0].value) return true;
            return false;
        };
        moves = moves || differs(t.position) || differs(t.eulerRotation) || differs(t.quatRotation) ||
                differs(t.scale);
    }
    if (!moves) problem(who, as + ": clip '" + name + "' holds a single pose (nothing visibly moves)");
}

// ---------------------------------------------------------------- characters

void Checker::checkGameManager(SceneObject& o) {
    Component* c = comp(o, "GameManager");
    for (const char* f : {"maleIdle", "maleWalk", "maleSlap", "womanIdle", "womanWalk", "womanSlap", "sitManBank",
                          "sitManFlor", "sitPentadRightMan", "sitPentadLeftMan", "lookBackRight", "lookBackLeft"})
        clipName(o, c, f);
    for (const char* f : {"maleTalk", "womanTalk", "maleFail", "womanFail", "highFivesMan", "highFivesWoman"})
        clipList(o, c, f, 1);
}

const std::vector<std::string> kHighFiveWords = {
    "Pentad1Right", "Pentad2Right", "Pentad3Right", "Pentad4Right", "Pentad5Right", "Pentad6Right",
    "Pentad7Right", "Pentad8Right", "Pentad9Right", "Pentad1Left", "Pentad2Left", "Pentad3Left",
    "Pentad4Left", "Pentad5Left", "Pentad6Left", "Pentad7Left", "Pentad8Left", "Pentad9Left"};

void Checker::checkStudent(SceneObject& o) {
    Component* c = comp(o, "Student");
    needClipPlayer(o, "a classmate");
    if (o.GetComponents<Collider>().empty())
        problem(o, "a classmate needs a collider on its own object (the player's contact asks it for a high five)");
    else if (mask_ && mask_->contains(o.layer()))
        problem(o, "the classmate's contact volume is on layer " + std::to_string(o.layer()) +
                       ", which taps hit: it would catch the taps meant for its hand and body");
    SkinnedMesh* face = nullptr;
    if (SceneObject* h = refOf(o, c, "head", false)) {
        face = h->GetComponent<SkinnedMesh>();
        if (!face) problem(o, "Student.head refers to '" + h->name() + "', which carries no SkinnedMesh");
    } else {
        face = meshOnChild(o, 1, "the face");
    }
    if (face) {
        auto mesh = face->sharedMesh();
        for (auto& s : kFaceShapes)
            if (!mesh || mesh->GetBlendShapeIndex(s) < 0)
                problem(o, "the face mesh lacks the blend shape \"" + s + "\"");
    }
    needChild(o, 2, "the point the player looks at after a slap");
    if (SceneObject* b = refOf(o, c, "balloon", false))
        if (b->activeSelf()) problem(o, "the balloon '" + b->name() + "' should start inactive (a high five shows it)");
    if (!gm_) return;  // a template on its own: the catalogue comes with the level
    Component* g = comp(*gm_, "GameManager");
    bool male = flag(o, c, "isMale");
    std::string gender = male ? "male" : "woman";
    auto clipOf = [&](const std::string& f) { return clipName(*gm_, g, f.c_str(), false); };
    auto listOf = [&](const std::string& f) {
        std::vector<std::string> out;
        json v = read(*gm_, g, f.c_str());
        if (v.is_array())
            for (auto& e : v) out.push_back(e.is_string() ? e.get<std::string>() : std::string());
        return out;
    };
    std::vector<std::string> plays;
    auto talks = listOf(gender + "Talk"), fails = listOf(gender + "Fail");
    if (flag(o, c, "isSit")) {
        std::string sit = clipOf(flag(o, c, "sitBank") ? "sitManBank" : "sitManFlor");
        if (sit.empty()) problem(o, "a seated classmate needs the catalogue's seated clip");
        plays.push_back(sit);
    }
    bool deActive = flag(o, c, "isDeActive");
    if ((!flag(o, c, "isSit") || deActive) && talks.empty())
        problem(o, "the catalogue's " + gender + "Talk is empty; this classmate draws a talk clip from it");
    if (fails.empty()) problem(o, "the catalogue's " + gender + "Fail is empty; a slap draws a fail clip from it");
    plays.insert(plays.end(), talks.begin(), talks.end());
    plays.insert(plays.end(), fails.begin(), fails.end());
    for (const char* f : {"Idle", "Walk", "Slap"}) plays.push_back(clipOf(gender + f));
    if (deActive) {
        plays.push_back(clipOf("lookBackRight"));
        plays.push_back(clipOf("lookBackLeft"));
    } else {
        int type = enumValue(o, c, "highFiveType", kHighFiveWords);
        auto fives = listOf(male ? "highFivesMan" : "highFivesWoman");
        if (type < 0 || type >= int(fives.size()) || fives[size_t(type)].empty())
            problem(o, std::string("the catalogue's ") + (male ? "highFivesMan" : "highFivesWoman") +
                           " has no clip at index " + std::to_string(type) + " (its highFiveType)");
        else plays.push_back(fives[size_t(type)]);
    }
    clipsOn(o, plays, o.node(), "classmate clips");
}

void Checker::checkStudentHand(SceneObject& o) {
    if (!o.GetComponent<BoxCollider>()) problem(o, "a hand target needs a BoxCollider on its own object");
    bool owned = false;
    for (Node* n = &o.node(); n && !owned; n = n->parent()) owned = n->sceneObject().GetComponentByName("Student");
    if (!owned) problem(o, "a hand target needs a Student on itself or above it");
    tapTargetOnMask(o, "the hand target");
}

void Checker::checkTeacher(SceneObject& o) {
    Component* c = comp(o, "Teacher");
    needClipPlayer(o, "the teacher");
    std::vector<std::string> plays;
    for (const char* f : {"walk", "angry", "idle", "slap"}) plays.push_back(clipName(o, c, f));
    std::string reading = clipName(o, c, "readBook", false);
    if (flag(o, c, "isReadBook") && reading.empty()) problem(o, "Teacher.isReadBook is set but readBook names no clip");
    plays.push_back(reading);
    if (SkinnedMesh* m = meshOnChild(o, 1, "the teacher's mesh")) {
        if (!m->sharedMesh() || m->sharedMesh()->GetBlendShapeIndex("A") < 0)
            problem(o, "the teacher's mesh lacks the blend shape \"A\"");
        if (m->sharedMaterials().size() < 6)
            problem(o, "the teacher's mesh has " + std::to_string(m->sharedMaterials().size()) +
                           " material slots; the colour flash uses slot 5");
    }
    needChild(o, 2, "the point the player looks at after a slap");
    if (!taggedColliderBelow(o, "Teacher")) problem(o, "no collider tagged \"Teacher\" on the teacher or below it");
    if (reading.empty() && inScene_) {  // a teacher that can be slapped stops and resumes its path
        Path* path = o.GetComponentInParent<Path>();
        Node* first = path ? path->node().child(0) : nullptr;
        if (!path) problem(o, "a teacher that can be slapped needs a Path on itself or an ancestor");
        else if (!first || !first->sceneObject().GetComponent<PathFollower>())
            problem(o, "the first child of the teacher's path '" + path->sceneObject().name() +
                           "' carries no PathFollower");
        else if (first != &o.node() && !o.node().isChildOf(first))
            problem(o, "the teacher is not moved by its path's follower '" + first->sceneObject().name() + "'");
    }
    clipsOn(o, plays, o.node(), "teacher clips");
}

void Checker::checkStudentBook(SceneObject& o) {
    Component* c = comp(o, "StudentBook");
    needClipPlayer(o, "the book classmate");
    std::vector<std::string> plays;
    for (const char* f : {"idle", "book", "slap", "angry", "bookIdle"}) plays.push_back(clipName(o, c, f));
    if (SkinnedMesh* m = meshOnChild(o, 1, "the book classmate's mesh"))
        if (m->sharedMaterials().size() < 2) problem(o, "the book classmate's mesh needs material slot 1 (it flashes)");
    needChild(o, 2, "the point the player looks at after a slap");
    if (!taggedColliderBelow(o, "Sexy")) problem(o, "no collider tagged \"Sexy\" on the book classmate or below it");
    clipsOn(o, plays, o.node(), "book classmate clips");
}

void Checker::checkPlayBoy(SceneObject& o) {
    Component* c = comp(o, "PlayBoy");
    if (o.tag() != "PlayBoy") problem(o, "the boy's object must be tagged \"PlayBoy\" (the player's contact looks for it)");
    bool trigger = false;
    for (Collider* col : o.GetComponents<Collider>()) trigger = trigger || col->isTrigger;
    if (!trigger) problem(o, "the boy needs a trigger collider on his own object");
    needClipPlayer(o, "the boy");
    refOf(o, c, "heartFx");
    refOf(o, c, "sadFx");
    refOf(o, c, "winPos");
    refOf(o, c, "failPos");
    std::vector<std::string> plays;
    for (const char* f : {"muck", kIdle, "sad"}) plays.push_back(clipName(o, c, f));
    clipsOn(o, plays, o.node(), "the boy's clips");
}

// ---------------------------------------------------------------- player

void Checker::checkArm(SceneObject& o, SceneObject* arm, SceneObject* hand, SceneObject* reference, const char* side) {
    std::string s = side;
    if (arm) {
        vec3 sc = arm->node().localScale();
        if (std::abs(sc.x - kArmRestThickness) > 1e-4f || std::abs(sc.y - kArmRestThickness) > 1e-4f)
            problem(o, s + " arm '" + arm->name() + "' rests at X/Y scale " + std::to_string(sc.x) + "/" +
                           std::to_string(sc.y) + ", expected 0.0053");
        // the arm model spans 0..83.5 along its local Z: a Z scale of d/83.5 reaches d
        float zMin = 1e9f, zMax = -1e9f;
        mat4 toArm = arm->node().worldToLocal();
        for (Renderer* r : arm->GetComponentsInChildren<Renderer>(true)) {
            mat4 m = toArm * r->node().localToWorld();
            vec3 half = r->size * UnitHalfExtents(r->shape);
            for (int i = 0; i < 8; ++i) {
                vec3 corner = r->center + half * vec3(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
                float z = vec3(m * vec4(corner, 1)).z;
                zMin = std::min(zMin, z);
                zMax = std::max(zMax, z);
            }
        }
        if (zMax < zMin) problem(o, s + " arm '" + arm->name() + "' has no mesh below it");
        else if (std::abs(zMin) > 0.1f * kArmLength || std::abs(zMax - kArmLength) > 0.1f * kArmLength)
            problem(o, s + " arm '" + arm->name() + "' mesh spans z " + std::to_string(zMin) + ".." +
                           std::to_string(zMax) + " in the arm's units, expected 0..83.5");
    }
    if (hand && reference && reference != hand && !reference->node().isChildOf(&hand->node()))
        problem(o, s + " arm reference '" + reference->name() + "' does not move with the hand '" + hand->name() + "'");
    if (hand && arm && (hand->node().isChildOf(&arm->node())))
        problem(o, s + " hand '" + hand->name() + "' sits below its arm, which the arm's stretch would scale");
}

void Checker::checkPlayer(SceneObject& o) {
    Component* c = comp(o, "Player");
    if (o.tag() != "Player") problem(o, "the player's object must be tagged \"Player\" (doors and corners test it)");
    bool trigger = false;
    for (Collider* col : o.GetComponents<Collider>()) trigger = trigger || col->isTrigger;
    if (!trigger) problem(o, "the player needs a trigger collider on her own object");
    auto* body = o.GetComponent<Rigidbody>();
    if (!body) problem(o, "the player needs a Rigidbody (kinematic) so that her trigger meets static volumes");
    else if (!body->isKinematic) problem(o, "the player's Rigidbody should be kinematic (she moves by code)");
    if (o.node().childCount() < 1) problem(o, "the player needs a first child (the level end hides it)");
    Node* first = o.node().child(0);

    SceneObject* cam = refOf(o, c, "camera");
    if (cam) {
        auto* camera = cam->GetComponent<Camera>();
        if (!camera) problem(o, "Player.camera '" + cam->name() + "' carries no Camera");
        if (cam->tag() != "MainCamera") problem(o, "the camera '" + cam->name() + "' is not tagged \"MainCamera\"");
        if (!cam->node().isChildOf(&o.node())) problem(o, "the camera should ride below the player during the run");
        if (first && (cam->node().isChildOf(first) || &cam->node() == first))
            problem(o, "the camera sits below the player's first child, which the level end hides");
    }
    if (inScene_) refOf(o, c, "cameraEndPos");

    SceneObject* girl = refOf(o, c, "playerGirl");
    if (girl) {
        if (!girl->GetComponent<ClipPlayer>()) problem(o, "Player.playerGirl '" + girl->name() + "' has no ClipPlayer");
        Node* second = girl->node().child(1);
        if (!second || !second->sceneObject().GetComponent<SkinnedMesh>())
            problem(o, "the body '" + girl->name() + "' needs a SkinnedMesh on its child 1 (shown at the level end)");
        if (first && (girl->node().isChildOf(first) || &girl->node() == first))
            problem(o, "the body sits below the player's first child, which the level end hides");
    }
    if (number(o, c, "walkSpeed") <= 0.0f) problem(o, "Player.walkSpeed should be above 0");

    std::vector<std::string> handClips;
    for (const char* f : {"afraid", "fall", kIdle, "openDoor"}) handClips.push_back(clipName(o, c, f));
    auto walks = clipList(o, c, "walks", 1);
    handClips.insert(handClips.end(), walks.begin(), walks.end());
    std::string reachR = clipName(o, c, "rightPenad"), reachL = clipName(o, c, "leftPenad");
    std::string slap = clipName(o, c, "slap");
    std::vector<std::string> bodyClips = {clipName(o, c, "walk"), clipName(o, c, "muck"), clipName(o, c, "sad")};
    if (girl) clipsOn(o, bodyClips, girl->node(), "body clips");

    SceneObject* handR = refOf(o, c, "rightHand");
    SceneObject* handL = refOf(o, c, "leftHand");
    for (SceneObject* h : {handR, handL}) {
        if (!h) continue;
        if (!h->GetComponent<ClipPlayer>()) problem(o, "hand '" + h->name() + "' has no ClipPlayer");
        clipsOn(o, handClips, h->node(), "hand clips");
    }
    if (handR) clipsOn(o, {reachR}, handR->node(), "right reach");
    if (handL) clipsOn(o, {reachL, slap}, handL->node(), "left reach and slap");
    if (handR && handR == handL) problem(o, "both hands are the same object");
    checkArm(o, refOf(o, c, "rightArm"), handR, refOf(o, c, "rightArmReference"), "right");
    checkArm(o, refOf(o, c, "leftArm"), handL, refOf(o, c, "leftArmReference"), "left");
    refOf(o, c, "leftHandParticle");
    refOf(o, c, "rigtHandParticle");
    json m = read(o, c, "layerMask");
    if (m.is_number_integer()) {
        mask_ = LayerMask{m.get<int>()};
        if (mask_->value == 0) problem(o, "Player.layerMask holds no layer: no tap can hit anything");
    }
}

// ---------------------------------------------------------------- level props and screens

void Checker::checkBar(SceneObject& o) {
    Component* c = comp(o, "PopularBarController");
    refOf(o, c, "barParent");
    if (SceneObject* fill = refOf(o, c, "barFill"))
        if (!fill->GetComponent<Image>()) problem(o, "PopularBarController.barFill '" + fill->name() + "' has no Image");
    refOf(o, c, "barFx");
}

void Checker::checkUIManager(SceneObject& o) {
    Component* c = comp(o, "UIManager");
    refOf(o, c, "levelFailPanel");
    refOf(o, c, "levelCompletedPanel");
    refOf(o, c, "blackPanel");
    for (const char* f : {"buttonReplay", "buttonNextLevel", "buttonPlay"}) {
        SceneObject* b = refOf(o, c, f);
        if (!b) continue;
        bool readable = false;
        for (Text* t : b->GetComponentsInChildren<Text>(true)) readable = readable || !t->text().empty();
        if (!readable) problem(o, std::string("UIManager.") + f + " '" + b->name() + "' shows no text");
    }
}

void Checker::checkDoor(SceneObject& o) {
    Component* c = comp(o, "DoorManager");
    SceneObject* r = refOf(o, c, "doorRight");
    SceneObject* l = refOf(o, c, "doorLeft");
    if (r && r == l) problem(o, "the door's two wings are the same object");
    if (o.GetComponents<Collider>().empty()) problem(o, "the door needs a collider on its own object to meet the player");
    if (number(o, c, "doorOpenTime") <= 0.0f) problem(o, "DoorManager.doorOpenTime should be above 0");
}

void Checker::checkCorner(SceneObject& o) {
    Component* c = comp(o, "Corner");
    SceneObject* platform = refOf(o, c, "levelPlatform");
    if (o.GetComponents<Collider>().empty()) problem(o, "the corner needs a collider on its own object to meet the player");
    if (!platform) return;
    if (o.node().isChildOf(&platform->node())) problem(o, "the corner stands inside the platform it turns");
    for (SceneObject* p : holders("Player"))
        if (p->node().isChildOf(&platform->node())) problem(o, "the player stands inside the platform it turns");
}

void Checker::checkTaggedColliders() {
    for (SceneObject* o : all_) {
        if (o->GetComponents<Collider>().empty()) continue;
        const std::string& tag = o->tag();
        if (tag == "Student") {
            Node* parent = o->node().parent();
            if (!parent || !parent->sceneObject().GetComponentByName("Student"))
                problem(*o, "a collider tagged \"Student\" needs its classmate on the parent node");
            tapTargetOnMask(*o, "the classmate's body collider");
        } else if (tag == "Teacher") {
            bool found = false;
            for (Node* n = &o->node(); n && !found; n = n->parent()) found = n->sceneObject().GetComponentByName("Teacher");
            if (!found) problem(*o, "a collider tagged \"Teacher\" needs a Teacher on itself or above it");
            tapTargetOnMask(*o, "the teacher's collider");
        } else if (tag == "Sexy") {
            if (holders("StudentBook").empty()) problem(*o, "a collider tagged \"Sexy\" but no StudentBook in the file");
            tapTargetOnMask(*o, "the book classmate's collider");
        }
    }
}

void Checker::checkSdk(SceneObject& o) {
    Component* c = comp(o, "SdkManager");
    json keys = read(o, c, "keys"), values = read(o, c, "values");
    if (!keys.is_array() || !values.is_array()) return;
    if (values.size() < keys.size()) problem(o, "SdkManager.values is shorter than keys");
    std::set<std::string> seen;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string k = keys[i].get<std::string>();
        if (!seen.insert(k).second) problem(o, "SdkManager.keys holds \"" + k + "\" twice");
        if (i < values.size() && values[i].get<std::string>().empty())
            problem(o, "SdkManager: the token of \"" + k + "\" is empty");
    }
}

// ---------------------------------------------------------------- scene rules

void Checker::checkLevel() {
    auto one = [&](const char* type) {
        auto h = holders(type);
        if (h.size() != 1) problem("a level holds " + std::to_string(h.size()) + " " + type + ", needs exactly one");
        return h.empty() ? nullptr : h.front();
    };
    for (const char* t : {"Player", "GameManager", "UIManager", "PopularBarController", "PlayBoy", "ParticleManager"})
        one(t);
    if (!holders("Teacher").empty() || !holders("StudentBook").empty()) one("ChangeColor");
    if (holders("StudentBook").size() > 1) problem("a level holds more than one StudentBook");
    bool lit = false, worldCanvas = false;
    for (SceneObject* o : all_) {
        lit = lit || o->GetComponent<Light>();
        if (o->name() == "WorldCanvas")
            if (auto* cv = o->GetComponent<Canvas>(); cv && cv->isWorld()) worldCanvas = true;
    }
    if (!lit) problem("a level needs a Light");
    if (!worldCanvas) problem("a level needs a world-space canvas named \"WorldCanvas\" (the kit's bars look for it)");

    int offering = 0, deActive = 0;
    for (SceneObject* o : holders("Student")) {
        Component* c = comp(*o, "Student");
        if (flag(*o, c, "isDeActive")) {
            ++deActive;
            continue;
        }
        bool hand = false;
        for (SceneObject* h : holders("StudentHand")) {
            if (!h->node().isChildOf(&o->node())) continue;
            auto* box = h->GetComponent<BoxCollider>();
            hand = hand || (box && box->enabled && (!mask_ || mask_->contains(h->layer())));
        }
        if (hand) ++offering;
    }
    if (offering < kOfferingClassmates)
        problem(std::to_string(offering) + " classmates offer a tappable high five; a level needs at least " +
                std::to_string(kOfferingClassmates) + " (" + std::to_string(kHighFivesToWin) + " win it)");
    if (deActive == 0) problem("no classmate is marked isDeActive (one should look back instead of offering)");
}

void Checker::Run() {
    world_.ForEachObject([&](SceneObject& o) { all_.push_back(&o); });
    auto gms = holders("GameManager");
    gm_ = gms.empty() ? nullptr : gms.front();
    for (SceneObject* o : holders("Player")) checkPlayer(*o);  // first: the tap mask
    if (gm_) checkGameManager(*gm_);
    for (SceneObject* o : holders("Student")) checkStudent(*o);
    for (SceneObject* o : holders("StudentHand")) checkStudentHand(*o);
    for (SceneObject* o : holders("Teacher")) checkTeacher(*o);
    for (SceneObject* o : holders("StudentBook")) checkStudentBook(*o);
    for (SceneObject* o : holders("PlayBoy")) checkPlayBoy(*o);
    for (SceneObject* o : holders("PopularBarController")) checkBar(*o);
    for (SceneObject* o : holders("UIManager")) checkUIManager(*o);
    for (SceneObject* o : holders("DoorManager")) checkDoor(*o);
    for (SceneObject* o : holders("Corner")) checkCorner(*o);
    for (SceneObject* o : holders("ParticleManager")) refOf(*o, comp(*o, "ParticleManager"), "slapFX");
    for (SceneObject* o : holders("TrigerrController")) {
        bool withBody = false;
        for (Collider* c : o->GetComponents<Collider>()) withBody = withBody || c->attachedRigidbody();
        if (!withBody) problem(*o, "a TrigerrController needs a collider with a (kinematic) Rigidbody to meet classmates");
    }
    for (SceneObject* o : holders("SdkManager")) checkSdk(*o);
    checkTaggedColliders();
    if (inScene_ && !holders("Player").empty()) checkLevel();
}

// ---------------------------------------------------------------- entry point

// Builds one document in loading mode, checks it and removes it again; false when the
// file does not load (the message is in problems).
bool CheckDocument(World& w, const json& doc, const std::string& label, bool inScene, std::vector<std::string>& problems,
                   const std::function<void(World&)>& extra = {}) {
    std::string err;
    w.BeginLoading();
    bool ok = BuildScene(w, doc, label, err);
    if (!ok) problems.push_back(err);
    else {
        Checker(w, label, inScene, problems).Run();
        if (extra) extra(w);
    }
    w.AbortLoading();
    return ok;
}

bool HasComponent(World& w, const char* type, SceneObject** found = nullptr) {
    bool any = false;
    w.ForEachObject([&](SceneObject& o) {
        if (!any && o.GetComponentByName(type)) {
            any = true;
            if (found) *found = &o;
        }
    });
    return any;
}

void CheckMain(World& w, std::vector<std::string>& problems, const std::string& label) {
    SceneObject* sdk = nullptr;
    if (!HasComponent(w, "SdkManager", &sdk)) {
        problems.push_back(label + ": the main scene holds no SdkManager");
        return;
    }
    Component* c = sdk->GetComponentByName("SdkManager");
    json keys = c->typeInfo()->findField("keys")->read(*c);
    std::set<std::string> have;
    for (auto& k : keys) have.insert(k.get<std::string>());
    for (const char* need : {"level_01_Start", "level_01_Complete"})
        if (!have.count(need)) problems.push_back(label + ": the token table lacks \"" + std::string(need) + "\"");
    for (auto& k : have)
        if (k.rfind("level_", 0) == 0 && k.rfind("level_01_", 0) != 0)
            problems.push_back(label + ": the token table holds \"" + k + "\"; only level 1's events get tokens");
}

}  // namespace

bool RunLevelCheck(std::string& report) {
    std::vector<std::string> problems;
    EngineOptions opts = HallwayEngineOptions();
    opts.loadBuildList = false;
    Engine engine(opts);
    World& w = engine.world();

    std::vector<std::string> scenes;
    std::string err;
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
        ++checkedScenes;
        CheckDocument(w, doc, label, true, problems, [&](World& world) {
            if (i == 0 && !HasComponent(world, "SplashScreen"))
                problems.push_back(label + ": the first scene of the build list holds no SplashScreen");
            if (name == "Main") CheckMain(world, problems, label);
        });
    }

    std::vector<std::string> templates;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Assets::Path("templates"), ec))
        if (e.path().extension() == ".json") templates.push_back(e.path().stem().string());
    std::sort(templates.begin(), templates.end());
    for (auto& t : templates) {
        json doc = {{"objects", json::array({{{"template", t}}})}};
        ++checkedTemplates;
        CheckDocument(w, doc, "templates/" + t + ".json", false, problems);
    }

    report.clear();
    for (auto& p : problems) report += p + "\n";
    report += "checked " + std::to_string(checkedScenes) + " scenes and " + std::to_string(checkedTemplates) +
              " templates: " + (problems.empty() ? std::string("no problems") :
                                std::to_string(problems.size()) + " problem" + (problems.size() == 1 ? "" : "s")) +
              "\n";
    return problems.empty();
}

}  // namespace hw
