// Clip files: parsing with errors that name the JSON path, the cache of loaded clips,
// and sampling of keyframe tracks (linear between keys, held at the ends).
#include "engine/anim/Clip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "engine/io/Assets.h"
#include "engine/scene/TypeRegistry.h"

namespace hw {
namespace {

// Turns clip JSON into Clip objects and evaluates their tracks at a given time. LoadClip reads the
// file, lets ParseClip build the clip and caches only successes, so a failed name is tried afresh
// next time. Parsing descends from ReadClip through ReadTrack to the key readers, each handing its
// JSON path down; the first problem throws a ClipError, which ParseClip turns into a message.
// Sampling depends on the rising key times that these readers enforce.
std::map<std::string, ClipRef>& Cache() {
    static std::map<std::string, ClipRef> c;
    return c;
}

// A parse failure at a JSON path.
struct ClipError {
    std::string where, what;
};
// Leaves by exception, so the code after a failed check can rely on that check having passed.
[[noreturn]] void Fail(std::string where, std::string what) { throw ClipError{std::move(where), std::move(what)}; }

template <class K>
size_t KeyIndex(const std::vector<K>& keys, float t) {
    // the first key later than t (keys rise; equal times make a step)
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const K& k) { return v < k.time; });
    // For key times 0, 1, 1, 2 and t = 1 this is 3: the later of the two equal keys opens the
    // segment, which makes the step.
    return size_t(it - keys.begin());
}

// Needs at least one key, since it reads the front and back without checking for an empty list.
template <class T, class Mix>
T Sample(const std::vector<ClipKey<T>>& keys, float t, Mix mix) {
    if (t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    // The two returns above leave t strictly between the first and last key, so i has a neighbour
    // on both sides.
    size_t i = KeyIndex(keys, t);
    const auto& a = keys[i - 1];
    const auto& b = keys[i];
    // The divisor is above zero because a.time <= t < b.time, even next to a step. Keys at 0 and 2
    // with t = 0.5 give f = 0.25.
    float f = (t - a.time) / (b.time - a.time);
    return mix(a.value, b.value, f);
}

// Callers check the element count and AllNumbers first; out must have room for n floats.
void ReadFloats(const nlohmann::json& j, float* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = j[i].get<float>();
}

std::string Shown(const nlohmann::json& j) {
    // Invalid UTF-8 is replaced instead of making dump throw while an error is being reported.
    std::string s = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // 57 characters plus the dots keep a shortened text at 60.
    return s.size() > 60 ? s.substr(0, 57) + "..." : s;
}

// a number a float holds (1e300 is a number, but not one a key can be)
bool FloatNumber(const nlohmann::json& x) {
    // Compared as a double, before anything narrows it to float; a NaN fails the comparison too.
    return x.is_number() && std::abs(x.get<double>()) <= double(std::numeric_limits<float>::max());
}

// True for an empty array, so callers test the size as well.
bool AllNumbers(const nlohmann::json& j) { return std::all_of(j.begin(), j.end(), FloatNumber); }

// [time, [n numbers]] with time in [0, length] and not before the previous key.
float ReadKeyTime(const nlohmann::json& key, const std::string& where, const char* shape, float length, float prev) {
    // Checks only the pair and its time; the value in key[1] is left to the caller, because its
    // form depends on the channel.
    if (!key.is_array() || key.size() != 2 || !FloatNumber(key[0]))
        Fail(where, std::string("expects ") + shape + ", got " + JsonTypeName(key));
    float t = key[0].get<float>();
    if (t < 0 || t > length)
        Fail(where, "expects a key time within the clip's length (0 to " + nlohmann::json(length).dump() + "), got " +
                        key[0].dump());
    // Equal times pass: 0.5 after 0.5 makes a step, while 0.4 after 0.5 is refused.
    if (t < prev)
        Fail(where,
             "expects key times in rising order, got " + key[0].dump() + " after " + nlohmann::json(prev).dump());
    return t;
}

// Null means the channel is absent, which is allowed. Otherwise the pointer refers into the
// track's JSON and is valid only as long as that is.
const nlohmann::json* KeyArray(const nlohmann::json& track, const char* channel, const std::string& where) {
    auto it = track.find(channel);
    if (it == track.end()) return nullptr;
    if (!it->is_array()) Fail(where + "/" + channel, "expects an array of keys, got " + JsonTypeName(*it));
    return &*it;
}

void ReadVecKeys(const nlohmann::json& keys, const std::string& where, float length, std::vector<ClipKey<vec3>>& out) {
    const char* shape = "[time, [x, y, z]]";
    float prev = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string at = where + "/" + std::to_string(i);
        // prev is both this key's time and the lower bound for the next one.
        prev = ReadKeyTime(keys[i], at, shape, length, prev);
        const auto& v = keys[i][1];
        if (!v.is_array() || v.size() != 3 || !AllNumbers(v))
            Fail(at, std::string("expects ") + shape + ", got " + Shown(keys[i]));
        ClipKey<vec3> k{prev, vec3(0)};
        // Writes through x into y and z, relying on the three components lying next to each other.
        ReadFloats(v, &k.value.x, 3);
        out.push_back(k);
    }
}

void ReadRotationKeys(const nlohmann::json& keys, const std::string& where, float length, ClipTrack& track) {
    const char* shape = "[time, [x, y, z]] (Euler degrees) or [time, [x, y, z, w]] (a quaternion)";
    float prev = 0;
    size_t arity = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string at = where + "/" + std::to_string(i);
        prev = ReadKeyTime(keys[i], at, shape, length, prev);
        const auto& v = keys[i][1];
        if (!v.is_array() || (v.size() != 3 && v.size() != 4) || !AllNumbers(v))
            Fail(at, std::string("expects ") + shape + ", got " + Shown(keys[i]));
        // arity is 0 until the first key sets it. One form per track means only one of the two
        // rotation lists gets filled, which sampleRotation counts on when it chooses between them.
        if (arity && v.size() != arity)
            Fail(at, "expects every rotation key of a track in the same form (all Euler or all quaternions)");
        arity = v.size();
        if (arity == 3) {
            ClipKey<vec3> k{prev, vec3(0)};
            ReadFloats(v, &k.value.x, 3);
            track.eulerRotation.push_back(k);
        } else {
            float q[4];
            ReadFloats(v, q, 4);
            // The file gives x, y, z, w, but the constructor takes w first.
            quat r(q[3], q[0], q[1], q[2]);
            // Checked before normalising, which would otherwise divide by a length near zero.
            if (glm::length(r) < 1e-6f) Fail(at, "expects a non-zero quaternion");
            track.quatRotation.push_back({prev, glm::normalize(r)});
        }
    }
}

// Unknown names are errors, so a misspelt "lenght" is reported by name instead of being ignored.
void CheckFields(const nlohmann::json& obj, const std::string& where, std::initializer_list<const char*> known) {
    for (const auto& item : obj.items()) {
        const std::string& k = item.key();  // a plain name: clang < 16 cannot capture a structured binding
        bool ok = std::any_of(known.begin(), known.end(), [&](const char* n) { return k == n; });
        if (!ok) Fail(where.empty() ? "/" : where, "unexpected field \"" + k + "\"");
    }
}

ClipTrack ReadTrack(const nlohmann::json& t, const std::string& where, float length) {
    if (!t.is_object()) Fail(where, "expects a track (an object), got " + JsonTypeName(t));
    CheckFields(t, where, {"path", "position", "rotation", "scale"});
    ClipTrack track;
    if (auto it = t.find("path"); it != t.end()) {
        if (!it->is_string()) Fail(where + "/path", "expects a node path (a string), got " + JsonTypeName(*it));
        track.path = it->get<std::string>();
    }
    if (auto* k = KeyArray(t, "position", where)) ReadVecKeys(*k, where + "/position", length, track.position);
    if (auto* k = KeyArray(t, "rotation", where)) ReadRotationKeys(*k, where + "/rotation", length, track);
    if (auto* k = KeyArray(t, "scale", where)) ReadVecKeys(*k, where + "/scale", length, track.scale);
    // Each channel is optional by itself, but a track must bring keys for one of them.
    if (!track.hasPosition() && !track.hasRotation() && !track.hasScale())
        Fail(where, "expects at least one key in position, rotation or scale");
    return track;
}

void ReadClip(const nlohmann::json& j, Clip& c) {
    if (!j.is_object()) Fail("/", "expects a clip (an object), got " + JsonTypeName(j));
    CheckFields(j, "", {"length", "looping", "tracks"});
    auto len = j.find("length");
    if (len == j.end()) Fail("/length", "expects the clip's length in seconds, but it is missing");
    if (!FloatNumber(*len)) Fail("/length", "expects a number of seconds, got " + JsonTypeName(*len));
    // Read before the tracks, because key times are checked against it. With a length of 0, the
    // only time a key can have is 0.
    c.length = len->get<float>();
    if (!(c.length >= 0)) Fail("/length", "expects a length of 0 seconds or more, got " + len->dump());
    if (auto it = j.find("looping"); it != j.end()) {
        if (!it->is_boolean()) Fail("/looping", "expects a bool, got " + JsonTypeName(*it));
        c.looping = it->get<bool>();
    }
    auto tracks = j.find("tracks");
    if (tracks == j.end()) Fail("/tracks", "expects an array of tracks, but it is missing");
    if (!tracks->is_array()) Fail("/tracks", "expects an array of tracks, got " + JsonTypeName(*tracks));
    if (tracks->empty()) Fail("/tracks", "expects at least one track, got an empty array");
    for (size_t i = 0; i < tracks->size(); ++i)
        c.tracks.push_back(ReadTrack((*tracks)[i], "/tracks/" + std::to_string(i), c.length));
}

// The name becomes part of a file path, so separators and ".." are refused; that also turns down a
// name such as "a..b".
bool PlainName(const std::string& n) {
    return !n.empty() && n.find("..") == std::string::npos && n.find('/') == std::string::npos &&
           n.find('\\') == std::string::npos;
}

}  // namespace

vec3 ClipTrack::samplePosition(float t) const {
    return Sample(position, t, [](vec3 a, vec3 b, float f) { return glm::mix(a, b, f); });
}
vec3 ClipTrack::sampleScale(float t) const {
    return Sample(scale, t, [](vec3 a, vec3 b, float f) { return glm::mix(a, b, f); });
}
quat ClipTrack::sampleRotation(float t) const {
    if (!quatRotation.empty())
        return Sample(quatRotation, t, [](quat a, quat b, float f) { return glm::normalize(glm::slerp(a, b, f)); });
    return EulerToUnitQuat(Sample(eulerRotation, t, [](vec3 a, vec3 b, float f) { return glm::mix(a, b, f); }));
}

// EulerToQuat's rotation (Y, then X, then Z, in degrees) as one product of the three
// half-angle sines and cosines: the same quaternion to the last bits, without the two
// quaternion products; its length is 1 to rounding, and the pose blend normalises it.
quat EulerToUnitQuat(vec3 degrees) {
    const vec3 h = degrees * (kDeg2Rad * 0.5f);
    // each sine beside its cosine: the compiler makes one sincos of each pair
    const float sx = std::sin(h.x), cx = std::cos(h.x), sy = std::sin(h.y), cy = std::cos(h.y);
    const float sz = std::sin(h.z), cz = std::cos(h.z);
    const float cycx = cy * cx, sysx = sy * sx, cysx = cy * sx, sycx = sy * cx;
    return quat(cycx * cz + sysx * sz, cysx * cz + sycx * sz, sycx * cz - cysx * sz, cycx * sz - sysx * cz);
}

float Clip::sampleTime(float stateTime) const {
    if (looping) return Repeat(stateTime, length);
    // With a length of 2, a state time of 2.5 samples at 2 and one of -1 at 0.
    return std::clamp(stateTime, 0.0f, length);
}

// Builds into a local clip, so out is untouched on failure and error is untouched on success. Only
// ClipError is caught here; other exceptions pass through.
bool ParseClip(const nlohmann::json& j, const std::string& name, Clip& out, std::string& error) {
    Clip c;
    c.name = name;
    try {
        ReadClip(j, c);
    } catch (const ClipError& e) {
        error = e.where + ": " + e.what;
        return false;
    }
    out = std::move(c);
    return true;
}

ClipRef LoadClip(const std::string& name, std::string& error) {
    auto& cache = Cache();
    // Repeated loads of a name share one object, so comparing two ClipRefs, as the Animator does,
    // tells whether the clip is the same.
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    if (!PlainName(name)) {
        error = "clip name \"" + name + "\" is not a plain name";
        return nullptr;
    }
    std::string file = "clips/" + name + ".json";
    nlohmann::json j;
    if (!Assets::ReadJson(Assets::Path(file), j, error)) return nullptr;
    auto clip = std::make_shared<Clip>();
    std::string why;
    if (!ParseClip(j, name, *clip, why)) {
        // Puts the file before the JSON path, as in "clips/run.json: /tracks/0: ...".
        error = file + ": " + why;
        return nullptr;
    }
    cache[name] = clip;
    return clip;
}

// Clips still referenced elsewhere stay alive through their shared pointers, but loading such a
// name again gives a new object that compares unequal to the old one.
void ClearClipCache() { Cache().clear(); }

void Codec<ClipRef>::decode(const json& j, ClipRef& v, LoadContext&) {
    if (j.is_null()) {
        v = nullptr;
        return;
    }
    if (!j.is_string()) throw FieldError("expects a clip name (a string) or null, got " + JsonTypeName(j));
    std::string error;
    ClipRef c = LoadClip(j.get<std::string>(), error);
    if (!c) throw FieldError("expects a clip name, but clip " + j.dump() + " cannot be loaded: " + error);
    v = std::move(c);
}
json Codec<ClipRef>::encode(const ClipRef& v) { return v ? json(v->name) : json(nullptr); }

}  // namespace hw
