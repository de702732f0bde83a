// A particle effect that emits and simulates its own particles (world space, so they
// stay where they were born when the effect moves). Stepped on scaled time by the
// scene-motion service (late phase); collected as camera-facing ParticleDraws.
//
// Play starts emitting: a burst at once, then `rate` per second for `duration` seconds
// (looping: again and again). Stop ends emitting; live particles fade out. IsPlaying is
// true from Play until Stop, or, for a one-shot, until its duration is over and its last
// particle is gone. Play on a playing effect restarts its emission clock (a new burst)
// and keeps the live particles. Each Play/Stop call writes a trace line
//   {"ev": "fx", "effect": <effect's object name>, "object": <its parent's object name,
//    or its own when it has no parent>, "action": "play" | "stop"}
#pragma once
#include <cstdint>
#include <vector>

#include "engine/components/EnumCodec.h"
#include "engine/components/Gradient.h"
#include "engine/scene/Component.h"

namespace hw {

class ParticleEffect : public Behaviour {
public:
    bool playOnAwake = false;  // effects of this game are played by code
    bool looping = false;
    float duration = 1.0f;    // seconds of emission per loop
    float rate = 10.0f;       // particles per second while emitting
    int burst = 0;            // particles at the start of each loop
    float lifetime = 1.0f;    // seconds
    float speed = 1.0f;       // world units per second at birth
    vec3 direction{0, 1, 0};  // local direction of emission
    float spread = 25.0f;     // degrees around `direction`
    float radius = 0.0f;      // particles are born within this sphere round the node
    float gravity = 0.0f;     // world units/s^2 pulling down (negative: rising)
    float size = 0.1f;        // world units at birth
    float endSize = -1.0f;    // at the end of life; negative: same as size
    float spin = 0.0f;        // degrees per second
    Gradient colorOverLife;   // colour over each particle's life (0 = birth)
    SpriteKind sprite = SpriteKind::Disc;
    int maxParticles = 300;

    void Play();
    void Stop();
    void Clear();  // removes live particles, keeps playing state
    bool IsPlaying() const { return playing_; }
    bool isEmitting() const { return emitting_; }
    int particleCount() const { return int(particles_.size()); }

    struct Particle {
        vec3 position{0.0f}, velocity{0.0f};
        float age = 0.0f, life = 1.0f, rotation = 0.0f, spinRate = 0.0f;
    };
    const std::vector<Particle>& particles() const { return particles_; }

    // The service's side.
    void Simulate(float dt);
    void FillDraws(std::vector<ParticleDraw>& out) const;
    void Awake() override;

private:
    void emit(int count);
    void trace(const char* action);
    float random01();
    std::vector<Particle> particles_;
    bool playing_ = false, emitting_ = false;
    float clock_ = 0.0f, owed_ = 0.0f;
    uint64_t rng_ = 0x9e3779b97f4a7c15ull;
};

}  // namespace hw
