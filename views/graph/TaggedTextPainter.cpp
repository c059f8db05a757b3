#include "views/graph/TaggedTextPainter.h"

#include "widgets/QtConversions.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace velmora {

QFont fontForAttributes(const platform::TextAttributes& a) {
    QFont font = fontForTextAttributes(a);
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

// The resolution at which a font is measured without a device (the screen's).
double measuringDpi() {
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) return 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    return 100.0;
}

// Texts are laid out with the measures of the screen; a device of another
// resolution (a PDF or PostScript page at 72 per inch) gets the font scaled
// so that its glyphs take the room they were measured for.
QFont fontForDevice(const QFont& font, const QPaintDevice* device) {
    const int dpi = device ? device->logicalDpiY() : 0;
    const double measured = measuringDpi();
    if (dpi <= 0 || double(dpi) == measured || !(font.pointSizeF() > 0.0)) return font;
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * measured / double(dpi));
    return scaled;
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
        painter.setFont(fontForDevice(font, painter.device()));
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

void strokeAttributedText(QPainter& painter, const platform::AttributedString& text, platform::Point origin,
                          const platform::Color& color, double lineWidth) {
    if (text.empty()) return;
    double x = origin.x;
    const double baseY = origin.y + attributedTextDescent(text);
    QPen pen(toQColor(color), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const auto& run : text.runs()) {
        const QFont font = fontForAttributes(run.attributes);
        const QString s = runText(text, run);
        QPainterPath glyphs;
        glyphs.addText(QPointF(0.0, 0.0), font, s);
        painter.save();
        painter.translate(x, baseY + baselineShift(run.attributes));
        painter.scale(1.0, -1.0);
        painter.strokePath(glyphs, pen);
        painter.restore();
        x += QFontMetricsF(font).horizontalAdvance(s);
    }
}

} // namespace velmora
