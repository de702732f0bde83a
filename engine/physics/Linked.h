// The physics, input and camera register their services and component types with
// static initialisers in the engine's static library, and a linker keeps an archive
// member only when something refers to it. Every file that includes one of their
// headers refers, through this, to all three, so scene files can name "BoxCollider" or
// "Camera" and the services run even where no code calls them by name.
#pragma once

namespace hw::detail {
int LinkPhysics();  // Physics.cpp (which refers to Colliders.cpp)
int LinkInput();    // Input.cpp
int LinkCamera();   // Camera.cpp
[[maybe_unused]] static const int kPhysicsInputCameraLinked = LinkPhysics() + LinkInput() + LinkCamera();
}  // namespace hw::detail
