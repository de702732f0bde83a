#include "app/Autoplay.h"

#include <functional>

#include "app/Script.h"
#include "engine/app/Engine.h"
#include "engine/components/Camera.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {
namespace {

// The game's screens and hand targets are reached through the registry by name, so
// the player stays a tool of the app and needs no game headers.
SceneObject* refField(Component* c, const char* field) {
    if (!c) return nullptr;
    const FieldInfo* f = c->typeInfo()->findField(field);
    if (!f) return nullptr;
    nlohmann::json v = f->read(*c);
    if (!v.is_object() || !v.contains("ref")) return nullptr;
    return TheWorld().Find(v["ref"].get<std::string>());
}

// A button counts as pressable when it is shown at (nearly) full size and a tap on its
// centre reaches it.
bool pressable(SceneObject* button, vec2& at, const std::function<SceneObject*(vec2)>& hitAt) {
    if (!button || !button->activeInHierarchy()) return false;
    if (button->node().lossyScale().x < 0.95f) return false;
    Rect r;
    if (!Ui::ScreenRectOf(*button, r)) return false;
    at = r.center();
    SceneObject* hit = hitAt(at);
    return hit && (hit == button || hit->node().isChildOf(&button->node()));
}

bool panelShown(SceneObject* panel) {
    return panel && panel->activeInHierarchy() && panel->node().lossyScale().x > 0.95f;
}

}  // namespace

void Autoplayer::refreshTargets() {
    World& w = TheWorld();
    if (!seen_.moved(w)) return;
    // one walk: the first active UI manager, and (when the tree changed) every hand
    const bool handsToo = seen_.treeMoved(w);
    if (handsToo) hands_.clear();
    Component* manager = nullptr;
    w.ForEachObject([&](SceneObject& o) {
        if (!manager && o.activeInHierarchy()) manager = o.GetComponentByName("UIManager");
        if (handsToo && o.GetComponentByName("StudentHand")) hands_.emplace_back(&o);
    });
    buttonPlay_ = refField(manager, "buttonPlay");
    buttonNext_ = refField(manager, "buttonNextLevel");
    buttonReplay_ = refField(manager, "buttonReplay");
    completePanel_ = refField(manager, "levelCompletedPanel");
    failPanel_ = refField(manager, "levelFailPanel");
    managerId_ = manager ? manager->instanceId() : 0;
    seen_.take(w);
}

void Autoplayer::Step(Engine&) {
    if (releaseNext_) {
        Input::QueuePointerUp({px_, py_});
        releaseNext_ = false;
        return;
    }
    if (Time::time() < nextTry_) return;
    auto tap = [&](vec2 p) {
        Input::QueuePointerDown(p);
        px_ = p.x;
        py_ = p.y;
        releaseNext_ = true;
        nextTry_ = Time::time() + 0.1;
    };
    // a new level scene (or the same one reloaded) starts a new round
    refreshTargets();
    SceneObject* play = buttonPlay_;
    uint64_t id = managerId_;
    if (id != sceneButton_) {
        sceneButton_ = id;
        tapped_.clear();
        playPressed_ = panelPressed_ = false;
    }
    // the UI as it stands now answers every hit test of this step, laid out once
    bool uiKnown = false;
    auto hitAt = [&](vec2 p) {
        if (!uiKnown) {
            ui_.refresh();
            uiKnown = true;
        }
        return ui_.at(p);
    };
    vec2 at;
    if (!panelPressed_ && panelShown(completePanel_) && pressable(buttonNext_, at, hitAt)) {
        panelPressed_ = true;
        return tap(at);
    }
    if (!panelPressed_ && panelShown(failPanel_) && pressable(buttonReplay_, at, hitAt)) {
        panelPressed_ = true;
        return tap(at);
    }
    if (!playPressed_) {
        if (pressable(play, at, hitAt)) {
            playPressed_ = true;
            tap(at);
        }
        return;  // hands count only once the run is on
    }

    // raised hands: once each, only when the reach's own 20-unit ray would hit the hand
    Camera* cam = Camera::main();
    if (!cam) return;
    Physics::RayBatch still;  // nothing moves between this step's rays
    for (const Ref<SceneObject>& h : hands_) {
        if (!h || !h->activeInHierarchy()) continue;
        SceneObject& o = *h;
        if (tapped_.count(o.instanceId())) continue;
        auto p = Input::ScreenPointOf(o);
        if (!p || p->x < 0 || p->y < 0 || p->x >= Screen::width() || p->y >= Screen::height()) continue;
        // the ray first: the UI is laid out only for a hand the ray reaches
        RaycastHit hit;
        if (!Physics::Raycast(cam->ScreenPointToRay(*p), hit, 20.0f, LayerMask::DefaultRaycast())) continue;
        if (&hit.sceneObject() != &o) continue;
        if (hitAt(*p)) continue;
        tapped_.insert(o.instanceId());
        tap(*p);
        nextTry_ = Time::time() + 0.45;  // one reach at a time, as a person taps
        return;
    }
}

}  // namespace hw
