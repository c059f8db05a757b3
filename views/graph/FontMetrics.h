// Metrics of an attributed string of tagged text: whether it holds sub- or
// superscripts, its first font, the extra depth of a subscript, and the
// descender on which read-out texts are placed (lower with a subscript).
#pragma once

#include "platform/AttributedString.h"

#include <optional>

namespace FontMetrics {

bool hasSubscript(const platform::AttributedString& text);
bool hasSuperscript(const platform::AttributedString& text);
std::optional<platform::TextAttributes> firstFont(const platform::AttributedString& text);
// Height of "ABCDEFG<sub>hkl</sub>" minus that of "ABCDEFG" at the first
// font; 0 without a first font or a subscript.
double subscriptOffset(const platform::AttributedString& text);
// The first font's descender (negative below the baseline) minus the
// subscript offset; 0 without a first font.
double descender(const platform::AttributedString& text);

} // namespace FontMetrics
