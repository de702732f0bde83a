// Analytics start-up and event logging: the token table, Facebook and Firebase
// start-up, LogEvent, and the token file reader.
#include "game/analytics/SdkManager.h"

#include <fstream>
#include <set>

#include "engine/app/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Assets.h"
#include "engine/scene/Checks.h"
#include "engine/scene/TypeRegistry.h"
#include "game/analytics/AnalyticsServices.h"
#include "game/run/GameManager.h"
#include "kit/framework/LevelNames.h"

namespace hw {

void SdkManager::Awake() {
    AddDictionaryItems();
    AppEventsService& facebook = AppEvents();
    if (facebook.IsInitialized()) facebook.ActivateApp();
    else facebook.Init(&SdkManager::InitCallback, &SdkManager::OnHideUnity);
    // Whatever the check reports, collection goes on; the continuation may run on a
    // worker thread and touches nothing but the collection switch.
    AnalyticsCollection().CheckAndFixDependenciesAsync(
        [](DependencyStatus) { AnalyticsCollection().SetAnalyticsCollectionEnabled(true); });
}

std::string SdkManager::LevelSceneName(int currLevel) { return hw::LevelSceneName(currLevel, maxLevelCount); }

void SdkManager::Start() { TheWorld().LoadScene(LevelSceneName(GameManager::currLevel())); }

// A repeated name keeps its first token, and names without a token are left out
// (with a warning each), rather than stopping the start-up half way.
void SdkManager::AddDictionaryItems() {
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i >= values.size()) {
            Log::Warning("analytics: event '" + keys[i] + "' has no token and is left out of the table");
            continue;
        }
        if (!adjustLevel.emplace(keys[i], values[i]).second)
            Log::Warning("analytics: event '" + keys[i] + "' is listed twice; its first token is kept");
    }
}

void SdkManager::InitCallback() {
    if (AppEvents().IsInitialized()) AppEvents().ActivateApp();
    else Log::Info("Failed to Initialize the Facebook SDK");
}

void SdkManager::OnHideUnity(bool isGameShown) { Time::setTimeScale(isGameShown ? 1.0f : 0.0f); }

void SdkManager::LogEvent(const std::string& id) {
    auto it = adjustLevel.find(id);
    if (it != adjustLevel.end()) Adjust_TrackEvent(it->second);
    AppEvents().LogAppEvent(id);
}

void SdkManager::Adjust_TrackEvent(const std::string& token) {
    if (token.empty()) return;
    Log::Info("token:" + token);
    Attribution().TrackEvent(AttributionEvent{token});
}

void SdkManager::ReadFile() {
    std::filesystem::path file = TokenFilePath();
    if (file.empty() || !ReadTokenFile(file, keys, values))
        Log::Warning("analytics: the token file Assets/Data/adjust.txt was not found");
}

std::pair<std::string, std::string> ParseTokenLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file saved with CRLF
    std::string fields[2];
    int found = 0;
    size_t start = 0;
    while (found < 2 && start <= line.size()) {
        size_t tab = line.find('\t', start);
        size_t end = tab == std::string_view::npos ? line.size() : tab;
        if (end > start) fields[found++] = std::string(line.substr(start, end - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return {fields[0], fields[1]};
}

bool ReadTokenFile(const std::filesystem::path& file, std::vector<std::string>& keys,
                   std::vector<std::string>& values) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        auto [name, token] = ParseTokenLine(line);
        keys.push_back(std::move(name));
        values.push_back(std::move(token));
    }
    return true;
}

// Only these two fixed places are read: the working directory's Assets/Data (the
// layout the file was first kept in) and the assets root's Data folder (the file
// ships as assets/Data/adjust.txt, found when the game starts from the repository).
std::filesystem::path TokenFilePath() {
    std::error_code ec;
    const std::filesystem::path candidates[] = {
        std::filesystem::path("Assets") / "Data" / "adjust.txt",
        Assets::Root() / "Data" / "adjust.txt",
    };
    for (const auto& p : candidates)
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return {};
}

// The token table as a tool sees it: {"level_01_Start": "abc123", ...}.
template <>
struct Codec<std::map<std::string, std::string>> {
    static void decode(const json& j, std::map<std::string, std::string>& v, LoadContext&) {
        if (!j.is_object()) throw FieldError("expects an object of name: token pairs, got " + JsonTypeName(j));
        std::map<std::string, std::string> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string()) throw FieldError("expects a string token for '" + it.key() + "'");
            out[it.key()] = it.value().get<std::string>();
        }
        v = std::move(out);
    }
    static json encode(const std::map<std::string, std::string>& v) { return json(v); }
    static const char* kind() { return "map"; }
};

struct SdkManagerFields {
    // the token table: a token per key, no key twice, no empty token
    static void Check(const SdkManager& s, CheckContext& c) {
        const SceneObject& o = s.sceneObject();
        if (s.values.size() < s.keys.size()) c.problem(o, "SdkManager.values is shorter than keys");
        std::set<std::string> seen;
        for (size_t i = 0; i < s.keys.size(); ++i) {
            const std::string& k = s.keys[i];
            if (!seen.insert(k).second) c.problem(o, "SdkManager.keys holds \"" + k + "\" twice");
            if (i < s.values.size() && s.values[i].empty())
                c.problem(o, "SdkManager: the token of \"" + k + "\" is empty");
        }
    }

    static void Fill(TypeBuilder<SdkManager>& t) {
        t.check(&Check);
        t.staticField("adjustLevel", &SdkManager::adjustLevel);
        t.field("keys", &SdkManager::keys);
        t.field("values", &SdkManager::values);
        t.staticField("maxLevelCount", &SdkManager::maxLevelCount);
        t.op("ReadFile", &SdkManager::ReadFile);
    }
};

HW_TYPE(SdkManager, Behaviour) { SdkManagerFields::Fill(t); }

}  // namespace hw
