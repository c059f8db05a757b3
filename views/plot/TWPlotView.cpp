#include "views/plot/TWPlotView.h"
#include "widgets/WarningBox.h"

#include "crystal/FormattedError.h"
#include "document/WindowNotifications.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "views/graph/FontMetrics.h"
#include "views/graph/GraphShadow.h"
#include "views/graph/TaggedTextPainter.h"
#include "widgets/QtConversions.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTimer>

#include <algorithm>
#include <cmath>

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using velmora::PlotPath;

namespace {

QPointF q(Point p) { return {p.x, p.y}; }
QRectF q(const Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
double top(const Rect& r) { return r.origin.y + r.size.height; }
double right(const Rect& r) { return r.origin.x + r.size.width; }

Color withAlpha(Color c, double a) {
    c.alpha = a;
    return c;
}

void setPen(QPainter& p, const Color& c, double width, const std::vector<double>& dashes = {},
            Qt::PenCapStyle cap = Qt::FlatCap) {
    QPen pen(velmora::toQColor(c));
    pen.setWidthF(width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(cap);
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

QPainterPath painterPath(const PlotPath& path, bool close) {
    QPainterPath out;
    if (path.empty()) return out;
    out.moveTo(q(path.front()));
    for (std::size_t i = 1; i < path.size(); ++i) out.lineTo(q(path[i]));
    if (close) out.closeSubpath();
    return out;
}

// The outline of a marker centred on the origin.
QPainterPath markerPath(int style, double s) {
    const double w = 0.8660254 * s;
    QPainterPath path;
    switch ((style - 1) % 7 + 1) {
    case 1:
        path.moveTo(-s, 0);
        path.lineTo(s, 0);
        path.moveTo(0, -s);
        path.lineTo(0, s);
        break;
    case 2: {
        const double d = 0.70710678 * s;
        path.moveTo(-d, -d);
        path.lineTo(d, d);
        path.moveTo(-d, d);
        path.lineTo(d, -d);
        break;
    }
    case 3: // up, in view points with y upward
        path.moveTo(0, s);
        path.lineTo(w, -s / 2);
        path.lineTo(-w, -s / 2);
        path.closeSubpath();
        break;
    case 4:
        path.moveTo(0, -s);
        path.lineTo(w, s / 2);
        path.lineTo(-w, s / 2);
        path.closeSubpath();
        break;
    case 5:
        path.moveTo(0, s);
        path.lineTo(s, 0);
        path.lineTo(0, -s);
        path.lineTo(-s, 0);
        path.closeSubpath();
        break;
    case 6:
        path.addRect(-s / 2, -s / 2, s, s);
        break;
    default:
        path.addEllipse(QPointF(0, 0), s / 2, s / 2);
        break;
    }
    return path;
}

std::string toStd(const QString& s) { return s.toStdString(); }

} // namespace

TWPlotView::TWPlotView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    contextMenu_ = new QMenu(this);
    addCommand("toggleTitle", "Show Title", [this] { toggleTitle(); });
    addCommand("toggleGridlines", "Show Gridlines", [this] { toggleGridlines(); });
    addCommand("toggleCursor", "Show Cursor", [this] { toggleCursor(); });
    addCommand("toggleLegend", "Show Legend", [this] { toggleLegend(); });
    addCommand("autoScale", "Autoscale", [this] { autoScale(); });
    addCommand("autoScaleY", "Autoscale Y", [this] { autoScaleYCommand(); });
    addCommand("copy", "Copy", [this] { copy(); });
    addCommand("saveAsPDF", "Save as PDF…", [this] { saveAsPDF(); });
    addCommand("exportData", "Export Data…", [this] { exportData(); });
    addCommand("chooseFont", "Font…", [this] { chooseFont(); });
    addCommandsToMenu(contextMenu_);
}

TWPlotView::~TWPlotView() = default;

QAction* TWPlotView::addCommand(const std::string& name, const QString& title, std::function<void()> run) {
    auto* a = new QAction(title, this);
    a->setObjectName(velmora::toQString(name));
    QObject::connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.emplace_back(name, a);
    return a;
}

QAction* TWPlotView::action(const std::string& name) const {
    for (const auto& [n, a] : actions_)
        if (n == name) return a;
    return nullptr;
}

void TWPlotView::addCommandsToMenu(QMenu* menu) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
        const std::string& n = actions_[i].first;
        if (n == "autoScale" || n == "copy" || n == "chooseFont" || n == "zoomIn") menu->addSeparator();
        menu->addAction(actions_[i].second);
    }
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
}

void TWPlotView::validateMenuItems() {
    const auto title = [this](const char* name, bool on, const char* hide, const char* show) {
        if (QAction* a = action(name)) a->setText(on ? hide : show);
    };
    title("toggleTitle", showPlotTitle(), "Hide Title", "Show Title");
    title("toggleGridlines", showGrid(), "Hide Gridlines", "Show Gridlines");
    title("toggleCursor", showCursor(), "Hide Cursor", "Show Cursor");
    title("toggleLegend", showLegend(), "Hide Legend", "Show Legend");
    for (const auto& [n, a] : actions_) a->setEnabled(true);
}

TWPlotView::SavePanel& TWPlotView::savePanel() {
    static SavePanel panel = [](QWidget* parent, const std::string& proposed, const std::string& type) {
        const QString path = QFileDialog::getSaveFileName(parent, QString(), velmora::toQString(proposed),
                                                          QString("*.%1").arg(velmora::toQString(type)));
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(toStd(path));
    };
    return panel;
}

TWPlotView::FontPanel& TWPlotView::fontPanel() {
    static FontPanel panel = [](QWidget* parent, const platform::TextAttributes& current) {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, velmora::fontForAttributes(current), parent);
        if (!ok) return std::optional<platform::TextAttributes>();
        platform::TextAttributes a = current;
        a.fontName = toStd(font.family());
        a.fontSize = font.pointSizeF() > 0 ? font.pointSizeF() : current.fontSize;
        return std::optional<platform::TextAttributes>(a);
    };
    return panel;
}

TWPlotView::Alert& TWPlotView::alert() {
    static Alert a = velmora::showWarningBox;
    return a;
}

TWPlotView::DragStarter& TWPlotView::dragStarter() {
    static DragStarter start = [](QWidget* source, QMimeData* data) {
        auto* drag = new QDrag(source);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    };
    return start;
}

// ---- text ----

Size TWPlotView::sizeOfText(const platform::AttributedString& text) const {
    if (textMeasure_) return textMeasure_(text);
    return velmora::measureAttributedText(text);
}

Size TWPlotView::sizeOfText(const std::string& text, const platform::TextAttributes& attributes) const {
    return sizeOfText(platform::AttributedString(text, attributes));
}

platform::Color TWPlotView::calculateGridColor() const { return withAlpha(textColor_, 0.15); }

void TWPlotView::prepareTextAttributes() {
    platform::TextAttributes font;
    // A font that is not installed gives the system font of that size.
    static const QStringList families = QFontDatabase::families();
    font.fontName = families.contains(velmora::toQString(baseFontName())) ? baseFontName() : std::string();
    font.fontSize = baseFontSize();
    if (drawingToScreen_) {
        textColor_ = velmora::fromQColor(palette().color(QPalette::WindowText));
        textBackgroundColor_ = velmora::fromQColor(palette().color(QPalette::Base));
    } else {
        textColor_ = Color::black();
        textBackgroundColor_ = Color::white();
    }
    font.color = textColor_;
    textAttributes_ = font;
    textAttributesTitle_ = font;
    textAttributesTitle_.fontSize = 1.4 * baseFontSize();
}

// ---- drawing pipeline ----

void TWPlotView::paintEvent(QPaintEvent*) {
    // Drawn on an image of the view's own: the drop shadows are composited in
    // the device's pixels, which on the window's backing store would carry
    // the view's offset in its window.
    const double dpr = devicePixelRatioF();
    QImage image(QSize(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        drawRect(p, true);
    }
    QPainter(this).drawImage(QPointF(0, 0), image);
}

void TWPlotView::drawRect(QPainter& painter, bool toScreen) {
    painter_ = &painter;
    drawingToScreen_ = toScreen;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(0.0, height());
    painter.scale(1.0, -1.0);
    prepareTextAttributes();
    const Size nine = sizeOfText("9.9", textAttributes_);
    double titleHeight = 0.0;
    if (showPlotTitle() && !plotTitle().empty()) titleHeight = sizeOfText(plotTitle(), textAttributesTitle_).height;
    const Rect bounds{{0, 0}, {double(width()), double(height())}};
    prepareGeometry(bounds, nine, titleHeight);
    // Tick numbers wider than "9.9" (521.5, −0.25) widen the left margin so
    // that the axis label does not run into them; the ticks depend on the
    // plot area's height only and stay the same.
    if (showYAxisLabels()) {
        const velmora::PlotAxisTicks yt = yAxisTicks(sizeOfText("0.0", textAttributes_));
        double widest = 0.0;
        for (double v : yt.ticks)
            widest = std::max(
                widest,
                sizeOfText(velmora::yTickText(v, yt.tickInterval, yFactorSpan()), textAttributes_).width);
        if (widest > nine.width) prepareGeometry(bounds, nine, titleHeight, widest);
    }
    drawContent();
    painter.restore();
    painter_ = nullptr;
    drawingToScreen_ = true;
}

void TWPlotView::drawContent() {
    drawTitle();
    switch (plotType()) {
    case velmora::StackedHistogram:
        drawStackedHistogram();
        break;
    case velmora::Histogram:
        drawHistogram();
        break;
    case velmora::StackedGraph:
        drawStackedGraph();
        break;
    case velmora::Graph:
        drawGraph();
        break;
    default:
        break;
    }
    drawGraphLegend();
}

void TWPlotView::drawText(const platform::AttributedString& text, Point origin) {
    velmora::drawAttributedText(*painter_, text, origin, textColor_);
}

void TWPlotView::strokePath(const PlotPath& path, const Color& color, double width, int lineStyle, bool close) {
    if (path.size() < 2) return;
    setPen(*painter_, color, width, velmora::dashPattern(lineStyle), Qt::RoundCap);
    painter_->drawPath(painterPath(path, close));
}

void TWPlotView::drawStackShadow(const PlotPath& outline) {
    if (outline.empty()) return;
    painter_->save();
    QPainterPath clip;
    clip.addRect(q(graphBounds()));
    clip = clip.subtracted(painterPath(outline, true));
    painter_->setClipPath(clip, Qt::IntersectClip);
    shadowed(graphBounds(), [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(painterPath(outline, true));
    });
    painter_->restore();
}

void TWPlotView::fillPath(const PlotPath& path, const Color& color) {
    if (path.size() < 3) return;
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(velmora::toQColor(color));
    painter_->drawPath(painterPath(path, true));
    painter_->setBrush(Qt::NoBrush);
}

void TWPlotView::shadowed(const Rect& area, const std::function<void(QPainter&)>& draw) {
    // Offset (0, −2.5), blur 5, black at alpha 0.25.
    velmora::drawWithShadow(*painter_, q(area).adjusted(-8, -8, 8, 8), 0.0, -2.5, 5.0, QColor(0, 0, 0, 64), draw);
}

Color TWPlotView::seriesColor(const TWPlot& plot, bool substitute) const {
    Color c = plot.color().value_or(Color::black());
    if (substitute && !drawingToScreen_ && c.red > 0.95 && c.green > 0.95 && c.blue > 0.95)
        c = Color{0.0, 0.0, 0.0, c.alpha};
    return c;
}

Color TWPlotView::fillColor(const TWPlot& plot) const {
    return withAlpha(plot.color().value_or(Color::black()), plot.opacity());
}

void TWPlotView::drawTitle() {
    if (!showPlotTitle()) return;
    if (plotTitle().empty()) setPlotTitle("Untitled");
    const platform::AttributedString title(plotTitle(), textAttributesTitle_);
    const Size s = sizeOfText(title);
    const Rect& g = graphBounds();
    const double y = (double(height()) + top(g)) / 2.0 - s.height / 2.0;
    drawText(title, {g.origin.x + g.size.width / 2.0 - s.width / 2.0, y});
}

void TWPlotView::drawFrame() {
    setPen(*painter_, frameColor(), 1.0);
    painter_->drawRect(q(graphBounds()));
}

void TWPlotView::drawGridlines() {
    const Rect& g = graphBounds();
    const Size zero = sizeOfText("0.0", textAttributes_);
    const Color grid = calculateGridColor();
    static constexpr double kWidths[3] = {0.2, 0.35, 0.5};
    // x: positions (v − xMin) · xScale from the left, right on a reversed axis too.
    const velmora::PlotAxisTicks xt = xAxisTicks(zero);
    if (showGrid()) {
        for (int grade = 0; grade < 3; ++grade) {
            if (!(xt.grades[grade] > 0.0)) continue;
            setPen(*painter_, grid, kWidths[grade]);
            for (double v : velmora::tickValues(xMinPlot(), xMaxPlot(), xt.grades[grade])) {
                const double x = (v - xMin()) * xScale() + g.origin.x;
                painter_->drawLine(QPointF(x, g.origin.y), QPointF(x, top(g)));
            }
        }
    }
    if (showXAxisLabels()) {
        for (double v : xt.ticks) {
            const double x = (v - xMin()) * xScale() + g.origin.x;
            setPen(*painter_, frameColor(), 1.0);
            painter_->drawLine(QPointF(x, g.origin.y), QPointF(x, g.origin.y - 6.0));
            const std::string text = velmora::xTickText(v, xt.tickInterval);
            const Size s = sizeOfText(text, textAttributes_);
            drawText(platform::AttributedString(text, textAttributes_), {x - s.width / 2.0, g.origin.y - 6.0 - s.height});
        }
    }
    // y, in logarithms on a logarithmic axis.
    const double lo = logarithmicYAxis() ? std::log10(yMin() + 1.0) : yMin();
    const double hi = logarithmicYAxis() ? std::log10(yMax() + 1.0) : yMax();
    const velmora::PlotAxisTicks yt = yAxisTicks(zero);
    if (showGrid()) {
        for (int grade = 0; grade < 3; ++grade) {
            if (!(yt.grades[grade] > 0.0)) continue;
            setPen(*painter_, grid, kWidths[grade]);
            for (double v : velmora::tickValues(lo, hi, yt.grades[grade])) {
                const double y = (v - lo) * yScale() + g.origin.y;
                painter_->drawLine(QPointF(g.origin.x, y), QPointF(right(g), y));
            }
        }
    }
    if (showYAxisLabels()) {
        for (double v : yt.ticks) {
            const double y = (v - lo) * yScale() + g.origin.y;
            setPen(*painter_, frameColor(), 1.0);
            painter_->drawLine(QPointF(g.origin.x, y), QPointF(g.origin.x - 6.0, y));
            const std::string text = velmora::yTickText(v, yt.tickInterval, yFactorSpan());
            const Size s = sizeOfText(text, textAttributes_);
            drawText(platform::AttributedString(text, textAttributes_), {g.origin.x - 6.0 - s.width, y - s.height / 2.0});
        }
    }
    drawZeroLines();
}

void TWPlotView::drawZeroLines() {
    if (!showZeroLines()) return;
    const Rect& g = graphBounds();
    setPen(*painter_, frameColor(), 1.0);
    if (0.0 > xMinPlot() && 0.0 < xMaxPlot()) {
        const double x = (0.0 - xMin()) * xScale() + g.origin.x;
        painter_->drawLine(QPointF(x, g.origin.y), QPointF(x, top(g)));
    }
    if (yMin() < 0.0 && 0.0 < yMax()) {
        const double y = (0.0 - yMin()) * yScale() + g.origin.y;
        painter_->drawLine(QPointF(g.origin.x, y), QPointF(right(g), y));
    }
}

void TWPlotView::drawXAxisLabel() {
    if (!showXAxisLabels()) return;
    std::optional<std::string> units = xAxisUnits();
    if (units && units->empty()) units.reset();
    const std::string text = velmora::xAxisLabelText(xAxisLabel(), units);
    const Size s = sizeOfText(text, textAttributes_);
    drawText(platform::AttributedString(text, textAttributes_),
             {graphBounds().origin.x + graphBounds().size.width / 2.0 - s.width / 2.0, 4.0});
}

void TWPlotView::drawYAxisLabel() {
    if (!showYAxisLabels()) return;
    const velmora::YAxisLabelText parts = velmora::yAxisLabelText(yAxisLabel(), yFactorSpan(), logarithmicYAxis());
    platform::TextAttributes small = textAttributes_;
    small.fontSize = 0.75 * textAttributes_.fontSize;
    const platform::AttributedString label(parts.label, textAttributes_);
    const platform::AttributedString exponent(parts.exponent, small);
    const Size ls = sizeOfText(label);
    const double ew = parts.exponent.empty() ? 0.0 : sizeOfText(exponent).width;
    const Rect& g = graphBounds();
    painter_->save();
    painter_->translate(g.origin.x, g.origin.y);
    painter_->rotate(90.0);
    // A quarter turn: the label reads upward, left of the tick numbers.
    const double x = g.size.height / 2.0 - (ls.width + ew) / 2.0;
    const double y = g.origin.x - 4.0 - ls.height;
    drawText(label, {x, y});
    if (!parts.exponent.empty()) drawText(exponent, {x + ls.width, y + textAttributes_.fontSize / 2.0});
    painter_->restore();
}

// ---- plot types ----

void TWPlotView::drawGraph() {
    drawFrame();
    drawGridlines();
    drawXAxisLabel();
    drawYAxisLabel();
    for (const auto& plot : plots())
        if (plot && plot->visible()) drawGraphForPlot(*plot);
    drawCursor();
}

void TWPlotView::drawGraphForPlot(const TWPlot& plot) {
    const auto& points = plot.pointsToPlot();
    if (points.empty() || !plot.visible()) return;
    Color color = seriesColor(plot, true);
    Color fill = withAlpha(color, plot.opacity());
    painter_->save();
    painter_->setClipRect(q(graphBounds()));
    fillPath(graphFillPath(plot), fill);
    const PlotPath line = graphLinePath(plot);
    if (!line.empty()) {
        const auto stroke = [&](QPainter& p) {
            QPainter* saved = painter_;
            painter_ = &p;
            strokePath(line, color, plot.lineWidth(), plot.lineStyle());
            painter_ = saved;
        };
        if (plot.useShadow())
            shadowed(graphBounds(), stroke);
        else
            stroke(*painter_);
    }
    painter_->restore();
    if (plot.markerStyle() != 0) {
        const Color own = plot.color().value_or(Color::black());
        for (const Point& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            if (p.x < xMinPlot() || p.x > xMaxPlot() || p.y < yMin() || p.y > yMax()) continue;
            drawMarkerAtPoint(pointForXValue(p.x, p.y), plot.markerStyle(), plot.markerSize(), own);
        }
    }
    auto labels = plot.labels();
    drawLabels(labels, graphBounds());
}

void TWPlotView::drawHistogram() {
    drawFrame();
    drawGridlines();
    drawXAxisLabel();
    drawYAxisLabel();
    if (!plots().empty()) {
        painter_->save();
        painter_->setClipRect(q(graphBounds()));
        painter_->setRenderHint(QPainter::Antialiasing, false);
        for (const auto& plot : plots())
            if (plot && plot->visible()) drawHistogramForPlot(*plot);
        painter_->restore();
    }
    drawCursor();
}

void TWPlotView::drawHistogramForPlot(const TWPlot& plot) {
    const PlotPath path = histogramPath(plot);
    if (path.empty()) return;
    if (plot.fillFromZero()) fillPath(path, fillColor(plot));
    const int style = plot.lineStyle() == 0 ? 1 : plot.lineStyle();
    const auto stroke = [&](QPainter& p) {
        QPainter* saved = painter_;
        painter_ = &p;
        strokePath(path, seriesColor(plot, true), plot.lineWidth(), style, true);
        painter_ = saved;
    };
    if (plot.useShadow())
        shadowed(graphBounds(), stroke);
    else
        stroke(*painter_);
    auto labels = plot.labels();
    drawLabels(labels, graphBounds());
}

namespace {

Color stackingStroke(const Color& c) {
    // The series colour blended with black at 0.15.
    return Color{c.red * 0.85, c.green * 0.85, c.blue * 0.85, c.alpha};
}

} // namespace

void TWPlotView::drawStackedGraph() {
    drawStack(false);
}

void TWPlotView::drawStackedHistogram() {
    drawStack(true);
}

void TWPlotView::drawStack(bool bars) {
    using velmora::PlotViewState;
    PlotPath (PlotViewState::*fillPathOf)(const TWPlot&) const =
        bars ? &PlotViewState::stackedHistogramFillPath : &PlotViewState::stackedGraphFillPath;
    PlotPath (PlotViewState::*strokePathOf)(const TWPlot&) const =
        bars ? &PlotViewState::stackedHistogramStrokePath : &PlotViewState::stackedGraphStrokePath;
    drawFrame();
    drawGridlines();
    drawXAxisLabel();
    drawYAxisLabel();
    if (!plots().empty()) {
        painter_->save();
        painter_->setClipRect(q(graphBounds()));
        // Bars are drawn on whole pixels.
        if (bars) painter_->setRenderHint(QPainter::Antialiasing, false);
        createHistogramBase();
        if (plots().front() && plots().front()->useShadow())
            drawStackShadow(bars ? stackedHistogramShadowOutline() : stackedGraphShadowOutline());
        for (const auto& plot : plots()) {
            if (!plot || !plot->visible()) continue;
            fillPath((this->*fillPathOf)(*plot), fillColor(*plot));
            increaseHistogramBaseWithPlot(*plot);
        }
        for (auto it = plots().rbegin(); it != plots().rend(); ++it) {
            const TWPlot* plot = it->get();
            if (!plot || !plot->visible()) continue;
            reduceHistogramBaseWithPlot(*plot);
            const PlotPath stroke = (this->*strokePathOf)(*plot);
            if (bars && stroke.empty()) continue;
            const int style = plot->lineStyle() == 0 ? 1 : plot->lineStyle();
            strokePath(stroke, stackingStroke(seriesColor(*plot, true)), plot->lineWidth(), style);
            auto labels = plot->labels();
            drawLabels(labels, graphBounds());
        }
        painter_->restore();
    }
    drawCursor();
}

void TWPlotView::drawMarkerAtPoint(Point point, int style, double size, const Color& color) {
    if (style <= 0 || style > 12) return;
    const QPainterPath path = markerPath(style, size).translated(q(point));
    QPen pen(velmora::toQColor(color));
    pen.setWidthF(1.0);
    painter_->setPen(pen);
    if (style >= 3 && style <= 7)
        painter_->setBrush(QColor(255, 255, 255, velmora::toQColor(color).alpha()));
    else if (style >= 8)
        painter_->setBrush(velmora::toQColor(color));
    else
        painter_->setBrush(Qt::NoBrush);
    painter_->drawPath(path);
    painter_->setBrush(Qt::NoBrush);
}

// ---- labels ----

void TWPlotView::drawLabels(std::vector<TWPlotLabel>& labels, const Rect& rect) {
    if (labels.empty()) return;
    const TWPlotLabel::WidthMeasure measure = [this](const platform::AttributedString& t) { return sizeOfText(t).width; };
    for (TWPlotLabel& l : labels) {
        const Point v = pointForXValue(l.x(), l.y());
        l.setPt({v.x, l.alignment() == 1 ? top(rect) : l.alignment() == 2 ? rect.origin.y : v.y});
    }
    std::vector<TWPlotLabel*> order;
    for (TWPlotLabel& l : labels) order.push_back(&l);
    if (hideOverlappingLabels())
        std::stable_sort(order.begin(), order.end(),
                         [](const TWPlotLabel* a, const TWPlotLabel* b) { return a->compareByYValue(*b) < 0; });
    std::vector<QRectF> taken;
    TWPlotLabel::setLabelTextColor(drawingToScreen_ ? textColor_ : Color::black());
    const Color ink = *TWPlotLabel::labelTextColor();
    const Color back = drawingToScreen_ ? textBackgroundColor_ : Color::white();
    for (TWPlotLabel* l : order) {
        l->createAttributedStringWithFont(textAttributes_, 1.0, xAxisUnits().value_or(""), measure);
        if (hideOverlappingLabels()) {
            const QRectF r = q(l->rectForPlotBounds(rect));
            if (std::any_of(taken.begin(), taken.end(), [&](const QRectF& t) { return t.intersects(r); })) continue;
            taken.push_back(r);
        }
        const auto layout = l->layoutInBounds(rect);
        if (!layout) continue;
        const TWPlotLabelMetrics& m = TWPlotLabel::metrics();
        const Point P = l->pt();
        const double T = layout->tip.y, d = layout->direction;
        QPainterPath stem;
        if (l->showArrowhead()) {
            stem.moveTo(P.x - m.arrowHalfWidth, T + d * m.arrowLength);
            stem.lineTo(P.x, T);
            stem.lineTo(P.x + m.arrowHalfWidth, T + d * m.arrowLength);
        }
        stem.moveTo(P.x, T);
        stem.lineTo(P.x, T + d * (m.arrowLength + m.stemLength));
        QPainterPath frame;
        if (layout->hasText && l->useFrame()) {
            frame.addRoundedRect(q(layout->box), 4, 4);
            painter_->fillPath(frame, Qt::white);
            stem.addPath(frame);
        }
        // A framed label's shadow stays out of its box: the clip is the
        // bounds with the frame cut out.
        const bool clipsFrame = !frame.isEmpty() && l->useOutline() && l->useShadow();
        if (clipsFrame) {
            painter_->save();
            painter_->setClipRect(q(rect), Qt::IntersectClip);
            QPainterPath outside;
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(q(rect));
            outside.addPath(frame);
            painter_->setClipPath(outside, Qt::IntersectClip);
        }
        if (l->useOutline()) {
            setPen(*painter_, back, m.outlineWidth, {}, Qt::RoundCap);
            painter_->drawPath(stem);
        }
        const auto strokeStem = [&](QPainter& p) {
            QPen pen(velmora::toQColor(ink));
            pen.setWidthF(m.stemLineWidth);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(stem);
        };
        if (l->useShadow())
            shadowed(layout->rect, strokeStem);
        else
            strokeStem(*painter_);
        if (clipsFrame) {
            painter_->restore();
            setPen(*painter_, ink, 1.0);
            painter_->setBrush(Qt::NoBrush);
            painter_->drawPath(frame);
        }
        if (!layout->hasText || !l->aText()) continue;
        const Point o = layout->textOrigin;
        painter_->save();
        Point at = o;
        if (l->rotateText()) {
            painter_->translate(o.x, o.y);
            painter_->rotate(90.0);
            // Across the turned line, the font's descender less half its ascender.
            const QFontMetricsF font(velmora::fontForAttributes(textAttributes_));
            at = {0.0, -font.descent() - font.ascent() / 2.0};
        }
        const platform::AttributedString& text = *l->aText();
        const double halo = m.textOutlineWidth * (drawingToScreen_ ? devicePixelRatioF() : 1.0);
        const auto drawLabelText = [&](QPainter& p) {
            // The halo: the glyphs' outlines stroked in the background colour.
            if (l->useOutline() && !l->useFrame()) velmora::strokeAttributedText(p, text, at, back, halo);
            velmora::drawAttributedText(p, text, at, ink);
        };
        // An unframed label's text casts the shadow too, halo and all.
        if (l->useShadow() && !l->useFrame()) {
            const platform::Size size = velmora::measureAttributedText(text);
            shadowed(Rect{{at.x - halo, at.y - halo}, {size.width + 2.0 * halo, size.height + 2.0 * halo}},
                     drawLabelText);
        } else {
            drawLabelText(*painter_);
        }
        painter_->restore();
    }
}

// ---- legend ----

void TWPlotView::drawGraphLegend() {
    const double f = textAttributes_.fontSize;
    const auto layout =
        legendLayout(f, [this](const std::string& t) { return sizeOfText(t, textAttributes_); });
    if (!layout) return;
    QPainterPath box;
    box.addRoundedRect(q(layout->box), 8, 8);
    painter_->fillPath(box, velmora::toQColor(textBackgroundColor_));
    setPen(*painter_, calculateGridColor(), 1.0);
    painter_->drawPath(box);
    const double L = layout->rowHeight;
    const double x0 = layout->box.origin.x + 6.0;
    for (std::size_t r = 0; r < layout->series.size(); ++r) {
        const TWPlot& plot = *plots()[layout->series[r]];
        const double bottom = layout->rowBottom(r);
        const auto sample = [&](QPainter& p) {
            QPainter* saved = painter_;
            painter_ = &p;
            if (plot.fillFromZero()) p.fillRect(QRectF(x0, bottom, 32.0, L / 2.0), velmora::toQColor(fillColor(plot)));
            if (plot.lineStyle() != 0)
                strokePath({{x0, bottom + L / 2.0}, {x0 + 32.0, bottom + L / 2.0}}, seriesColor(plot, true),
                           plot.lineWidth(), plot.lineStyle());
            if (plot.markerStyle() != 0)
                drawMarkerAtPoint({x0 + 16.0, bottom + L / 2.0}, plot.markerStyle(), plot.markerSize(),
                                  plot.color().value_or(Color::black()));
            painter_ = saved;
        };
        if (plot.useShadow())
            shadowed(Rect{{x0, bottom}, {32.0, L}}, sample);
        else
            sample(*painter_);
        drawText(platform::AttributedString(plot.title().value_or(""), textAttributes_),
                 {layout->box.origin.x + 44.0, layout->textBaseline(r, f)});
    }
}

// ---- cursor ----

void TWPlotView::drawCursor() {
    if (!drawingToScreen_ || !showCursor()) return;
    // The cursor is drawn inside the range; pulling the stored value in, and
    // telling observers, waits until the drawing is over.
    if (displayedXCursor() != xCursor()) scheduleCursorNormalisation();
    const double px = pointForXValue(displayedXCursor()).x;
    drawVerticalCursorLineAtX(px, Color{1.0, 0.0, 0.0, 1.0});
    const Rect& g = graphBounds();
    for (const velmora::PlotCursorReadout& r : cursorReadouts(px)) {
        if (!r.text.empty()) {
            const Point v = convertPointToViewCoordinates({r.x, r.value});
            drawCursorText(r.text, {g.origin.x, v.y}, true, true, 11.0);
            drawHorizontalCursorLineAtY(v.y, std::nullopt);
        }
        drawCursorBobAtPoint({r.x, r.value}, plots()[r.series]->color().value_or(Color::black()));
    }
    drawCursorText(cursorXText(), {px, g.origin.y}, false, false, 11.0);
}

void TWPlotView::scheduleCursorNormalisation() {
    if (cursorNormalisationQueued_) return;
    cursorNormalisationQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        cursorNormalisationQueued_ = false;
        if (normaliseCursor()) sendCursorChangedNotification();
    });
}

void TWPlotView::drawVerticalCursorLineAtX(double x, const std::optional<Color>& color) {
    const Color c = color.value_or(textColor_);
    const Rect& g = graphBounds();
    const QLineF line(QPointF(x, g.origin.y), QPointF(x, top(g)));
    shadowed(Rect{{x - 2, g.origin.y}, {4, g.size.height}}, [&](QPainter& p) {
        setPen(p, withAlpha(c, 0.25), 3.0);
        p.drawLine(line);
    });
    setPen(*painter_, c, 1.0);
    painter_->drawLine(line);
}

void TWPlotView::drawHorizontalCursorLineAtY(double y, const std::optional<Color>& color) {
    const Color c = color.value_or(textColor_);
    const Rect& g = graphBounds();
    shadowed(Rect{{g.origin.x, y - 1}, {g.size.width, 2}}, [&](QPainter& p) {
        setPen(p, c, 0.5, {2.0, 2.0});
        p.drawLine(QPointF(g.origin.x, y), QPointF(right(g), y));
    });
}

void TWPlotView::drawCursorBobAtPoint(Point data, const Color& color) {
    const Point v = convertPointToViewCoordinates(data);
    painter_->setPen(QPen(velmora::toQColor(textColor_), 1.0));
    painter_->setBrush(velmora::toQColor(textBackgroundColor_));
    painter_->drawEllipse(q(v), 4.0, 4.0);
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(velmora::toQColor(color));
    painter_->drawEllipse(q(v), 1.5, 1.5);
    painter_->setBrush(Qt::NoBrush);
}

void TWPlotView::drawCursorText(const std::string& tagged, Point point, bool above, bool rotated, double size) {
    platform::TextAttributes font = textAttributes_;
    if (size > 0.0) font.fontSize = size;
    font.color.reset();
    const auto text = FormattedError::mutableAttributedStringFromTagContent(tagged, font, Color::white());
    if (!text) return;
    const double w = sizeOfText(*text).width;
    const double fs = font.fontSize;
    const double H = 1.9 * fs;
    const double a = fs < 12.0 ? 7.0 : 7.0 * fs / 12.0;
    const double x = point.x, y = point.y;
    const double b = above ? y + a : y - a - H;
    QPainterPath shape;
    shape.moveTo(x + 0.75 * a, above ? y + a : y - a);
    shape.lineTo(x, y);
    shape.lineTo(x - 0.75 * a, above ? y + a : y - a);
    shape.closeSubpath();
    shape.addRect(QRectF(x - (w + H) / 2.0, b, w + H, H));
    shape = shape.simplified();
    painter_->save();
    if (rotated) {
        painter_->translate(x, y);
        painter_->rotate(90.0); // a quarter turn counter-clockwise in view points
        painter_->translate(-x, -y);
    }
    const QRectF bounds = shape.boundingRect();
    shadowed(Rect{{bounds.x(), bounds.y()}, {bounds.width(), bounds.height()}}, [&](QPainter& p) {
        p.fillPath(shape, QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1.0f));
    });
    // Top to bottom in view points: light above, dark below.
    QLinearGradient outer(QPointF(0, bounds.bottom()), QPointF(0, bounds.top()));
    outer.setColorAt(0.0, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
    outer.setColorAt(1.0, QColor::fromRgbF(0.15f, 0.15f, 0.15f));
    painter_->fillPath(shape, outer);
    const QPointF c = bounds.center();
    QTransform shrink;
    shrink.translate(c.x(), c.y());
    shrink.scale((bounds.width() - 2.0) / bounds.width(), (bounds.height() - 2.0) / bounds.height());
    shrink.translate(-c.x(), -c.y());
    const QPainterPath inner = shrink.map(shape);
    QLinearGradient innerGradient(QPointF(0, bounds.bottom()), QPointF(0, bounds.top()));
    innerGradient.setColorAt(0.0, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    innerGradient.setColorAt(1.0, QColor::fromRgbF(0.25f, 0.25f, 0.25f));
    painter_->fillPath(inner, innerGradient);
    const QFontMetricsF fm(velmora::fontForAttributes(font));
    const double ty = b + (H - fm.ascent()) / 2.0 + FontMetrics::descender(*text);
    // A soft dark shadow one point under the white text.
    velmora::drawAttributedText(*painter_, *text, {x - w / 2.0, ty - 1.0}, Color{0, 0, 0, 0.5});
    velmora::drawAttributedText(*painter_, *text, {x - w / 2.0, ty}, Color::white());
    painter_->restore();
}

void TWPlotView::sendCursorChangedNotification() {
    if (cursorChanged_) cursorChanged_();
}

// ---- mouse and keys ----

Point TWPlotView::viewPoint(const QPointF& p) const { return {p.x(), double(height()) - p.y()}; }

void TWPlotView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    mouseDownAt(viewPoint(event->position()));
    lastMousePoint_ = viewPoint(event->position());
}

void TWPlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    mouseUpAt(viewPoint(event->position()));
}

void TWPlotView::mouseMoveEvent(QMouseEvent* event) {
    const Point p = viewPoint(event->position());
    if (event->buttons() & Qt::LeftButton)
        mouseDraggedAt(p, lastMousePoint_.value_or(p));
    else
        mouseMovedAt(p);
    lastMousePoint_ = p;
}

void TWPlotView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!enabled() || event->button() != Qt::LeftButton) return;
    // A double click hides the cursor.
    setShowCursor(false);
}

void TWPlotView::mouseDownAt(Point p) {
    if (!enabled()) return;
    mouseDownPoint_ = p;
    dragCursor_ = false;
    mouseDown_ = true;
    if (showCursor() && xMinPlot() <= xCursor() && xCursor() <= xMaxPlot()) {
        const Rect hot = cursorHotRect();
        if (p.x >= hot.origin.x && p.x <= right(hot) && p.y >= hot.origin.y && p.y <= top(hot)) {
            dragCursor_ = true;
        } else {
            setShowCursor(false);
            update();
        }
    } else if (isInsidePlotArea(p)) {
        setShowCursor(true);
        setXCursor(xValueForPoint(p));
        update();
    }
}

void TWPlotView::mouseUpAt(Point) {
    if (!enabled()) return;
    mouseDownPoint_.reset();
    dragCursor_ = false;
    mouseDown_ = false;
    update();
}

void TWPlotView::mouseDraggedAt(Point p, Point) {
    if (!enabled()) return;
    if (showCursor() && dragCursor_) {
        setXCursor(xValueForPoint(p));
        update();
        sendCursorChangedNotification();
    } else if (mouseDownPoint_ && !isInsidePlotArea(p)) {
        dragImageFromPoint(p);
    }
}

void TWPlotView::mouseMovedAt(Point p) {
    if (!enabled()) return;
    if (window() && !window()->isActiveWindow() && window() != this) return;
    if (!showCursor()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    if (!isInsidePlotArea(p)) return;
    const Rect hot = cursorHotRect();
    setCursor(p.x >= hot.origin.x && p.x <= right(hot) ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TWPlotView::dragImageFromPoint(Point p) {
    if (!mouseDownPoint_) return;
    if (std::hypot(p.x - mouseDownPoint_->x, p.y - mouseDownPoint_->y) < 3.0) return;
    auto* data = new QMimeData;
    const QImage image = renderedImage(devicePixelRatioF(), false);
    data->setImageData(image);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "TIFF")) data->setData("image/tiff", tiff);
    mouseDownPoint_.reset();
    dragStarter()(this, data);
}

void TWPlotView::keyPressEvent(QKeyEvent* event) {
    // The arrows move a shown cursor by a point (ten with Shift); the up and
    // down arrows are taken without effect; every other key goes on to the
    // window around the view (Escape and Return to its dialog, shortcuts).
    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        if (showCursor()) {
            const double step = (event->modifiers() & Qt::ShiftModifier) ? 10.0 : 1.0;
            setXCursor(xCursor() + (key == Qt::Key_Left ? -step : step) / xScale());
            sendCursorChangedNotification();
            update();
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        event->accept();
        return;
    }
    event->ignore();
}

void TWPlotView::contextMenuEvent(QContextMenuEvent* event) {
    validateMenuItems();
    contextMenu_->popup(event->globalPos());
}

// ---- commands ----

void TWPlotView::toggleGridlines() {
    setShowGrid(!showGrid());
    update();
}

void TWPlotView::toggleCursor() {
    setShowCursor(!showCursor());
    update();
}

void TWPlotView::toggleLegend() {
    setShowLegend(!showLegend());
    update();
}

void TWPlotView::toggleTitle() {
    setShowPlotTitle(!showPlotTitle());
    update();
}

bool TWPlotView::autoScaleXYAndRedraw() {
    if (!autoScaleXY()) return false;
    update();
    return true;
}

void TWPlotView::autoScale() {
    autoScaleXY();
    update();
}

void TWPlotView::autoScaleYCommand() {
    autoScaleY();
    update();
}

QImage TWPlotView::renderedImage(double scale, bool toScreen) {
    QImage image(QSize(std::max(1, int(std::ceil(width() * scale))), std::max(1, int(std::ceil(height() * scale)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    drawRect(p, toScreen);
    p.end();
    image.setDevicePixelRatio(scale);
    return image;
}

QByteArray TWPlotView::pdfData() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width(), height()), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(velmora::toQString(plotTitle()));
    QPainter p(&writer);
    drawRect(p, false);
    p.end();
    return bytes;
}

QImage TWPlotView::croppedImage() {
    const QImage whole = renderedImage(1.0, false);
    const Rect& g = graphBounds();
    // The plot area in the image's y-down rows.
    return whole.copy(QRect(int(std::round(g.origin.x)), int(std::round(height() - top(g))),
                            int(std::round(g.size.width)), int(std::round(g.size.height))));
}

void TWPlotView::copy() {
    auto* data = new QMimeData;
    data->setData("application/pdf", pdfData());
    QGuiApplication::clipboard()->setMimeData(data);
}

bool TWPlotView::writePDFToURL(const std::string& path, std::string* error) {
    const QByteArray bytes = pdfData();
    return platform::writeFileAtomically(path, bytes.constData(), std::size_t(bytes.size()), error);
}

bool TWPlotView::writeDataToURL(const std::string& path, std::string* error) {
    return platform::writeFileAtomically(path, std::string_view(dataExportText()), error);
}

void TWPlotView::saveAsPDF() {
    const auto path = savePanel()(this, proposedFileName(), "pdf");
    if (!path) return;
    std::string error;
    if (!writePDFToURL(*path, &error)) alert()(this, "The PDF could not be saved.", error);
}

void TWPlotView::exportData() {
    const auto path = savePanel()(this, proposedFileName(), "txt");
    if (!path) return;
    // A failed export is reported, not passed over as a success.
    std::string error;
    if (!writeDataToURL(*path, &error)) alert()(this, "The data could not be exported.", error);
}

void TWPlotView::chooseFont() {
    const auto font = fontPanel()(this, textAttributes_);
    if (!font) return;
    setBaseFontName(font->fontName);
    setBaseFontSize(font->fontSize);
    update();
}
