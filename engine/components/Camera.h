// The camera and the screen. A camera looks along its node's +Z with +Y up (left-handed
// space); its projection is a left-handed perspective with depth -1..1, the same one
// the renderer draws with, so ray casts from screen points meet what is drawn there.
// Screen points are pixels with the origin at the bottom-left.
#pragma once
#include <vector>

#include "engine/app/Engine.h"
#include "engine/core/Math.h"
#include "engine/physics/Ray.h"
#include "engine/scene/Component.h"

namespace hw {

// The screen the game draws to (the window, or the headless run's virtual screen).
class Screen {
public:
    static int width();  // pixels
    static int height();
    static float aspect() { return float(width()) / float(height()); }
};

// Registered as "Camera" (base "Behaviour"), fields "fieldOfView", "nearClipPlane",
// "farClipPlane", "backgroundColor".
class Camera : public Behaviour {
public:
    Camera();
    ~Camera() override;

    float fieldOfView = 60.0f;  // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    Color backgroundColor{0.55f, 0.75f, 0.95f, 1.0f};

    // The first camera, in creation order, that is enabled, on an object active in the
    // hierarchy and tagged "MainCamera"; nullptr when there is none.
    static Camera* main();
    static const std::vector<Camera*>& allCameras();  // every live camera, creation order

    // A screen narrower than this aspect (width / height) keeps the view's width there:
    // the vertical field of view grows instead of the sides being cut. 0 (the default):
    // the vertical field of view is kept on every screen. The game sets it to the aspect
    // it is made for.
    static float keepWidthBelowAspect;
    // fieldOfView, or the larger vertical angle a screen narrower than keepWidthBelowAspect
    // is given (degrees); what the renderer and the screen conversions use.
    float verticalFieldOfView() const;

    float aspect() const { return Screen::aspect(); }
    mat4 viewMatrix() const;        // world -> camera (no scale)
    mat4 projectionMatrix() const;  // camera -> clip, left-handed, depth -1..1
    // From the near plane through the screen point, unit direction.
    Ray ScreenPointToRay(vec2 px) const;
    // x, y pixels from the bottom-left; z the depth along the view axis (negative
    // behind the camera).
    vec3 WorldToScreenPoint(vec3 world) const;
    // The inverse: screen x, y pixels and z the depth along the view axis.
    vec3 ScreenToWorldPoint(vec3 screen) const;
};

// Fills the frame's view, field of view, clip planes, camera position and clear colour
// from the main camera (the renderer draws from them).
class CameraService : public Service {
public:
    void Collect(RenderFrame& frame) override;
};

}  // namespace hw
