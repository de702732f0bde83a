// The two singleton bases. A class takes part by deriving from the base instantiated
// with itself (class Player : public LocalSingleton<Player>) and is reached through
// T::Instance(), which finds the scene's object, or makes a bare one, on first use.
//   GenericSingleton<T>: persistent; the first copy survives scene loads, later copies
//                        remove their own scene object at creation.
//   LocalSingleton<T>:   one per scene; the registered object goes with its scene and
//                        the next access finds the new scene's copy.
// The slot is a handle, so an object destroyed with its scene reads as absent.
#pragma once
#include <string>
#include <typeinfo>

#include "engine/app/Engine.h"

namespace hw {

std::string RegisteredNameOf(const std::type_info& t);  // engine/scene/TypeRegistry.h

template <class T>
class SingletonAccess {
public:
    static T* Instance() {
        if (!instance_) instance_ = TheWorld().template FindObjectOfType<T>();
        if (!instance_) {
            SceneObject* obj = TheWorld().CreateObject(RegisteredNameOf(typeid(T)));
            T* made = obj->AddComponent<T>();  // its creation step registers it
            instance_ = made;
        }
        return instance_.get();
    }
    static bool HasInstance() { return bool(instance_); }

protected:
    static inline Ref<T> instance_;
};

template <class T>
class GenericSingleton : public Behaviour, public SingletonAccess<T> {
public:
    void Awake() override {
        if (this->instance_) {
            TheWorld().Destroy(&sceneObject());
            return;
        }
        this->instance_ = static_cast<T*>(this);
        TheWorld().DontDestroyOnLoad(&sceneObject());
    }

protected:
    GenericSingleton() = default;
};

template <class T>
class LocalSingleton : public Behaviour, public SingletonAccess<T> {
public:
    void Awake() override {
        if (this->instance_) return;
        this->instance_ = static_cast<T*>(this);
    }

protected:
    LocalSingleton() = default;
};

}  // namespace hw
