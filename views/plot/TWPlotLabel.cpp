/*
 * Prepares, measures and places the text label of a plot point, and archives it.
 * createAttributedStringWithFont comes first: it brings the shared metrics in line with the font
 * and stores the rendered text and its width, which layoutInBounds then uses to place tip, stem
 * and box. A label without prepared text is laid out as a bare stem. Font, metrics, magnification
 * and text colour exist once for all labels, so preparing one label with another font changes the
 * layout of the rest.
 */
#include "views/plot/TWPlotLabel.h"

#include "crystal/FormattedError.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>

using platform::Point;
using platform::Rect;

namespace {

// Held once for all labels. The font is kept to tell whether the metrics still fit the one passed
// in.
struct LabelClassState {
    TWPlotLabelMetrics metrics;
    std::optional<platform::TextAttributes> font;
    double magnification = 1.0;
    std::optional<platform::Color> textColor;
};

LabelClassState& classState() {
    // Built on first use, so labels created during static initialisation can rely on it. The
    // accessors return references into it, which show later changes.
    static LabelClassState state;
    return state;
}

double top(const Rect& r) { return r.origin.y + r.size.height; }
double right(const Rect& r) { return r.origin.x + r.size.width; }

} // namespace

// Delegates to the assignment, so that the list of copied fields exists once.
TWPlotLabel::TWPlotLabel(const TWPlotLabel& o) : platform::Archivable() { *this = o; }

TWPlotLabel& TWPlotLabel::operator=(const TWPlotLabel& o) {
    // Without this test a self-assignment would drop the prepared text below.
    if (this == &o) return *this;
    x_ = o.x_;
    y_ = o.y_;
    pt_ = o.pt_;
    showArrowhead_ = o.showArrowhead_;
    useOutline_ = o.useOutline_;
    useFrame_ = o.useFrame_;
    useShadow_ = o.useShadow_;
    rotateText_ = o.rotateText_;
    alignment_ = o.alignment_;
    rect_ = o.rect_;
    text_ = o.text_;
    // Text and width are cleared together, so a copy has to be prepared again before it shows
    // text. As the class declares its own copy operations it has no implicit move, so a growing
    // vector of labels loses the prepared texts too.
    aText_.reset();
    aTextWidth_ = 0.0;
    return *this;
}

bool TWPlotLabel::operator==(const TWPlotLabel& o) const {
    return x_ == o.x_ && y_ == o.y_ && pt_ == o.pt_ && showArrowhead_ == o.showArrowhead_ &&
           useOutline_ == o.useOutline_ && useFrame_ == o.useFrame_ && useShadow_ == o.useShadow_ &&
           rotateText_ == o.rotateText_ && alignment_ == o.alignment_ && rect_ == o.rect_ && text_ == o.text_;
}

const TWPlotLabelMetrics& TWPlotLabel::metrics() { return classState().metrics; }
const std::optional<platform::TextAttributes>& TWPlotLabel::labelFont() { return classState().font; }
double TWPlotLabel::labelMagnification() { return classState().magnification; }
const std::optional<platform::Color>& TWPlotLabel::labelTextColor() { return classState().textColor; }
void TWPlotLabel::setLabelTextColor(const std::optional<platform::Color>& color) { classState().textColor = color; }

void TWPlotLabel::resetMetricsWithFont(const std::optional<platform::TextAttributes>& font, double magnification) {
    LabelClassState& s = classState();
    s.font = font;
    s.magnification = magnification;
    // Starts from the defaults each time, so repeated calls do not multiply the scale. An 18 point
    // font with magnification 2 gives k = 1.5, an arrow length of 7.5 and a text outline of 3 / 2
    // * 1.5 = 2.25. The magnification is a divisor and must not be 0.
    TWPlotLabelMetrics m;
    m.textOutlineWidth = 3.0 / magnification;
    if (font && font->fontSize > 12.0) {
        const double k = font->fontSize / 12.0;
        m.arrowHalfWidth *= k;
        m.arrowLength *= k;
        m.stemLength *= k;
        m.stemLineWidth *= k;
        m.outlineWidth *= k;
        m.textOutlineWidth *= k;
    }
    s.metrics = m;
}

platform::Color TWPlotLabel::outlineColorForTextColor(const platform::Color& c) {
    // Yellow (1, 1, 0) sums to 2 and gets black; pure red sums to 1 and gets white.
    const double sum = c.red * c.red + c.green * c.green + c.blue * c.blue;
    return sum > 1.5 ? platform::Color::black() : platform::Color::white();
}

void TWPlotLabel::createAttributedStringWithFont(const platform::TextAttributes& font, double magnification,
                                                 const std::string& units, const WidthMeasure& measure) {
    // Done before the test for empty text, so that a bare stem also gets the sizes of the new
    // font.
    if (!classState().font || !(*classState().font == font)) resetMetricsWithFont(font, magnification);
    if (!text_ || text_->empty()) return;
    static const std::string token = "<XAxisUnits>";
    std::string t = *text_;
    // The search resumes behind the inserted units, so it ends even if the units contain the token
    // themselves.
    for (std::size_t at = t.find(token); at != std::string::npos; at = t.find(token, at + units.size()))
        t.replace(at, token.size(), units);
    text_ = t;
    platform::TextAttributes base = font;
    base.color.reset();
    aText_ = FormattedError::mutableAttributedStringFromTagContent(t, base, std::nullopt);
    aTextWidth_ = aText_ && measure ? measure(*aText_) : 0.0;
}

Rect TWPlotLabel::rectForPlotBounds(const Rect& bounds) {
    const TWPlotLabelMetrics& m = metrics();
    double width = 0.0, height = 0.0;
    if (text_ && !text_->empty()) {
        const auto& font = labelFont();
        if (!font) return Rect{};
        const double size = font->fontSize;
        // Before the text is prepared its width is estimated at 0.4 of the font size per
        // character: 10 characters at 12 points count as 48.
        const double w = aText_ && !aText_->empty()
                             ? aTextWidth_
                             : static_cast<double>(FormattedError::bareTextFromTaggedString(*text_).size()) * 0.4 * size;
        const double h = size * 1.2;
        width = (rotateText_ ? h : w) + 10.0;
        height = m.arrowLength + m.stemLength + 10.0 + (rotateText_ ? w : h);
    } else {
        width = 2.0 * m.arrowHalfWidth;
        height = m.arrowLength + m.stemLength;
    }
    const double x = pt_.x - width / 2.0;
    double y = pt_.y + 5.0;
    // Goes below the point if there is no room above: with the top at 100, a point at 80 and a
    // height of 36.4, y moves from 85 to 38.6. A point so high that even this does not fit gets
    // the rectangle pushed against the top.
    if (y + height > top(bounds)) {
        y = pt_.y - 5.0 - height;
        if (y + height > top(bounds)) y = top(bounds) - height;
    }
    rect_ = Rect{{x, y}, {width, height}};
    return rect_;
}

std::optional<TWPlotLabelLayout> TWPlotLabel::layoutInBounds(const Rect& bounds) {
    if (pt_.x < bounds.origin.x || pt_.x > right(bounds)) return std::nullopt;
    const TWPlotLabelMetrics& m = metrics();
    const double a = m.arrowHalfWidth, l = m.arrowLength, s = m.stemLength;
    TWPlotLabelLayout out;
    out.hasText = aText_ && !aText_->empty();
    const double W = out.hasText ? aTextWidth_ : 0.0;
    const double H = out.hasText && labelFont() ? labelFont()->fontSize * 1.2 : 0.0;
    out.textWidth = W;
    out.lineHeight = H;
    // V and Hz are the upright and sideways extent of the text; rotation swaps width and line
    // height.
    const double V = rotateText_ ? W : H;
    const double Hz = rotateText_ ? H : W;
    double T = 0.0, Y = 0.0;
    int d = 1;
    // Places the label under its anchor, with the tip 5 below it. The anchor itself is lowered if
    // it lies above the bounds, and later layouts start from there.
    const auto below = [&] {
        if (pt_.y > top(bounds)) pt_.y = top(bounds);
        T = pt_.y - 5.0;
        d = -1;
        double y0 = T - l - s - 5.0;
        // Moves tip and text up together when the text would drop below the bounds. With the lower
        // edge at 0, an anchor at 20 and a 14.4 line, y0 is -2, so both rise by 16.4: the tip
        // lands at 31.4 and the text at 0.
        if (y0 - H < bounds.origin.y) {
            const double up = bounds.origin.y - (y0 - H);
            y0 += up;
            T += up;
        }
        Y = y0 - V;
    };
    switch (alignment_) {
    case 4:
        below();
        break;
    case 1:
        d = 1;
        if (W > 0.0) {
            // The box reaches 5 beyond the text, so its upper edge meets the anchor and the stem
            // leads down from it to the tip. For an anchor at 100 and V = 14.4 the box spans 75.6
            // to 100 and the tip is at 63.6.
            Y = pt_.y - 5.0 - V;
            T = Y - 5.0 - s - l;
        } else {
            Y = pt_.y - 5.0;
            T = pt_.y - 5.0 - s - l;
        }
        break;
    case 2:
        d = -1;
        // The mirror image of case 1: the box stands on the anchor and the tip lies above it.
        // Neither case is fitted to the bounds.
        Y = pt_.y + 5.0;
        T = W > 0.0 ? Y + V + 5.0 + s + l : pt_.y + 5.0 + s + l;
        break;
    default: {
        // The tip sits 5 above the anchor, and the 5 after the stem is the padding of the box. An
        // archived alignment of 0 also ends here.
        T = pt_.y + 5.0;
        d = 1;
        Y = pt_.y + 5.0 + l + s + 5.0;
        const double labelTop = V > 0.0 ? Y + V + 5.0 : Y;
        if (labelTop > top(bounds)) below();
        break;
    }
    }
    out.tip = {pt_.x, T};
    out.direction = d;
    if (!out.hasText) {
        const double h = showArrowhead_ ? a : m.stemLineWidth / 2.0;
        // The rectangle starts at its lower edge, which is the tip when the stem runs up and the
        // far end of the stem when it runs down.
        const double bottom = d > 0 ? T : T - l - s;
        out.rect = Rect{{pt_.x - h, bottom}, {2.0 * h, l + s}};
        out.textOrigin = {pt_.x, Y};
    } else {
        out.box = Rect{{pt_.x - (Hz + 10.0) / 2.0, Y - 5.0}, {Hz + 10.0, V + 10.0}};
        // The tip may lie above or below the box, so the rectangle is stretched to whichever end
        // reaches further.
        const double lo = std::min(out.box.origin.y, T);
        const double hi = std::max(top(out.box), T);
        out.rect = Rect{{out.box.origin.x, lo}, {out.box.size.width, hi - lo}};
        out.textOrigin = rotateText_ ? Point{pt_.x, Y} : Point{pt_.x - W / 2.0, Y};
    }
    rect_ = out.rect;
    return out;
}

// Compares the data value y_, not the anchor pt_. A label at 2 compared with one at 5 returns 1,
// which puts the larger value first.
int TWPlotLabel::compareByYValue(const TWPlotLabel& other) const {
    if (other.y_ > y_) return 1;
    if (other.y_ < y_) return -1;
    return 0;
}

std::string TWPlotLabel::description() const {
    const auto& c = labelTextColor();
    const std::string color =
        c ? platform::format("(%.3f, %.3f, %.3f, %.3f)", c->red, c->green, c->blue, c->alpha) : std::string("(null)");
    return platform::format("Plot Label: '%s' at x=%.2f, y=%.3f. Arrowhead: %d; outline: %d; frame: %d; shadow: %d; "
                            "rotate: %d; alignment: %d; color: %s",
                            text_ ? text_->c_str() : "(null)", pt_.x, pt_.y, showArrowhead_ ? 1 : 0,
                            useOutline_ ? 1 : 0, useFrame_ ? 1 : 0, useShadow_ ? 1 : 0, rotateText_ ? 1 : 0,
                            alignment_, color.c_str());
}

void TWPlotLabel::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeDouble("point.x", pt_.x);
    coder.encodeDouble("point.y", pt_.y);
    coder.encodeDouble("x", x_);
    coder.encodeDouble("y", y_);
    if (text_) coder.encodeString("text", *text_);
    coder.encodeBool("showArrowhead", showArrowhead_);
    coder.encodeBool("useOutline", useOutline_);
    coder.encodeBool("useFrame", useFrame_);
    coder.encodeBool("useShadow", useShadow_);
    coder.encodeBool("rotateText", rotateText_);
    coder.encodeInteger("alignment", alignment_);
    // The colour is the one shared by all labels, so each label of a series stores the same one.
    if (labelTextColor()) coder.encodeColor("color", *labelTextColor());
    coder.encodeDouble("rect.x", rect_.origin.x);
    coder.encodeDouble("rect.y", rect_.origin.y);
    coder.encodeDouble("rect.width", rect_.size.width);
    coder.encodeDouble("rect.height", rect_.size.height);
}

TWPlotLabel TWPlotLabel::fromCoder(const platform::KeyedUnarchiver& coder) {
    // Missing keys read as zero, not as the defaults of a new label.
    TWPlotLabel l;
    l.pt_ = {coder.decodeDouble("point.x"), coder.decodeDouble("point.y")};
    l.x_ = coder.decodeDouble("x");
    l.y_ = coder.decodeDouble("y");
    l.text_ = coder.decodeString("text");
    l.showArrowhead_ = coder.decodeBool("showArrowhead");
    l.useOutline_ = coder.decodeBool("useOutline");
    l.useFrame_ = coder.decodeBool("useFrame");
    l.useShadow_ = coder.decodeBool("useShadow");
    l.rotateText_ = coder.decodeBool("rotateText");
    const long long alignment = coder.decodeInteger("alignment");
    l.alignment_ = alignment >= -2147483647LL && alignment <= 2147483647LL ? static_cast<int>(alignment) : 0;
    // Reading a label that carries a colour sets the shared colour for all labels; without one it
    // stays as it is.
    if (auto c = coder.decodeColor("color")) setLabelTextColor(c);
    l.rect_ = Rect{{coder.decodeDouble("rect.x"), coder.decodeDouble("rect.y")},
                   {coder.decodeDouble("rect.width"), coder.decodeDouble("rect.height")}};
    return l;
}

platform::ArchiveClass TWPlotLabel::archiveClass() {
    // This name must equal archiveClassName(), since it links the stored object to its reader.
    return {"TWPlotLabel", [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<TWPlotLabel>(fromCoder(coder));
            }};
}
