// Where the game's files live (assets/: scenes, templates, clips, config, fonts) and
// the cached template assets. The root is found once: --assets, $HALLWAY_ASSETS,
// ./assets, then beside the executable (a build folder links the source's assets/ there),
// then the install's share/hallway/assets.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace hw {

class Assets {
public:
    static void SetRoot(const std::filesystem::path& root);
    static const std::filesystem::path& Root();
    // where the content is when no --assets or $HALLWAY_ASSETS names it
    static std::filesystem::path DefaultRoot();
    static std::filesystem::path Path(const std::string& relative);
    // Reads and parses a JSON file; false with a message naming the file on any error.
    static bool ReadJson(const std::filesystem::path& file, nlohmann::json& out, std::string& error);
    static void ClearCaches();  // tests that write assets of their own
};

struct Template;  // engine/io/Template.h
using TemplateRef = std::shared_ptr<const Template>;

// Loads (and caches) assets/templates/NAME.json; nullptr with a message on error.
TemplateRef LoadTemplate(const std::string& name, std::string& error);

}  // namespace hw
