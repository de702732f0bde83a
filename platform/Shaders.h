// GLSL ES 3.00 sources of the renderer's programs, one vertex/fragment pair per layer:
// lit meshes, face features, particles, world texts, world quads and the UI.
#pragma once

namespace hw::shaders {

extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
extern const char* const kFaceVertex;
extern const char* const kFaceFragment;
extern const char* const kParticleVertex;
extern const char* const kParticleFragment;
extern const char* const kWorldTextVertex;
extern const char* const kWorldTextFragment;
extern const char* const kUiVertex;
extern const char* const kWorldQuadVertex;  // pairs with kUiFragment
extern const char* const kUiFragment;

}  // namespace hw::shaders
