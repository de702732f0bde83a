// Authored enums written as words ("box", "heart", "center") instead of numbers: a
// table of (word, value) pairs per enum, kept in the .cpp that registers the fields;
// the enum's header declares the codec with HW_ENUM_CODEC (engine/scene/CodecFwd.h).
// An integer is still accepted, so older files that store the number keep loading.
#pragma once
#include <string>
#include <utility>

#include "engine/scene/TypeRegistry.h"

namespace hw {

template <class E, size_t N>
struct EnumWords {
    std::pair<const char*, E> words[N];
    void decode(const json& j, E& v) const {
        if (j.is_number_integer()) {
            int i = JsonNumberAs<int>(j);  // 2^32 must not wrap onto a word's value
            for (auto& w : words)
                if (int(w.second) == i) {
                    v = w.second;
                    return;
                }
            throw FieldError("expects one of " + list() + ", got " + std::to_string(i));
        }
        if (j.is_string()) {
            std::string s = j.get<std::string>();
            for (auto& w : words)
                if (s == w.first) {
                    v = w.second;
                    return;
                }
            throw FieldError("expects one of " + list() + ", got \"" + s + "\"");
        }
        throw FieldError("expects one of " + list() + ", got " + JsonTypeName(j));
    }
    json encode(E v) const {
        for (auto& w : words)
            if (w.second == v) return w.first;
        return int(v);
    }
    std::string list() const {
        std::string out;
        for (auto& w : words) out += (out.empty() ? "\"" : ", \"") + std::string(w.first) + "\"";
        return out;
    }
};

// Defines the codec HW_ENUM_CODEC declared, in the one .cpp that holds the words.
#define HW_ENUM_WORDS_CODEC(E, TABLE)                                                \
    void Codec<E>::decode(const json& j, E& v, LoadContext&) { TABLE.decode(j, v); } \
    json Codec<E>::encode(E v) { return TABLE.encode(v); }

}  // namespace hw
