#include "phaseid/DSpacingIndex.h"

#include "core/VLDatabaseReflexion.h"
#include "core/VectorClones.h"
#include "phaseid/DatabaseBytes.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace velmora;

namespace {

constexpr std::size_t kLanes = DSpacingIndex::kLanes;
static_assert(kLanes == 8, "a block's lane mask is one byte");
constexpr std::size_t kRecord = VLDatabaseReflexion::kRecordSize;
// Blocks per task when the index is built.
constexpr std::size_t kBuildBlocks = 512;

// Bit l set when lane l of the rows [row, end) has a d-spacing in [low, high]:
// an OR over the rows, no branch per reflexion. Padding is not a number and
// never hits.
[[gnu::always_inline]] inline unsigned laneHits(const float* row, const float* end, float low, float high) {
    std::int32_t hit[kLanes] = {};
    for (; row != end; row += kLanes) {
#pragma omp simd
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            hit[lane] |= static_cast<std::int32_t>(row[lane] >= low) & static_cast<std::int32_t>(row[lane] <= high);
    }
    unsigned mask = 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) mask |= static_cast<unsigned>(hit[lane]) << lane;
    return mask;
}

// The lane masks of blocks [first, last) for two windows at once, each row
// read once.
VELMORA_VECTOR_CLONES("arch=x86-64-v3", "default")
void scan(const float* __restrict d, const std::uint64_t* __restrict rowStart, std::size_t first, std::size_t last,
          float low, float high, float nextLow, float nextHigh, std::uint8_t* __restrict hits,
          std::uint8_t* __restrict both) {
    for (std::size_t b = first; b < last; ++b) {
        std::int32_t hit[kLanes] = {}, next[kLanes] = {};
        for (const float *row = d + rowStart[b] * kLanes, *end = d + rowStart[b + 1] * kLanes; row != end;
             row += kLanes) {
#pragma omp simd
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                const float v = row[lane];
                hit[lane] |= static_cast<std::int32_t>(v >= low) & static_cast<std::int32_t>(v <= high);
                next[lane] |= static_cast<std::int32_t>(v >= nextLow) & static_cast<std::int32_t>(v <= nextHigh);
            }
        }
        unsigned h = 0, n = 0;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            h |= static_cast<unsigned>(hit[lane]) << lane;
            n |= static_cast<unsigned>(next[lane]) << lane;
        }
        hits[b - first] = static_cast<std::uint8_t>(h);
        both[b - first] = static_cast<std::uint8_t>(h & n);
    }
}

// The entries of the list that hit, in its order: one pass over a block's rows
// for each run of entries of the same block.
VELMORA_VECTOR_CLONES("arch=x86-64-v3", "default")
std::size_t filter(const float* __restrict d, const std::uint64_t* __restrict rowStart, std::size_t count,
                   const std::uint32_t* __restrict entries, std::size_t size, float low, float high,
                   std::uint32_t* __restrict out) {
    std::size_t n = 0, k = 0;
    while (k < size) {
        if (entries[k] >= count) {
            ++k;
            continue;
        }
        const std::size_t b = entries[k] / kLanes;
        const unsigned mask = laneHits(d + rowStart[b] * kLanes, d + rowStart[b + 1] * kLanes, low, high);
        for (; k < size && entries[k] / kLanes == b; ++k) {
            out[n] = entries[k];
            n += (mask >> (entries[k] % kLanes)) & 1u;
        }
    }
    return n;
}

} // namespace

namespace {

// The least single whose value is ≥ x, and the greatest whose value is ≤ x.
float singleAtLeast(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    if (x > kMax) return kInf;
    if (x < -kMax) return std::isinf(x) ? -kInf : -std::numeric_limits<float>::max();
    float f = static_cast<float>(x);
    if (static_cast<double>(f) < x) f = std::nextafter(f, kInf);
    return f;
}

float singleAtMost(double x) { return -singleAtLeast(-x); }

} // namespace

DSpacingWindow DSpacingWindow::around(double d, double tolerance) {
    // A bound that is not a number matches nothing, as in the comparison of doubles.
    return {singleAtLeast(d - tolerance), singleAtMost(d + tolerance)};
}

DSpacingIndex::DSpacingIndex(std::span<const std::span<const std::uint8_t>> lists) : count_(lists.size()) {
    const std::size_t blocks = (count_ + kLanes - 1) / kLanes;
    const std::size_t tasks = (blocks + kBuildBlocks - 1) / kBuildBlocks;
    rowStart_.assign(blocks + 1, 0);
    // Rows of each block: its longest list.
    platform::concurrentPerform(tasks, [&](std::size_t t) {
        const std::size_t end = std::min(blocks, (t + 1) * kBuildBlocks);
        for (std::size_t b = t * kBuildBlocks; b < end; ++b) {
            std::size_t rows = 0;
            for (std::size_t i = b * kLanes; i < std::min(count_, (b + 1) * kLanes); ++i)
                rows = std::max(rows, lists[i].size() / kRecord);
            rowStart_[b + 1] = rows;
        }
    });
    for (std::size_t b = 0; b < blocks; ++b) rowStart_[b + 1] += rowStart_[b];
    d_.assign(rowStart_[blocks] * kLanes, std::numeric_limits<float>::quiet_NaN());
    platform::concurrentPerform(tasks, [&](std::size_t t) {
        const std::size_t end = std::min(count_, (t + 1) * kBuildBlocks * kLanes);
        for (std::size_t i = t * kBuildBlocks * kLanes; i < end; ++i) {
            // Indices, not pointers: with no reflexion in any list the index holds no row.
            std::size_t at = rowStart_[i / kLanes] * kLanes + i % kLanes;
            const std::span<const std::uint8_t> list = lists[i];
            for (std::size_t r = 0; r + kRecord <= list.size(); r += kRecord, at += kLanes)
                d_[at] = static_cast<float>(dbbytes::floatFromBytes(list.data() + r + 3));
        }
    });
}

std::size_t DSpacingIndex::bytes() const {
    return rowStart_.capacity() * sizeof(std::uint64_t) + d_.capacity() * sizeof(float);
}

void DSpacingIndex::scanBlocks(std::size_t firstBlock, std::size_t lastBlock, DSpacingWindow window,
                               DSpacingWindow next, std::uint8_t* hits, std::uint8_t* both) const {
    lastBlock = std::min(lastBlock, blockCount());
    if (firstBlock >= lastBlock) return;
    scan(d_.data(), rowStart_.data(), firstBlock, lastBlock, window.low, window.high, next.low, next.high, hits, both);
}

std::size_t DSpacingIndex::filter(std::span<const std::uint32_t> entries, DSpacingWindow window,
                                  std::uint32_t* out) const {
    if (entries.empty()) return 0;
    return ::filter(d_.data(), rowStart_.data(), count_, entries.data(), entries.size(), window.low, window.high, out);
}
