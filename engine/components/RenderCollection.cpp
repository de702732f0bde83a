// The services that bring the scene to the picture: effects and path followers step in
// the late phase (scaled time); the render collection, last in the frame order, turns the
// light, renderers, particles, mesh texts and canvases into the frame's draws.
#include "engine/app/Engine.h"

#include "engine/app/EngineServices.h"
#include "engine/components/Light.h"
#include "engine/components/MeshText.h"
#include "engine/components/ParticleEffect.h"
#include "engine/components/Path.h"
#include "engine/components/SkinnedMesh.h"
#include "engine/core/Time.h"
#include "engine/scene/TypeRegistry.h"
#include "engine/ui/Ui.h"

namespace hw {

HW_TYPE(Light, Behaviour) {
    t.field("color", &Light::color).field("intensity", &Light::intensity).field("ambient", &Light::ambient);
}
HW_TYPE(MeshText, Behaviour) {
    t.property("text", &MeshText::text, &MeshText::setText).property("size", &MeshText::size, &MeshText::setSize);
    t.property("color", &MeshText::color, &MeshText::setColor);
    t.property("alignment", &MeshText::alignment, &MeshText::setAlignment);
}

class SceneMotion : public Service {
public:
    void LateFrame() override {
        World& w = Engine::Current().world();
        const float dt = Time::deltaTime();
        w.CollectObjectsOfType(followers_);
        for (PathFollower* f : followers_) {
            Ref<PathFollower> ref(f);  // a list taken before the walk: skip what went meanwhile
            if (ref && f->isActiveAndEnabled()) f->Advance(dt);
        }
        w.CollectObjectsOfType(effects_);
        for (ParticleEffect* e : effects_)
            if (e->isActiveAndEnabled()) e->Simulate(dt);
    }

private:
    std::vector<PathFollower*> followers_;  // reused: a steady frame allocates nothing
    std::vector<ParticleEffect*> effects_;
};
ServiceSpec services::SceneMotion() { return ServiceOf<::hw::SceneMotion>("SceneMotion"); }

class RenderCollection : public Service {
public:
    void Collect(RenderFrame& frame) override {
        World& w = Engine::Current().world();
        collectLight(w, frame);
        w.CollectObjectsOfType(renderers_);
        for (Renderer* r : renderers_)
            if (r->isActiveAndEnabled()) r->FillDraw(frame.meshes.emplace_back());
        w.CollectObjectsOfType(effects_);
        for (ParticleEffect* e : effects_)
            if (e->isActiveAndEnabled()) e->FillDraws(frame.particles);
        w.CollectObjectsOfType(texts_);
        for (MeshText* t : texts_)
            if (t->isActiveAndEnabled()) frame.worldTexts.push_back(textDraw(*t));
        Ui::Collect(frame);
    }

private:
    std::vector<Renderer*> renderers_;  // reused from frame to frame
    std::vector<ParticleEffect*> effects_;
    std::vector<MeshText*> texts_;
    std::vector<Light*> lights_;
    void collectLight(World& w, RenderFrame& frame) {
        w.CollectObjectsOfType(lights_);
        for (Light* l : lights_) {
            if (!l->isActiveAndEnabled()) continue;
            frame.lightDirection = l->node().forward();
            frame.lightColor = Color(vec3(l->color) * l->intensity, 1.0f);
            frame.ambient = l->ambient;
            return;
        }
    }
    static WorldTextDraw textDraw(const MeshText& t) {
        WorldTextDraw d;
        d.text = t.text();
        d.world = t.node().localToWorld();
        d.height = t.size();
        d.color = t.color();
        d.align = t.alignment();
        return d;
    }
};
ServiceSpec services::RenderCollection() { return ServiceOf<::hw::RenderCollection>("RenderCollection"); }

}  // namespace hw
