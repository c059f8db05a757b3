/*
 * Renders a label's tagged text, estimates the rectangle it takes at its peak, and lays out arrow,
 * frame and text for drawing. Font, arrow metrics and shadows sit in one static state shared by
 * the labels, which createAttributedStringWithFont fills on demand. Run that first:
 * rectForPlotBounds reads the shared font and metrics, and layoutInRect treats a label without
 * rendered text as a bare arrow. Both geometry methods write rect_, so the later call wins.
 */
#include "pattern/VLPatternLabel.h"

#include "crystal/FormattedError.h"
#include "platform/ColorRoutines.h"
#include "platform/NumberText.h"

using platform::Point;
using platform::Rect;
using platform::Value;

namespace {

// Class-wide drawing state; labels belong to the main thread.
struct ClassState {
    // Empty until resetMetricsWithFont runs; while it is empty, rectForPlotBounds cannot size a
    // label that has text.
    std::optional<platform::TextAttributes> font;
    VLPatternLabel::Metrics metrics;
    std::optional<VLPatternLabel::Shadow> labelShadow;
    std::optional<VLPatternLabel::Shadow> emptyShadow;
};

// Built on the first call, so it does not depend on the start-up order of other static objects.
ClassState& state() {
    static ClassState s;
    return s;
}

// Must match the marker that VLPeakPosition::labelWithTwoTheta writes, or the marker stays in the
// label text.
constexpr const char* kUnitsPlaceholder = "<XAxisUnits>";

Value pointValue(const Point& p) {
    return Value(platform::Array{Value(p.x), Value(p.y)});
}

Value rectValue(const Rect& r) {
    return Value(
        platform::Array{Value(r.origin.x), Value(r.origin.y), Value(r.size.width), Value(r.size.height)});
}

// Accepts only an array of exactly count numbers. A failure midway leaves out partly filled, so
// callers use it only after true.
bool readNumbers(const Value* v, double* out, std::size_t count) {
    if (!v || !v->array() || v->array()->size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& e = (*v->array())[i];
        if (!e.isNumber()) return false;
        out[i] = e.toDouble();
    }
    return true;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "2θ" is three bytes but
// counts as 2.
std::size_t characterCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

double top(const Rect& r) {
    return r.origin.y + r.size.height;
}

} // namespace

VLPatternLabel::VLPatternLabel() = default;

VLPatternLabel::VLPatternLabel(const VLPatternLabel& o)
    : platform::Archivable(o), showArrowhead_(o.showArrowhead_), useOutline_(o.useOutline_),
      useFrame_(o.useFrame_), useShadow_(o.useShadow_), rotateText_(o.rotateText_), alignment_(o.alignment_),
      intensity_(o.intensity_), text_(o.text_), color_(o.color_), backColor_(o.backColor_), pt_(o.pt_),
      rect_(o.rect_) {}

VLPatternLabel& VLPatternLabel::operator=(const VLPatternLabel& o) {
    if (this != &o) {
        showArrowhead_ = o.showArrowhead_;
        useOutline_ = o.useOutline_;
        useFrame_ = o.useFrame_;
        useShadow_ = o.useShadow_;
        rotateText_ = o.rotateText_;
        alignment_ = o.alignment_;
        intensity_ = o.intensity_;
        text_ = o.text_;
        color_ = o.color_;
        backColor_ = o.backColor_;
        // The old rendering belonged to the previous text, so createAttributedStringWithFont has
        // to run again before layoutInRect sees any text.
        aText_.clear();
        pt_ = o.pt_;
        rect_ = o.rect_;
    }
    return *this;
}

VLPatternLabel::VLPatternLabel(const platform::KeyedUnarchiver& c) {
    double p[2] = {0, 0};
    // A missing or malformed point leaves pt_ at its default; rect below is handled the same way.
    if (readNumbers(c.decodeValue("point"), p, 2)) pt_ = {p[0], p[1]};
    intensity_ = c.decodeDouble("intensity");
    text_ = c.decodeString("text").value_or("");
    showArrowhead_ = c.decodeBool("showArrowhead");
    useOutline_ = c.decodeBool("useOutline");
    useFrame_ = c.decodeBool("useFrame");
    useShadow_ = c.decodeBool("useShadow");
    rotateText_ = c.decodeBool("rotateText");
    alignment_ = static_cast<int>(c.decodeInteger("alignment"));
    color_ = c.decodeColor("color").value_or(platform::Color::black());
    double r[4] = {0, 0, 0, 0};
    if (readNumbers(c.decodeValue("rect"), r, 4)) rect_ = {{r[0], r[1]}, {r[2], r[3]}};
    backColor_.reset();
}

platform::ArchiveClass VLPatternLabel::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLPatternLabel>(c); }};
}

// The keys must stay the same as those the decoding constructor reads. The rendered text and the
// back color are not written.
void VLPatternLabel::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeValue("point", pointValue(pt_));
    c.encodeDouble("intensity", intensity_);
    c.encodeString("text", text_);
    c.encodeBool("showArrowhead", showArrowhead_);
    c.encodeBool("useOutline", useOutline_);
    c.encodeBool("useFrame", useFrame_);
    c.encodeBool("useShadow", useShadow_);
    c.encodeBool("rotateText", rotateText_);
    c.encodeInteger("alignment", alignment_);
    c.encodeColor("color", color_);
    c.encodeValue("rect", rectValue(rect_));
}

// ---- class-wide state -------------------------------------------------------------------

void VLPatternLabel::initializeLabels() {
    ClassState& s = state();
    s.labelShadow = Shadow{{0.0, -2.5}, 5.0, {0.0, 0.0, 0.0, 0.25}};
    s.emptyShadow = Shadow{{0.0, 0.0}, 0.0, {0.0, 0.0, 0.0, 0.0}};
}

void VLPatternLabel::resetMetricsWithFont(const platform::TextAttributes& font, double magnification) {
    (void)magnification; // the metrics follow the font alone
    ClassState& s = state();
    s.font = font;
    // Starting from the base values keeps repeated calls from compounding the scale. At 18 points
    // f is 1.5, giving half-width 4.5, arrowhead length 7.5 and extension 10.5, so a stem of 18
    // instead of 12.
    s.metrics = Metrics{};
    if (font.fontSize > 12.0) {
        const double f = font.fontSize / 12.0;
        s.metrics.arrowheadHalfWidth *= f;
        s.metrics.arrowheadLength *= f;
        s.metrics.stemExtension *= f;
        s.metrics.lineWidth *= f;
        s.metrics.outlineWidth *= f;
    }
}

std::optional<platform::TextAttributes> VLPatternLabel::labelFont() {
    return state().font;
}

VLPatternLabel::Metrics VLPatternLabel::metrics() {
    return state().metrics;
}

std::optional<VLPatternLabel::Shadow> VLPatternLabel::labelShadow() {
    return state().labelShadow;
}

std::optional<VLPatternLabel::Shadow> VLPatternLabel::emptyShadow() {
    return state().emptyShadow;
}

// The next createAttributedStringWithFont finds neither shadow nor font and sets up both again.
void VLPatternLabel::resetClassWideState() {
    state() = ClassState{};
}

// ---- texts and geometry ---------------------------------------------------------------------

void VLPatternLabel::createAttributedStringWithFont(const platform::TextAttributes& font,
                                                    double magnification, const std::string& units) {
    // The label shadow doubles as the sign that initializeLabels has run.
    if (!state().labelShadow) initializeLabels();
    // Metrics are recomputed only when the font differs from the shared one; a label with another
    // font changes them for the other labels too.
    if (!state().font || !(*state().font == font)) resetMetricsWithFont(font, magnification);
    if (text_.empty()) return;
    const std::string placeholder = kUnitsPlaceholder;
    // The search resumes after the inserted units, so units that contain the marker themselves
    // cannot cause an endless loop.
    for (std::size_t at = text_.find(placeholder); at != std::string::npos;
         at = text_.find(placeholder, at + units.size()))
        text_.replace(at, placeholder.size(), units);
    // If the tags yield no string, the rendered text becomes empty and layoutInRect draws only the
    // arrow.
    aText_ = FormattedError::mutableAttributedStringFromTagContent(text_, font, std::nullopt)
                 .value_or(platform::AttributedString{});
}

Rect VLPatternLabel::rectForPlotBounds(const Rect& bounds, const VLTextWidthMeasure& measure) {
    const Metrics m = state().metrics;
    const double s = m.stemLength();
    double width, height;
    // Without text only the arrow counts: the arrowhead's full width by the stem length.
    if (text_.empty()) {
        width = 2.0 * m.arrowheadHalfWidth;
        height = s;
    } else {
        if (!state().font) return Rect{};
        const double size = state().font->fontSize;
        // Without a rendered text or a measure, the text length is guessed at 0.4 of the font size
        // per character, tags excluded: 10 characters at 12 points give 48.
        const double f =
            (!aText_.empty() && measure)
                ? measure(aText_)
                : 0.4 * size *
                      static_cast<double>(characterCount(FormattedError::bareTextFromTaggedString(text_)));
        const double g = 1.2 * size;
        // The 10 is 5 points of padding on each side; rotation swaps text length and line height.
        // With a length of 48 at 12 points and a stem of 12, the box is 58 by 36.4 unrotated.
        width = (rotateText_ ? g : f) + 10.0;
        height = s + 10.0 + (rotateText_ ? f : g);
    }
    double x = pt_.x - width / 2.0;
    double y = pt_.y + 5.0;
    // The box starts 5 points above the peak and moves below it when it would pass the top. With
    // height 36.4, top 200 and a peak at 190, y becomes 148.6. A peak more than 5 points above the
    // top gets its box hung from the top edge instead. Unlike layoutInRect, this leaves pt_ alone
    // and ignores alignment_.
    if (y + height > top(bounds)) {
        y = pt_.y - 5.0 - height;
        if (top(bounds) < pt_.y - 5.0) y = top(bounds) - height;
    }
    rect_ = {{x, y}, {width, height}};
    return rect_;
}

VLPatternLabel::Layout VLPatternLabel::layoutInRect(const Rect& bounds, const VLTextWidthMeasure& measure) {
    const Metrics m = state().metrics;
    const double a = m.arrowheadHalfWidth, b = m.arrowheadLength, s = m.stemLength();
    const double x0 = pt_.x;
    double y0 = pt_.y;
    const double boundsTop = top(bounds);

    Layout L;
    L.rotateText = rotateText_;
    if (!aText_.empty()) {
        L.hasText = true;
        L.textWidth = measure ? measure(aText_) : 0.0;
        const double size = state().font ? state().font->fontSize : aText_.attributesAt(0).fontSize;
        L.textHeight = 1.2 * size;
    }
    const double Tw = L.textWidth, Th = L.textHeight;
    // Vertical extent of the text: its length when rotated, its line height otherwise.
    const double e = rotateText_ ? Tw : Th;

    double yt, yTip;
    int d;
    // Text sits above the peak with the arrow on top of it, pointing up. For y0 = 100, e = 14.4
    // and s = 12, the text starts at 105 and the tip is at 136.4, so the stem ends at 124.4, the
    // frame's top edge. No check against the bounds here or for alignment 1.
    if (alignment_ == 2) {
        yt = y0 + 5.0;
        yTip = y0 + 5.0 + (Tw > 0.0 ? e + 5.0 : 0.0) + s;
        d = -1;
    } else if (alignment_ == 1) {
        // The mirror case: text below the peak and the arrow under it, pointing down. With the
        // same numbers the text starts at 80.6 and the tip is at 63.6.
        yt = y0 - 5.0 - (Tw > 0.0 ? e : 0.0);
        yTip = y0 - 5.0 - (Tw > 0.0 ? e + 5.0 : 0.0) - s;
        d = 1;
    } else {
        // Other alignments put the arrow between peak and text. With the same numbers the tip is
        // at 105, the text at 122 and labelTop at 141.4; if that passes the bounds, the whole
        // label flips below the peak.
        yt = y0 + 5.0 + s + 5.0;
        const double labelTop = yt + (e > 0.0 ? e + 5.0 : 0.0);
        if (labelTop <= boundsTop) {
            yTip = y0 + 5.0;
            d = 1;
        } else {
            // A peak above the visible range is pulled down to the top edge so that the flipped
            // label hangs inside it. The change to pt_ persists after this call.
            if (y0 > boundsTop) {
                y0 = boundsTop;
                pt_.y = y0;
            }
            yTip = y0 - 5.0;
            yt = y0 - 5.0 - s - 5.0 - e;
            d = -1;
        }
    }
    L.textBaseline = yt;
    L.tip = {x0, yTip};
    L.direction = d;

    // A bare arrow covers just its stem, as wide as the arrowhead or, without one, as the line.
    if (!L.hasText) {
        const double h = showArrowhead_ ? a : m.lineWidth / 2.0;
        L.covered = {{x0 - h, d == 1 ? yTip : yTip - s}, {2.0 * h, s}};
    } else {
        const double fw = (rotateText_ ? Th : Tw) + 10.0;
        const double fh = (rotateText_ ? Tw : Th) + 10.0;
        const Rect frame{{x0 - fw / 2.0, yt - 5.0}, {fw, fh}};
        // The covered area runs from the tip to the far edge of the padded text box, whether or
        // not a frame is drawn.
        if (d == 1)
            L.covered = {{frame.origin.x, yTip}, {fw, top(frame) - yTip}};
        else
            L.covered = {frame.origin, {fw, yTip - frame.origin.y}};
        if (useFrame_) L.frame = frame;
    }
    rect_ = L.covered;

    L.arrowhead = showArrowhead_;
    if (showArrowhead_) {
        // d * b puts the ends of the V on the stem's side of the tip: above it for d = 1, below it
        // for -1.
        L.arrowheadLeft = {x0 - a, yTip + d * b};
        L.arrowheadRight = {x0 + a, yTip + d * b};
    }
    L.stemEnd = {x0, yTip + d * s};
    L.clipOutsideFrame = L.frame.has_value() && useOutline_ && useShadow_;
    L.textOrigin = rotateText_ ? Point{x0, yt} : Point{x0 - Tw / 2.0, yt};
    return L;
}

// Used as an ascending sort order, this puts the stronger label first.
int VLPatternLabel::compareByIntensity(const VLPatternLabel& other) const {
    if (other.intensity_ > intensity_) return 1;
    if (other.intensity_ < intensity_) return -1;
    return 0;
}

std::string VLPatternLabel::description() const {
    return platform::format("Pattern Label: '%s' at x=%.2f, y=%.3f. Arrowhead: %d; outline: %d; frame: %d; "
                            "shadow: %d; rotate: %d; alignment: %d; color: %s",
                            text_.c_str(), pt_.x, pt_.y, showArrowhead_ ? 1 : 0, useOutline_ ? 1 : 0,
                            useFrame_ ? 1 : 0, useShadow_ ? 1 : 0, rotateText_ ? 1 : 0, alignment_,
                            platform::colorDescription(color_).c_str());
}
