// Materials are shared assets: every renderer that names the same material holds the same
// object, so changing its colour changes every mesh that uses it. A material lives while
// some renderer holds it; a scene reload builds it again from the authored colour.
//
// Authored in a renderer's "materials" list, each entry one of:
//   "TeacherShirt"                              the named material (white when new)
//   {"name": "TeacherShirt", "color": "#cc4444"} the named material, colour set
//   {"color": [1, 0, 0]}                         a material of this renderer alone
#pragma once
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/scene/CodecFwd.h"

namespace hw {

struct Material {
    std::string name;  // empty for an unnamed material
    Color color{1.0f};
};
using MaterialRef = std::shared_ptr<Material>;

class Materials {
public:
    // The live material of that name, or a new white one registered under it.
    static MaterialRef Get(const std::string& name);
    // The live material of that name, or nullptr.
    static MaterialRef Find(const std::string& name);
    static MaterialRef Create(Color color);  // unnamed, unshared
};

template <>
struct Codec<MaterialRef> {
    static void decode(const nlohmann::json& j, MaterialRef& v, LoadContext&);
    static nlohmann::json encode(const MaterialRef& v);
    static const char* kind() { return "material"; }
};

}  // namespace hw
