// The UI and render components register their types and services with static
// initialisers in the engine's static library; a linker keeps an archive member only
// when something refers to it. Every file that includes a UI or component header refers,
// through this, to the render collection, whose file refers to the rest, so scene files
// can name "MeshRenderer" or "Canvas" and frames get their draws even when no code
// names those classes directly.
#pragma once

namespace hw::detail {
int LinkRenderComponents();
[[maybe_unused]] static const int kRenderComponentsLinked = LinkRenderComponents();
}  // namespace hw::detail
