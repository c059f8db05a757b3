// The data of the pasteboard type "velmora.pattern" as dragged rows carry it:
// a keyed archive of an array of patterns. Reading admits the array and the
// pattern classes only and keeps the elements that decode.
#pragma once

#include "pattern/VLPattern.h"
#include "platform/Value.h"

#include <optional>

namespace velmora {

platform::Bytes archivedPatterns(const VLPattern::PatternList& patterns);
// The decoded patterns in order (an archive of one pattern gives that one);
// none when the bytes are no such archive.
std::optional<VLPattern::PatternList> patternsFromArchivedData(const platform::Bytes& data);

} // namespace velmora
