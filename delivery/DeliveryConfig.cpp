// Loading and checking the delivery configuration. Every check reports the file,
// the JSON path and what was expected; secret values never reach a message.
#include "delivery/DeliveryConfig.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "delivery/DurableFile.h"
#include "engine/core/Log.h"
#include "engine/io/JsonFile.h"

namespace hw {
namespace {

using nlohmann::json;

// The one exception type LoadDeliveryConfig turns into an error message; others pass through it.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An empty `path` stands for the document root and is shown as "/".
[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& path, const std::string& what) {
    throw ConfigError(fmt::format("{}: {}: {}", Utf8Safe(file.string()), path.empty() ? "/" : path, what));
}

// Text for messages, 40 bytes at most: a dump of 41 is cut to 37 plus "...". Invalid UTF-8 is
// replaced, since dump() would otherwise throw.
std::string Shown(const json& v) {
    std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
    return s.size() > 40 ? s.substr(0, 37) + "..." : s;
}

// Refuses control characters, DEL and spaces. Bytes from 0x80 up pass, and so does an empty
// string.
bool Printable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F || c == ' ') return false;
    return true;
}

// Fails on the first key not in `allowed`, so a misspelling is reported instead of being ignored.
// Messages name the key but never its value, which might be a secret.
void CheckKeys(const std::filesystem::path& file, const std::string& path, const json& obj,
               std::initializer_list<const char*> allowed, const char* secretHint) {
    for (auto& [key, value] : obj.items()) {
        bool known = false;
        for (auto* a : allowed) known = known || key == a;
        if (known) continue;
        // Reached only by keys that are not allowed, so "app_token" in the adjust section passes
        // although it contains "token". With a null `secretHint`, as for the secrets file itself,
        // such a key gets the ordinary list of expected names.
        bool secretLike = key.find("token") != std::string::npos || key.find("secret") != std::string::npos;
        if (secretHint && secretLike)
            Fail(file, path + "/" + key, fmt::format("secrets are not read from this file; {}", secretHint));
        std::string list;
        for (auto* a : allowed) list += fmt::format("{}{}", list.empty() ? "" : ", ", a);
        Fail(file, path + "/" + key, fmt::format("unknown key (expected one of: {})", list));
    }
}

// A missing key and an explicit null both give "", so callers cannot tell them from an empty
// string; any other type fails.
std::string String(const std::filesystem::path& file, const json& obj, const std::string& path, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) Fail(file, path + "/" + key, "expected a string, got " + Shown(*it));
    return it->get<std::string>();
}

// http(s) base url without query or fragment; a trailing slash is dropped.
std::string Url(const std::filesystem::path& file, const json& obj, const std::string& path) {
    std::string url = String(file, obj, path, "url");
    if (url.empty()) return url;
    bool scheme = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!scheme || !Printable(url) || url.find_first_of("?#") != std::string::npos)
        Fail(file, path + "/url", "expected an http:// or https:// base url without query, got " + Shown(url));
    while (url.back() == '/') url.pop_back();
    return url;
}

struct Section {
    std::string url, id;
};

// A missing or null section gives empty strings. An id without a url is accepted, but a url
// without an id fails.
Section ReadSection(const std::filesystem::path& file, const json& root, const char* name, const char* idKey,
                    bool idIsPathSegment, const char* secretHint) {
    std::string path = std::string("/") + name;
    auto it = root.find(name);
    if (it == root.end() || it->is_null()) return {};
    if (!it->is_object())
        Fail(file, path, "expected an object with \"url\" and \"" + std::string(idKey) + "\", got " + Shown(*it));
    CheckKeys(file, path, *it, {"url", idKey}, secretHint);
    Section s{Url(file, *it, path), String(file, *it, path, idKey)};
    if (!s.url.empty() && s.id.empty())
        Fail(file, path + "/" + idKey, "expected a non-empty string when " + path + "/url is set");
    // The Facebook app id becomes a path segment of the request url.
    bool ok = Printable(s.id);
    if (idIsPathSegment)
        for (char c : s.id)
            ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
    // "." and ".." consist of allowed characters, but as path segments they would be resolved away
    // and change the request's path.
    if (!ok || (idIsPathSegment && (s.id == "." || s.id == "..")))
        Fail(file, path + "/" + idKey, "expected letters, digits, '_', '-' or '.', got " + Shown(s.id));
    return s;
}

void ReadConfigFile(const std::filesystem::path& file, DeliveryConfig& config) {
    json root;
    std::string error;
    switch (ReadJsonFile(file, root, error)) {
        case JsonRead::Ok:
            break;
        case JsonRead::Missing:
            Fail(file, "", "cannot read the file (not found)");
        default:
            // This message comes from ReadJsonFile and is passed on as it is.
            throw ConfigError(error);
    }
    if (!root.is_object()) Fail(file, "", "expected an object, got " + Shown(root));
    const char* hint =
        "set HALLWAY_FACEBOOK_ACCESS_TOKEN / HALLWAY_FIREBASE_API_SECRET / HALLWAY_ADJUST_S2S_TOKEN or secrets.json in "
        "the data directory";
    CheckKeys(file, "", root, {"consent", "facebook", "firebase", "adjust"}, hint);
    // Without the key, the default from DeliveryConfig stands. Unlike a section, a null here is an
    // error.
    if (auto it = root.find("consent"); it != root.end()) {
        if (!it->is_boolean()) Fail(file, "/consent", "expected true or false, got " + Shown(*it));
        config.consent = it->get<bool>();
    }
    // All three sections are checked before the first of their values is stored.
    auto fb = ReadSection(file, root, "facebook", "app_id", true, hint);
    auto fir = ReadSection(file, root, "firebase", "app_id", false, hint);
    auto adj = ReadSection(file, root, "adjust", "app_token", false, hint);
    config.facebookUrl = fb.url;
    config.facebookAppId = fb.id;
    config.firebaseUrl = fir.url;
    config.firebaseAppId = fir.id;
    config.adjustUrl = adj.url;
    config.adjustAppToken = adj.id;
}

// Environment first, then secrets.json in the data directory, per secret.
void ReadSecrets(const std::filesystem::path& dataDir, DeliveryConfig& config) {
    auto file = dataDir / kSecretsFileName;
    json secrets = json::object();
    std::string error;
    JsonRead read = ReadJsonFile(file, secrets, error);
    if (read == JsonRead::Ok && secrets.is_object()) {
        // Throws on an unknown key, so a misspelled name in a readable secrets file fails the
        // whole load, while an unreadable file below only logs a warning.
        CheckKeys(file, "", secrets, {"facebook_access_token", "firebase_api_secret", "adjust_s2s_token"}, nullptr);
    } else if (read != JsonRead::Missing) {
        // the player's own file: the run goes on without it. The parser's detail could
        // quote a secret, so the line names only the file.
        Log::Warning("analytics: " + Utf8Safe(file.string()) +
                     " is not a readable JSON object; its secrets are not used (the environment's still are)");
        // Also reached when the file parses but holds, say, an array; pick() then finds no key in
        // it.
        secrets = json::object();
    }
    // The value is never shown, not even its length.
    auto tooShort = fmt::format("is shorter than {} characters, which no real secret is; refused", kMinSecretLength);
    // A control character (a CR or LF above all) would end the request header it goes in.
    auto control = [](std::string_view v) {
        for (unsigned char c : v)
            if (c < 0x20 || c == 0x7F) return true;
        return false;
    };
    const char* withControl = "holds a control character (a line break, a tab...), which no real secret does; refused";
    // Returns one secret, or "" when neither source has it. A variable that is set but empty
    // counts as unset, and the file is asked. A malformed variable throws and does not fall back
    // to the file.
    auto pick = [&](const char* env, const char* key) -> std::string {
        if (const char* v = std::getenv(env); v && *v) {
            if (std::string_view(v).size() < kMinSecretLength)
                throw ConfigError(fmt::format("environment variable {} {}", env, tooShort));
            if (control(v)) throw ConfigError(fmt::format("environment variable {} {}", env, withControl));
            return v;
        }
        auto it = secrets.find(key);
        if (it == secrets.end()) return {};
        // No Shown() here, unlike the checks on the config file: the value could be a secret in
        // the wrong form.
        if (!it->is_string()) Fail(file, std::string("/") + key, "expected a string");
        std::string value = it->get<std::string>();
        // An empty string in the file means "no secret" and is accepted; the minimum length
        // applies only to a value that is present.
        if (!value.empty() && value.size() < kMinSecretLength)
            Fail(file, std::string("/") + key, "the secret " + tooShort);
        if (control(value)) Fail(file, std::string("/") + key, std::string("the secret ") + withControl);
        return value;
    };
    config.facebookAccessToken = pick(kFacebookTokenEnv, "facebook_access_token");
    config.firebaseApiSecret = pick(kFirebaseSecretEnv, "firebase_api_secret");
    config.adjustS2sToken = pick(kAdjustTokenEnv, "adjust_s2s_token");
}

}  // namespace

// All or nothing: if either file fails a check, the result holds only the data directory and
// defaults, and `error`, when given, says why. On success `error` is cleared, so an empty string
// means the configuration was accepted.
DeliveryConfig LoadDeliveryConfig(const std::filesystem::path& jsonFile, const std::filesystem::path& dataDir,
                                  std::string* error) {
    DeliveryConfig config;
    config.dataDir = dataDir;
    try {
        ReadConfigFile(jsonFile, config);
        ReadSecrets(dataDir, config);
    } catch (const ConfigError& e) {
        if (error) *error = e.what();
        // A fresh object, because `config` may be half filled: a bad secret, for one, is found
        // after consent, urls and ids have been stored.
        DeliveryConfig fallback;
        fallback.dataDir = dataDir;
        return fallback;
    }
    if (error) error->clear();
    return config;
}

}  // namespace hw
