#include "views/graph/FontMetrics.h"

#include "views/graph/TaggedTextPainter.h"
#include "crystal/FormattedError.h"

#include <QFontMetricsF>

namespace FontMetrics {

bool hasSubscript(const platform::AttributedString& text) {
    for (const auto& run : text.runs())
        if (run.attributes.superscript < 0) return true;
    return false;
}

bool hasSuperscript(const platform::AttributedString& text) {
    for (const auto& run : text.runs())
        if (run.attributes.superscript > 0) return true;
    return false;
}

std::optional<platform::TextAttributes> firstFont(const platform::AttributedString& text) {
    if (text.runs().empty()) return std::nullopt;
    platform::TextAttributes font = text.runs().front().attributes;
    font.color.reset();
    font.superscript = 0;
    font.baselineOffset = 0.0;
    font.underline = font.overbar = false;
    return font;
}

double subscriptOffset(const platform::AttributedString& text) {
    const auto font = firstFont(text);
    if (!font || !hasSubscript(text)) return 0.0;
    const auto plain = FormattedError::mutableAttributedStringFromTagContent("ABCDEFG", *font, std::nullopt);
    const auto withSub =
        FormattedError::mutableAttributedStringFromTagContent("ABCDEFG<sub>hkl</sub>", *font, std::nullopt);
    if (!plain || !withSub) return 0.0;
    return velmora::measureAttributedText(*withSub).height - velmora::measureAttributedText(*plain).height;
}

double descender(const platform::AttributedString& text) {
    const auto font = firstFont(text);
    if (!font) return 0.0;
    const QFontMetricsF fm(velmora::fontForAttributes(*font));
    return -fm.descent() - subscriptOffset(text);
}

} // namespace FontMetrics
