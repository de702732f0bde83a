// What the analytics delivery needs to know: where each service is, whether the
// player consented, where its files live, its bounds and its timings. Loaded
// from assets/config/analytics.json; the three secrets come only from the
// environment or from secrets.json in the delivery folder, never from the repo.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace hw {

struct DeliveryConfig {
    bool consent = false;
    // A service without a url keeps its events in the outbox.
    std::string facebookUrl, facebookAppId;  // POST <url>/<app_id>/activities
    std::string firebaseUrl, firebaseAppId;  // POST <url>/mp/collect?firebase_app_id=..&api_secret=..
    std::string adjustUrl, adjustAppToken;   // POST <url>/session and <url>/event
    // Secrets: never logged, traced or written by this layer; at least
    // kMinSecretLength characters.
    std::string facebookAccessToken;  // HALLWAY_FACEBOOK_ACCESS_TOKEN
    std::string firebaseApiSecret;    // HALLWAY_FIREBASE_API_SECRET
    std::string adjustS2sToken;       // HALLWAY_ADJUST_S2S_TOKEN; optional (S2S security off)

    std::filesystem::path dataDir;      // outbox, device id, first_open marker, secrets.json
    uint64_t maxBytes = 1024 * 1024;    // outbox bound (live records, on disk)
    std::chrono::hours maxAge{72};      // outbox bound by age
    uint64_t compactBytes = 16 * 1024;  // delivered bytes that make outbox.log be rewritten

    // Retry timing; tests shorten them. Backoff doubles from base up to max, jittered.
    std::chrono::milliseconds backoffBase{1000};
    std::chrono::milliseconds backoffMax{5 * 60 * 1000};
    std::chrono::milliseconds requestTimeout{15000};
    std::chrono::milliseconds retryAfterUnit{1000};  // what one second of Retry-After means
    // Back after this long in the background, the game starts a new session.
    std::chrono::milliseconds sessionTimeout{30 * 60 * 1000};
    // The wall clock, ms since the Unix epoch; empty: the system's (tests set a clock
    // that jumps).
    std::function<int64_t()> wallClockMs;
};

// Reads `jsonFile` (the assets/config/analytics.json form) and the secrets.
// On a bad file, `*error` gets one message naming the file, the JSON path and
// what was expected, and the result is the safe default: no service, no
// consent, events kept in the bounded outbox. `*error` is empty on success.
DeliveryConfig LoadDeliveryConfig(const std::filesystem::path& jsonFile, const std::filesystem::path& dataDir,
                                  std::string* error);

inline constexpr const char* kFacebookTokenEnv = "HALLWAY_FACEBOOK_ACCESS_TOKEN";
inline constexpr const char* kFirebaseSecretEnv = "HALLWAY_FIREBASE_API_SECRET";
inline constexpr const char* kAdjustTokenEnv = "HALLWAY_ADJUST_S2S_TOKEN";
// A shorter secret is refused: no real one is, and scrubbing it out of error
// texts would mangle them.
inline constexpr size_t kMinSecretLength = 8;
inline constexpr const char* kSecretsFileName = "secrets.json";

}  // namespace hw
