#include "engine/scene/World.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "engine/core/Log.h"
#include "engine/routine/Routine.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/scene/Updating.h"

namespace hw {

namespace {
World* current = nullptr;
// How often a destroy or an unload goes again over what its own callbacks made or woke
// (an OnDestroy that makes an object whose OnDestroy makes another, ...) before it frees
// the rest without callbacks.
constexpr int kDestroyPasses = 8;
}  // namespace

HW_TYPE_AS(Component, "Component", "") {}
HW_TYPE_AS(Behaviour, "Behaviour", "Component") {}

World* World::Current() { return current; }

World::World() {
    current = this;
    // Made first so that it sits at scenes_[0]; unloading starts at index 1 and the tree walks
    // count on this slot too.
    persistent_ = newScene("DontDestroyOnLoad", true);
}

World::~World() {
    // tear down without callbacks: the game is over
    Routines::Clear();
    for (auto& s : scenes_) s->roots_.clear();
    behaviours_.clear();
    objects_.clear();
    // A world made later may have taken over as current, and then it stays.
    if (current == this) current = nullptr;
}

// ---------------------------------------------------------------- scenes and loading

Scene* World::newScene(const std::string& name, bool persistent) {
    treeChanged();
    auto s = std::make_unique<Scene>();
    s->name_ = name;
    s->persistent_ = persistent;
    // The index is -1 for the persistent scene and for a name that is not in the build list.
    s->buildIndex_ = persistent ? -1 : buildIndexOf(name);
    scenes_.push_back(std::move(s));
    return scenes_.back().get();
}

int World::buildIndexOf(const std::string& name) const {
    for (size_t i = 0; i < buildList_.size(); ++i)
        if (buildList_[i] == name) return int(i);
    return -1;
}

std::vector<Scene*> World::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& s : scenes_)
        if (!s->persistent_) out.push_back(s.get());
    return out;
}

// Only records the name for FlushDestroys. An empty string means no request, so passing one
// cancels an earlier request of the same frame.
void World::LoadScene(const std::string& name) { pendingLoad_ = name; }

void World::LoadScene(int buildIndex) {
    // With three scenes in the list, 0 to 2 are accepted. A bad index leaves an earlier request in
    // place.
    if (buildIndex < 0 || buildIndex >= int(buildList_.size())) {
        Log::Error("cannot load scene with build index " + std::to_string(buildIndex) + ": the build list has " +
                   std::to_string(buildList_.size()) + " scenes");
        return;
    }
    pendingLoad_ = buildList_[buildIndex];
}

// Destroys every object of the loaded (non-persistent) scenes. An object made by their
// callbacks meanwhile (an OnDestroy that spawns something) is made in the scene being
// unloaded, not in the one coming, and goes with it: it gets Awake and OnEnable when it is
// made, then OnDisable and OnDestroy, never Start or Update. One moved out of that scene
// (DontDestroyOnLoad, or made under a persistent object) stays.
void World::unloadNonPersistent() {
    FreeHold hold;
    beforeSceneUnload.Raise();
    // what the outgoing scene's callbacks make is not part of the scene being loaded
    int loadingDepth = std::exchange(loadingDepth_, 0);
    Scene* activeBefore = active_;
    for (size_t i = 1; i < scenes_.size(); ++i) {
        Scene* scene = scenes_[i].get();
        active_ = scene;
        for (int pass = 0; !scene->roots_.empty(); ++pass) {
            std::vector<Ref<SceneObject>> roots(scene->roots_.begin(), scene->roots_.end());
            if (pass == kDestroyPasses) {
                Log::Warning("unloading '" + scene->name_ +
                             "': its OnDestroy callbacks keep making objects; the rest go without callbacks");
                for (auto& r : roots)
                    if (r) freeTree(r.get());
                scene->roots_.clear();
                break;
            }
            for (auto& r : roots)
                if (r && r->scene_ == scene && !r->node_.parent()) destroyTree(r.get(), true);
        }
    }
    active_ = activeBefore;
    loadingDepth_ = loadingDepth;
    scenes_.resize(1);
    treeChanged();
    active_ = nullptr;
}

bool World::LoadSceneNow(const std::string& name, std::string* errorOut) {
    std::string error;
    if (!loader_) error = "no scene loader is set";
    // load into a scene of its own first, so a broken file leaves the current scenes alone
    Scene* scene = nullptr;
    std::vector<SceneObject*> made;
    if (error.empty()) {
        scene = newScene(name, false);
        BeginLoading();
        Scene* previousActive = active_;
        active_ = scene;  // objects the loader creates land in the new scene
        bool ok = loader_(*this, *scene, name, error);
        active_ = previousActive;
        if (!ok) {
            AbortLoading();
            scenes_.erase(std::find_if(scenes_.begin(), scenes_.end(), [&](auto& s) { return s.get() == scene; }));
            treeChanged();
            scene = nullptr;
        }
    }
    if (!scene) {
        Log::Error("cannot load scene '" + name + "': " + error);
        if (errorOut) *errorOut = error;
        return false;
    }
    // replace the old scenes, then wake the new one
    std::unique_ptr<Scene> keep;
    for (auto it = scenes_.begin(); it != scenes_.end(); ++it)
        if (it->get() == scene) {
            keep = std::move(*it);
            scenes_.erase(it);
            break;
        }
    unloadNonPersistent();
    Routines::TrimPools();  // the old scene's routine frames go back to the system
    scenes_.push_back(std::move(keep));
    treeChanged();
    active_ = scene;
    sceneLoaded.Raise(name);
    EndLoading(true);
    return true;
}

// ---------------------------------------------------------------- objects

void World::addRoot(SceneObject* obj, Scene* scene) {
    // Before any scene is active, new roots land in the persistent scene.
    if (!scene) scene = active_ ? active_ : persistent_;
    obj->scene_ = scene;
    scene->roots_.push_back(obj);
    treeChanged();
}

void World::removeRoot(SceneObject* obj) {
    if (!obj->scene_) return;
    auto& r = obj->scene_->roots_;
    auto it = std::find(r.begin(), r.end(), obj);
    if (it != r.end()) r.erase(it);
    treeChanged();
}

SceneObject* World::CreateObject(std::string name, Node* parent) {
    if (parent && parent->sceneObject().retired()) {
        Log::Warning("'" + name + "' is made as a root: its parent '" + parent->sceneObject().name() +
                     "' was destroyed");
        parent = nullptr;
    }
    auto obj = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject* raw = obj.get();
    raw->worldIndex_ = objects_.size();
    objects_.push_back(std::move(obj));
    if (loadingDepth_ > 0) {
        raw->loading_ = true;
        loadingObjects_.push_back(raw);
    }
    if (parent) {
        raw->scene_ = parent->sceneObject().scene_;
        raw->node_.parent_ = parent;
        parent->children_.push_back(&raw->node_);
        treeChanged();
        raw->activeInHierarchy_ = parent->sceneObject().activeInHierarchy_;
    } else {
        addRoot(raw, nullptr);
    }
    return raw;
}

void World::componentAttached(Component* c) {
    treeChanged();
    auto* b = dynamic_cast<Behaviour*>(c);
    if (!b) return;
    behaviours_.push_back(b);
    ++behavioursShape_;
    ++liveBehaviours_;
    SceneObject& o = b->sceneObject();
    if (!o.loading_ && o.activeInHierarchy_) awakeAndEnable(b);
}

void World::awakeAndEnable(Behaviour* b) {
    FreeHold hold;
    Ref<Behaviour> ref(b);
    if (!b->awoken_) {
        b->awoken_ = true;
        Updating running(b);
        b->Awake();
        if (!ref) return;  // destroyed itself during creation
    }
    if (b->enabled_ && b->sceneObject().activeInHierarchy_ && !b->enableCalled_) enableBehaviour(b);
}

void World::enableBehaviour(Behaviour* b) {
    b->enableCalled_ = true;
    // Start is queued once: turning a behaviour off and on again before RunStarts adds no second
    // entry.
    if (!b->started_ && !b->queuedStart_) {
        b->queuedStart_ = true;
        pendingStart_.push_back(b);
    }
    b->OnEnable();
}

void World::disableBehaviour(Behaviour* b) {
    // OnDisable runs only after a matching OnEnable. The flag drops before the call, so disabling
    // again from inside OnDisable does nothing.
    if (!b->enableCalled_) return;
    b->enableCalled_ = false;
    b->OnDisable();
}

void Behaviour::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    World& w = sceneObject().world();
    // Only the flag is kept while the object is loading or inactive; EndLoading or
    // updateActivation reads it later.
    if (sceneObject().loading_ || !sceneObject().activeInHierarchy()) return;
    if (on) w.awakeAndEnable(this);
    else w.disableBehaviour(this);
}

bool Behaviour::isActiveAndEnabled() const { return enabled_ && sceneObject().activeInHierarchy(); }

// Updates the flags of the whole subtree and lists the objects whose effective state changed,
// parents first. A child with its own activeSelf_ off stays out of both lists when its parent is
// turned on. No callback runs here, so the tree holds still during the walk.
void World::refreshActive(SceneObject* obj, bool parentActive, std::vector<SceneObject*>& on,
                          std::vector<SceneObject*>& off) {
    bool now = parentActive && obj->activeSelf_;
    if (now != obj->activeInHierarchy_) {
        obj->activeInHierarchy_ = now;
        (now ? on : off).push_back(obj);
    }
    for (Node* c : obj->node_.children()) refreshActive(&c->sceneObject(), now, on, off);
}

void World::updateActivation(SceneObject* obj) {
    ++activityVersion_;
    FreeHold hold;
    if (activationDepth_ == activationLists_.size()) activationLists_.push_back(std::make_unique<ActivationLists>());
    ActivationLists& lists = *activationLists_[activationDepth_++];
    struct Leave {
        size_t& depth;
        ~Leave() { --depth; }
    } leave{activationDepth_};
    std::vector<SceneObject*>& on = lists.on;
    std::vector<SceneObject*>& off = lists.off;
    on.clear();
    off.clear();
    bool parentActive = obj->node_.parent() ? obj->node_.parent()->sceneObject().activeInHierarchy_ : true;
    refreshActive(obj, parentActive, on, off);
    if (obj->loading_) return;
    // A callback may destroy an object the walk has still to reach, or turn it back on
    // (off): the walk passes an object by once it is gone or no longer in the state the
    // walk brings it to, so calls stay paired.
    for (SceneObject* o : off) {
        Ref<SceneObject> ref(o);
        for (size_t i = 0; ref && !o->activeInHierarchy_ && i < o->components_.size(); ++i)
            if (auto* b = dynamic_cast<Behaviour*>(o->components_[i].get())) {
                Ref<Behaviour> alive(b);
                disableBehaviour(b);
                if (alive && !o->activeInHierarchy_) b->StopAllRoutines();
            }
    }
    for (SceneObject* o : on) {
        Ref<SceneObject> ref(o);
        for (size_t i = 0; ref && o->activeInHierarchy_ && i < o->components_.size(); ++i)
            if (auto* b = dynamic_cast<Behaviour*>(o->components_[i].get())) awakeAndEnable(b);
    }
}

void World::Destroy(SceneObject* obj) {
    // The flag keeps an object from being queued twice.
    if (!obj || obj->destroyPending_) return;
    obj->destroyPending_ = true;
    pendingDestroy_.push_back(obj);
}

void World::Destroy(Component* c) {
    // No flag is needed against duplicates: the queue holds handles, and FlushDestroys skips one
    // whose component is already gone.
    if (c) pendingComponentDestroy_.push_back(c);
}

void World::DestroyImmediate(SceneObject* obj) {
    if (obj) destroyTree(obj, true);
}

// OnDisable then OnDestroy, once each (again only if one of them woke the behaviour up
// again), then the behaviour is gone; its memory goes at the next safe point.
void World::DestroyImmediate(Component* c) {
    if (!c || c->retired()) return;
    FreeHold hold;
    Ref<Component> ref(c);
    SceneObject& o = c->sceneObject();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        for (int pass = 0; pass < kDestroyPasses; ++pass) {
            disableBehaviour(b);
            if (!ref) return;  // its OnDisable destroyed it (or its object)
            b->StopAllRoutines();
            if (b->awoken_) {
                b->awoken_ = false;
                b->OnDestroy();
                if (!ref) return;
                b->StopAllRoutines();  // what its OnDestroy started goes with it
            }
            if (!b->enableCalled_ && !b->awoken_) break;
        }
        b->enabled_ = false;
        auto it = std::find(behaviours_.begin(), behaviours_.end(), b);
        if (it != behaviours_.end()) {
            *it = nullptr;
            --liveBehaviours_;
        }
    }
    auto it = std::find_if(o.components_.begin(), o.components_.end(), [c](auto& p) { return p.get() == c; });
    if (it != o.components_.end()) {
        std::unique_ptr<Component> owned = std::move(*it);
        o.components_.erase(it);
        Object::DeleteWhenSafe(std::move(owned));
    } else c->retire();
    treeChanged();
}

// true when a behaviour of the subtree is enabled or awake (has an OnDestroy to come)
bool World::subtreeAwake(const SceneObject& o) {
    for (auto& c : o.components_)
        if (auto* b = dynamic_cast<const Behaviour*>(c.get()); b && (b->enableCalled_ || b->awoken_)) return true;
    for (const Node* ch : o.node_.children())
        if (subtreeAwake(ch->sceneObject())) return true;
    return false;
}

// Callbacks over the whole subtree (every OnDisable, then every OnDestroy), then the
// subtree goes. A callback may destroy any part of it at once (the walk passes by what
// is gone), or make or wake something in it (a child made in OnDisable): the walk goes
// again over what is awake, so every OnEnable meets its OnDisable and every Awake its
// OnDestroy before the subtree is freed.
void World::destroyTree(SceneObject* obj, bool callbacks) {
    if (!obj || obj->retired()) return;
    FreeHold hold;
    if (callbacks && !obj->loading_) {
        Ref<SceneObject> self(obj);
        for (int pass = 0; pass < kDestroyPasses; ++pass) {
            std::vector<Ref<SceneObject>> refs;
            std::vector<SceneObject*> stack{obj};
            while (!stack.empty()) {
                SceneObject* o = stack.back();
                stack.pop_back();
                refs.push_back(o);
                for (auto it = o->node_.children().rbegin(); it != o->node_.children().rend(); ++it)
                    stack.push_back(&(*it)->sceneObject());
            }
            for (auto& r : refs)
                for (size_t i = 0; r && i < r->components_.size(); ++i)
                    if (auto* b = dynamic_cast<Behaviour*>(r->components_[i].get())) {
                        Ref<Behaviour> alive(b);
                        disableBehaviour(b);
                        if (alive) b->StopAllRoutines();
                    }
            for (auto& r : refs)
                for (size_t i = 0; r && i < r->components_.size(); ++i)
                    if (auto* b = dynamic_cast<Behaviour*>(r->components_[i].get()); b && b->awoken_) {
                        Ref<Behaviour> alive(b);
                        b->awoken_ = false;
                        b->OnDestroy();
                        if (alive) b->StopAllRoutines();  // what its OnDestroy started goes with it
                    }
            if (!self) return;  // a callback destroyed it already
            if (!subtreeAwake(*obj)) break;
            if (pass + 1 == kDestroyPasses)
                Log::Warning("destroying '" + obj->name() +
                             "': its callbacks keep waking objects in it; the rest goes without callbacks");
        }
    }
    freeTree(obj);
}

// Takes the subtree out of the world at once: detached from the hierarchy, its objects,
// nodes and components retired (absent for every handle and lookup), their memory given
// back at the next safe point (Object::DeleteWhenSafe).
void World::freeTree(SceneObject* obj) {
    if (obj->retired()) return;
    if (obj->node_.parent()) obj->node_.detachFromParent();
    else removeRoot(obj);
    std::vector<SceneObject*> all{obj};
    for (size_t i = 0; i < all.size(); ++i)
        for (Node* c : all[i]->node_.children()) all.push_back(&c->sceneObject());
    for (SceneObject* o : all) {
        for (auto& c : o->components_)
            if (auto* b = dynamic_cast<Behaviour*>(c.get())) {
                Routines::StopAll(*b);
                auto it = std::find(behaviours_.begin(), behaviours_.end(), b);
                if (it != behaviours_.end()) {
                    *it = nullptr;
                    --liveBehaviours_;
                }
            }
        if (o->loading_) std::erase(loadingObjects_, o);
    }
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        SceneObject* o = *it;
        o->node_.children_.clear();
        o->activeInHierarchy_ = false;  // registries that still list its parts pass them by
        auto components = std::move(o->components_);
        o->components_.clear();
        for (auto& c : components) {
            if (c->isBehaviour_) static_cast<Behaviour*>(c.get())->enabled_ = false;
            Object::DeleteWhenSafe(std::move(c));
        }
        treeChanged();
        std::unique_ptr<SceneObject> owned;
        if (size_t at = o->worldIndex_; at < objects_.size() && objects_[at].get() == o) {
            owned = std::move(objects_[at]);  // the last object takes its place
            if (at + 1 != objects_.size()) {
                objects_[at] = std::move(objects_.back());
                objects_[at]->worldIndex_ = at;
            }
            objects_.pop_back();
        }
        o->node_.retire();  // the node's slot before the object's, as their destructors would
        if (owned) Object::DeleteWhenSafe(std::move(owned));
        else o->retire();
    }
    // compact the behaviour list now and then so updates stay a straight walk
    if (!updating_ && behaviours_.size() > 64 && liveBehaviours_ < behaviours_.size() / 2) {
        std::erase(behaviours_, nullptr);
        ++behavioursShape_;
    }
}

// Runs queued component removals, then object destruction, then a pending scene load. A component
// queued by one of these callbacks waits for the next flush.
void World::FlushDestroys() {
    auto comps = std::move(pendingComponentDestroy_);
    pendingComponentDestroy_.clear();
    for (auto& c : comps)
        if (c) DestroyImmediate(c.get());
    // Repeats because an OnDestroy may queue more objects, and those still go in this flush.
    while (!pendingDestroy_.empty()) {
        auto list = std::move(pendingDestroy_);
        pendingDestroy_.clear();
        for (auto& r : list)
            if (r) destroyTree(r.get(), true);
    }
    if (!pendingLoad_.empty()) {
        // The request is cleared before loading, so a LoadScene called from the new scene's Awake
        // survives until the next flush.
        std::string name = std::move(pendingLoad_);
        pendingLoad_.clear();
        LoadSceneNow(name);
    }
}

void World::DontDestroyOnLoad(SceneObject* obj) {
    if (!obj || obj->retired()) return;
    while (obj->node_.parent()) obj = &obj->node_.parent()->sceneObject();
    if (obj->scene_ == persistent_) return;
    removeRoot(obj);
    std::vector<SceneObject*> all{obj};
    for (size_t i = 0; i < all.size(); ++i) {
        all[i]->scene_ = persistent_;
        for (Node* c : all[i]->node_.children()) all.push_back(&c->sceneObject());
    }
    persistent_->roots_.push_back(obj);
    treeChanged();
}

void World::BeginLoading() { ++loadingDepth_; }

std::vector<SceneObject*> World::EndLoading(bool activate) {
    if (loadingDepth_ > 0) --loadingDepth_;
    if (loadingDepth_ > 0) return {};
    auto made = std::move(loadingObjects_);
    loadingObjects_.clear();
    for (SceneObject* o : made) o->loading_ = false;
    if (!activate) return made;
    // creation then enable, behaviour by behaviour, in file order
    FreeHold hold;
    std::vector<Ref<SceneObject>> refs(made.begin(), made.end());
    for (auto& r : refs) {
        if (!r || !r->activeInHierarchy_) continue;
        for (size_t i = 0; r && r->activeInHierarchy_ && i < r->components_.size(); ++i)
            if (auto* b = dynamic_cast<Behaviour*>(r->components_[i].get())) awakeAndEnable(b);
    }
    std::vector<SceneObject*> alive;
    for (auto& r : refs)
        if (r) alive.push_back(r.get());
    return alive;
}

void World::AbortLoading() {
    if (loadingDepth_ > 0) --loadingDepth_;
    if (loadingDepth_ > 0) return;
    auto made = std::move(loadingObjects_);
    loadingObjects_.clear();
    // free roots of what was made (children go with them)
    std::vector<Ref<SceneObject>> refs(made.begin(), made.end());
    for (auto& r : refs) {
        if (!r) continue;
        SceneObject* o = r.get();
        bool madeParent = o->node_.parent() && o->node_.parent()->sceneObject().loading_;  // made with it
        if (!madeParent) freeTree(o);
    }
}

// ---------------------------------------------------------------- lifecycle dispatch

// true when the object or one of its parents is to be destroyed at the end of the frame
bool World::destroyPendingUp(const SceneObject& o) {
    for (const Node* n = &o.node_; n; n = n->parent())
        if (n->sceneObject().destroyPending_) return true;
    return false;
}

void World::RunStarts() {
    if (pendingStart_.empty()) return;
    auto list = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& r : list) {
        Behaviour* b = r.get();
        if (!b || b->started_) continue;
        if (!b->enabled_ || !b->enableCalled_ || !b->sceneObject().activeInHierarchy_ || b->sceneObject().loading_) {
            b->queuedStart_ = false;  // queued again when it is enabled
            continue;
        }
        if (destroyPendingUp(b->sceneObject())) continue;  // goes at this frame's end, unstarted
        b->started_ = true;
        b->queuedStart_ = false;
        Updating running(b);
        b->Start();
    }
}

void World::RunUpdates() {
    updating_ = true;
    size_t n = behaviours_.size();  // behaviours made during the walk wait for the next frame
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        if (b && !b->noUpdate_ && b->started_ && b->enableCalled_ && b->enabled_ &&
            b->sceneObject().activeInHierarchy_) {
            Updating running(b);
            b->Update();
        }
    }
    updating_ = false;
}

// Walks only the behaviours that may have a FixedUpdate of their own: those not yet
// found to have the default one (it marks itself when called). The list holds places in
// the behaviour list, in its order, and is made again when that list grows or is compacted.
void World::RunFixedUpdates() {
    updating_ = true;
    if (fixedListShape_ != behavioursShape_) {
        fixedList_.clear();
        for (size_t i = 0; i < behaviours_.size(); ++i)
            if (behaviours_[i] && !behaviours_[i]->noFixedUpdate_) fixedList_.push_back(uint32_t(i));
        fixedListShape_ = behavioursShape_;
    }
    size_t keep = 0;
    for (size_t j = 0; j < fixedList_.size(); ++j) {
        const uint32_t i = fixedList_[j];
        Behaviour* b = behaviours_[i];  // nullptr once removed (compaction waits for the walk)
        if (b && !b->noFixedUpdate_ && b->started_ && b->enableCalled_ && b->enabled_ &&
            b->sceneObject().activeInHierarchy_) {
            Updating running(b);
            b->FixedUpdate();
        }
        b = behaviours_[i];  // it may have been removed by its own FixedUpdate
        if (b && !b->noFixedUpdate_) fixedList_[keep++] = i;
    }
    fixedList_.resize(keep);
    updating_ = false;
}

// ---------------------------------------------------------------- finding

size_t World::NextTypeKey() {
    // Numbers run from 0 without gaps, so a key serves directly as an index into typeLists_.
    static size_t next = 0;
    return next++;
}

// The returned list holds until the next lookup, which may resize typeLists_ or refill it. Callers
// therefore copy out what they need.
const std::vector<std::pair<Component*, void*>>& World::componentsOfType(size_t key, void* (*cast)(Component*)) const {
    // Asking for key 5 when there are three lists makes six; those in between have no cast yet and
    // the walk skips them.
    if (key >= typeLists_.size()) typeLists_.resize(key + 1);
    TypeList& list = typeLists_[key];
    if (!list.cast) {
        list.cast = cast;
        typeListsBuiltAt_ = ~uint64_t(0);  // a type asked for the first time joins the walk
    }
    // Several lookups in an unchanged tree share one walk.
    if (typeListsBuiltAt_ != treeVersion_) rebuildTypeLists();
    return list.items;
}

// One walk in the order of FindObjectsOfType (loaded scenes in load order, the
// persistent one last; depth-first in child order; components in their order) fills
// every type's list.
void World::rebuildTypeLists() const {
    for (TypeList& l : typeLists_) l.items.clear();
    // A component's dynamic type decides which lists it joins and where its base sits in
    // it, the same for every component of that type: found once per type, by cast.
    constexpr std::ptrdiff_t kUnknown = PTRDIFF_MAX, kNot = PTRDIFF_MIN;
    thread_local std::unordered_map<const std::type_info*, std::vector<std::ptrdiff_t>> joins;
    auto joinsOf = [&](Component* c) -> const std::vector<std::ptrdiff_t>& {
        std::vector<std::ptrdiff_t>& row = joins[&typeid(*c)];
        if (row.size() < typeLists_.size()) row.resize(typeLists_.size(), kUnknown);
        for (size_t k = 0; k < typeLists_.size(); ++k)
            if (row[k] == kUnknown && typeLists_[k].cast) {
                void* t = typeLists_[k].cast(c);
                row[k] = t ? static_cast<char*>(t) - reinterpret_cast<char*>(c) : kNot;
            }
        return row;
    };
    thread_local std::vector<SceneObject*> stack;
    for (size_t i = 1; i <= scenes_.size(); ++i) {
        const Scene* s = scenes_[i % scenes_.size()].get();
        stack.assign(s->roots_.rbegin(), s->roots_.rend());
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            for (auto& c : o->components_) {
                const std::vector<std::ptrdiff_t>& row = joinsOf(c.get());
                for (size_t k = 0; k < typeLists_.size(); ++k)
                    if (typeLists_[k].cast && row[k] != kNot && row[k] != kUnknown)
                        typeLists_[k].items.push_back({c.get(), reinterpret_cast<char*>(c.get()) + row[k]});
            }
            auto& ch = o->node_.children();
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->sceneObject());
        }
    }
    typeListsBuiltAt_ = treeVersion_;
}

// fn must not destroy objects: the stack holds raw pointers, and the children of o are read after
// fn returns. The stack is local, so fn may start a walk of its own.
void World::ForEachObject(const std::function<void(SceneObject&)>& fn) const {
    for (size_t i = 1; i <= scenes_.size(); ++i) {
        const Scene* s = scenes_[i % scenes_.size()].get();
        std::vector<SceneObject*> stack(s->roots_.rbegin(), s->roots_.rend());
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            fn(*o);
            auto& ch = o->node_.children();
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(&(*it)->sceneObject());
        }
    }
}

// Matches the first path segment against objects anywhere, or only against roots after a leading
// slash, and resolves the rest below that object. For "/A/B/C", first is "A" and the node lookup
// gets "B/C".
SceneObject* World::Find(const std::string& nameOrPath) const {
    std::string path = nameOrPath;
    bool rooted = !path.empty() && path[0] == '/';
    if (rooted) path = path.substr(1);
    size_t slash = path.find('/');
    std::string first = path.substr(0, slash);
    SceneObject* found = nullptr;
    ForEachObject([&](SceneObject& o) {
        // The walk cannot stop early, so once something is found the remaining visits return here.
        if (found || !o.activeInHierarchy() || o.name() != first) return;
        if (rooted && o.node().parent()) return;
        if (slash == std::string::npos) {
            found = &o;
            return;
        }
        Node* n = o.node().find(path.substr(slash + 1));
        // If the rest of the path fails here or ends at an inactive object, the search goes on, as
        // another object of the same name may fit.
        if (n && n->sceneObject().activeInHierarchy()) found = &n->sceneObject();
    });
    return found;
}

std::vector<SceneObject*> World::FindAllByName(const std::string& name) const {
    std::vector<SceneObject*> out;
    // Inactive objects are included here, unlike in Find and FindGameObjectsWithTag.
    ForEachObject([&](SceneObject& o) {
        if (o.name() == name) out.push_back(&o);
    });
    return out;
}

std::vector<SceneObject*> World::FindGameObjectsWithTag(const std::string& tag) const {
    std::vector<SceneObject*> out;
    ForEachObject([&](SceneObject& o) {
        if (o.activeInHierarchy() && o.tag() == tag) out.push_back(&o);
    });
    return out;
}

}  // namespace hw
