// The trace: JSON lines in the order things happen, each with the scaled game time
// "t" and a kind "ev". Sinks write them to a file or stdout, print readable lines,
// or watch for the line that ends a run (--until).
#pragma once
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace hw {

using TraceLine = nlohmann::ordered_json;

class Trace {
public:
    using Sink = std::function<void(const TraceLine&)>;
    static int AddSink(Sink s);
    static void RemoveSink(int id);
    static void ClearSinks();
    static bool Enabled();
    // Emits {"t": now, "ev": kind, ...fields in the given order}.
    static void Emit(const std::string& kind, TraceLine fields = TraceLine::object());
};

}  // namespace hw
