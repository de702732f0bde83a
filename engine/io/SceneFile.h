// Scene and template files: JSON object trees with components and their authored
// fields, references by id or path, template instances with per-instance overrides.
// A load either builds everything or nothing: on an error the objects made so far are
// removed without callbacks and one message names the file, the JSON path and what
// was expected.
//
// An object entry:
//   {"name": "Player", "id": "player", "tag": "Player", "layer": 0, "active": true,
//    "position": [0, 0, 0], "rotation": [0, 90, 0], "scale": [1, 1, 1] | 1,
//    "components": [{"type": "Player", "walkSpeed": 1.45, "camera": {"ref": "cam"}}],
//    "children": [ ...entries... ]}
// A template instance (assets/templates/Student.json holds one object entry):
//   {"template": "Student", "name": "Student3", "position": [...],
//    "set": {"Student.isMale": true, "Hand:StudentHand.isUseRightHand": false}}
// References: {"ref": "id"}, {"ref": "id/Child/Grandchild"}, {"ref": "/RootName/Child"};
// ids are scoped to their file (a template instance has its own scope).
#pragma once
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/io/Assets.h"
#include "engine/scene/CodecFwd.h"
#include "engine/scene/World.h"

namespace hw {

// Reads assets/scenes/NAME.json into the scene (the World's loader function).
bool LoadSceneFile(World& world, Scene& scene, const std::string& name, std::string& error);
// The message of the last scene file that failed to load, cleared by taking it: the
// runner ends a game whose next scene (or a template it holds) is broken.
std::string TakeSceneLoadError();
// Builds the objects of a scene document {"objects": [...]} (label names it in errors).
bool BuildScene(World& world, const nlohmann::json& doc, const std::string& label, std::string& error);
// Instantiates a template at runtime (creation and enable run at once).
SceneObject* Instantiate(World& world, const TemplateRef& t, Node* parent = nullptr, std::string* error = nullptr);
SceneObject* Instantiate(World& world, const std::string& templateName, Node* parent = nullptr,
                         std::string* error = nullptr);
// assets/scenes/build.json: {"scenes": ["Splash", "Main", ...]}
bool LoadBuildList(std::vector<std::string>& out, std::string& error);

template <>
struct Codec<TemplateRef> {
    static void decode(const nlohmann::json& j, TemplateRef& v, LoadContext& ctx);
    static nlohmann::json encode(const TemplateRef& v);
    static const char* kind() { return "template"; }
};

}  // namespace hw
