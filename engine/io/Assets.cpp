/*
 * Finds the content root on first use and keeps it, and serves parsed templates from a map keyed
 * by name. LoadTemplate reads through Path, which goes through Root, so a template load can be
 * what triggers the search. Changing the root empties the map, since its entries came from the old
 * folder.
 */
#include "engine/io/Assets.h"

#include <cstdlib>
#include <map>

#include "engine/core/Log.h"
#include "engine/io/JsonFile.h"
#include "engine/io/Template.h"

namespace hw {
namespace fs = std::filesystem;
namespace {
fs::path root;
std::map<std::string, TemplateRef> templates;

bool HoldsContent(const fs::path& dir) {
    std::error_code ec;
    return fs::is_regular_file(dir / "scenes/build.json", ec);
}

// assets/ in the current folder, then beside the executable (a build folder links the
// source's assets/ there), then the install's share/hallway/
fs::path defaultRoot() {
#ifdef __EMSCRIPTEN__
    return "/assets";  // the packed data's mount point
#else
    if (HoldsContent("assets")) return fs::absolute("assets");
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {exe.parent_path() / "assets", exe.parent_path().parent_path() / "share/hallway/assets"})
            if (HoldsContent(candidate)) return candidate;
    }
    // Nothing was found, but a full path still goes back, so a later read error names where it
    // looked.
    return fs::absolute("assets");
#endif
}

fs::path findRoot() {
    // An empty variable counts as unset; any other value is taken without looking for content
    // there.
    if (const char* env = std::getenv("HALLWAY_ASSETS"); env && *env) return env;
    return defaultRoot();
}
}  // namespace

void Assets::SetRoot(const fs::path& r) {
    root = r;
    ClearCaches();
}

fs::path Assets::DefaultRoot() { return defaultRoot(); }

const fs::path& Assets::Root() {
    if (root.empty()) root = findRoot();
    return root;
}

fs::path Assets::Path(const std::string& relative) { return Root() / relative; }

bool Assets::ReadJson(const fs::path& file, nlohmann::json& out, std::string& error) {
    return ReadJsonFile(file, out, error) == JsonRead::Ok;
}

void Assets::ClearCaches() { templates.clear(); }

TemplateRef LoadTemplate(const std::string& name, std::string& error) {
    auto it = templates.find(name);
    if (it != templates.end()) return it->second;
    // The name becomes part of a file path, so a slash or ".." is refused, even inside a name such
    // as a..b.
    if (name.empty() || name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
        error = "template name \"" + Utf8Safe(name) + "\" is not a plain name";
        return nullptr;
    }
    nlohmann::json j;
    if (!Assets::ReadJson(Assets::Path("templates/" + name + ".json"), j, error)) return nullptr;
    if (!j.is_object()) {
        error = "template " + name + ": expected an object entry at the top";
        return nullptr;
    }
    auto t = std::make_shared<Template>();
    t->name = name;
    t->root = std::move(j);
    // Reached only on success, so a failed load is tried again at the next call.
    templates[name] = t;
    return t;
}

}  // namespace hw
