// The d-spacings of every database entry's reference reflexions of one
// radiation, packed for the phase search: entries in blocks of kLanes, each
// block a run of rows, row r holding the r-th d-spacing of each of the
// block's entries (a not-a-number where an entry has fewer reflexions than the
// longest list of its block). A stage then reads the rows of a block one after
// the other and tests kLanes entries with each comparison, without decoding a
// record. Built once from the records' reflexion lists; never changes after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora {

// The closed window [d − tolerance, d + tolerance] of a stage as single-precision
// bounds: a stored d-spacing v (a single) lies in it exactly when the double
// value of v does, so the test needs no conversion per reflexion.
struct DSpacingWindow {
    float low = 0.0f, high = -1.0f;
    static DSpacingWindow around(double d, double tolerance);
    bool contains(float v) const { return v >= low && v <= high; }
};

class DSpacingIndex {
public:
    // Entries per block: the bits of one byte.
    static constexpr std::size_t kLanes = 8;

    DSpacingIndex() = default;
    // One list of 9-byte reflexion records per entry (the d-spacing a
    // little-endian single at byte 3 of each); a trailing part shorter than a
    // record is ignored.
    explicit DSpacingIndex(std::span<const std::span<const std::uint8_t>> lists);

    std::size_t count() const { return count_; }
    std::size_t blockCount() const { return rowStart_.empty() ? 0 : rowStart_.size() - 1; }
    // The memory the index holds.
    std::size_t bytes() const;

    // For the blocks [firstBlock, lastBlock), in one pass over their rows: bit l
    // of hits[b − firstBlock] set when entry b·kLanes + l has a reflexion in
    // `window`, and of both[b − firstBlock] when it also has one in `next` (the
    // first two stages of a search).
    void scanBlocks(std::size_t firstBlock, std::size_t lastBlock, DSpacingWindow window, DSpacingWindow next,
                    std::uint8_t* hits, std::uint8_t* both) const;
    // Writes the entries of the list that have a reflexion in the window to
    // `out` (room for the whole list, not the list itself), in the
    // list's order, and answers how many. Numbers out of range never pass.
    std::size_t filter(std::span<const std::uint32_t> entries, DSpacingWindow window, std::uint32_t* out) const;

private:
    std::size_t count_ = 0;
    std::vector<std::uint64_t> rowStart_; // block b's rows are [rowStart_[b], rowStart_[b + 1])
    std::vector<float> d_;                // kLanes singles per row
};

} // namespace velmora
