// The pasteboard data of dragged patterns: one keyed archive of an array of
// patterns (a mixture with its children) under the type "velmora.pattern".
// The data of a drop may come from any program, so decoding accepts only the
// pattern classes and their parts, and refuses oversized or damaged data whole.
#pragma once

#include "pattern/VLPattern.h"

#include <cstddef>
#include <optional>

namespace velmora {

// The largest drag archive read (a few measured patterns of many points fit).
constexpr std::size_t kMaximumPatternDragBytes = std::size_t{256} << 20;

platform::Bytes archivedPatternsForDrag(const VLPattern::PatternList& patterns);
// The patterns of drag data; none when it is not such an archive or holds no pattern.
std::optional<VLPattern::PatternList> patternsFromDragData(const platform::Bytes& data);

} // namespace velmora
