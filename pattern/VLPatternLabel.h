// A text label with an arrow that marks a peak in the graph. Patterns make
// labels for the visible range; the graph places them, drops those that
// overlap stronger ones, renders their texts and draws them. This class holds
// the label, renders its tagged text, estimates its rectangle for the overlap
// test and lays out what drawing needs (arrow, frame, text box, covered area).
// All geometry is in view points with y increasing upward.
#pragma once

#include "crystal/CrystalFormulae.h"
#include "platform/AttributedString.h"
#include "platform/Color.h"
#include "platform/Geometry.h"
#include "platform/KeyedArchive.h"

#include <optional>
#include <string>

class VLPatternLabel : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLPatternLabel";

    // Arrowhead half-width a, arrowhead length b, stem extension c, line width
    // w and outline width o, in points; the stem from the tip is b + c long.
    struct Metrics {
        double arrowheadHalfWidth = 3.0;
        double arrowheadLength = 5.0;
        double stemExtension = 7.0;
        double lineWidth = 1.0;
        double outlineWidth = 3.0;
        double stemLength() const { return arrowheadLength + stemExtension; }
        bool operator==(const Metrics&) const = default;
    };

    struct Shadow {
        platform::Point offset;
        double blurRadius = 0.0;
        platform::Color color;
    };

    // What drawing a label at its place needs. direction +1: the stem rises
    // from the tip (the arrow points down); -1: the stem falls from the tip.
    struct Layout {
        bool hasText = false;
        double textWidth = 0.0;  // Tw
        double textHeight = 0.0; // Th
        double textBaseline = 0.0;
        platform::Point tip;
        int direction = 1;
        bool arrowhead = false;
        platform::Point arrowheadLeft, arrowheadRight; // ends of the V
        platform::Point stemEnd;
        std::optional<platform::Rect> frame; // the rounded frame box, when framed
        bool clipOutsideFrame = false;       // halo and shadow kept out of the frame
        bool rotateText = false;
        // Unrotated: the text's origin. Rotated: the point the coordinates are
        // turned about by 90°, on which the text line is centred.
        platform::Point textOrigin;
        platform::Rect covered; // also stored in rect
    };

    VLPatternLabel();
    // Copies everything but the rendered text.
    VLPatternLabel(const VLPatternLabel& other);
    VLPatternLabel& operator=(const VLPatternLabel& other);
    explicit VLPatternLabel(const platform::KeyedUnarchiver& coder);

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- class-wide drawing state (main thread) ------------------------------------------
    static void initializeLabels(); // makes the two shadows
    // Makes the font the label font; metrics from their base values, scaled by
    // point size / 12 for fonts above 12 points.
    static void resetMetricsWithFont(const platform::TextAttributes& font, double magnification);
    static std::optional<platform::TextAttributes> labelFont();
    static Metrics metrics();
    static std::optional<Shadow> labelShadow();
    static std::optional<Shadow> emptyShadow();
    // Back to the start-up state: no font, no shadows, base metrics.
    static void resetClassWideState();

    // ---- texts and geometry ----------------------------------------------------------
    // Replaces "<XAxisUnits>" in the text by the units (for good) and renders
    // the tagged text at the font.
    void createAttributedStringWithFont(const platform::TextAttributes& font, double magnification,
                                        const std::string& units);
    // The estimated rectangle at the peak for overlap tests; stored in rect.
    platform::Rect rectForPlotBounds(const platform::Rect& bounds, const VLTextWidthMeasure& measure);
    // Places the label in the plot bounds as drawing does: may lower pt.y to
    // the top of the bounds, stores the covered area in rect.
    Layout layoutInRect(const platform::Rect& bounds, const VLTextWidthMeasure& measure);

    // 1 when the other label is stronger, -1 when weaker, 0 when equal.
    int compareByIntensity(const VLPatternLabel& other) const;
    std::string description() const;

    // ---- fields ------------------------------------------------------------------------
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
    int alignment() const { return alignment_; }
    void setAlignment(int v) { alignment_ = v; }
    double intensity() const { return intensity_; }
    void setIntensity(double v) { intensity_ = v; }
    const std::string& text() const { return text_; }
    void setText(std::string v) { text_ = std::move(v); }
    const platform::Color& color() const { return color_; }
    void setColor(const platform::Color& v) { color_ = v; }
    const std::optional<platform::Color>& backColor() const { return backColor_; }
    void setBackColor(const std::optional<platform::Color>& v) { backColor_ = v; }
    const platform::AttributedString& aText() const { return aText_; }
    void setAText(platform::AttributedString v) { aText_ = std::move(v); }
    platform::Point pt() const { return pt_; }
    void setPt(platform::Point v) { pt_ = v; }
    platform::Rect rect() const { return rect_; }
    void setRect(platform::Rect v) { rect_ = v; }

private:
    bool showArrowhead_ = true, useOutline_ = true, useFrame_ = false, useShadow_ = false;
    bool rotateText_ = false;
    int alignment_ = 3;
    double intensity_ = 0.0;
    std::string text_;
    platform::Color color_ = platform::Color::black();
    // The window background of the headless core; a decoded label has none.
    std::optional<platform::Color> backColor_ = platform::Color::white();
    platform::AttributedString aText_;
    platform::Point pt_;
    platform::Rect rect_;
};
