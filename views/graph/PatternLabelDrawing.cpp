/*
 * Paints a peak label from back to front: frame fill, halo, arrow, frame outline, then text. The
 * layout is computed first, because every later step takes its positions and its choice of parts
 * from it. Arrow and text each pass through drawWithShadow when the label has a shadow, and that
 * call paints the shape as well as its shadow.
 */
#include "views/graph/PatternLabelDrawing.h"

#include "views/graph/GraphShadow.h"
#include "views/graph/TaggedTextPainter.h"
#include "views/graph/VLGraphView.h"
#include "widgets/QtConversions.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

namespace {

QRectF q(const platform::Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }

// Works on its own copy, so the label's text keeps its colours.
platform::AttributedString recoloured(platform::AttributedString text, const platform::Color& color) {
    text.modifyAttributes(0, text.length(), [&](platform::TextAttributes& a) { a.color = color; });
    return text;
}

} // namespace

void drawPatternLabel(QPainter& painter, VLPatternLabel& label, const platform::Rect& bounds,
                      const VLTextWidthMeasure& measure) {
    const VLPatternLabel::Layout L = label.layoutInRect(bounds, measure);
    const VLPatternLabel::Metrics m = VLPatternLabel::metrics();
    const QColor color = toQColor(label.color());
    const platform::Color back = label.backColor().value_or(platform::Color::white());
    const VLShadow shadow = VLGraphView::defaultGraphShadow();

    // Stays empty without a frame; subtracting it from the bounds then removes nothing.
    QPainterPath framePath;
    if (L.frame) {
        framePath.addRoundedRect(q(*L.frame), 4.0, 4.0);
        painter.fillPath(framePath, toQColor(back));
    }
    QPainterPath arrow;
    if (L.arrowhead) {
        arrow.moveTo(L.arrowheadLeft.x, L.arrowheadLeft.y);
        arrow.lineTo(L.tip.x, L.tip.y);
        arrow.lineTo(L.arrowheadRight.x, L.arrowheadRight.y);
    }
    // A new subpath, so the stem is not joined to the end of the arrowhead's line.
    arrow.moveTo(L.tip.x, L.tip.y);
    arrow.lineTo(L.stemEnd.x, L.stemEnd.y);
    // With the frame in the same path, halo, shadow and stroke treat arrow and frame as one shape.
    if (L.frame) arrow.addPath(framePath);

    // Keeps the arrow and its halo out of the frame's interior. The clip also cuts off the inner
    // half of the frame's own line, which is why the frame is stroked again once the clip is
    // lifted.
    if (L.clipOutsideFrame) {
        painter.save();
        QPainterPath outside;
        outside.addRect(q(bounds));
        painter.setClipPath(outside.subtracted(framePath), Qt::IntersectClip);
    }
    if (label.useOutline()) {
        QPen halo(toQColor(back));
        halo.setWidthF(m.outlineWidth);
        halo.setCapStyle(Qt::RoundCap);
        halo.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(arrow, halo);
    }
    QPen pen(color);
    pen.setWidthF(m.lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    // Takes the painter as a parameter because drawWithShadow calls it with the painter of its
    // layer, not the one captured here.
    const auto strokeArrow = [&](QPainter& p) { p.strokePath(arrow, pen); };
    if (label.useShadow())
        drawWithShadow(painter, arrow.boundingRect().adjusted(-2, -2, 2, 2), shadow.offset.x, shadow.offset.y,
                       shadow.blurRadius, toQColor(shadow.color), strokeArrow);
    else
        strokeArrow(painter);
    if (L.clipOutsideFrame) {
        painter.restore();
        QPen framePen(color);
        framePen.setWidthF(1.0);
        painter.strokePath(framePath, framePen);
    }
    if (!L.hasText) return;

    platform::Point origin = L.textOrigin;
    if (L.rotateText) {
        painter.save();
        painter.translate(L.textOrigin.x, L.textOrigin.y);
        painter.rotate(90.0);
        const auto font = VLPatternLabel::labelFont();
        // Example: with ascent 10 and descent 3 the box starts at -8, so the baseline lies at -5
        // and the ascent ends at 5, centred on the anchor.
        const QFontMetricsF fm(fontForAttributes(font.value_or(platform::TextAttributes{})));
        // The line centred on the vertical through the anchor (the origin is
        // the lower-left corner of the text's box).
        origin = {0.0, -fm.descent() - fm.ascent() / 2.0};
    }
    const platform::AttributedString& text = label.aText();
    // Framed text lies on the frame's fill and is drawn plain, whatever the shadow and outline
    // settings say.
    if (label.useFrame()) {
        drawAttributedText(painter, recoloured(text, label.color()), origin, label.color());
    } else {
        const platform::AttributedString inked = recoloured(text, label.color());
        if (label.useShadow())
            drawWithShadow(painter, QRectF(origin.x - 2, origin.y - 2, L.textWidth + 4, L.textHeight + 4),
                           shadow.offset.x, shadow.offset.y, shadow.blurRadius, toQColor(shadow.color),
                           [&](QPainter& p) { drawAttributedText(p, inked, origin, label.color()); });
        // The background text covers the text drawn with the shadow, so the inked text is drawn
        // again on top. Without an outline, the shadow pass has already drawn it.
        if (label.useOutline()) {
            VLGraphView::drawBackgroundText(painter, recoloured(text, back), origin, 1);
            drawAttributedText(painter, inked, origin, label.color());
        } else if (!label.useShadow()) {
            drawAttributedText(painter, inked, origin, label.color());
        }
    }
    if (L.rotateText) painter.restore();
}

} // namespace velmora
