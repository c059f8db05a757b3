#include "views/graph/VLGraphView.h"

#include "crystal/FormattedError.h"
#include "pattern/VLBackgroundNode.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"
#include "views/graph/FontMetrics.h"
#include "views/graph/GraphShadow.h"
#include "views/graph/GridlineFill.h"
#include "views/graph/PatternLabelDrawing.h"
#include "views/graph/TaggedTextPainter.h"
#include "widgets/QtConversions.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtMath>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

QPointF q(Point p) { return {p.x, p.y}; }
QRectF q(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
double right(const Rect& r) { return r.origin.x + r.size.width; }
double top(const Rect& r) { return r.origin.y + r.size.height; }
bool contains(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x < right(r) && p.y >= r.origin.y && p.y < top(r);
}

// The platform's window background and selection colours, from the palette.
Color paletteColor(QPalette::ColorRole role) { return velmora::fromQColor(QApplication::palette().color(role)); }

void setPen(QPainter& p, const Color& c, double width, const std::vector<double>& dashes = {}) {
    QPen pen(velmora::toQColor(c));
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::FlatCap);
    if (!dashes.empty()) {
        // Qt measures dashes in pen widths.
        const double w = width > 0.0 ? width : 1.0;
        QList<qreal> pattern;
        for (double d : dashes) pattern.push_back(d / w);
        pen.setDashPattern(pattern);
    }
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
}

Color withAlpha(Color c, double alpha) {
    c.alpha = alpha;
    return c;
}

// Strokes the view points with the painter; `polyline` is scratch space.
void strokePoints(QPainter& painter, const Point* points, std::size_t count, const Color& color, double width,
                  int lineStyle, std::vector<QPointF>& polyline) {
    if (count < 2) return;
    setPen(painter, color, width, velmora::dashPattern(lineStyle));
    polyline.resize(count);
    for (std::size_t i = 0; i < count; ++i) polyline[i] = q(points[i]);
    painter.drawPolyline(polyline.data(), static_cast<int>(count));
}

} // namespace

// The steps keep what they draw in view points. A band of the plot area
// draws each step from the points that reach it: where x never decreases
// along a run of points, those within the step's reach of the band and one
// more on each side, so that every segment, join and edge that touches the
// band is drawn as in the whole; other runs are drawn whole under the band's
// clip. Dashed lines are not drawn in bands: the raster engine counts their
// dashes across what it clips away, so a band's clip would shift them.
namespace velmora {

struct CurveScene {
    struct Path {
        const std::vector<Point>* points = nullptr;
        bool increasing = false; // x never decreases along the points
    };
    enum class Kind { Fill, Stroke, Markers, Stamps };
    struct Step {
        Kind kind = Kind::Stroke;
        Path path;
        Color color;
        double width = 1.0;        // line width (Stroke)
        int lineStyle = 1;         // Stroke
        unsigned markerStyle = 0;  // Markers
        double markerSize = 0.0;   // Markers
        std::size_t stamp = 0;     // Stamps: index into stamps
    };
    // Steps drawn straight into the painter, or into one layer composited
    // under its shadow.
    struct Layer {
        VLShadow shadow;
        std::vector<Step> steps;
    };
    std::vector<Layer> layers;
    std::deque<std::vector<Point>> owned; // points made while recording
    std::vector<QImage> stamps;

    void clear() {
        layers.clear();
        owned.clear();
        stamps.clear();
    }
    static Path path(const std::vector<Point>& points) {
        return {&points,
                std::is_sorted(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.x < b.x; })};
    }
    Path keep(std::vector<Point> points) {
        owned.push_back(std::move(points));
        return path(owned.back());
    }
    std::size_t layer(const VLShadow& shadow) {
        layers.push_back({shadow, {}});
        return layers.size() - 1;
    }
    void add(std::size_t layer, const Step& step) { layers[layer].steps.push_back(step); }
};

} // namespace velmora

using velmora::CurveScene;

VLGraphView::VLGraphView(QWidget* parent) : QWidget(parent) {
    detectDarkMode();
    updateBackgroundColor();
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent); // the view fills its whole bounds
    gridColor_ = withAlpha(paletteColor(QPalette::WindowText), 0.25);
}

VLGraphView::~VLGraphView() = default;

VLShadow VLGraphView::defaultGraphShadow() { return {{0.0, -2.5}, 5.0, {0.0, 0.0, 0.0, 0.25}}; }

// ---- appearance ---------------------------------------------------------------------------------

void VLGraphView::detectDarkMode() {
    const QColor window = QApplication::palette().color(QPalette::Window);
    isDarkMode_ = window.lightnessF() < 0.5;
}

void VLGraphView::updateBackgroundColor() {
    if (!isDarkMode_) {
        curBackgroundColor_ = Color::white();
        return;
    }
    const Color window = paletteColor(QPalette::Window);
    if (window.red > 0.5) {
        VLAppController::writeToLog(platform::format("Invalid background colour detected in dark mode: %.3f %.3f %.3f",
                                                     window.red, window.green, window.blue));
        curBackgroundColor_ = {0.1962, 0.1962, 0.1962, 1.0};
    } else {
        curBackgroundColor_ = window;
    }
}

void VLGraphView::viewDidChangeEffectiveAppearance() {
    detectDarkMode();
    updateBackgroundColor();
    update();
}

void VLGraphView::setDarkMode(bool dark) {
    isDarkMode_ = dark;
    curBackgroundColor_ = dark ? Color{0.1962, 0.1962, 0.1962, 1.0} : Color::white();
    gridColor_ = dark ? Color{1.0, 1.0, 1.0, 0.25} : Color{0.0, 0.0, 0.0, 0.25};
}

void VLGraphView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        viewDidChangeEffectiveAppearance();
    QWidget::changeEvent(event);
}

// ---- pattern list -------------------------------------------------------------------------------

void VLGraphView::clearPatterns() { patterns_.clear(); }

void VLGraphView::addPattern(const VLPattern::Ptr& pattern) {
    if (pattern && !containsPattern(pattern.get())) patterns_.push_back(pattern);
}

void VLGraphView::removePattern(const VLPattern::Ptr& pattern) {
    std::erase(patterns_, pattern);
}

void VLGraphView::addPatterns(const VLPattern::PatternList& patterns) {
    patterns_.insert(patterns_.end(), patterns.begin(), patterns.end());
}

bool VLGraphView::containsPattern(const VLPattern* pattern) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const auto& p) { return p.get() == pattern; });
}

VLPattern::Ptr VLGraphView::firstSelectedPattern() const {
    for (const auto& p : patterns_)
        if (p->visible() && p->selected()) return p;
    return nullptr;
}

VLPattern::Ptr VLGraphView::firstVisiblePattern() const {
    for (const auto& p : patterns_)
        if (p->visible()) return p;
    return nullptr;
}

long VLGraphView::numVisibleSelectedPatterns() const {
    return std::count_if(patterns_.begin(), patterns_.end(), [](const auto& p) { return p->visible() && p->selected(); });
}

long VLGraphView::numVisiblePatterns() const {
    return std::count_if(patterns_.begin(), patterns_.end(), [](const auto& p) { return p->visible(); });
}

VLPattern::Ptr VLGraphView::containerForPattern(const VLPattern* pattern) const {
    for (const auto& p : patterns_) {
        if (p.get() == pattern || !p->isContainer()) continue;
        for (const auto& child : p->children())
            if (child.get() == pattern) return p;
    }
    return nullptr;
}

// ---- geometry -----------------------------------------------------------------------------------

Rect VLGraphView::bounds() const { return {{0.0, 0.0}, {double(width()), double(height())}}; }

platform::Size VLGraphView::sizeOfText(const platform::AttributedString& text) const {
    return textMeasure_ ? textMeasure_(text) : velmora::measureAttributedText(text);
}

platform::Size VLGraphView::sizeOfText(const std::string& text,
                                       const std::optional<platform::TextAttributes>& attributes) const {
    return sizeOfText(platform::AttributedString(text, attributes.value_or(platform::TextAttributes{})));
}

Rect VLGraphView::calculateGraphBounds() const {
    const Size zero = sizeOfText("0.00", textAttributes_);
    double titleRoom = 0.0;
    if (showPlotTitle_ && !plotTitle_.empty()) titleRoom = 1.5 * sizeOfText(plotTitle_, textAttributesTitle_).height;
    return velmora::plotAreaForBounds(bounds(), zero, titleRoom);
}

double VLGraphView::calculateXScale() const { return graphBounds_.size.width / (xMax_ - xMin_); }

double VLGraphView::calculateYScale() const {
    const double h = double(pixelHeight());
    if (logarithmicYAxis_) return h / (std::log10(yMax_ + 1.0) - std::log10(yMin_ + 1.0));
    return h / (yMax_ - yMin_);
}

void VLGraphView::calculateScale() {
    graphBounds_ = calculateGraphBounds();
    xScale_ = calculateXScale();
    yScale_ = calculateYScale();
}

unsigned long VLGraphView::numChannels() const {
    const double w = calculateGraphBounds().size.width;
    return w > 0.0 ? static_cast<unsigned long>(w) : 0ul;
}

unsigned long VLGraphView::pixelHeight() const {
    const double h = graphBounds_.size.height;
    return h > 0.0 ? static_cast<unsigned long>(h) : 0ul;
}

double VLGraphView::xValueForPoint(Point point) const { return (point.x - graphBounds_.origin.x) / xScale_ + xMin_; }

double VLGraphView::yValueForPoint(Point point) const {
    const double v = (point.y - graphBounds_.origin.y) / yScale_;
    return logarithmicYAxis_ ? std::pow(10.0, v) + yMin_ - 1.0 : v + yMin_;
}

Point VLGraphView::pointForXValue(double x) const {
    return {(x - xMin_) * xScale_ + graphBounds_.origin.x, (yMin_ + yMax_) / 2.0};
}

Point VLGraphView::pointForXValue(double x, double y) const {
    return {(x - xMin_) * xScale_ + graphBounds_.origin.x, (y - yMin_) * yScale_ + graphBounds_.origin.y};
}

velmora::GraphCoordinates VLGraphView::coordinates() const {
    return {graphBounds_, xMin_, yMin_, xScale_, yScale_, logarithmicYAxis_};
}

Point VLGraphView::convertPointToViewCoordinates(Point data) const { return coordinates().toView(data); }

Point VLGraphView::convertPointFromViewCoordinates(Point view) const {
    if (xScale_ == 0.0) return {};
    return {xValueForPoint(view), yValueForPoint(view)};
}

Rect VLGraphView::cursorHotRect() const {
    return {{pointForXValue(xCursor_).x - 5.0, graphBounds_.origin.y}, {10.0, graphBounds_.size.height}};
}

// ---- colours ------------------------------------------------------------------------------------

Color VLGraphView::highlightColor() const {
    return isDrawingToScreen_ && isDarkMode_ ? Color::white() : Color::black();
}

Color VLGraphView::backgroundColor() const { return isDrawingToScreen_ ? curBackgroundColor_ : Color::white(); }

Color VLGraphView::legendFillColor() const { return showGraphBackground_ ? graphBackgroundColor_ : backgroundColor(); }

bool VLGraphView::validateColor(Color& color) const {
    const bool dark = isDrawingToScreen_ && isDarkMode_;
    const bool invalid = dark ? (color.red < 0.1 && color.green < 0.1 && color.blue < 0.1)
                              : (color.red > 0.9 && color.green > 0.9 && color.blue > 0.9);
    if (!invalid) return true;
    color = highlightColor();
    return false;
}

bool VLGraphView::validateColors() {
    bool valid = true;
    if (textAttributes_) {
        const Color before = textAttributes_->color.value_or(highlightColor());
        updateTextWithAttributes(*textAttributes_);
        valid = textAttributes_->color.value_or(highlightColor()) == before;
    }
    for (const auto& p : patterns_) {
        if (!isDrawingToScreen_)
            std::fprintf(stderr, isDarkMode_ ? "Exporting graphics in Dark Mode for %s...\n"
                                             : "Exporting graphics in LIGHT Mode for %s...\n",
                         p->title().c_str());
        Color c = p->color().value_or(Color::black());
        if (!validateColor(c)) {
            p->setColor(c);
            valid = false;
        }
        Color l = p->labelColor();
        if (!validateColor(l)) {
            p->setLabelColor(l);
            valid = false;
        }
    }
    return valid;
}

void VLGraphView::clearShadows() { graphShadow_ = noShadow_; }

// ---- text -----------------------------------------------------------------------------------------

void VLGraphView::updateTextWithAttributes(const platform::TextAttributes& attributes) {
    platform::TextAttributes a = attributes;
    if (a.color) {
        Color c = *a.color;
        if (!validateColor(c)) a.color = c;
    }
    textAttributes_ = a;
    platform::TextAttributes title = a;
    title.fontSize = 1.4 * a.fontSize;
    textAttributesTitle_ = title;
    textAttributesCaption_ = a;
    platform::TextAttributes selected = a;
    selected.color = paletteColor(QPalette::HighlightedText);
    textAttributesCaptionSelected_ = selected;
}

// ---- drawing pipeline -----------------------------------------------------------------------------

void VLGraphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawRect(p);
}

void VLGraphView::drawRect(QPainter& painter) {
    // Raster drawing at the device's own scale goes through a picture drawn
    // on a worker of Qt's global pool: on the calling thread the raster
    // engine would split every batch of antialiased spans across that pool,
    // which costs more in waking threads than the spans take to fill.
    QPaintDevice* device = painter.device();
    const bool raster = device && (device->devType() == QInternal::Image || device->devType() == QInternal::Widget ||
                                   device->devType() == QInternal::Pixmap);
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!raster || !painter.worldTransform().isIdentity() || pool->contains(QThread::currentThread()) ||
        width() <= 0 || height() <= 0) {
        drawRectDirect(painter);
    } else {
        const qreal dpr = device->devicePixelRatioF();
        const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
        if (!picture_ || picture_->size() != pixels)
            picture_ = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
        picture_->setDevicePixelRatio(dpr);
        picture_->fill(Qt::transparent);
        QSemaphore done;
        pool->start([&] {
            QPainter picturePainter(picture_.get());
            drawRectDirect(picturePainter);
            picturePainter.end();
            done.release();
        });
        done.acquire();
        painter.drawImage(QPointF(0.0, 0.0), *picture_);
    }
}

void VLGraphView::drawRectDirect(QPainter& painter) {
    painter_ = &painter;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(0.0, height());
    painter.scale(1.0, -1.0);
    calculateScale();
    if (isDrawingToScreen_ || !exportTransparentBackground_) fillContent();
    drawContent();
    painter.restore();
    painter_ = nullptr;
}

void VLGraphView::fillContent() { painter_->fillRect(q(bounds()), velmora::toQColor(backgroundColor())); }

void VLGraphView::drawContent() {
    drawSimulation();
    drawCursor();
}

void VLGraphView::drawSimulation() {
    if (!magnifyMode_) {
        xMinPlot_ = xMin_;
        xMaxPlot_ = xMax_;
        magnification_ = 1.0;
    }
    drawTitle();
    if (showGraphBackground_ && !filmMode_) painter_->fillRect(q(graphBounds_), velmora::toQColor(graphBackgroundColor_));
    // The gridlines, the ticks with their numbers and the axis labels.
    drawGridlines();
    if (filmMode_) {
        drawFilm();
    } else {
        drawGraph();
        if (drawsLegendWithCurves()) drawGraphLegend();
    }
    setPen(*painter_, highlightColor(), 1.0);
    painter_->drawRect(q(graphBounds_));
}

// ---- drawing helpers --------------------------------------------------------------------------------

platform::Color VLGraphView::textColor() const {
    Color c = textAttributes_ && textAttributes_->color ? *textAttributes_->color : highlightColor();
    validateColor(c);
    return c;
}

void VLGraphView::drawText(const platform::AttributedString& text, Point origin) {
    velmora::drawAttributedText(*painter_, text, origin, textColor());
}

void VLGraphView::drawText(const std::string& text, const std::optional<platform::TextAttributes>& attributes,
                           Point origin) {
    drawText(platform::AttributedString(text, attributes.value_or(platform::TextAttributes{})), origin);
}

void VLGraphView::strokePolyline(const std::vector<Point>& points, const Color& color, double width, int lineStyle) {
    strokePoints(*painter_, points.data(), points.size(), color, width, lineStyle, polyline_);
}

int VLGraphView::stillPartRenders() const {
    return xAxisLayer_.renders() + yAxisLayer_.renders() + legendLayer_.renders();
}

void VLGraphView::drawStillPart(velmora::CachedLayer& layer, const Rect& area, const velmora::LayerKey& key,
                                const std::function<void()>& draw) {
    if (!keepsStillParts_ || !isDrawingToScreen_ || magnifyMode_) {
        draw();
        return;
    }
    layer.draw(*painter_, q(area), key, [&](QPainter& layerPainter) {
        QPainter* saved = painter_;
        painter_ = &layerPainter;
        draw();
        painter_ = saved;
    });
}

void VLGraphView::drawShadowed(const Rect& area, const std::function<void(QPainter&)>& draw) {
    if (graphShadow_.isNone()) {
        draw(*painter_);
        return;
    }
    velmora::drawWithShadow(*painter_, q(area), graphShadow_.offset.x, graphShadow_.offset.y, graphShadow_.blurRadius,
                            velmora::toQColor(graphShadow_.color), draw);
}

// ---- title, ticks, gridlines, axis labels ------------------------------------------------------------

void VLGraphView::drawTitle() {
    if (!showPlotTitle_) return;
    if (plotTitle_.empty()) plotTitle_ = "Untitled";
    const platform::AttributedString title(plotTitle_, textAttributesTitle_.value_or(platform::TextAttributes{}));
    const Size s = sizeOfText(title);
    const double y = (top(bounds()) + top(graphBounds_)) / 2.0 - s.height / 2.0;
    drawText(title, {graphBounds_.origin.x + graphBounds_.size.width / 2.0 - s.width / 2.0, y});
}

void VLGraphView::drawGridlines() {
    const Size zero = sizeOfText("0.0", textAttributes_);
    const Rect& g = graphBounds_;
    // X axis.
    const double major = velmora::axisInterval(xMax_ - xMin_, xScale_);
    const double middle = velmora::subDivide(major, xScale_, 40);
    const double fine = velmora::subDivide(middle, xScale_, 5);
    currentColor_ = highlightColor();
    const double tickInterval = xScale_ * middle > 2.0 * zero.width ? middle : major;
    const platform::TextAttributes font = textAttributes_.value_or(platform::TextAttributes{});
    // Below the plot area: the ticks with their numbers and the axis label.
    velmora::LayerKey xKey;
    xKey.add(g).add(xMin_).add(xMax_).add(xScale_).add(tickInterval);
    xKey.add(currentColor_).add(textColor()).add(font);
    xKey.add(xAxisLabel_).add(xAxisUnits_ ? 1.0 : 0.0).add(xAxisUnits_.value_or(std::string()));
    drawStillPart(xAxisLayer_, {{0.0, 0.0}, {bounds().size.width, g.origin.y}}, xKey, [&] {
        if (tickInterval > 0.0)
            for (double v : velmora::tickValues(xMin_, 1.01 * xMax_, tickInterval))
                drawXAxisTickmark(v, tickInterval);
        drawXAxisLabel();
    });
    // Each gridline is filled as a thin rectangle: the same coverage as stroking
    // the line, but rasterised over its own few pixels instead of over the
    // whole plot area that one path of all lines would span. The grades share
    // one colour, so all of an axis's lines go in one fill.
    auto strokeGrades = [&](const double (&intervals)[3], bool vertical, double lo, double hi) {
        static constexpr double kWidths[3] = {0.2, 0.35, 0.5};
        QList<QRectF> rects;
        for (int grade = 0; grade < 3; ++grade) {
            if (!(intervals[grade] > 0.0)) continue;
            const double w = kWidths[grade];
            for (double v : velmora::tickValues(lo, hi, intervals[grade])) {
                if (vertical) {
                    const double x = (v - xMin_) * xScale_ + g.origin.x;
                    rects.append(QRectF(x - w / 2.0, g.origin.y, w, g.size.height));
                } else {
                    const double y = (v - yMinInEffect_) * yScale_ + g.origin.y;
                    rects.append(QRectF(g.origin.x, y - w / 2.0, g.size.width, w));
                }
            }
        }
        velmora::fillColumnRects(*painter_, rects.constData(), static_cast<int>(rects.size()),
                                 velmora::toQColor(gridColor_));
    };
    if (showGrid_ && !filmMode_) {
        const double grades[3] = {fine, middle, major};
        strokeGrades(grades, true, xMin_, xMax_);
    }
    if (filmMode_) return;

    // Y axis, in logarithms on a logarithmic axis.
    yMinInEffect_ = logarithmicYAxis_ ? std::log10(yMin_ + 1.0) : yMin_;
    yMaxInEffect_ = logarithmicYAxis_ ? std::log10(yMax_ + 1.0) : yMax_;
    const double yMajor = velmora::axisInterval(yMaxInEffect_ - yMinInEffect_, yScale_);
    const double yMiddle = velmora::subDivide(yMajor, yScale_, 40);
    const double yFine = velmora::subDivide(yMiddle, yScale_, 5);
    currentColor_ = highlightColor();
    const double yTick = yMiddle >= 0.1 && yScale_ * yMiddle > 1.5 * zero.height ? yMiddle : yMajor;
    // Left of the plot area: the ticks with their numbers and the axis label.
    velmora::LayerKey yKey;
    yKey.add(g).add(yMin_).add(yMax_).add(yScale_).add(logarithmicYAxis_ ? 1.0 : 0.0).add(yTick);
    yKey.add(currentColor_).add(textColor()).add(font).add(yAxisLabel_);
    drawStillPart(yAxisLayer_, {{0.0, 0.0}, {g.origin.x, bounds().size.height}}, yKey, [&] {
        if (yTick > 0.0)
            for (double v : velmora::tickValues(
                     yMinInEffect_, yMaxInEffect_ + 0.01 * (yMaxInEffect_ - yMinInEffect_), yTick))
                drawYAxisTickmark(v, yTick);
        drawYAxisLabel();
    });
    if (showGrid_) {
        const double grades[3] = {yFine, yMiddle, yMajor};
        strokeGrades(grades, false, yMinInEffect_, yMaxInEffect_);
    }
    yMinInEffect_ = yMin_;
    yMaxInEffect_ = yMax_;
}

void VLGraphView::drawXAxisTickmark(double v, double interval) {
    if (v > xMax_ || v < xMin_) return;
    const Rect& g = graphBounds_;
    const double px = (v - xMin_) * xScale_ + g.origin.x;
    setPen(*painter_, currentColor_, 1.0);
    painter_->drawLine(QPointF(px, g.origin.y), QPointF(px, g.origin.y - 6.0));
    const std::string text = velmora::xTickText(v, interval);
    const Size s = sizeOfText(text, textAttributes_);
    drawText(text, textAttributes_, {px - s.width / 2.0, g.origin.y - 6.0 - s.height});
}

void VLGraphView::drawYAxisTickmark(double v, double interval) {
    if (v > yMaxInEffect_ || v < yMinInEffect_) return;
    const Rect& g = graphBounds_;
    const double py = (v - yMinInEffect_) * yScale_ + g.origin.y;
    setPen(*painter_, currentColor_, 1.0);
    painter_->drawLine(QPointF(g.origin.x, py), QPointF(g.origin.x - 6.0, py));
    const std::string text = velmora::yTickText(v, interval, yMaxInEffect_);
    const Size s = sizeOfText(text, textAttributes_);
    drawText(text, textAttributes_, {g.origin.x - 6.0 - s.width, py - s.height / 2.0});
}

void VLGraphView::drawXAxisLabel() {
    const std::string text = velmora::xAxisLabelText(xAxisLabel_, xAxisUnits_);
    const Size s = sizeOfText(text, textAttributes_);
    drawText(text, textAttributes_, {graphBounds_.origin.x + graphBounds_.size.width / 2.0 - s.width / 2.0, 7.0});
}

void VLGraphView::drawYAxisLabel() {
    const velmora::YAxisLabelText parts = velmora::yAxisLabelText(yAxisLabel_, yMax_, logarithmicYAxis_);
    const platform::TextAttributes font = textAttributes_.value_or(platform::TextAttributes{});
    platform::TextAttributes small = font;
    small.fontSize = 0.75 * font.fontSize;
    const platform::AttributedString label(parts.label, font);
    const platform::AttributedString exponent(parts.exponent, small);
    const Size ls = sizeOfText(label);
    const double ew = parts.exponent.empty() ? 0.0 : sizeOfText(exponent).width;
    const double zeroWidth = sizeOfText("0.0", textAttributes_).width;
    const Rect& g = graphBounds_;
    painter_->save();
    painter_->translate(g.origin.x, g.origin.y);
    painter_->rotate(90.0);
    // Rotated a quarter turn counter-clockwise, the label reads upward; its
    // frame's y runs to the left of the plot area, so the label stands at the
    // negative of the room's middle.
    const double x = g.size.height / 2.0 - (ls.width + ew) / 2.0;
    const double y = (zeroWidth + g.origin.x + 6.0 - ls.height) / 2.0;
    drawText(label, {x, y});
    if (!parts.exponent.empty()) drawText(exponent, {x + ls.width, y + font.fontSize / 2.0});
    painter_->restore();
}

// ---- markers -----------------------------------------------------------------------------------------

namespace {

// The outline of a marker centred on the origin.
QPainterPath markerPath(unsigned style, double s) {
    const double d = 0.70710678 * s, w = 0.8660254 * s;
    QPainterPath path;
    switch (style) {
    case 1:
        path.moveTo(-s, 0);
        path.lineTo(s, 0);
        path.moveTo(0, -s);
        path.lineTo(0, s);
        break;
    case 2:
        path.moveTo(-d, -d);
        path.lineTo(d, d);
        path.moveTo(-d, d);
        path.lineTo(d, -d);
        break;
    case 3:
    case 8:
        path.moveTo(0, s);
        path.lineTo(-w, -s / 2);
        path.lineTo(w, -s / 2);
        path.closeSubpath();
        break;
    case 4:
    case 9:
        path.moveTo(0, -s);
        path.lineTo(-w, s / 2);
        path.lineTo(w, s / 2);
        path.closeSubpath();
        break;
    case 5:
    case 10:
        path.moveTo(0, -s);
        path.lineTo(-s, 0);
        path.lineTo(0, s);
        path.lineTo(s, 0);
        path.closeSubpath();
        break;
    case 6:
    case 11:
        path.addRect(-d, -d, 2 * d, 2 * d);
        break;
    case 7:
    case 12:
        path.addEllipse(-d, -d, 2 * d, 2 * d);
        break;
    default:
        break;
    }
    return path;
}

void paintMarker(QPainter& p, QPointF centre, unsigned style, double size, const QColor& color) {
    if (style == 0 || style > 12) return;
    const QPainterPath path = markerPath(style, size).translated(centre);
    QPen pen(color);
    pen.setWidthF(1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    if (style >= 3 && style <= 7)
        p.setBrush(QColor(255, 255, 255, color.alpha()));
    else if (style >= 8)
        p.setBrush(color);
    else
        p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
}

} // namespace

void VLGraphView::drawMarkerAtPoint(Point point, unsigned style, double size, const Color& color) {
    paintMarker(*painter_, q(point), style, size, velmora::toQColor(color));
}

QImage VLGraphView::markerImageWithStyle(unsigned style, double size, const Color& color) const {
    const double scale = painter_ ? std::sqrt(std::fabs(painter_->deviceTransform().determinant())) : 1.0;
    const int side = static_cast<int>(std::ceil((2.0 * size + 1.0) * scale)) + 2;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(side / 2.0, side / 2.0);
    p.scale(scale, -scale);
    paintMarker(p, {0.0, 0.0}, style, size, velmora::toQColor(color));
    p.end();
    image.setDevicePixelRatio(scale);
    return image;
}

void VLGraphView::drawRectAtPoint(Point point, double width) { drawMarkerAtPoint(point, 6, width, Color::black()); }

// ---- read-out balloons ---------------------------------------------------------------------------------

void VLGraphView::drawBackgroundText(QPainter& painter, const platform::AttributedString& text, Point point, int radius) {
    if (radius < 0) return;
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy)
            velmora::drawAttributedText(painter, text, {point.x + dx, point.y + dy}, Color::black());
}

void VLGraphView::drawBackgroundText(const platform::AttributedString& text, Point point, int radius) {
    drawBackgroundText(*painter_, text, point, radius);
}

void VLGraphView::drawCursorText(const std::string& taggedText, Point point, bool above, bool rotated,
                                 double pointSize) {
    platform::TextAttributes font = textAttributes_.value_or(platform::TextAttributes{});
    if (pointSize > 0.0) font.fontSize = pointSize;
    font.color.reset();
    const Color ink = isDrawingToScreen_ && isDarkMode_ ? Color::white() : Color::black();
    const auto rendered = FormattedError::mutableAttributedStringFromTagContent(taggedText, font, ink);
    if (!rendered) return;
    const Size ts = sizeOfText(*rendered);
    const double a = velmora::speechBubbleArrowHeight(ts.height);
    // An upright balloon stays inside the view, its outline 2 points clear
    // of the edges: at the view's edge it moves in.
    const Rect inside{{2.0, 2.0}, {std::max(0.0, width() - 4.0), std::max(0.0, height() - 4.0)}};
    const velmora::SpeechBubble bubble =
        velmora::speechBubble(ts, point, a, above, rotated ? std::nullopt : std::optional<Rect>(inside));
    QPolygonF outline;
    for (const Point& p : bubble.outline) outline << q(p);
    QTransform turn;
    if (rotated) {
        // A quarter turn about the anchor.
        turn.translate(point.x, point.y);
        turn.rotate(90.0);
        turn.translate(-point.x, -point.y);
        outline = turn.map(outline);
    }
    const Color fill = isDrawingToScreen_ && isDarkMode_ ? curBackgroundColor_ : paletteColor(QPalette::Window);
    const QRectF area = outline.boundingRect().adjusted(-2, -2, 2, 2);
    drawShadowed({{area.x(), area.y()}, {area.width(), area.height()}}, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(velmora::toQColor(fill));
        p.drawPolygon(outline);
        p.setBrush(Qt::NoBrush);
    });
    setPen(*painter_, withAlpha(ink, 0.5), 1.0);
    painter_->drawPolygon(outline);

    const double b = bubble.body.size.height;
    const double base = bubble.body.origin.y;
    const QFontMetricsF fm(velmora::fontForAttributes(font));
    // The text's box: its ascender centred in the body, placed on the
    // descender of the text (lower when it holds a subscript).
    const double textY = base + (b - fm.ascent()) / 2.0 + FontMetrics::descender(*rendered);
    const double textX = bubble.body.origin.x + (bubble.body.size.width - ts.width) / 2.0;
    if (rotated) {
        painter_->save();
        painter_->translate(point.x, point.y);
        painter_->rotate(90.0);
        velmora::drawAttributedText(*painter_, *rendered, {textX - point.x, textY - point.y}, ink);
        painter_->restore();
    } else {
        velmora::drawAttributedText(*painter_, *rendered, {textX, textY}, ink);
    }
}

void VLGraphView::drawCursorTextBelowPoint(const std::string& t, Point p) { drawCursorText(t, p, false, false, 11.0); }
void VLGraphView::drawCursorTextAbovePoint(const std::string& t, Point p) { drawCursorText(t, p, true, false, 11.0); }
void VLGraphView::drawCursorTextLeftOfPoint(const std::string& t, Point p) { drawCursorText(t, p, true, true, 11.0); }
void VLGraphView::drawCursorTextRightOfPoint(const std::string& t, Point p) { drawCursorText(t, p, false, true, 11.0); }

// ---- peak labels -----------------------------------------------------------------------------------------

void VLGraphView::drawLabels(std::vector<VLPatternLabel>& labels, const Rect& rect) {
    const VLTextWidthMeasure measure = [this](const platform::AttributedString& t) { return sizeOfText(t).width; };
    for (VLPatternLabel& label : labels) {
        const Point v = convertPointToViewCoordinates(label.pt());
        const double y = label.alignment() == 1 ? top(rect) : label.alignment() == 2 ? rect.origin.y : v.y;
        label.setPt({v.x, y});
        label.setBackColor(legendFillColor());
    }
    const platform::TextAttributes font = textAttributes_.value_or(platform::TextAttributes{});
    const std::string units = xAxisUnits_.value_or("");
    if (!hideOverlappingLabels_) {
        for (VLPatternLabel& label : labels) {
            label.createAttributedStringWithFont(font, magnification_, units);
            velmora::drawPatternLabel(*painter_, label, rect, measure);
        }
        return;
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const VLPatternLabel& a, const VLPatternLabel& b) { return a.compareByIntensity(b) < 0; });
    std::vector<Rect> placed;
    auto overlaps = [&](const Rect& r) {
        return std::any_of(placed.begin(), placed.end(), [&](const Rect& o) {
            return r.origin.x < right(o) && o.origin.x < right(r) && r.origin.y < top(o) && o.origin.y < top(r);
        });
    };
    for (VLPatternLabel& label : labels) {
        if (overlaps(label.rectForPlotBounds(rect, measure))) continue;
        if (!label.text().empty()) {
            label.createAttributedStringWithFont(font, magnification_, units);
            if (overlaps(label.rectForPlotBounds(rect, measure))) continue;
        }
        velmora::drawPatternLabel(*painter_, label, rect, measure);
        placed.push_back(label.rect());
    }
}

// ---- curves ------------------------------------------------------------------------------------------------

std::vector<Point> VLGraphView::plotBufferForPattern(const VLPattern& pattern, const VLPattern::PointList& points) const {
    std::vector<Point> out;
    velmora::plotBuffer(points.data(), points.size(), plotBufferSettings(pattern), coordinates(), out);
    return out;
}

velmora::PlotBufferSettings VLGraphView::plotBufferSettings(const VLPattern& pattern) const {
    velmora::PlotBufferSettings s;
    s.rangeMin = isDrawingToScreen_ ? xMinPlot_ : xMin_;
    s.rangeMax = isDrawingToScreen_ ? xMaxPlot_ : xMax_;
    s.threshold = std::max(1.0, channelSize_);
    s.thin = isDrawingToScreen_;
    s.yMax = yMax_;
    s.xOffset = pattern.xOffset();
    s.yFactor = pattern.relativeScale() * pattern.mixtureFraction();
    s.yOffset = pattern.yOffset();
    return s;
}

void VLGraphView::drawGraph() {
    QPainter& p = *painter_;
    // Bands clip to the plot area only: a clip of the caller's keeps the curves in one pass.
    const bool inBands = !p.hasClipping();
    p.save();
    p.setClipRect(q(graphBounds_));
    std::vector<VLPatternLabel> labels;
    auto drawItem = [&](VLPattern& item) {
        Color color = item.color().value_or(Color::black());
        validateColor(color);
        drawGraphForPattern(item, item.pointsToPlot(), color, item.lineStyle(), item.lineWidth(), item.markerStyle(),
                            item.markerSize(), item.useShadow(), item.fillFromZero(), item.opacity());
        if (item.isCrystal() && item.showOverlay()) {
            graphShadow_ = item.useShadow() ? defaultGraphShadow() : noShadow_;
            drawOverlayForPattern(item);
            graphShadow_ = noShadow_;
        }
        for (VLPatternLabel& label : item.labelsInRange(xMinPlot_, xMaxPlot_)) {
            Color lc = label.color();
            validateColor(lc);
            label.setColor(lc);
            labels.push_back(std::move(label));
        }
        if (auto* observed = dynamic_cast<VLObservedPattern*>(&item)) {
            if (observed->backgroundProfile() && !observed->stripBackground()) {
                Color bc = observed->backgroundColor();
                validateColor(bc);
                drawGraphForPattern(item, observed->backgroundProfile(), bc, observed->backgroundLineStyle(),
                                    observed->backgroundLineWidth(), 0, 0.0, observed->useBackgroundShadow(), false,
                                    1.0);
                const auto nodes = observed->backgroundNodes();
                if (nodes && item.selected()) {
                    const std::size_t layer =
                        scene_->layer(observed->useBackgroundShadow() ? defaultGraphShadow() : noShadow_);
                    for (const auto& node : *nodes) recordBackgroundNode(*node, item, layer);
                }
            }
        }
    };
    const std::vector<VLPattern*> items = curveDrawingOrder();
    prepareCurves(items);
    const bool started = beginCurveRecording();
    for (VLPattern* item : items) drawItem(*item);
    endCurveRecording(started, inBands);
    preparedCount_ = 0;
    drawLabels(labels, graphBounds_);
    p.restore();
}

std::vector<VLPattern*> VLGraphView::curveDrawingOrder() const {
    std::vector<VLPattern*> items;
    bool run = false;
    for (std::size_t i = patterns_.size(); i-- > 0;) {
        VLPattern& pattern = *patterns_[i];
        if (!pattern.visible()) continue;
        const VLPattern::Ptr container = containerForPattern(&pattern);
        if (container && container->visible()) {
            if (!run) {
                items.push_back(container.get());
                run = true;
            }
            items.push_back(&pattern);
        } else {
            run = false;
            items.push_back(&pattern);
        }
    }
    return items;
}

void VLGraphView::prepareCurves(const std::vector<VLPattern*>& items) {
    // Each item's curve and, for measured patterns, its background curve.
    struct Job {
        const VLPattern* pattern;
        VLPattern::Points points;
        velmora::CurveKey key;
        std::size_t kept; // the slot of prepared_ that holds its curve already
    };
    std::vector<Job> jobs;
    for (const VLPattern* item : items) {
        if (auto points = item->pointsToPlot()) jobs.push_back({item, std::move(points), {}, 0});
        if (item->backgroundProfile() && !item->stripBackground())
            jobs.push_back({item, item->backgroundProfile(), {}, 0});
    }
    if (prepared_.size() < jobs.size()) prepared_.resize(jobs.size());
    // A column is a device pixel wide (channelSize view points at 1 pixel per
    // point), from the device's left edge.
    const QTransform t = painter_ ? painter_->deviceTransform() : QTransform();
    const double pixels = std::fabs(t.m11()) > 0.0 ? std::fabs(t.m11()) : 1.0;
    const velmora::PixelColumns columns{-t.dx() / pixels, std::max(channelSize_, 1e-6) / pixels};
    const int reduction = isDrawingToScreen_ ? static_cast<int>(curveReduction_) : -1;
    const bool simplify = reduction == static_cast<int>(CurveReduction::Thinning) || reduction < 0;
    const velmora::GraphCoordinates c = coordinates();
    constexpr std::size_t none = std::size_t(-1);
    for (Job& job : jobs) {
        job.key = {plotBufferSettings(*job.pattern), c, columns, simplify ? channelSize_ * 0.5 : 0.0,
                   reduction};
        if (reduction == static_cast<int>(CurveReduction::None)) job.key.settings.thin = false;
        job.kept = none;
    }
    // The curves of the last drawing that this one can use, moved to their
    // jobs' slots; the others are made anew.
    for (std::size_t j = 0; j < prepared_.size(); ++j) {
        const PreparedCurve& curve = prepared_[j];
        if (!curve.made || reduction == static_cast<int>(CurveReduction::Thinning)) continue;
        const auto source = curve.source.lock();
        for (Job& job : jobs)
            if (job.kept == none && job.points == source && job.key == curve.key) {
                job.kept = j;
                break;
            }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const std::size_t from = jobs[i].kept;
        if (from == none || from == i) continue;
        std::swap(prepared_[i], prepared_[from]);
        for (std::size_t k = i + 1; k < jobs.size(); ++k)
            if (jobs[k].kept == i) jobs[k].kept = from;
        jobs[i].kept = i;
    }
    std::vector<std::size_t> stale;
    std::size_t total = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        PreparedCurve& curve = prepared_[i];
        curve.pattern = jobs[i].pattern;
        curve.points = jobs[i].points.get();
        if (jobs[i].kept == i) continue;
        curve.made = false;
        curve.key = jobs[i].key;
        // Whether x never decreases is known from the points' last curve.
        if (curve.source.lock() != jobs[i].points) curve.sortedKnown = false;
        curve.source = jobs[i].points;
        stale.push_back(i);
        total += jobs[i].points->size();
    }
    // Hundreds of thousands of points take milliseconds: share them at once.
    const auto start = total > 200000 ? platform::LoopStart::Shared : platform::LoopStart::Alone;
    platform::concurrentPerform(
        stale.size(),
        [&](std::size_t n) {
            PreparedCurve& curve = prepared_[stale[n]];
            makeCurve(curve, *curve.points);
            curve.made = true;
        },
        start);
    preparedCount_ = jobs.size();
}

void VLGraphView::makeCurve(PreparedCurve& curve, const VLPattern::PointList& points) const {
    const velmora::CurveKey& key = curve.key;
    if (!curve.sortedKnown) {
        curve.sorted = velmora::xNeverDecreases(points.data(), points.size());
        curve.sortedKnown = true;
    }
    if (key.reduction == static_cast<int>(CurveReduction::Columns))
        velmora::decimateToColumns(points.data(), points.size(), key.settings, key.coordinates, key.columns,
                                   curve.buffer, curve.sorted);
    else
        velmora::plotBuffer(points.data(), points.size(), key.settings, key.coordinates, curve.buffer);
    if (key.simplification > 0.0)
        velmora::simplifyPath(curve.buffer.data(), curve.buffer.size(), key.simplification, curve.simplified,
                              curve.work);
    else
        curve.simplified.assign(curve.buffer.begin(), curve.buffer.end());
}

const VLGraphView::PreparedCurve* VLGraphView::preparedCurve(const VLPattern& pattern,
                                                             const VLPattern::PointList* points) const {
    for (std::size_t i = 0; i < preparedCount_; ++i)
        if (prepared_[i].pattern == &pattern && prepared_[i].points == points) return &prepared_[i];
    return nullptr;
}

void VLGraphView::drawGraphForPattern(VLPattern& pattern, const VLPattern::Points& points, const Color& color,
                                      int lineStyle, double lineWidth, int markerStyle, double markerSize, bool shadow,
                                      bool fillFromZero, double opacity) {
    if (!points) return;
    const bool started = beginCurveRecording();
    CurveScene& scene = *scene_;
    const PreparedCurve* prepared = preparedCurve(pattern, points.get());
    CurveScene::Path buffer, simplified;
    if (prepared) {
        buffer = CurveScene::path(prepared->buffer);
        simplified = CurveScene::path(prepared->simplified);
    } else {
        velmora::plotBuffer(points->data(), points->size(), plotBufferSettings(pattern), coordinates(), buffer_);
        buffer = scene.keep(buffer_);
    }
    if (buffer.points->size() >= 2) {
        if (magnifyMode_) lineWidth /= std::sqrt(magnification_);
        const double e = channelSize_ * 0.5;
        auto simplifiedPath = [&] {
            if (!simplified.points) {
                velmora::simplifyPath(buffer.points->data(), buffer.points->size(), e, simplified_, work_);
                simplified = scene.keep(simplified_);
            }
            return simplified;
        };
        if (fillFromZero) {
            CurveScene::Step fill;
            fill.kind = CurveScene::Kind::Fill;
            fill.path = simplifiedPath();
            fill.color = withAlpha(color, opacity);
            scene.add(scene.layer(noShadow_), fill);
        }
        const VLShadow shadowStyle = shadow ? defaultGraphShadow() : noShadow_;
        if (lineStyle != 0) {
            CurveScene::Step stroke;
            stroke.path = simplifiedPath();
            stroke.color = color;
            stroke.width = lineWidth;
            stroke.lineStyle = lineStyle;
            scene.add(scene.layer(shadowStyle), stroke);
        }
        if (markerStyle != 0) {
            CurveScene::Step markers;
            markers.path = buffer;
            markers.markerStyle = static_cast<unsigned>(markerStyle);
            markers.markerSize = markerSize;
            if (!isDrawingToScreen_ || magnifyMode_) {
                markers.kind = CurveScene::Kind::Markers;
                if (shadow) {
                    // The shadow of white markers, then the markers unshadowed.
                    CurveScene::Step white = markers;
                    white.color = Color::white();
                    scene.add(scene.layer(shadowStyle), white);
                }
                markers.color = color;
                scene.add(scene.layer(noShadow_), markers);
            } else {
                markers.kind = CurveScene::Kind::Stamps;
                scene.stamps.push_back(markerImageWithStyle(markers.markerStyle, markerSize, color));
                markers.stamp = scene.stamps.size() - 1;
                scene.add(scene.layer(shadowStyle), markers);
            }
        }
    }
    endCurveRecording(started, false);
}

void VLGraphView::drawOverlayForPattern(VLPattern& pattern) {
    auto* crystal = dynamic_cast<VLCrystalPattern*>(&pattern);
    const auto specs = plotSpecsForOverlays();
    if (!crystal || !specs) return;
    const double channels = double(numChannels());
    const double interval = isDrawingToScreen_ && channels > 0.0 ? (specs->xMax() - specs->xMin()) / 2.0 / channels
                                                                 : specs->deltaX();
    const std::vector<VLPattern::PointList> overlay = crystal->overlayForPlot(*specs, interval);
    if (overlay.empty()) return;
    Color color = pattern.overlayColor();
    validateColor(color);
    const int style = pattern.overlayStyle() == 0 ? 1 : pattern.overlayStyle();
    const double width = pattern.overlayWidth();
    const bool started = beginCurveRecording();
    const std::size_t layer = scene_->layer(graphShadow_);
    for (const auto& points : overlay) {
        velmora::plotBuffer(points.data(), points.size(), plotBufferSettings(pattern), coordinates(), buffer_);
        if (buffer_.size() < 2) continue;
        CurveScene::Step stroke;
        stroke.path = scene_->keep(buffer_);
        stroke.color = color;
        stroke.width = width;
        stroke.lineStyle = style;
        scene_->add(layer, stroke);
    }
    endCurveRecording(started, false);
}

void VLGraphView::drawBackgroundNode(const VLBackgroundNode& node, const VLPattern& pattern) {
    const bool started = beginCurveRecording();
    recordBackgroundNode(node, pattern, scene_->layer(noShadow_));
    endCurveRecording(started, false);
}

void VLGraphView::recordBackgroundNode(const VLBackgroundNode& node, const VLPattern& pattern, std::size_t layer) {
    auto toView = [&](Point p) {
        pattern.applyOffsetAndScalingToPoint(p);
        return convertPointToViewCoordinates(p);
    };
    auto marker = [&](Point at, unsigned style, double size, const Color& color) {
        CurveScene::Step step;
        step.kind = CurveScene::Kind::Markers;
        step.path = scene_->keep({at});
        step.markerStyle = style;
        step.markerSize = size;
        step.color = color;
        scene_->add(layer, step);
    };
    const Color grey{0.35, 0.35, 0.35, 1.0};
    const Color red{1.0, 0.0, 0.0, 1.0};
    const Point anchor = toView(node.anchorPoint());
    if (node.hasSelection()) {
        const Point left = toView(node.leftPoint()), rightHandle = toView(node.rightPoint());
        CurveScene::Step line;
        line.path = scene_->keep({left, anchor, rightHandle});
        line.color = grey;
        scene_->add(layer, line);
        marker(anchor, 7, 6.0, red);
        marker(left, 7, 6.0, grey);
        marker(rightHandle, 7, 6.0, grey);
        if (node.anchor().selected) marker(anchor, 12, 1.0, grey);
        if (node.leftHandle().selected) marker(left, 12, 1.0, grey);
        if (node.rightHandle().selected) marker(rightHandle, 12, 1.0, grey);
    } else {
        marker(anchor, 12, 6.0, Color::black());
        marker(anchor, 12, 5.0, red);
    }
}

// ---- the curve scene ------------------------------------------------------------------------------------

namespace {

// The columns one drawing of the scene covers: the whole plot area, or the
// band of device columns between two x values of view points.
struct SceneBand {
    bool whole = true;
    double left = 0.0, right = 0.0; // view points
    double pixels = 1.0;            // device pixels per view point in x
    QRectF graph;                   // the plot area in view points
};

// The index range [first, last) of the points a band draws, for a step that
// reaches `reach` device pixels beyond its points.
std::pair<std::size_t, std::size_t> pointsForBand(const std::vector<Point>& points, bool increasing,
                                                  const SceneBand& band, double reach) {
    if (band.whole || !increasing) return {0, points.size()};
    const double pad = reach / band.pixels;
    const auto lo = std::lower_bound(points.begin(), points.end(), band.left - pad,
                                     [](const Point& p, double x) { return p.x < x; });
    const auto hi =
        std::upper_bound(lo, points.end(), band.right + pad, [](double x, const Point& p) { return x < p.x; });
    std::size_t first = static_cast<std::size_t>(lo - points.begin());
    std::size_t last = static_cast<std::size_t>(hi - points.begin());
    if (first > 0) --first;
    if (last < points.size()) ++last;
    return {first, last};
}

// Draws one step into the painter for the band; `beyond` is how far (device
// pixels) the step's drawing reaches further, as a shadow does.
void drawSceneStep(QPainter& painter, const CurveScene::Step& step, const std::vector<QImage>& stamps,
                   const SceneBand& band, double beyond, std::vector<QPointF>& scratch) {
    using Kind = CurveScene::Kind;
    const std::vector<Point>& points = *step.path.points;
    switch (step.kind) {
    case Kind::Fill: {
        const auto [first, last] = pointsForBand(points, step.path.increasing, band, 3.0 + beyond);
        if (last < first + 2) return;
        QPainterPath area;
        area.moveTo(points[first].x, 0.0);
        for (std::size_t i = first; i < last; ++i) area.lineTo(points[i].x, points[i].y);
        area.lineTo(points[last - 1].x, 0.0);
        area.closeSubpath();
        painter.fillPath(area, velmora::toQColor(step.color));
        return;
    }
    case Kind::Stroke: {
        const double reach = std::ceil(step.width * band.pixels / 2.0) + 3.0 + beyond;
        const auto [first, last] = pointsForBand(points, step.path.increasing, band, reach);
        if (last > first) strokePoints(painter, points.data() + first, last - first, step.color, step.width,
                                       step.lineStyle, scratch);
        return;
    }
    case Kind::Markers: {
        const double reach = std::ceil((step.markerSize + 1.0) * band.pixels) + 3.0 + beyond;
        const auto [first, last] = pointsForBand(points, step.path.increasing, band, reach);
        const QColor color = velmora::toQColor(step.color);
        for (std::size_t i = first; i < last; ++i) paintMarker(painter, q(points[i]), step.markerStyle, step.markerSize, color);
        return;
    }
    case Kind::Stamps: {
        const QImage& marker = stamps[step.stamp];
        const double half = marker.width() / marker.devicePixelRatio() / 2.0;
        const auto [first, last] =
            pointsForBand(points, step.path.increasing, band, std::ceil(half * band.pixels) + 3.0 + beyond);
        painter.save();
        for (std::size_t i = first; i < last; ++i) {
            // Stamp upright: undo the flip around each image.
            painter.save();
            painter.translate(points[i].x, points[i].y);
            painter.scale(1.0, -1.0);
            painter.drawImage(QPointF(-half, -half), marker);
            painter.restore();
        }
        painter.restore();
        return;
    }
    }
}

// Whether the painter draws into a raster image whose column bands can be
// drawn by painters of their own with the same result.
bool drawsInBands(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster)
        return false;
    if (static_cast<QImage*>(device)->depth() != 32) return false;
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() > 0.0 && painter.opacity() == 1.0 &&
           painter.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// Whether a band can draw the layer (see CurveScene).
bool drawsLayerInBands(const CurveScene::Layer& layer) {
    return std::none_of(layer.steps.begin(), layer.steps.end(), [](const CurveScene::Step& step) {
        return step.kind == CurveScene::Kind::Stroke && !velmora::dashPattern(step.lineStyle).empty();
    });
}

// Draws the scene's layers [first, last) in order for the band.
void drawSceneBand(QPainter& painter, const CurveScene& scene, std::size_t first, std::size_t last,
                   const SceneBand& band, std::vector<QPointF>& scratch) {
    for (std::size_t i = first; i < last; ++i) {
        const CurveScene::Layer& layer = scene.layers[i];
        if (layer.shadow.isNone()) {
            for (const CurveScene::Step& step : layer.steps) drawSceneStep(painter, step, scene.stamps, band, 0.0, scratch);
            continue;
        }
        const VLShadow& s = layer.shadow;
        const double reach = velmora::shadowReach(s.offset.x, s.offset.y, s.blurRadius, band.pixels);
        QRectF area = band.graph;
        if (!band.whole) {
            // The layer spans the band and the reach of its shadow on both sides.
            const double left = std::max(area.left(), band.left - reach / band.pixels);
            const double right = std::min(area.right(), band.right + reach / band.pixels);
            area = QRectF(left, area.top(), right - left, area.height());
        }
        velmora::drawWithShadow(painter, area, s.offset.x, s.offset.y, s.blurRadius, velmora::toQColor(s.color),
                                [&](QPainter& into) {
                                    for (const CurveScene::Step& step : layer.steps)
                                        drawSceneStep(into, step, scene.stamps, band, reach, scratch);
                                });
    }
}

} // namespace

bool VLGraphView::beginCurveRecording() {
    if (recordingCurves_) return false;
    if (!scene_) scene_ = std::make_unique<CurveScene>();
    scene_->clear();
    recordingCurves_ = true;
    return true;
}

void VLGraphView::endCurveRecording(bool started, bool inBands) {
    if (!started) return;
    recordingCurves_ = false;
    if (painter_) drawCurveScene(inBands);
    scene_->clear();
}

void VLGraphView::drawCurveScene(bool inBands) {
    QPainter& painter = *painter_;
    const CurveScene& scene = *scene_;
    const QTransform t = painter.deviceTransform();
    SceneBand whole;
    whole.graph = q(graphBounds_);
    whole.pixels = std::sqrt(std::fabs(t.determinant()));
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!inBands || scene.layers.empty() || !drawsInBands(painter)) {
        drawSceneBand(painter, scene, 0, scene.layers.size(), whole, polyline_);
        return;
    }
    QImage& image = *static_cast<QImage*>(painter.device());
    const QRectF g = t.mapRect(whole.graph);
    const int left = std::clamp(static_cast<int>(std::floor(g.left())), 0, image.width());
    const int right = std::clamp(static_cast<int>(std::ceil(g.right())), 0, image.width());
    // The bands of a layer: as many as set, else as the rule says for the
    // reach of its shadow.
    const int workers = pool->maxThreadCount();
    auto wantedBands = [&](const CurveScene::Layer& layer) {
        if (curveBands_ > 0) return curveBands_;
        const VLShadow& s = layer.shadow;
        const int reach =
            s.isNone() ? 0 : velmora::shadowReach(s.offset.x, s.offset.y, s.blurRadius, whole.pixels);
        return velmora::defaultCurveBands(workers, right - left, isDrawingToScreen_, reach);
    };
    // Band edges at multiples of 16 device pixels, over the plot area's columns.
    auto bandEdges = [&](int wanted) {
        std::vector<int> edges{left};
        for (int k = 1; k < wanted; ++k) {
            const int edge = (left + (right - left) * k / wanted) / 16 * 16;
            if (edge > edges.back() && edge < right) edges.push_back(edge);
        }
        edges.push_back(right);
        return edges;
    };
    // Each band is a painter of its own on an image that shares the band's
    // columns of the painter's image, with the same transform (shifted by
    // the band's first column), hints and plot-area clip. Workers of Qt's
    // global pool take bands in turn with the calling thread; the raster
    // engine does not split the fills of a pool thread further. Layers that
    // bands cannot draw are drawn in one pass between runs of band drawing,
    // and a run ends where the number of bands changes.
    uchar* bits = const_cast<uchar*>(image.constBits());
    const QPainter::RenderHints hints = painter.renderHints();
    auto drawInBands = [&](std::size_t first, std::size_t last, const std::vector<int>& edges) {
        const std::size_t bands = edges.size() - 1;
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            std::vector<QPointF> scratch;
            for (std::size_t b = next++; b < bands; b = next++) {
                const int c0 = edges[b], c1 = edges[b + 1];
                QImage strip(bits + static_cast<std::ptrdiff_t>(c0) * 4, c1 - c0, image.height(), image.bytesPerLine(),
                             image.format());
                QPainter bandPainter(&strip);
                bandPainter.setRenderHints(hints);
                bandPainter.setWorldTransform(t * QTransform::fromTranslate(-c0, 0.0));
                bandPainter.setClipRect(whole.graph);
                SceneBand band = whole;
                band.whole = false;
                band.left = (c0 - t.dx()) / t.m11();
                band.right = (c1 - t.dx()) / t.m11();
                band.pixels = t.m11();
                drawSceneBand(bandPainter, scene, first, last, band, scratch);
            }
        };
        QSemaphore done;
        int helpers = 0;
        for (std::size_t i = 1; i < bands; ++i) {
            if (!pool->tryStart([&] {
                    work();
                    done.release();
                }))
                break;
            ++helpers;
        }
        work();
        done.acquire(helpers);
    };
    for (std::size_t first = 0; first < scene.layers.size();) {
        std::size_t last = first + 1;
        if (!drawsLayerInBands(scene.layers[first])) {
            drawSceneBand(painter, scene, first, last, whole, polyline_);
            first = last;
            continue;
        }
        const int wanted = wantedBands(scene.layers[first]);
        while (last < scene.layers.size() && drawsLayerInBands(scene.layers[last]) &&
               wantedBands(scene.layers[last]) == wanted)
            ++last;
        const std::vector<int> edges = bandEdges(wanted);
        if (edges.size() < 3)
            drawSceneBand(painter, scene, first, last, whole, polyline_);
        else
            drawInBands(first, last, edges);
        first = last;
    }
}

// ---- legend and cursor ----------------------------------------------------------------------------------------

void VLGraphView::drawGraphLegend() { drawGraphLegendWithCursorValues(false); }

void VLGraphView::drawGraphLegendWithCursorValues(bool withValues) {
    if (!showLegend_ || patterns_.empty()) return;
    const platform::TextAttributes caption = textAttributesCaption_.value_or(textAttributes_.value_or(platform::TextAttributes{}));
    const platform::TextAttributes captionSelected = textAttributesCaptionSelected_.value_or(caption);
    const double p = caption.fontSize;
    std::vector<VLPattern*> visible;
    std::vector<Size> titles;
    for (const auto& pattern : patterns_) {
        if (!pattern->visible()) continue;
        visible.push_back(pattern.get());
        titles.push_back(sizeOfText(attributedTitleForLegend(*pattern, caption)));
    }
    const double valueWidth =
        withValues ? sizeOfText(": 9.999 x 10-3", caption).width : 0.0;
    const auto layout = velmora::legendLayout(graphBounds_, p, titles, valueWidth);
    if (!layout) return;
    const Rect box = layout->box;
    const double r = layout->rowHeight, a = layout->inset;
    const Color highlight = paletteColor(QPalette::Highlight);
    auto draw = [&] {
        QPainter& painter = *painter_;
        QPainterPath frame;
        frame.addRoundedRect(q(box), 8.0, 8.0);
        painter.fillPath(frame, velmora::toQColor(legendFillColor()));
        setPen(painter, gridColor_, 1.0);
        painter.drawPath(frame);

        const double boxTop = top(box) - a;
        const double x0 = box.origin.x + 6.0;
        for (std::size_t i = 1; i <= layout->rows; ++i) {
            VLPattern& pattern = *visible[i - 1];
            const double rowBottom = boxTop - double(i) * r;
            const double rowMiddle = rowBottom + r / 2.0;
            const double textY = boxTop - double(i - 1) * r - r / 2.0 - p / 2.0 - 1.0;
            const bool selected = pattern.selected() && isDrawingToScreen_;
            Color color = pattern.color().value_or(Color::black());
            validateColor(color);
            const platform::TextAttributes& font = selected ? captionSelected : caption;
            platform::AttributedString title = attributedTitleForLegend(pattern, font);
            if (withValues) title.append(":", font);
            if (selected) {
                const Size ts = sizeOfText(title);
                const double left = x0 + 38.0 - 5.0;
                const double width = withValues ? right(box) - 1.0 - left : ts.width + 10.0;
                QPainterPath band;
                band.addRoundedRect(QRectF(left, textY - 1.0, width, ts.height + 2.0), ts.height / 2.0,
                                    ts.height / 2.0);
                painter.fillPath(band, velmora::toQColor(highlight));
            }
            graphShadow_ = pattern.useShadow() ? defaultGraphShadow() : noShadow_;
            drawShadowed({{x0 - 4.0, rowBottom - 4.0}, {40.0, r + 8.0}}, [&](QPainter& layer) {
                QPainter* saved = painter_;
                painter_ = &layer;
                if (pattern.fillFromZero())
                    layer.fillRect(QRectF(x0, rowBottom, 32.0, r / 2.0),
                                   velmora::toQColor(withAlpha(color, pattern.opacity())));
                if (pattern.lineStyle() != 0)
                    strokePolyline({{x0, rowMiddle}, {x0 + 32.0, rowMiddle}}, color, pattern.lineWidth(),
                                   pattern.lineStyle());
                if (pattern.markerStyle() != 0)
                    drawMarkerAtPoint({x0 + 16.0, rowMiddle}, static_cast<unsigned>(pattern.markerStyle()),
                                      pattern.markerSize(), color);
                painter_ = saved;
            });
            graphShadow_ = noShadow_;
            drawText(title, {x0 + 38.0, textY});
            if (withValues) {
                const platform::AttributedString value = attributedStringWithCursorValueForPattern(pattern);
                drawText(value, {right(box) - 6.0 - sizeOfText(value).width, textY});
            }
        }
    };
    // The values follow the cursor: that legend is drawn afresh.
    if (withValues) {
        draw();
        return;
    }
    velmora::LayerKey key;
    key.add(box).add(r).add(a).add(static_cast<double>(layout->rows)).add(caption).add(captionSelected);
    key.add(textColor()).add(legendFillColor()).add(gridColor_).add(backgroundColor()).add(highlight);
    key.add(isDrawingToScreen_ ? 1.0 : 0.0);
    for (std::size_t i = 0; i < layout->rows; ++i) {
        const VLPattern& pattern = *visible[i];
        key.add(pattern.titleForLegend()).add(pattern.selected() ? 1.0 : 0.0);
        key.add(pattern.color().value_or(Color::black())).add(pattern.useShadow() ? 1.0 : 0.0);
        key.add(pattern.fillFromZero() ? 1.0 : 0.0).add(pattern.opacity()).add(pattern.lineWidth());
        key.add(static_cast<double>(pattern.lineStyle())).add(static_cast<double>(pattern.markerStyle()));
        key.add(pattern.markerSize());
    }
    // The shadows of the line samples reach past the box.
    constexpr double kReach = 20.0;
    drawStillPart(legendLayer_,
                  {{box.origin.x - kReach, box.origin.y - kReach},
                   {box.size.width + 2.0 * kReach, box.size.height + 2.0 * kReach}},
                  key, draw);
}

platform::AttributedString VLGraphView::attributedTitleForLegend(const VLPattern& pattern,
                                                                 const platform::TextAttributes& font) {
    const std::string title = pattern.titleForLegend();
    return FormattedError::mutableAttributedStringFromTagContent(title, font, font.color)
        .value_or(platform::AttributedString(title, font));
}

platform::AttributedString VLGraphView::attributedStringWithCursorValueForPattern(const VLPattern& pattern) const {
    const double y = pattern.yValueAtX(xCursor_);
    const platform::TextAttributes caption = textAttributesCaption_.value_or(textAttributes_.value_or(platform::TextAttributes{}));
    const platform::TextAttributes& font =
        pattern.selected() && isDrawingToScreen_ ? textAttributesCaptionSelected_.value_or(caption) : caption;
    const auto text = FormattedError::mutableAttributedStringFromTagContent(velmora::cursorValueTaggedText(y),
                                                                           font, font.color);
    return text.value_or(platform::AttributedString());
}

void VLGraphView::drawCursor() {
    if (isDrawingToScreen_ && showCursor_) drawCursorAtX(xCursor_, cursorColor_, patterns_);
}

void VLGraphView::drawCursorAtX(double x, const Color& color, const VLPattern::PatternList& patterns) {
    if (!isDrawingToScreen_) return;
    const double readOut = x; // the value asked for, also where it is drawn at an edge
    if (x < xMin_ || x > xMax_) {
        // Drawn at the range's edge; the cursor itself and the settings stay as they are.
        x = std::clamp(x, xMin_, xMax_);
    }
    const Rect& g = graphBounds_;
    const double vx = pointForXValue(x).x;
    graphShadow_ = defaultGraphShadow();
    drawShadowed({{vx - 3.0, g.origin.y}, {6.0, g.size.height}}, [&](QPainter& layer) {
        setPen(layer, color, 1.0);
        layer.drawLine(QPointF(vx, g.origin.y), QPointF(vx, top(g)));
    });
    graphShadow_ = noShadow_;
    const double xd = (vx - g.origin.x) / xScale_ + xMin_;
    const Color windowBack = isDarkMode_ ? curBackgroundColor_ : paletteColor(QPalette::Window);
    const Color ink = isDarkMode_ ? Color::white() : Color::black();
    for (const auto& pattern : patterns) {
        if (!pattern->visible()) continue;
        const double y = pattern->yValueAtX(xd);
        if (y <= yMax_ && !filmMode_) {
            const Point c = convertPointToViewCoordinates({xd, y});
            QPainter& p = *painter_;
            p.setPen(QPen(velmora::toQColor(ink), 1.0));
            p.setBrush(velmora::toQColor(windowBack));
            p.drawEllipse(q(c), 4.0, 4.0);
            Color pc = pattern->color().value_or(Color::black());
            validateColor(pc);
            p.setPen(Qt::NoPen);
            p.setBrush(velmora::toQColor(pc));
            p.drawEllipse(q(c), 1.5, 1.5);
            p.setBrush(Qt::NoBrush);
        }
        showInfoForPattern(*pattern, {xd, y});
    }
    drawCursorTextBelowPoint(platform::format("%.4f", readOut) + xAxisUnits_.value_or(""), {vx, g.origin.y});
}

void VLGraphView::showInfoForPattern(const VLPattern& pattern, Point data) {
    if (filmMode_ || !(data.y >= 0.0 && data.y <= yMax_)) return;
    platform::TextAttributes font;
    font.fontSize = 11.0;
    Color pc = pattern.color().value_or(Color::black());
    validateColor(pc);
    auto text = FormattedError::mutableAttributedStringFromTagContent(velmora::cursorValueTaggedText(data.y),
                                                                     font, pc);
    if (!text) return;
    const Point v = convertPointToViewCoordinates(data);
    const Color windowBack = isDarkMode_ ? curBackgroundColor_ : paletteColor(QPalette::Window);
    platform::AttributedString halo = *text;
    halo.modifyAttributes(0, halo.length(), [&](platform::TextAttributes& a) { a.color = windowBack; });
    drawBackgroundText(halo, {v.x + 8.0, v.y}, 1);
    drawText(*text, {v.x + 8.0, v.y});
}

// ---- mouse --------------------------------------------------------------------------------------------------------

bool VLGraphView::cursorClickedAtPoint(double viewX) const {
    return showCursor_ && std::fabs(pointForXValue(xCursor_).x - viewX) < 10.0;
}

Point VLGraphView::viewPointFromWidget(const QPointF& p) const { return {p.x(), double(height()) - p.y()}; }

void VLGraphView::mousePressEvent(QMouseEvent* event) { mouseDownAt(viewPointFromWidget(event->position())); }
void VLGraphView::mouseReleaseEvent(QMouseEvent* event) { mouseUpAt(viewPointFromWidget(event->position())); }
void VLGraphView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPointFromWidget(event->position());
    if (event->buttons() != Qt::NoButton)
        mouseDraggedAt(p);
    else
        mouseMovedAt(p);
}

void VLGraphView::mouseDownAt(Point point) {
    hasMouseDown_ = true;
    mouseDownPoint_ = point;
    dragCursor_ = false;
    isMouseDown_ = true;
    if (showCursor_ && xMin_ <= xCursor_ && xCursor_ <= xMax_) {
        if (contains(cursorHotRect(), point)) {
            dragCursor_ = true;
        } else {
            showCursor_ = false;
            update();
        }
        return;
    }
    if (contains(graphBounds_, point)) {
        showCursor_ = true;
        xCursor_ = xValueForPoint(point);
        update();
    }
}

void VLGraphView::mouseUpAt(Point) {
    hasMouseDown_ = false;
    dragCursor_ = false;
    isMouseDown_ = false;
    update();
}

void VLGraphView::mouseDraggedAt(Point point) {
    if (showCursor_ && dragCursor_) {
        xCursor_ = xValueForPoint(point);
        update();
        sendCursorChangedNotification();
    }
    else if (hasMouseDown_ && !contains(graphBounds_, point))
        dragImageFromPoint(point, mouseDownPoint_);
}

void VLGraphView::mouseMovedAt(Point point) {
    if (!showCursor_ || !contains(graphBounds_, point)) return;
    if (window() && !window()->isActiveWindow() && window() != this) return;
    setCursor(contains(cursorHotRect(), point) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}
