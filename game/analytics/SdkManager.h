// Start-up of the analytics services and the sending of named events. Lives in the
// scene "Main": at creation it fills the process-wide token table (event name -> Adjust
// token), initialises Facebook and checks Firebase; when it starts it loads the level
// scene of the stored level. LogEvent sends an event to Adjust (when the table has a
// token for it) and to Facebook app events.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scene/Component.h"

namespace hw {

class SdkManager : public Behaviour {
public:
    static inline std::map<std::string, std::string> adjustLevel;  // for the whole process
    std::vector<std::string> keys;                                 // authored event names, in table order
    std::vector<std::string> values;                               // authored Adjust tokens, same order
    static inline int maxLevelCount = 3;
    // The level scene that plays a level number, with the game's count of level scenes.
    static std::string LevelSceneName(int currLevel);

    void Awake() override;
    void Start() override;

    static void LogEvent(const std::string& id);

private:
    friend struct SdkManagerFields;
    static void Adjust_TrackEvent(const std::string& token);
    void AddDictionaryItems();
    void ReadFile();
    // The SDK keeps both callbacks for the process, past this behaviour's scene, so
    // they belong to no instance.
    static void InitCallback();
    static void OnHideUnity(bool isGameShown);  // the visibility callback
};

// The token file's rule for one line: split at every tab; the first non-empty field is
// the event name, the second the token; missing ones are empty.
std::pair<std::string, std::string> ParseTokenLine(std::string_view line);
// Appends the pairs of a token file to keys/values; false when it cannot be opened.
bool ReadTokenFile(const std::filesystem::path& file, std::vector<std::string>& keys, std::vector<std::string>& values);
// Where "Assets/Data/adjust.txt" is looked for: the working directory first, then the
// assets root's parent (Assets::Root()/"Data/adjust.txt"). Empty when in neither.
std::filesystem::path TokenFilePath();

}  // namespace hw
