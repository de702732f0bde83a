// Particle emission and simulation. Each effect draws from its own small random source
// (seeded from the effect), so effects never shift the game's random sequence.
#include "engine/components/ParticleEffect.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Signals.h"
#include "engine/app/Trace.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

HW_TYPE(ParticleEffect, Behaviour) {
    t.field("playOnAwake", &ParticleEffect::playOnAwake).field("looping", &ParticleEffect::looping);
    t.field("duration", &ParticleEffect::duration).field("rate", &ParticleEffect::rate);
    t.field("burst", &ParticleEffect::burst).field("lifetime", &ParticleEffect::lifetime);
    t.field("speed", &ParticleEffect::speed).field("direction", &ParticleEffect::direction);
    t.field("spread", &ParticleEffect::spread).field("radius", &ParticleEffect::radius);
    t.field("gravity", &ParticleEffect::gravity).field("size", &ParticleEffect::size);
    t.field("endSize", &ParticleEffect::endSize).field("spin", &ParticleEffect::spin);
    t.field("colorOverLife", &ParticleEffect::colorOverLife).field("sprite", &ParticleEffect::sprite);
    t.field("maxParticles", &ParticleEffect::maxParticles);
    t.op("Play", &ParticleEffect::Play).op("Stop", &ParticleEffect::Stop).op("Clear", &ParticleEffect::Clear);
}

void ParticleEffect::Awake() {
    // Mixed in before Play, so that even the first burst draws from this instance's own sequence.
    rng_ ^= instanceId() * 0xbf58476d1ce4e5b9ull;
    if (playOnAwake) Play();
}

void ParticleEffect::Play() {
    trace("play");
    playing_ = emitting_ = true;
    // Dropping the owed fraction as well as the clock makes a restart begin its steady emission
    // from zero. Particles already in flight are left alone.
    clock_ = owed_ = 0.0f;
    emit(burst);
}

void ParticleEffect::Stop() {
    trace("stop");
    // Only emission ends here. Simulate keeps ageing and moving the live particles until they
    // expire, unless Clear removes them.
    playing_ = emitting_ = false;
}

void ParticleEffect::Clear() { particles_.clear(); }

void ParticleEffect::trace(const char* action) {
    const Node* parent = node().parent();
    const std::string& object = parent ? parent->sceneObject().name() : sceneObject().name();
    // The signal carries the action as a number, 1 for play and 0 for stop, told apart by the
    // first letter; a new action name would have to keep that test true.
    RaiseSignal({"fx", object, sceneObject().name(), action[0] == 'p' ? 1.0f : 0.0f});
    if (Trace::Enabled())  // the line only for a sink that listens
        Trace::Emit("fx", {{"effect", sceneObject().name()}, {"object", object}, {"action", action}});
}

float ParticleEffect::random01() {  // xorshift64*
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    // The shift by 40 leaves the top 24 bits, which a float holds exactly, so the result is in [0,
    // 1) and never rounds up to 1.
    return float((rng_ * 0x2545f4914f6cdd1dull) >> 40) / float(1ull << 24);
}

void ParticleEffect::emit(int count) {
    const Node& n = node();
    // A zero direction cannot be normalised, so it falls back to the node's local up.
    vec3 axis = n.TransformDirection(glm::dot(direction, direction) > 0 ? glm::normalize(direction) : vec3(0, 1, 0));
    // The helper must not be nearly parallel to the axis, or the cross product would shrink
    // towards zero and normalising it would fail. A mostly vertical axis therefore uses X.
    const vec3 helper = std::abs(axis.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0);
    const vec3 u = glm::normalize(glm::cross(axis, helper)), w = glm::cross(axis, u);
    // Particles beyond maxParticles are dropped, not queued for later.
    for (int i = 0; i < count && int(particles_.size()) < maxParticles; ++i) {
        Particle p;
        // The tilt is measured from the axis, so a spread of 25 gives a cone 50 degrees wide. It
        // is even in angle, not in area, which makes the middle of the cone denser.
        const float tilt = spread * kDeg2Rad * random01(), turn = 2.0f * kPi * random01();
        const vec3 dir = axis * std::cos(tilt) + (u * std::cos(turn) + w * std::sin(turn)) * std::sin(tilt);
        const vec3 jitter = vec3(random01(), random01(), random01()) * 2.0f - 1.0f;
        p.position = n.position() + jitter * radius;
        p.velocity = dir * speed;
        // Kept above zero because FillDraws divides age by life.
        p.life = std::max(lifetime, 1e-3f);
        p.rotation = 2.0f * kPi * random01();
        p.spinRate = spin * kDeg2Rad;
        particles_.push_back(p);
    }
}

void ParticleEffect::Simulate(float dt) {
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y -= gravity * dt;
        p.position += p.velocity * dt;
        p.rotation += p.spinRate * dt;
    }
    // Expired particles go before new ones are emitted, which frees room under maxParticles and
    // lets newborns be drawn at age 0.
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
    if (emitting_) {
        clock_ += dt;
        // Fractions carry over between steps: at rate 10 and dt 0.016 each step owes 0.16, so the
        // seventh reaches 1.12, emits one particle and keeps 0.12.
        owed_ += rate * dt;
        const int due = int(owed_);
        owed_ -= float(due);
        emit(due);
        if (clock_ >= duration) {
            // The duration test keeps fmod from dividing by zero; with no duration a looping
            // effect ends like a one-shot. The remainder keeps loops in time: a clock of 1.03 with
            // duration 1 restarts at 0.03.
            if (looping && duration > 0.0f) {
                clock_ = std::fmod(clock_, duration);
                emit(burst);
            } else {
                emitting_ = false;
            }
        }
    }
    if (playing_ && !emitting_ && particles_.empty()) playing_ = false;  // a one-shot has played out
}

void ParticleEffect::FillDraws(std::vector<ParticleDraw>& out) const {
    const float end = endSize < 0.0f ? size : endSize;
    for (const Particle& p : particles_) {
        const float t = Clamp01(p.age / p.life);
        ParticleDraw d;
        d.position = p.position;
        d.size = Lerp(size, end, t);
        d.rotation = p.rotation;
        d.color = colorOverLife.Evaluate(t);
        d.sprite = sprite;
        out.push_back(d);
    }
}

}  // namespace hw
