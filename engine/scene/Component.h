// Components live on a scene object; behaviours are components with the engine's
// callbacks. The lifecycle itself (creation -> enable -> start -> update/fixed/contacts
// -> disable -> destroy) is driven from one place, World (World.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/Object.h"

namespace hw {

class SceneObject;
class Node;
class Collider;
struct Collision;
struct TypeInfo;

class Component : public Object {
public:
    SceneObject& sceneObject() const { return *owner_; }
    Node& node() const;
    const std::string& name() const;
    const TypeInfo* typeInfo() const { return type_; }
    // The registered type name ("Player"), or the C++ type name for unregistered ones.
    std::string typeName() const;
    bool isBehaviour() const { return isBehaviour_; }

protected:
    Component() = default;

private:
    friend class SceneObject;
    friend class World;
    friend struct TypeInfo;
    SceneObject* owner_ = nullptr;
    const TypeInfo* type_ = nullptr;

protected:
    bool isBehaviour_ = false;
};

class Routine;

class Behaviour : public Component {
public:
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    // The engine's callbacks. Override what you need.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // (the defaults mark the behaviour as one without them, and the frame loop then
    // passes it by without a call)
    virtual void Update() { noUpdate_ = true; }
    virtual void FixedUpdate() { noFixedUpdate_ = true; }
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnCollisionEnter(Collision& /*collision*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    // Timed routines run on this behaviour and stop when its object is destroyed
    // or deactivated. The body runs at once up to its first wait.
    void StartRoutine(Routine routine);
    void StopAllRoutines();
    std::vector<uint32_t>& routineTaskList() { return routineTasks_; }  // the scheduler's bookkeeping

protected:
    Behaviour() { isBehaviour_ = true; }

private:
    friend class World;
    friend class Routines;
    friend struct RoutineAccess;
    std::vector<uint32_t> routineTasks_;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enableCalled_ = false;  // OnEnable ran and OnDisable has not yet
    bool queuedStart_ = false;
    bool noUpdate_ = false;       // Update is the default one
    bool noFixedUpdate_ = false;  // FixedUpdate is the default one
};

}  // namespace hw
