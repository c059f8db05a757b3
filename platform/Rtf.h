// Rich text of the document notes as RTF: the subset that notes use (fonts,
// sizes, bold, italic, underline, colours, super- and subscript, baseline
// offsets, paragraphs and tabs), written and read to and from an
// AttributedString. The reader takes RTF from other writers too: it skips
// destinations it does not know, reads \'hh escapes as Windows-1252 and \u
// escapes with their fallback characters, and never reads past its input.
#pragma once

#include "platform/AttributedString.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole text as RTF. Sizes and offsets are written in half points and
// colours in 8 bits per component (alpha is not kept); an overbar is not kept.
std::string rtfFromAttributedString(const AttributedString& text);

// The text of RTF, or none when the bytes do not begin with "{\rtf".
std::optional<AttributedString> attributedStringFromRtf(std::string_view rtf);

} // namespace platform
