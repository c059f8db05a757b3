// Numbers shared by the whole system.
#pragma once

namespace velmora {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

} // namespace velmora

// The smallest power of two whose sum with 1.0 rounds to 1.0 (2^-53).
inline constexpr double machineEpsilon = 0x1p-53;
