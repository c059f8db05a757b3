// The drawn background of a measured pattern: a chain of nodes, each an anchor
// with a handle on either side, joined by cubic Bezier segments; the chain
// sampled as points, and the value of the sampled curve at an x.
#pragma once

#include "platform/Geometry.h"

#include <cstddef>
#include <vector>

namespace velmora {

struct BezierNodePoints {
    platform::Point anchor;
    platform::Point leftHandle;  // shapes the segment towards the previous node
    platform::Point rightHandle; // shapes the segment towards the next node
};

// Samples per segment between two anchors.
inline constexpr int kBezierSamplesPerSegment = 100;

// The first anchor, then for each further node i the segment from node i − 1
// at t = 1/101 … 100/101 (a running sum of 1/101) followed by anchor i:
// B(t) = (1−t)³ A(i−1) + 3(1−t)² t R(i−1) + 3(1−t) t² L(i) + t³ A(i).
// 1 + 101 (c − 1) points for c ≥ 2 nodes; none for fewer.
std::vector<platform::Point> sampleBezierBackground(const BezierNodePoints* nodes, std::size_t count);

// The value of a sampled drawn curve at x: 0 outside [firstAnchorX,
// lastAnchorX]; otherwise, scanning the samples in order, the last sample
// below x before the first at or above it (left) and that one (right) are
// interpolated linearly (0 when their x are equal); with no sample below x,
// the y of the first sample at or above it.
double bezierBackgroundValueAtX(const platform::Point* samples, std::size_t n, double firstAnchorX,
                                double lastAnchorX, double x);

// The same value for every point of `at`, written to out[i] as
// (x, y − value); a bisection replaces the scan when the samples ascend in x.
void subtractBezierBackground(const platform::Point* samples, std::size_t n, double firstAnchorX,
                              double lastAnchorX, const platform::Point* at, std::size_t count,
                              platform::Point* out);

} // namespace velmora
