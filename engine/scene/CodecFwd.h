// What a header needs to name a type's codec without the registry or the JSON library:
// the codec template, the loader's context and the JSON type by declaration only. The
// codec's functions are defined in the type's .cpp (or in TypeRegistry.h for plain values).
#pragma once
#include <nlohmann/json_fwd.hpp>

namespace hw {

class LoadContext;  // engine/scene/TypeRegistry.h

template <class T, class Enable = void>
struct Codec;  // decode(const json&, T&, LoadContext&), encode(const T&) -> json, kind()

}  // namespace hw

// Declares the codec of an enum authored as words; the words and the functions are
// defined with HW_ENUM_WORDS_CODEC (engine/components/EnumWords.h) in one .cpp.
#define HW_ENUM_CODEC(E)                                                 \
    template <>                                                          \
    struct Codec<E> {                                                    \
        static void decode(const nlohmann::json& j, E& v, LoadContext&); \
        static nlohmann::json encode(E v);                               \
        static const char* kind() { return "enum"; }                     \
    }
