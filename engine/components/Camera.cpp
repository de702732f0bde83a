// The camera's matrices and screen conversions, the main-camera lookup and the service
// that hands the main camera's view to the renderer.
#include "engine/components/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/app/EngineServices.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {

// The quoted names are the keys the fields are registered under; keepWidthBelowAspect is static
// and is not among them.
HW_TYPE(Camera, Behaviour) {
    t.field("fieldOfView", &Camera::fieldOfView).field("nearClipPlane", &Camera::nearClipPlane);
    t.field("farClipPlane", &Camera::farClipPlane).field("backgroundColor", &Camera::backgroundColor);
}
ServiceSpec services::Cameras() { return ServiceOf<::hw::CameraService>("CameraService"); }

namespace {
// A local static is built on first use, so a camera constructed during static initialisation still
// finds the list.
std::vector<Camera*>& Registry() {
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

// Without an engine the screen counts as 540 x 960, which keeps aspect() and the conversions
// usable.
int Screen::width() { return Engine::Exists() ? Engine::Current().screenWidth() : 540; }
int Screen::height() { return Engine::Exists() ? Engine::Current().screenHeight() : 960; }

Camera::Camera() { Registry().push_back(this); }
// Erasing keeps the order of the remaining cameras, which main() relies on to pick the first one
// created.
Camera::~Camera() { std::erase(Registry(), this); }

const std::vector<Camera*>& Camera::allCameras() { return Registry(); }

Camera* Camera::main() {
    for (Camera* c : Registry())
        if (c->isActiveAndEnabled() && c->sceneObject().CompareTag("MainCamera")) return c;
    return nullptr;
}

// The node's scale is left out, so depths in camera space stay in world units.
mat4 Camera::viewMatrix() const {
    const Node& n = node();
    mat4 placement = glm::translate(mat4(1.0f), n.position()) * glm::mat4_cast(n.rotation());
    return glm::inverse(placement);
}

float Camera::keepWidthBelowAspect = 0.0f;

float Camera::verticalFieldOfView() const {
    const float a = aspect();
    // Written as negations so that a NaN on either side also falls back to the plain field of
    // view.
    if (!(keepWidthBelowAspect > 0.0f) || !(a < keepWidthBelowAspect)) return fieldOfView;
    // the half-width at depth 1 stays what it is at the kept aspect
    const float tanHalf = std::tan(0.5f * fieldOfView * kDeg2Rad) * keepWidthBelowAspect / a;
    // For 60 degrees kept at 0.5625 on a 0.45 screen, tanHalf is 0.577 * 1.25 = 0.722, giving
    // about 71.6 degrees; the half-width stays 0.325.
    return 2.0f * std::atan(tanHalf) / kDeg2Rad;
}

mat4 Camera::projectionMatrix() const {
    return glm::perspectiveLH_NO(verticalFieldOfView() * kDeg2Rad, aspect(), nearClipPlane, farClipPlane);
}

Ray Camera::ScreenPointToRay(vec2 px) const {
    // the point on the near plane, in camera space, then turned into the world
    float ndcX = 2.0f * px.x / float(Screen::width()) - 1.0f;
    // No flip is needed, as pixels and clip space both have y upwards: the bottom row edge is -1,
    // the middle 0 and the top 1.
    float ndcY = 2.0f * px.y / float(Screen::height()) - 1.0f;
    float tanHalf = std::tan(0.5f * verticalFieldOfView() * kDeg2Rad);
    vec3 local{ndcX * tanHalf * aspect(), ndcY * tanHalf, 1.0f};
    quat r = node().rotation();
    Ray ray;
    // local has depth exactly 1, so scaling it by nearClipPlane lands on the near plane. It must
    // not be normalised first, or points off the centre would fall short of that plane.
    ray.origin = node().position() + r * (local * nearClipPlane);
    ray.direction = glm::normalize(r * local);
    return ray;
}

vec3 Camera::WorldToScreenPoint(vec3 world) const {
    vec4 view = viewMatrix() * vec4(world, 1.0f);
    vec4 clip = projectionMatrix() * view;
    float w = clip.w != 0.0f ? clip.w : 1e-20f;
    vec2 ndc{clip.x / w, clip.y / w};
    return {(ndc.x + 1.0f) * 0.5f * float(Screen::width()), (ndc.y + 1.0f) * 0.5f * float(Screen::height()), view.z};
}

vec3 Camera::ScreenToWorldPoint(vec3 screen) const {
    float ndcX = 2.0f * screen.x / float(Screen::width()) - 1.0f;
    float ndcY = 2.0f * screen.y / float(Screen::height()) - 1.0f;
    float tanHalf = std::tan(0.5f * verticalFieldOfView() * kDeg2Rad);
    // Like ScreenPointToRay but scaled by the wanted depth; at depth 0 each pixel gives the
    // camera's own position.
    vec3 local{ndcX * tanHalf * aspect() * screen.z, ndcY * tanHalf * screen.z, screen.z};
    return node().position() + node().rotation() * local;
}

void CameraService::Collect(RenderFrame& frame) {
    Camera* cam = Camera::main();
    // With no main camera the frame keeps the values it came with.
    if (!cam) return;
    frame.view = cam->viewMatrix();
    // The widened angle, not fieldOfView, so drawing agrees with the screen conversions.
    frame.fovY = cam->verticalFieldOfView();
    frame.nearPlane = cam->nearClipPlane;
    frame.farPlane = cam->farClipPlane;
    frame.cameraPosition = cam->node().position();
    frame.clearColor = cam->backgroundColor;
}

}  // namespace hw
