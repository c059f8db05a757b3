// What every part of the refinement engine shares: the magnitude below which
// a quantity counts as zero, the degree, and the sink through which the
// engine hands diagnostic lines to its caller (the engine itself writes no
// log and raises no alert).
#pragma once

#include "core/Constants.h"

#include <functional>
#include <string>

namespace velmora {

// A quantity smaller than this in magnitude counts as zero.
inline constexpr double kEngineTolerance = 512.0 * machineEpsilon;

inline constexpr double kRadiansPerDegree = kPi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / kPi;

// Receives one diagnostic text at a time (lines end with a line feed); an
// empty sink drops them.
using EngineDiagnosticSink = std::function<void(const std::string& text)>;

} // namespace velmora
