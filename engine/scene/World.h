// The loaded scenes and every scene object in them; the one dispatcher of the object
// lifecycle; deferred destruction; scene loads at the end of the frame.
//
// Sections: scenes and loading · objects · lifecycle dispatch · finding
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/scene/SceneObject.h"

namespace hw {

class Scene {
public:
    const std::string& name() const { return name_; }
    int buildIndex() const { return buildIndex_; }
    const std::vector<SceneObject*>& roots() const { return roots_; }
    bool isPersistent() const { return persistent_; }

private:
    friend class World;
    friend class SceneObject;
    friend class Node;
    std::string name_;
    int buildIndex_ = -1;
    bool persistent_ = false;
    std::vector<SceneObject*> roots_;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- scenes and loading
    // Fills a freshly created scene from its file; returns false with a message on error
    // (the World then removes whatever the loader created, without callbacks).
    using SceneLoaderFn = std::function<bool(World&, Scene&, const std::string& name, std::string& error)>;
    void setSceneLoader(SceneLoaderFn fn) { loader_ = std::move(fn); }
    void setBuildList(std::vector<std::string> names) { buildList_ = std::move(names); }
    const std::vector<std::string>& buildList() const { return buildList_; }
    int buildIndexOf(const std::string& name) const;

    // Asks for a load at the end of this frame (the last request of a frame wins).
    void LoadScene(const std::string& name);
    void LoadScene(int buildIndex);
    // Loads now, replacing every non-persistent object. Used at start-up and by the
    // end-of-frame flush. Returns false (and logs) when the scene cannot be loaded;
    // the scenes that were loaded stay as they were.
    bool LoadSceneNow(const std::string& name, std::string* error = nullptr);
    Scene* activeScene() const { return active_; }
    Scene& persistentScene() { return *persistent_; }
    std::vector<Scene*> loadedScenes() const;
    bool hasPendingLoad() const { return !pendingLoad_.empty(); }
    // Around a scene change: raised before the outgoing scene's objects go (services drop
    // per-scene state here) and once the new scene is in (its name). Any number may listen.
    Event<const std::string&> sceneLoaded;
    Event<> beforeSceneUnload;

    // ---- objects
    SceneObject* CreateObject(std::string name, Node* parent = nullptr);
    void Destroy(SceneObject* obj);  // at the end of the frame
    void Destroy(Component* c);
    void DestroyImmediate(SceneObject* obj);
    void DestroyImmediate(Component* c);
    void DontDestroyOnLoad(SceneObject* obj);
    void FlushDestroys();  // end of frame
    size_t objectCount() const { return objects_.size(); }

    // Builder mode for loaders: objects made between Begin and End get no callbacks until
    // End, which runs creation and enable for each behaviour in order; Abort removes them.
    void BeginLoading();
    std::vector<SceneObject*> EndLoading(bool activate = true);
    void AbortLoading();
    bool isLoading() const { return loadingDepth_ > 0; }

    // ---- lifecycle dispatch (called by the frame loop)
    // (a behaviour whose object is to be destroyed at the end of the frame is not started:
    // a copy that a singleton rule removes in its Awake never runs Start or Update)
    void RunStarts();
    void RunUpdates();
    void RunFixedUpdates();
    size_t behaviourCount() const { return liveBehaviours_; }

    // ---- finding (active objects only, loaded scenes in load order, depth-first)
    SceneObject* Find(const std::string& nameOrPath) const;
    std::vector<SceneObject*> FindAllByName(const std::string& name) const;
    std::vector<SceneObject*> FindGameObjectsWithTag(const std::string& tag) const;
    template <class T>
    T* FindObjectOfType() const;
    template <class T>
    std::vector<T*> FindObjectsOfType() const;
    // The same components as FindObjectsOfType, in the same order, into a buffer the
    // caller keeps (cleared first): once it has grown, a frame's lookups allocate nothing.
    template <class T>
    void CollectObjectsOfType(std::vector<T*>& out) const;
    // Counts every change of the scene tree's shape or of what components it holds
    // (objects made or freed, reparented, reordered; components added or removed;
    // scenes loaded). Lookups cached against it stay valid while it stands still.
    uint64_t treeVersion() const { return treeVersion_; }
    void treeChanged() { ++treeVersion_; }
    // Counts every SetActive that reached the tree (lookups of active objects by name
    // cache against both counters).
    uint64_t activityVersion() const { return activityVersion_; }
    // every object of every loaded scene, depth-first, inactive ones included
    void ForEachObject(const std::function<void(SceneObject&)>& fn) const;

    static World* Current();

private:
    friend class SceneObject;
    friend class Behaviour;
    Scene* newScene(const std::string& name, bool persistent);
    void destroyTree(SceneObject* obj, bool callbacks);
    static bool subtreeAwake(const SceneObject& obj);
    static bool destroyPendingUp(const SceneObject& obj);
    void freeTree(SceneObject* obj);
    void unloadNonPersistent();
    void componentAttached(Component* c);
    void updateActivation(SceneObject* obj);
    void awakeAndEnable(Behaviour* b);
    void disableBehaviour(Behaviour* b);
    void enableBehaviour(Behaviour* b);
    void refreshActive(SceneObject* obj, bool parentActive, std::vector<SceneObject*>& turnedOn,
                       std::vector<SceneObject*>& turnedOff);
    void removeRoot(SceneObject* obj);
    void addRoot(SceneObject* obj, Scene* scene);
    // Components by type: for each type asked for, the components of every loaded
    // object (active or not) in scene-tree order, rebuilt in one walk only when the
    // tree has changed since; a query then filters by activeInHierarchy.
    struct TypeList {
        void* (*cast)(Component*) = nullptr;  // the component as the type, or nullptr
        std::vector<std::pair<Component*, void*>> items;
        uint64_t builtAt = ~uint64_t(0);
    };
    static size_t NextTypeKey();
    template <class T>
    static size_t TypeKey() {
        static const size_t key = NextTypeKey();
        return key;
    }
    template <class T>
    static void* CastTo(Component* c) {
        T* t = dynamic_cast<T*>(c);
        return t;
    }
    const std::vector<std::pair<Component*, void*>>& componentsOfType(size_t key, void* (*cast)(Component*)) const;
    void rebuildTypeLists() const;

    SceneLoaderFn loader_;
    std::vector<std::string> buildList_;
    std::vector<std::unique_ptr<Scene>> scenes_;  // [0] is the persistent scene
    Scene* persistent_ = nullptr;
    Scene* active_ = nullptr;
    std::string pendingLoad_;
    std::vector<std::unique_ptr<SceneObject>> objects_;
    std::vector<Behaviour*> behaviours_;  // creation order; nullptr = removed
    uint64_t behavioursShape_ = 0;        // counts pushes onto and compactions of behaviours_
    std::vector<uint32_t> fixedList_;     // RunFixedUpdates' places in behaviours_
    uint64_t fixedListShape_ = ~uint64_t(0);
    size_t liveBehaviours_ = 0;
    std::vector<Ref<Behaviour>> pendingStart_;
    std::vector<Ref<SceneObject>> pendingDestroy_;
    std::vector<Ref<Component>> pendingComponentDestroy_;
    int loadingDepth_ = 0;
    std::vector<SceneObject*> loadingObjects_;
    bool updating_ = false;
    uint64_t treeVersion_ = 0;
    uint64_t activityVersion_ = 0;
    // the objects a SetActive turned on and off, one pair of lists per nesting level (an
    // OnEnable may activate something else), kept so that a steady frame allocates nothing
    struct ActivationLists {
        std::vector<SceneObject*> on, off;
    };
    std::vector<std::unique_ptr<ActivationLists>> activationLists_;
    size_t activationDepth_ = 0;
    mutable std::vector<TypeList> typeLists_;  // by TypeKey
    mutable uint64_t typeListsBuiltAt_ = ~uint64_t(0);
};

// The world's two counters as a cached lookup last saw them: look again when they moved,
// then take them. A new (or default-assigned) stamp has seen nothing, so it has moved.
struct WorldStamp {
    uint64_t tree = ~uint64_t(0), activity = ~uint64_t(0);
    bool treeMoved(const World& w) const { return w.treeVersion() != tree; }
    bool moved(const World& w) const { return treeMoved(w) || w.activityVersion() != activity; }
    void take(const World& w) {
        tree = w.treeVersion();
        activity = w.activityVersion();
    }
};

template <class T>
void World::CollectObjectsOfType(std::vector<T*>& out) const {
    out.clear();
    for (const auto& [c, t] : componentsOfType(TypeKey<T>(), &CastTo<T>))
        if (c->sceneObject().activeInHierarchy()) out.push_back(static_cast<T*>(t));
}

template <class T>
T* World::FindObjectOfType() const {
    for (const auto& [c, t] : componentsOfType(TypeKey<T>(), &CastTo<T>))
        if (c->sceneObject().activeInHierarchy()) return static_cast<T*>(t);
    return nullptr;
}

template <class T>
std::vector<T*> World::FindObjectsOfType() const {
    std::vector<T*> out;
    CollectObjectsOfType(out);
    return out;
}

}  // namespace hw
