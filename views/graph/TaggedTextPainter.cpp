#include "views/graph/TaggedTextPainter.h"

#include "widgets/QtConversions.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace velmora {

QFont fontForAttributes(const platform::TextAttributes& a) {
    QFont font = QApplication::font();
    setFontFamily(font, a.fontName);
    if (a.fontSize > 0) font.setPointSizeF(a.fontSize);
    font.setBold(a.bold);
    font.setItalic(a.italic);
    font.setUnderline(a.underline);
    // Overbars are drawn by hand over the barred characters: a font overline
    // sits too high above digits and runs across the whole advance.
    font.setOverline(false);
    // Point sizes are view points here, whatever the screen's resolution.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double baselineShift(const platform::TextAttributes& a) {
    // Script fonts are 8/12 of the base size: a superscript rises by half its
    // own size, a subscript sinks by a third of it.
    double shift = a.baselineOffset;
    if (a.superscript > 0) shift += 0.5 * a.fontSize;
    if (a.superscript < 0) shift -= 0.33 * a.fontSize;
    return shift;
}

namespace {

struct LineMetrics {
    double width = 0.0, ascent = 0.0, descent = 0.0;
};

QString runText(const platform::AttributedString& text, const platform::AttributedString::Run& run) {
    return toQString(std::string_view(text.string()).substr(run.start, run.length));
}

LineMetrics lineMetrics(const platform::AttributedString& text) {
    LineMetrics m;
    for (const auto& run : text.runs()) {
        const QFontMetricsF fm(fontForAttributes(run.attributes));
        const double shift = baselineShift(run.attributes);
        m.width += fm.horizontalAdvance(runText(text, run));
        m.ascent = std::max(m.ascent, fm.ascent() + shift);
        m.descent = std::max(m.descent, fm.descent() - shift);
    }
    return m;
}

} // namespace

platform::Size measureAttributedText(const platform::AttributedString& text) {
    if (text.empty()) return {};
    const LineMetrics m = lineMetrics(text);
    return {m.width, m.ascent + m.descent};
}

double attributedTextDescent(const platform::AttributedString& text) {
    return text.empty() ? 0.0 : lineMetrics(text).descent;
}

void drawAttributedText(QPainter& painter, const platform::AttributedString& text, platform::Point origin,
                        const platform::Color& defaultColor) {
    drawAttributedTextAtBaseline(painter, text, {origin.x, origin.y + attributedTextDescent(text)}, defaultColor);
}

void drawAttributedTextAtBaseline(QPainter& painter, const platform::AttributedString& text,
                                  platform::Point baseline, const platform::Color& defaultColor) {
    double x = baseline.x;
    for (const auto& run : text.runs()) {
        const QFont font = fontForAttributes(run.attributes);
        const QFontMetricsF fm(font);
        const QString s = runText(text, run);
        const double advance = fm.horizontalAdvance(s);
        const double y = baseline.y + baselineShift(run.attributes);
        const QColor color = toQColor(run.attributes.color ? *run.attributes.color : defaultColor);
        painter.save();
        painter.translate(x, y);
        painter.scale(1.0, -1.0); // text reads upright in the y-up frame
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(0.0, 0.0), s);
        if (run.attributes.overbar) {
            // One bar per character, a little narrower than its advance, just
            // above the digits' height.
            const double barY = -(fm.capHeight() + std::max(1.0, 0.12 * run.attributes.fontSize));
            const double thickness = std::max(0.6, run.attributes.fontSize / 14.0);
            double cx = 0.0;
            for (const QChar c : s) {
                const double w = fm.horizontalAdvance(c);
                if (!c.isSpace()) {
                    const double inset = 0.12 * w;
                    painter.fillRect(QRectF(cx + inset, barY - thickness / 2.0, w - 2.0 * inset, thickness), color);
                }
                cx += w;
            }
        }
        painter.restore();
        x += advance;
    }
}

} // namespace velmora
