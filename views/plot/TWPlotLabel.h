// A text annotation of a plot series: a short tagged text at a data point,
// drawn in a box above or below the point with a stem and an optional
// arrowhead pointing at it. The metrics (arrow, stem, halo widths) are
// shared by all labels and follow the font they were last prepared with.
// Geometry is in view points with y upward; drawing is the plot view's.
#pragma once

#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"

#include <functional>
#include <optional>
#include <string>

// The class-wide sizes of a label's stem, arrowhead and halos, in points.
struct TWPlotLabelMetrics {
    double arrowHalfWidth = 3.0;
    double arrowLength = 5.0;
    double stemLength = 7.0;
    double stemLineWidth = 1.0;
    double outlineWidth = 3.0;
    double textOutlineWidth = 3.0;
};

// Where one layout put a label: the tip the arrow points at, the stem's
// direction (+1: the stem runs up from the tip), the text's origin, the box
// round the text and the space the whole label takes.
struct TWPlotLabelLayout {
    platform::Point tip;
    int direction = 1;
    bool hasText = false;
    double textWidth = 0.0;      // W
    double lineHeight = 0.0;     // H
    platform::Point textOrigin;  // lower left of the text (rotated: the turning point)
    platform::Rect box;          // with text only
    platform::Rect rect;
};

class TWPlotLabel : public platform::Archivable {
public:
    // Measures the width of a prepared text in points.
    using WidthMeasure = std::function<double(const platform::AttributedString&)>;

    TWPlotLabel() = default;
    // A copy takes everything but the prepared text.
    TWPlotLabel(const TWPlotLabel& other);
    TWPlotLabel& operator=(const TWPlotLabel& other);

    double x() const { return x_; }
    void setX(double v) { x_ = v; }
    double y() const { return y_; }
    void setY(double v) { y_ = v; }
    platform::Point pt() const { return pt_; }
    void setPt(platform::Point v) { pt_ = v; }
    bool showArrowhead() const { return showArrowhead_; }
    void setShowArrowhead(bool v) { showArrowhead_ = v; }
    bool useOutline() const { return useOutline_; }
    void setUseOutline(bool v) { useOutline_ = v; }
    bool useFrame() const { return useFrame_; }
    void setUseFrame(bool v) { useFrame_ = v; }
    bool useShadow() const { return useShadow_; }
    void setUseShadow(bool v) { useShadow_ = v; }
    bool rotateText() const { return rotateText_; }
    void setRotateText(bool v) { rotateText_ = v; }
    // 1 box hanging from the anchor, 2 box standing on it, 3 above the
    // anchor (4 when it would leave the bounds), 4 below; others as 3.
    int alignment() const { return alignment_; }
    void setAlignment(int v) { alignment_ = v; }
    platform::Rect rect() const { return rect_; }
    void setRect(const platform::Rect& v) { rect_ = v; }
    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> v) { text_ = std::move(v); }
    // The text as drawn (not archived or copied) and its measured width.
    const std::optional<platform::AttributedString>& aText() const { return aText_; }
    double aTextWidth() const { return aTextWidth_; }

    // ---- class-wide state (main thread) ----
    static const TWPlotLabelMetrics& metrics();
    static const std::optional<platform::TextAttributes>& labelFont();
    static double labelMagnification();
    // The font's metrics: the defaults, textOutlineWidth divided by m, all
    // scaled by size / 12 for a font above 12 points.
    static void resetMetricsWithFont(const std::optional<platform::TextAttributes>& font, double magnification);
    // The colour of stem, arrow, frame and text at the last drawing; none before.
    static const std::optional<platform::Color>& labelTextColor();
    static void setLabelTextColor(const std::optional<platform::Color>& color);
    // Black for a colour whose r² + g² + b² exceeds 1.5, else white.
    static platform::Color outlineColorForTextColor(const platform::Color& color);

    // Replaces "<XAxisUnits>" in the text for good and renders it in the font
    // (the metrics follow a new font); an empty text leaves aText alone.
    void createAttributedStringWithFont(const platform::TextAttributes& font, double magnification,
                                        const std::string& units, const WidthMeasure& measure);
    // The space the label is expected to take (ignoring its alignment), also
    // kept in rect; zero before any font was set for a label with text.
    platform::Rect rectForPlotBounds(const platform::Rect& bounds);
    // Lays the label out against the bounds (the plot area): none, and nothing
    // changed, when the anchor's x lies outside them; otherwise rect (and pt,
    // for a label lowered to the top) are updated.
    std::optional<TWPlotLabelLayout> layoutInBounds(const platform::Rect& bounds);
    // Descending by y: 1 when the other's y is larger, −1 when smaller, 0.
    int compareByYValue(const TWPlotLabel& other) const;
    std::string description() const;

    bool operator==(const TWPlotLabel& o) const;

    // Keyed archiving under the class name "TWPlotLabel".
    std::string archiveClassName() const override { return "TWPlotLabel"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static TWPlotLabel fromCoder(const platform::KeyedUnarchiver& coder);
    static platform::ArchiveClass archiveClass();

private:
    double x_ = 0.0, y_ = 0.0;
    platform::Point pt_;
    bool showArrowhead_ = true, useOutline_ = true, useFrame_ = false, useShadow_ = false, rotateText_ = false;
    int alignment_ = 3;
    platform::Rect rect_;
    std::optional<std::string> text_;
    std::optional<platform::AttributedString> aText_;
    double aTextWidth_ = 0.0;
};
