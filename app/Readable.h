// The trace as readable lines for people ("14.20 s  Boy: boy_kiss (popularity 70.0)").
#pragma once
#include <string>

#include "engine/app/Trace.h"

namespace hw {

class ReadablePrinter {
public:
    std::string Format(const TraceLine& line);  // empty: nothing worth a line
private:
    double popularity_ = 0;
};

}  // namespace hw
