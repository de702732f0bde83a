// Loopback stand-ins for the three analytics services that check each request
// the way their public HTTP documentation describes, independently of the
// game's request builder:
// - Adjust server-to-server: form POST to /session or /event with s2s=1,
//   app_token, os_name and a documented device id; an event of a device that
//   has had no successful session gets 404 "Device not found".
// - Facebook app activities: form POST to /<app id>/activities whose `event`
//   is MOBILE_APP_INSTALL or CUSTOM_APP_EVENTS (anything else: 400), with
//   custom_events, the tracking flags, an install id and extinfo.
// - GA4 measurement protocol: /mp/collect answers 2xx whatever it gets and
//   silently discards what breaks the rules (reserved names and prefixes);
//   /debug/mp/collect answers the same checks as validationMessages.
// Undocumented fields are refused (Adjust, Facebook) or reported (GA4), so
// a request that only works by accident shows up.
#pragma once
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"

namespace hw::test {

// Checks analytics requests against fixed rules and turns the findings into HTTP answers.
// install() routes three path prefixes of a loopback server to one checker each; a checker gathers
// problem texts in a Verdict, and reply() makes status and body from it. The GA4 route differs: it
// ignores the verdict's status and either stores the problems in discarded_ or returns them as
// messages. Connection threads share the known devices and the discarded texts, so mutex_ guards
// both. A device's session must be accepted before its events, and this object must outlive the
// server's use of the handlers, which hold a plain this pointer.
class DocumentedServices {
public:
    using Request = LoopbackHttpServer::Request;
    using Reply = LoopbackHttpServer::Reply;

    // Result of one check. The GA4 checker can leave status at 200 and still list problems, so
    // judge acceptance by the list and not by the status.
    struct Verdict {
        int status = 200;
        std::vector<std::string> problems;  // empty: accepted as documented
        // Passes on only the first problem, so the order in which a checker adds them decides what
        // the client reads. With no problems the body is {}.
        std::string body() const {
            nlohmann::json j = nlohmann::json::object();
            if (!problems.empty()) j["error"] = problems.front();
            return j.dump();
        }
    };

    // The Bearer token Adjust asks for when the app has S2S security on ("" : off).
    explicit DocumentedServices(std::string adjustToken = "") : adjustToken_(std::move(adjustToken)) {}

    // Answers requests under these prefixes of `server` (each a service's base url path).
    void install(LoopbackHttpServer& server, const std::string& facebook, const std::string& firebase,
                 const std::string& adjust) {
        // The server calls these handlers with its own lock held, and some then take mutex_. Code
        // that holds mutex_ must therefore not call into the server, or the two locks could be
        // taken in opposite orders and deadlock.
        server.handle(facebook, [this](const Request& r) { return reply(facebookRequest(r)); });
        server.handle(adjust, [this](const Request& r) { return reply(adjustRequest(r)); });
        server.handle(firebase, [this](const Request& r) {
            // Runs before mutex_ is taken because this check touches no shared state. Its status
            // is not used afterwards: a verdict of 404 or 400 is still answered with 204 or 200.
            Verdict v = firebaseRequest(r);
            // The debug path ends in /mp/collect as well, so firebaseRequest() accepts both paths
            // and this test alone tells them apart.
            bool debug = r.path.find("/debug/mp/collect") != std::string::npos;
            std::lock_guard lock(mutex_);
            if (!debug) {
                // Texts pile up over the life of the object; nothing clears them, so a later check
                // of discarded() also sees the problems of earlier requests.
                for (auto& p : v.problems) discarded_.push_back(p);
                // A 204 carries no content, so the empty text replaces the default body of {}.
                return Reply{204, {}, {}, LoopbackHttpServer::Action::Respond, ""};
            }
            // Starting from an array makes a clean request answer with an empty list; a default
            // json value would be written as null.
            nlohmann::json messages = nlohmann::json::array();
            for (auto& p : v.problems) messages.push_back({{"description", p}, {"validationCode", Code(p)}});
            return Reply{200,
                         {},
                         {},
                         LoopbackHttpServer::Action::Respond,
                         nlohmann::json{{"validationMessages", messages}}.dump()};
        });
    }

    // What GA4 would have dropped without a word, one text per problem.
    std::vector<std::string> discarded() const {
        // The copy is made under the lock, so the caller can read it while further requests
        // arrive.
        std::lock_guard lock(mutex_);
        return discarded_;
    }

    // ---- Adjust ----------------------------------------------------------
    Verdict adjustRequest(const Request& r) {
        // Method and path, content type and token each end the check at once. Parameter problems
        // are gathered and answered together with 400, and the device lookup comes last.
        Verdict v;
        // A path can have only one of these endings, so once the next test has passed, "not a
        // session" means an event.
        bool session = EndsWith(r.path, "/session"), event = EndsWith(r.path, "/event");
        if (r.method != "POST" || (!session && !event))
            return Fail(404, "not an S2S endpoint: " + r.method + " " + r.path);
        if (!Header(r, "content-type").starts_with("application/x-www-form-urlencoded"))
            return Fail(400, "expected a form body");
        // The whole header value is compared, so case and spacing count: with the token abc only
        // "Bearer abc" passes.
        if (!adjustToken_.empty() && Header(r, "authorization") != "Bearer " + adjustToken_)
            return Fail(401, "missing or wrong Authorization: Bearer token");
        // A parameter sent twice keeps its last value.
        auto form = LoopbackHttpServer::DecodeForm(r.body);
        static const std::set<std::string> kKnown = {"s2s",
                                                     "app_token",
                                                     "event_token",
                                                     "os_name",
                                                     "os_version",
                                                     "device_type",
                                                     "ip_address",
                                                     "created_at_unix",
                                                     "created_at",
                                                     "environment",
                                                     "revenue",
                                                     "currency",
                                                     "callback_params",
                                                     "partner_params",
                                                     "external_device_id",
                                                     "web_uuid",
                                                     "gps_adid",
                                                     "idfa",
                                                     "idfv",
                                                     "adid",
                                                     "android_id",
                                                     "fire_adid",
                                                     "oaid"};
        // The order matters: the loop that picks the device lets later keys win over earlier ones.
        static const char* kDeviceIds[] = {"external_device_id", "web_uuid",  "gps_adid", "idfa", "idfv", "adid",
                                           "android_id",         "fire_adid", "oaid"};
        // Runs before the form[...] reads below, which insert an empty entry for a missing key.
        // Here the map still holds just what was sent.
        for (auto& [k, _] : form)
            if (!kKnown.count(k)) v.problems.push_back("unknown parameter " + k);
        if (form["s2s"] != "1") v.problems.push_back("s2s must be 1");
        if (form["app_token"].empty()) v.problems.push_back("app_token is required");
        if (form["os_name"].empty()) v.problems.push_back("os_name is required");
        if (event && form["event_token"].empty()) v.problems.push_back("event_token is required");
        // The field is optional, and count() asks for it without inserting it. 1700000000 passes,
        // while the millisecond value 1700000000000 has thirteen digits and is refused.
        if (form.count("created_at_unix") && !std::regex_match(form["created_at_unix"], std::regex("[0-9]{10}")))
            v.problems.push_back("created_at_unix must be whole seconds");
        // The key is stored with the value, so equal ids of different kinds stay apart. With
        // external_device_id=a and idfa=b the text ends up as "idfa=b"; a session and its events
        // match only when they lead to the same text.
        std::string device;
        for (const char* key : kDeviceIds)
            if (!form[key].empty()) device = std::string(key) + "=" + form[key];
        if (device.empty()) v.problems.push_back("no device identifier");
        // Returning here keeps a refused session from registering its device.
        if (!v.problems.empty()) return Fail(400, v.problems);
        std::lock_guard lock(mutex_);
        // A repeated session inserts nothing new and is accepted again. An event with "idfa=b"
        // passes only after a session has put exactly that text into the set.
        if (session) adjustDevices_.insert(device);
        else if (!adjustDevices_.count(device)) return Fail(404, "Device not found");
        return v;
    }

    // ---- Facebook --------------------------------------------------------
    Verdict facebookRequest(const Request& r) {
        if (r.method != "POST" || !EndsWith(r.path, "/activities")) return Fail(404, "unknown path " + r.path);
        if (!Header(r, "content-type").starts_with("application/x-www-form-urlencoded"))
            return Fail(400, "expected a form body");
        auto form = LoopbackHttpServer::DecodeForm(r.body);
        Verdict v;
        static const std::set<std::string> kKnown = {"event",
                                                     "custom_events",
                                                     "advertiser_tracking_enabled",
                                                     "application_tracking_enabled",
                                                     "advertiser_id",
                                                     "attribution",
                                                     "anon_id",
                                                     "extinfo",
                                                     "access_token",
                                                     "app_user_id",
                                                     "installer_package",
                                                     "url_schemes",
                                                     "page_id",
                                                     "page_scoped_user_id",
                                                     "ud"};
        // Like the other parameter checks this only adds to the list, so one request can collect
        // several problems before the 400 is returned.
        for (auto& [k, _] : form)
            if (!kKnown.count(k)) v.problems.push_back("(#100) unknown parameter " + k);
        // The reference stays valid through the form[...] calls below, because inserting into a
        // std::map moves no existing element. A missing field reads as empty and is refused.
        const std::string& event = form["event"];
        if (event != "MOBILE_APP_INSTALL" && event != "CUSTOM_APP_EVENTS")
            v.problems.push_back("(#100) Param event must be one of {MOBILE_APP_INSTALL, CUSTOM_APP_EVENTS}");
        // Both flags are required: a missing one reads as an empty string, which is neither 0 nor
        // 1.
        for (const char* flag : {"advertiser_tracking_enabled", "application_tracking_enabled"})
            if (form[flag] != "0" && form[flag] != "1")
                v.problems.push_back(std::string("(#100) ") + flag + " must be 0 or 1");
        // Any one of the three is enough, and its content is not examined.
        if (form["advertiser_id"].empty() && form["attribution"].empty() && form["anon_id"].empty())
            v.problems.push_back("(#100) an advertiser_id, attribution or anon_id is required");
        if (form["access_token"].empty()) v.problems.push_back("(#190) an access token is required");
        // An install is accepted without extinfo and custom_events, and whatever it sends in them
        // is not parsed.
        if (event == "CUSTOM_APP_EVENTS") {
            CheckExtinfo(form["extinfo"], v.problems);
            CheckCustomEvents(form["custom_events"], v.problems);
        }
        if (!v.problems.empty()) return Fail(400, v.problems);
        return v;
    }

    // ---- GA4 -------------------------------------------------------------
    // The problems GA4 would discard the request's events for (collect) or
    // report as validationMessages (debug).
    Verdict firebaseRequest(const Request& r) {
        Verdict v;
        if (r.method != "POST" || !EndsWith(r.path, "/mp/collect")) return Fail(404, "unknown path " + r.path);
        // Only the presence of the two names counts; their values are not compared with anything.
        if (r.query.find("firebase_app_id=") == std::string::npos || r.query.find("api_secret=") == std::string::npos)
            v.problems.push_back("firebase_app_id and api_secret are required in the query");
        // The false turns exceptions off: malformed text gives a discarded value, which
        // is_object() rejects together with arrays and plain values.
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object()) return Fail(400, "body is not a JSON object");
        static const std::set<std::string> kTop = {
            "app_instance_id", "user_id", "timestamp_micros", "user_properties", "non_personalized_ads", "events"};
        for (auto& [k, _] : body.items())
            if (!kTop.count(k)) v.problems.push_back("unknown field " + k);
        // The tests run from left to right, so get<std::string>() is reached only for a string; on
        // another type it would throw.
        if (!body.contains("app_instance_id") || !body["app_instance_id"].is_string() ||
            !std::regex_match(body["app_instance_id"].get<std::string>(), std::regex("[0-9a-fA-F]{32}")))
            v.problems.push_back("app_instance_id must be 32 hexadecimal digits");
        // Optional, but a string of digits is refused here, unlike for session_id below.
        if (body.contains("timestamp_micros") && !body["timestamp_micros"].is_number_integer())
            v.problems.push_back("timestamp_micros must be an integer");
        // Returns early because the loop below needs a usable array. 25 events pass; with 26 this
        // single problem is added and none of the events is looked at.
        if (!body.contains("events") || !body["events"].is_array() || body["events"].empty() ||
            body["events"].size() > 25) {
            v.problems.push_back("events must hold 1 to 25 events");
            return v;
        }
        for (auto& ev : body["events"]) {
            std::string name = ev.value("name", "");
            // One letter and up to 39 further characters allow 40 in all. The name checks are
            // independent, so "_x" is reported twice: as invalid for its first character and as
            // reserved for its prefix.
            if (!std::regex_match(name, std::regex("[A-Za-z][A-Za-z0-9_]{0,39}")))
                v.problems.push_back("NAME_INVALID: " + name);
            if (kReservedNames().count(name)) v.problems.push_back("NAME_RESERVED: " + name);
            if (ReservedPrefix(name)) v.problems.push_back("NAME_RESERVED prefix: " + name);
            if (ev.contains("params") && !ev["params"].is_object()) v.problems.push_back("params must be an object");
            // Missing params count as an empty object, so such an event still gets both
            // VALUE_REQUIRED problems below.
            auto params = ev.value("params", nlohmann::json::object());
            // Only the keys are checked against the reserved prefixes, not the values.
            for (auto& [k, value] : params.items())
                if (ReservedPrefix(k)) v.problems.push_back("NAME_RESERVED parameter: " + k);
            // Sessions and engagement are counted only from these two.
            if (!params.contains("session_id")) v.problems.push_back("VALUE_REQUIRED session_id: " + name);
            // The documentation's own examples give both as strings of digits.
            auto whole = [](const nlohmann::json& j) {
                // 1700 and "1700" pass; 17.5, "17.5" and an empty string do not, as the pattern
                // needs digits alone and at least one.
                return j.is_number_integer() ||
                       (j.is_string() && std::regex_match(j.get<std::string>(), std::regex("[0-9]+")));
            };
            // Missing and malformed share one text here. For session_id they have separate texts,
            // and the contains() test in the second check keeps a missing one from being reported
            // twice.
            if (!params.contains("engagement_time_msec") || !whole(params["engagement_time_msec"]))
                v.problems.push_back("VALUE_REQUIRED engagement_time_msec: " + name);
            if (params.contains("session_id") && !whole(params["session_id"]))
                v.problems.push_back("VALUE_INVALID session_id: " + name);
        }
        return v;
    }

private:
    // Compared as whole names with case counting: "error" is refused, "error_shown" is not. The
    // set is built once on first use, which C++ guarantees to be thread-safe.
    static const std::set<std::string>& kReservedNames() {
        static const std::set<std::string> names = {"ad_activeview",
                                                    "ad_click",
                                                    "ad_exposure",
                                                    "ad_impression",
                                                    "ad_query",
                                                    "ad_reward",
                                                    "adunit_exposure",
                                                    "app_background",
                                                    "app_clear_data",
                                                    "app_exception",
                                                    "app_remove",
                                                    "app_store_refund",
                                                    "app_store_subscription_cancel",
                                                    "app_store_subscription_convert",
                                                    "app_store_subscription_renew",
                                                    "app_update",
                                                    "app_upgrade",
                                                    "dynamic_link_app_open",
                                                    "dynamic_link_app_update",
                                                    "dynamic_link_first_open",
                                                    "error",
                                                    "first_open",
                                                    "first_visit",
                                                    "in_app_purchase",
                                                    "notification_dismiss",
                                                    "notification_foreground",
                                                    "notification_open",
                                                    "notification_receive",
                                                    "os_update",
                                                    "session_start",
                                                    "session_start_with_rollout",
                                                    "user_engagement"};
        return names;
    }
    // Serves event names and parameter keys alike. "ga_score" is reserved but "game_over" is not,
    // because the underscore belongs to the prefix.
    static bool ReservedPrefix(const std::string& s) {
        // rfind with position 0 can match only at the start of the text, so this is a prefix test.
        for (const char* p : {"_", "firebase_", "ga_", "google_", "gtag."})
            if (s.rfind(p, 0) == 0) return true;
        return false;
    }
    // Reads the code off the start of the problem text, so rewording a text in firebaseRequest()
    // can change the code reported. "NAME_RESERVED prefix: ga_x" gives NAME_RESERVED, while
    // "unknown field x" matches no prefix and falls through to VALUE_INVALID.
    static std::string Code(const std::string& problem) {
        if (problem.rfind("NAME_RESERVED", 0) == 0) return "NAME_RESERVED";
        if (problem.rfind("NAME_INVALID", 0) == 0) return "NAME_INVALID";
        if (problem.rfind("VALUE_REQUIRED", 0) == 0) return "VALUE_REQUIRED";
        return "VALUE_INVALID";
    }
    static bool EndsWith(const std::string& s, const std::string& tail) {
        // The size test must come first: for a shorter s the subtraction would wrap around and
        // compare() would throw.
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }
    // The name must be given in lower case, as the server stores it. A missing header reads as an
    // empty string.
    static std::string Header(const Request& r, const std::string& name) {
        auto it = r.headers.find(name);
        return it == r.headers.end() ? "" : it->second;
    }
    static Verdict Fail(int status, std::vector<std::string> problems) { return Verdict{status, std::move(problems)}; }
    static Verdict Fail(int status, const std::string& problem) { return Verdict{status, {problem}}; }
    static Reply reply(const Verdict& v) {
        return Reply{v.status, {}, {}, LoopbackHttpServer::Action::Respond, v.body()};
    }

    // A JSON array of 16 strings whose first names the form ("a2" or "i2").
    static void CheckExtinfo(const std::string& text, std::vector<std::string>& problems) {
        // Text that does not parse, the empty string included, becomes a discarded value, which is
        // no array and so fails the test below.
        auto j = nlohmann::json::parse(text, nullptr, false);
        bool ok =
            j.is_array() && j.size() == 16 && std::all_of(j.begin(), j.end(), [](auto& e) { return e.is_string(); });
        // ok is tested first, so j[0] is read only from an array known to have elements.
        if (!ok || (j[0] != "a2" && j[0] != "i2"))
            problems.push_back("(#100) extinfo must be an array of 16 strings starting with a2 or i2");
    }

    static void CheckCustomEvents(const std::string& text, std::vector<std::string>& problems) {
        auto events = nlohmann::json::parse(text, nullptr, false);
        // An empty list is refused like a value that is no array.
        if (!events.is_array() || events.empty()) {
            problems.push_back("(#100) custom_events must be a JSON array of events");
            return;
        }
        // Also 40 characters at most, but looser than the GA4 name rule: digits may lead, and
        // spaces and hyphens may follow, so "2 stars" passes.
        static const std::regex kName("[0-9a-zA-Z_][0-9a-zA-Z _-]{0,39}");
        for (auto& e : events) {
            if (!e.is_object() || !e.contains("_eventName") || !e["_eventName"].is_string() ||
                !std::regex_match(e["_eventName"].get<std::string>(), kName)) {
                problems.push_back("(#100) _eventName is missing or does not match ^[0-9a-zA-Z_][0-9a-zA-Z _-]{0,39}$");
                // Without a usable name the event's other fields are not checked; the loop goes on
                // to the next event.
                continue;
            }
            // The range admits ten-digit values: 1700000000 passes, the millisecond value
            // 1700000000000 is above it. The type test comes first, so get<int64_t>() meets only
            // integers.
            if (!e.contains("_logTime") || !e["_logTime"].is_number_integer() ||
                e["_logTime"].get<int64_t>() < 1000000000 || e["_logTime"].get<int64_t>() > 9999999999)
                problems.push_back("(#100) _logTime must be whole seconds");
            // Only keys with a leading underscore are limited to the three known ones; other keys
            // pass as the event's own parameters.
            for (auto& [k, _] : e.items())
                if (k.rfind("_", 0) == 0 && k != "_eventName" && k != "_logTime" && k != "_valueToSum")
                    problems.push_back("(#100) undocumented field " + k);
        }
    }

    std::string adjustToken_;
    // Mutable so that the const discarded() can lock it.
    mutable std::mutex mutex_;
    // Entries are key=value texts such as "idfa=b" and are never removed, so an object shared
    // between tests carries its devices over.
    std::set<std::string> adjustDevices_;  // devices with a successful session
    std::vector<std::string> discarded_;
};

}  // namespace hw::test
