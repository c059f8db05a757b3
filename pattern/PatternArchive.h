// The data of the pasteboard type "velmora.pattern" as dragged rows carry it
// (the pattern list and the graph, and any program that offers it): a keyed
// archive of an array of patterns. Reading admits the array and the pattern
// classes only, refuses data over the cap, and keeps the elements that decode
// and fit the pattern tree (a mixture holds no mixture).
#pragma once

#include "pattern/VLPattern.h"
#include "platform/Value.h"

#include <cstddef>
#include <optional>

namespace velmora {

// The largest archive read (a few measured patterns of many points fit).
constexpr std::size_t kMaximumPatternArchiveBytes = std::size_t{256} << 20;

platform::Bytes archivedPatterns(const VLPattern::PatternList& patterns);
// The decoded patterns in order (an archive of one pattern gives that one);
// none when the bytes are no such archive.
std::optional<VLPattern::PatternList> patternsFromArchivedData(const platform::Bytes& data);

} // namespace velmora
