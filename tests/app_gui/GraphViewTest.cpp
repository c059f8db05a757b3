// The pattern graph view: coordinates with fixed text metrics, its pattern
// list, colours, cursor handling, and what a reader sees in rendered figures.
#include "views/graph/FontMetrics.h"
#include "views/graph/GridlineFill.h"
#include "views/graph/TaggedTextPainter.h"
#include "views/graph/VLGraphView.h"
#include "crystal/FormattedError.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

using platform::Color;
using platform::Point;
using platform::Rect;

namespace {

// Every text measures 30 × 14 points: the plot area starts 56 points in.
velmora::TextMeasure fixedMetrics() {
    return [](const platform::AttributedString&) { return platform::Size{30.0, 14.0}; };
}

std::shared_ptr<VLObservedPattern> makePattern(std::vector<Point> points, const Color& color) {
    auto p = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(std::move(points)),
                                                 "pattern");
    p->setVisible(true);
    p->setColor(color);
    p->setLineStyle(1);
    p->setLineWidth(1.0);
    p->setMarkerStyle(0);
    p->setUseShadow(false);
    p->setFillFromZero(false);
    return p;
}

// A Gaussian peak at x0 of the given height on a grid of step 0.01.
std::vector<Point> peak(double x0, double height, double xMax = 20.0) {
    std::vector<Point> pts;
    for (double x = 0.0; x <= xMax; x += 0.01) pts.push_back({x, height * std::exp(-std::pow((x - x0) / 0.3, 2))});
    return pts;
}

QImage render(VLGraphView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.drawRect(painter);
    return image;
}

// Pixels of the colour (within a tolerance) in a square of view points around p.
int pixelsNear(const QImage& image, Point p, int radius, QColor colour) {
    int n = 0;
    const int cx = int(std::lround(p.x)), cy = image.height() - int(std::lround(p.y));
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 60 && std::abs(c.green() - colour.green()) < 60 &&
                std::abs(c.blue() - colour.blue()) < 60)
                ++n;
        }
    return n;
}

int pixelsInRect(const QImage& image, const Rect& r, QColor colour) {
    const Point centre{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
    (void)centre;
    int n = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
        for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x)
            n += pixelsNear(image, {double(x), double(y)}, 0, colour);
    return n;
}

class GraphViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 400);
        view.setTextMeasure(fixedMetrics());
        platform::TextAttributes font;
        font.fontSize = 12.0;
        font.color = Color::black();
        view.updateTextWithAttributes(font);
    }
    VLGraphView view;
};

} // namespace

TEST_F(GraphViewTest, NewViewStateAndPlotAreaFromInjectedMetrics) {
    EXPECT_EQ(view.xMin(), 0.0);
    EXPECT_EQ(view.xMax(), 24.0);
    EXPECT_EQ(view.yMax(), 1.0);
    EXPECT_EQ(view.xAxisLabel(), "x");
    EXPECT_EQ(view.yAxisLabel(), "y");
    EXPECT_EQ(view.fileTypes().size(), 7u);
    EXPECT_TRUE(view.showGrid());
    EXPECT_TRUE(view.showLegend());
    EXPECT_EQ(view.calculateGraphBounds(), (Rect{{56, 56}, {514, 314}}));
    EXPECT_EQ(view.numChannels(), 514u);
    view.calculateScale();
    EXPECT_EQ(view.pixelHeight(), 314u);
    EXPECT_DOUBLE_EQ(view.xScale(), 514.0 / 24.0);
    EXPECT_DOUBLE_EQ(view.yScale(), 314.0);
    // A title: 1.5 × its height (here 14) is below 30, so the top margin stays.
    view.setShowPlotTitle(true);
    view.setPlotTitle("Quartz");
    EXPECT_EQ(view.calculateGraphBounds(), (Rect{{56, 56}, {514, 314}}));
}

TEST_F(GraphViewTest, CoordinateConversionsLinearAndLogarithmic) {
    view.setXMin(10.0);
    view.setXMax(60.0);
    view.setYMax(1000.0);
    view.calculateScale();
    const Point v = view.convertPointToViewCoordinates({35.0, 500.0});
    EXPECT_DOUBLE_EQ(v.x, 56.0 + 257.0);
    EXPECT_DOUBLE_EQ(v.y, 56.0 + 157.0);
    const Point back = view.convertPointFromViewCoordinates(v);
    EXPECT_NEAR(back.x, 35.0, 1e-12);
    EXPECT_NEAR(back.y, 500.0, 1e-9);
    EXPECT_EQ(view.cursorHotRect().size.width, 10.0);

    view.setLogarithmicYAxis(true);
    view.setYMax(999.0);
    view.calculateScale();
    // Decades: y = 9 one third up, 99 two thirds; yMin and below on the bottom edge.
    EXPECT_NEAR(view.convertPointToViewCoordinates({20, 9.0}).y, 56.0 + 314.0 / 3.0, 1e-9);
    EXPECT_NEAR(view.convertPointToViewCoordinates({20, 99.0}).y, 56.0 + 2.0 * 314.0 / 3.0, 1e-9);
    EXPECT_EQ(view.convertPointToViewCoordinates({20, -5.0}).y, 56.0);
    EXPECT_NEAR(view.yValueForPoint({0, 56.0}), 0.0, 1e-12);
    // With no x scale the conversion from view points gives the zero point.
    view.setXScale(0.0);
    EXPECT_EQ(view.convertPointFromViewCoordinates({100, 100}), (Point{0, 0}));
}

TEST_F(GraphViewTest, PatternListQueries) {
    auto a = makePattern({}, Color::black());
    auto b = makePattern({}, Color::black());
    view.addPattern(a);
    view.addPattern(a);
    EXPECT_EQ(view.patterns().size(), 1u);
    view.addPatterns({a, b});
    EXPECT_EQ(view.patterns().size(), 3u);
    view.removePattern(a);
    EXPECT_EQ(view.patterns().size(), 1u);
    EXPECT_TRUE(view.containsPattern(b.get()));
    EXPECT_FALSE(view.containsPattern(a.get()));
    b->setSelected(true);
    EXPECT_EQ(view.firstSelectedPattern(), b);
    EXPECT_EQ(view.numVisibleSelectedPatterns(), 1);
    b->setVisible(false);
    EXPECT_EQ(view.firstVisiblePattern(), nullptr);
    EXPECT_EQ(view.numVisiblePatterns(), 0);

    // A container is found only when it is itself in the list.
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({a});
    view.clearPatterns();
    view.addPattern(a);
    EXPECT_EQ(view.containerForPattern(a.get()), nullptr);
    view.addPattern(mixture);
    EXPECT_EQ(view.containerForPattern(a.get()), mixture);
}

TEST_F(GraphViewTest, MixturesAreDrawnBeforeTheirChildrenAndAtTheirOwnPlace) {
    auto a = makePattern({}, Color::black());
    auto b = makePattern({}, Color::black());
    auto c = makePattern({}, Color::black());
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setChildren({a, b});
    mixture->setVisible(true);
    // List: mixture, a, b, c; drawn from the end: c, then the mixture before b and a, then the mixture again.
    view.setPatterns({mixture, a, b, c});
    EXPECT_EQ(view.curveDrawingOrder(),
              (std::vector<VLPattern*>{c.get(), mixture.get(), b.get(), a.get(), mixture.get()}));
    // A hidden mixture is never drawn early; hidden patterns not at all.
    mixture->setVisible(false);
    c->setVisible(false);
    EXPECT_EQ(view.curveDrawingOrder(), (std::vector<VLPattern*>{b.get(), a.get()}));
}

TEST_F(GraphViewTest, ColoursVanishingOnTheBackgroundAreReplaced) {
    view.setDarkMode(true);
    Color black = Color::black();
    EXPECT_FALSE(view.validateColor(black));
    EXPECT_EQ(black, Color::white());
    Color white = Color::white();
    EXPECT_TRUE(view.validateColor(white));
    // Exports are light whatever the appearance: white becomes black, for good.
    view.setIsDrawingToScreen(false);
    auto p = makePattern({}, Color::white());
    view.addPattern(p);
    EXPECT_FALSE(view.validateColors());
    EXPECT_EQ(p->color(), Color::black());
    EXPECT_EQ(view.backgroundColor(), Color::white());
    EXPECT_EQ(view.highlightColor(), Color::black());
}

TEST_F(GraphViewTest, CursorFollowsClicksAndDrags) {
    struct Probe : VLGraphView {
        using VLGraphView::mouseDownAt;
        using VLGraphView::mouseDraggedAt;
        using VLGraphView::mouseUpAt;
        int posted = 0;
        void sendCursorChangedNotification() override { ++posted; }
    } probe;
    probe.resize(600, 400);
    probe.setTextMeasure(fixedMetrics());
    probe.calculateScale();
    const int& posted = probe.posted;
    // A click in the plot area shows the cursor there; no notification on mouse down.
    probe.mouseDownAt({56.0 + 514.0 / 2.0, 200.0});
    EXPECT_TRUE(probe.showCursor());
    EXPECT_NEAR(probe.xCursor(), 12.0, 1e-12);
    EXPECT_EQ(posted, 0);
    probe.mouseUpAt({0, 0});
    // Pressing within 5 points of the line and dragging moves it, posting at each step.
    probe.mouseDownAt({56.0 + 514.0 / 2.0 + 4.0, 200.0});
    EXPECT_TRUE(probe.dragCursor());
    probe.mouseDraggedAt({56.0 + 514.0 * 0.75, 200.0});
    probe.mouseDraggedAt({56.0 + 514.0 * 0.25, 200.0});
    EXPECT_NEAR(probe.xCursor(), 6.0, 1e-12);
    EXPECT_EQ(posted, 2);
    probe.mouseUpAt({0, 0});
    // A click away from it hides it.
    probe.mouseDownAt({500.0, 200.0});
    EXPECT_FALSE(probe.showCursor());
}

TEST(GraphRendering, CurvePassesThroughItsPeakAndHiddenPatternsLeaveNoPixels) {
    VLGraphView view;
    view.resize(800, 500);
    view.setXMax(20.0);
    view.setYMax(120.0);
    view.setShowGrid(false);
    view.setShowLegend(false);
    const QColor red(255, 0, 0);
    auto p = makePattern(peak(10.0, 100.0), {1, 0, 0, 1});
    p->setLineWidth(2.0);
    p->setYOffset(10.0); // off the frame's bottom edge
    view.addPattern(p);
    QImage image = render(view);
    const Point top = view.convertPointToViewCoordinates({10.0, 110.0});
    EXPECT_GT(pixelsNear(image, top, 2, red), 0);
    EXPECT_EQ(pixelsNear(image, view.convertPointToViewCoordinates({10.0, 118.0}), 3, red), 0);
    // Far from the peak the curve lies on the baseline.
    EXPECT_GT(pixelsNear(image, view.convertPointToViewCoordinates({3.0, 10.0}), 2, red), 0);
    EXPECT_EQ(pixelsNear(image, view.convertPointToViewCoordinates({3.0, 20.0}), 3, red), 0);

    p->setVisible(false);
    image = render(view);
    EXPECT_EQ(pixelsInRect(image, view.graphBounds(), red), 0);
}

TEST(GraphRendering, LogarithmicAxisPlacesDecades) {
    VLGraphView view;
    view.resize(800, 500);
    view.setXMax(20.0);
    view.setYMax(9999.0);
    view.setLogarithmicYAxis(true);
    view.setShowGrid(false);
    view.setShowLegend(false);
    // Constant 99: two decades of four, half way up the plot area.
    std::vector<Point> flat;
    for (double x = 0; x <= 20; x += 0.5) flat.push_back({x, 99.0});
    view.addPattern(makePattern(flat, {0, 0, 1, 1}));
    const QImage image = render(view);
    const Rect g = view.graphBounds();
    const Point half{g.origin.x + g.size.width / 2, g.origin.y + g.size.height / 2};
    EXPECT_GT(pixelsNear(image, half, 1, QColor(0, 0, 255)), 0);
    EXPECT_EQ(pixelsNear(image, {half.x, half.y + 10}, 3, QColor(0, 0, 255)), 0);
}

TEST(GraphRendering, OverbarsStandOverTheBarredDigitsOnly) {
    platform::TextAttributes font;
    font.fontSize = 40.0;
    const auto text = FormattedError::mutableAttributedStringFromTagContent("<bar>1</bar>23", font, Color::black());
    ASSERT_TRUE(text);
    const platform::Size size = velmora::measureAttributedText(*text);
    QImage image(int(size.width) + 20, int(size.height) + 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.translate(0, image.height());
        p.scale(1, -1);
        velmora::drawAttributedText(p, *text, {10, 10}, Color::black());
    }
    // The bar's row: dark pixels over the first digit, none over the others.
    const platform::AttributedString one("1", text->runs().front().attributes);
    const double firstWidth = velmora::measureAttributedText(one).width;
    int barRow = -1;
    for (int y = 0; y < image.height() && barRow < 0; ++y) {
        for (int x = 10; x < 10 + int(firstWidth); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                barRow = y;
                break;
            }
    }
    ASSERT_GE(barRow, 0);
    int darkOverFirst = 0, darkOverRest = 0;
    for (int x = 10; x < int(size.width) + 10; ++x) {
        const bool dark = qGray(image.pixel(x, barRow)) < 100;
        (x < 10 + int(firstWidth) ? darkOverFirst : darkOverRest) += dark ? 1 : 0;
    }
    EXPECT_GT(darkOverFirst, int(firstWidth / 2));
    EXPECT_EQ(darkOverRest, 0);
}

TEST(GraphFontMetrics, SubscriptsLowerTheDescender) {
    platform::TextAttributes font;
    font.fontSize = 12.0;
    const auto plain = FormattedError::mutableAttributedStringFromTagContent("d spacing", font, std::nullopt);
    const auto sub = FormattedError::mutableAttributedStringFromTagContent("d<sub>hkl</sub>", font, std::nullopt);
    const auto sup = FormattedError::mutableAttributedStringFromTagContent("10<super>3</super>", font, std::nullopt);
    ASSERT_TRUE(plain && sub && sup);
    EXPECT_FALSE(FontMetrics::hasSubscript(*plain));
    EXPECT_TRUE(FontMetrics::hasSubscript(*sub));
    EXPECT_TRUE(FontMetrics::hasSuperscript(*sup));
    EXPECT_FALSE(FontMetrics::hasSuperscript(*sub));
    EXPECT_EQ(FontMetrics::subscriptOffset(*plain), 0.0);
    const double offset = FontMetrics::subscriptOffset(*sub);
    EXPECT_GT(offset, 0.0);
    EXPECT_LT(FontMetrics::descender(*plain), 0.0);
    EXPECT_DOUBLE_EQ(FontMetrics::descender(*sub), FontMetrics::descender(*plain) - offset);
    const platform::AttributedString empty;
    EXPECT_FALSE(FontMetrics::firstFont(empty));
    EXPECT_EQ(FontMetrics::descender(empty), 0.0);
    EXPECT_FALSE(FontMetrics::hasSubscript(empty));
}

namespace {

// Pixels that differ between two images of one size, and the largest
// difference in any channel.
struct ImageDifference {
    int pixels = 0, largest = 0;
};

ImageDifference difference(const QImage& a, const QImage& b) {
    ImageDifference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (la[x] == lb[x]) continue;
            ++d.pixels;
            d.largest = std::max({d.largest, std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                                  std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
        }
    }
    return d;
}

// A graph with every kind of curve step (thin, wide and dashed lines, fills,
// shadows, marker stamps and marker paths with their white shadow), dense
// noisy data, long segments across several bands and points whose x runs
// backwards.
void addEveryKindOfCurve(VLGraphView& view) {
    view.resize(1100, 640);
    view.setXMin(5.0);
    view.setXMax(65.0);
    view.setYMax(1200.0);
    view.setShowLegend(false);
    platform::TextAttributes font;
    font.fontSize = 12.0;
    view.updateTextWithAttributes(font);
    unsigned state = 7;
    auto noise = [&] {
        state = state * 1103515245u + 12345u;
        return double(state >> 16 & 0x7fff) / 32768.0 - 0.5;
    };
    auto profile = [](double x, double shift) {
        double y = 0.0;
        for (int k = 0; k < 12; ++k) {
            const double d = (x - 8.0 - 4.7 * k - shift) / 0.25;
            y += 700.0 / (1 + k % 4) / (1.0 + d * d);
        }
        return y;
    };
    std::vector<Point> dense, wide, dashed, filled, shadowed, stamped, sparse, backwards;
    for (int i = 0; i <= 60000; ++i) {
        const double x = 5.0 + 60.0 * i / 60000.0;
        dense.push_back({x, 80.0 + profile(x, 0.0) + 40.0 * noise()});
    }
    for (double x = 5.0; x <= 65.0; x += 0.01) {
        wide.push_back({x, 300.0 + profile(x, 1.1)});
        dashed.push_back({x, 500.0 + 0.5 * profile(x, 2.3)});
        filled.push_back({x, 0.8 * profile(x, 3.1)});
        shadowed.push_back({x, 650.0 + 0.4 * profile(x, 0.6)});
        backwards.insert(backwards.begin(), {x, 900.0 + 0.2 * profile(x, 1.7)});
    }
    for (double x = 5.0; x <= 65.0; x += 0.35) stamped.push_back({x, 1000.0 + 0.1 * profile(x, 0.0) + 20.0 * noise()});
    for (double x = 5.0; x <= 65.0; x += 7.3) sparse.push_back({x, 100.0 + 900.0 * (0.5 + noise())});

    auto add = [&](std::vector<Point> points, Color colour) {
        auto p = makePattern(std::move(points), colour);
        view.addPattern(p);
        return p;
    };
    add(std::move(dense), {0.1, 0.2, 0.8, 1});
    add(std::move(wide), {0.8, 0.1, 0.1, 1})->setLineWidth(2.5);
    add(std::move(dashed), {0.1, 0.6, 0.1, 1})->setLineStyle(2);
    auto fill = add(std::move(filled), {0.6, 0.2, 0.7, 1});
    fill->setFillFromZero(true);
    fill->setOpacity(0.3);
    add(std::move(shadowed), {0.9, 0.5, 0.0, 1})->setUseShadow(true);
    auto markers = add(std::move(stamped), {0.0, 0.5, 0.6, 1});
    markers->setLineStyle(0);
    markers->setMarkerStyle(7);
    markers->setMarkerSize(2.5);
    markers->setUseShadow(true);
    add(std::move(sparse), {0.3, 0.3, 0.3, 1})->setLineWidth(1.5);
    add(std::move(backwards), {0.7, 0.7, 0.0, 1});
}

// The view drawn at `scale` device pixels per point.
QImage renderAt(VLGraphView& view, double scale) {
    QImage image(view.size() * int(scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.drawRect(painter);
    return image;
}

} // namespace

// The curves drawn in vertical bands at once look as drawn in one pass.
TEST(GraphRendering, CurvesDrawnInBandsMatchTheCurvesDrawnInOnePass) {
    VLGraphView view;
    addEveryKindOfCurve(view);
    for (bool screen : {true, false}) {
        // Off the screen the markers are paths, shadowed in white.
        view.setIsDrawingToScreen(screen);
        view.setCurveBands(1);
        const QImage onePass = render(view);
        for (int bands : {0, 11}) {
            view.setCurveBands(bands);
            const ImageDifference d = difference(onePass, render(view));
            // Antialiasing of lines cut at a band's edge may differ by a few levels there.
            EXPECT_LE(d.largest, 16) << screen << " " << bands;
            EXPECT_LT(d.pixels, onePass.width() * onePass.height() / 1000) << screen << " " << bands;
        }
    }
}

// Exported bitmaps keep every point and draw their curves in bands a few
// dozen device columns wide by default: at each magnification the picture
// (axes, texts, legend and curves) is the one the curves drawn in one pass
// give, but for a level or two of antialiasing at band edges.
TEST(GraphRendering, ExportedBitmapsInBandsMatchTheCurvesDrawnInOnePass) {
    VLGraphView view;
    addEveryKindOfCurve(view);
    view.setShowLegend(true);
    for (double m : {1.0, 2.0, 3.0}) {
        view.setCurveBands(1);
        const QImage onePass = view.imageWithMagnification(m, false);
        view.setCurveBands(0);
        const QImage banded = view.imageWithMagnification(m, false);
        ASSERT_EQ(banded.size(), onePass.size()) << m;
        const ImageDifference d = difference(onePass, banded);
        EXPECT_LE(d.largest, 16) << m;
        EXPECT_LT(d.pixels, onePass.width() * onePass.height() / 1000) << m;
    }
}

// Dense curves reduced to the extremes of each device pixel column look as
// the curves through every point: linear and logarithmic axes, one and two
// device pixels per point, and after a scroll. Where hundreds of antialiased
// segments overlap in one column, drawing every point darkens the column's
// edge pixels further; no more than 1 pixel in 150 differs by more than a
// quarter of the range. The curves kept between drawings are the ones a new
// view makes after a change of points and of display offset.
TEST(GraphRendering, CurvesReducedToPixelColumnsMatchEveryPointDrawn) {
    VLGraphView view;
    addEveryKindOfCurve(view);
    auto differingByMoreThan = [](const QImage& a, const QImage& b, int levels) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y) {
            const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                n += std::max({std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                               std::abs(qBlue(la[x]) - qBlue(lb[x]))}) > levels;
        }
        return n;
    };
    for (bool logarithmic : {false, true})
        for (double scale : {1.0, 2.0}) {
            // Scrolled by a fraction of a column from the last drawing.
            const double shift = scale == 1.0 ? 0.0 : 0.37;
            view.setLogarithmicYAxis(logarithmic);
            view.setXMin(5.0 + shift);
            view.setXMax(65.0 + shift);
            view.setCurveReduction(VLGraphView::CurveReduction::None);
            const QImage full = renderAt(view, scale);
            view.setCurveReduction(VLGraphView::CurveReduction::Columns);
            const QImage reduced = renderAt(view, scale);
            EXPECT_LT(differingByMoreThan(full, reduced, 64), full.width() * full.height() / 150)
                << logarithmic << " " << scale;
        }

    view.setLogarithmicYAxis(false);
    view.setXMin(5.0);
    view.setXMax(65.0);
    renderAt(view, 1.0);
    VLGraphView fresh;
    addEveryKindOfCurve(fresh);
    for (VLGraphView* v : {&view, &fresh}) {
        v->patterns()[0]->setYOffset(150.0);
        std::vector<Point> points = *v->patterns()[6]->points();
        for (Point& p : points) p.y = 1100.0 - p.y;
        v->patterns()[6]->setPoints(std::make_shared<const VLPattern::PointList>(std::move(points)));
    }
    EXPECT_EQ(difference(renderAt(view, 1.0), renderAt(fresh, 1.0)).pixels, 0);
}

// The ticks with their numbers, the axis labels and the legend kept as
// pictures between drawings look as drawn afresh, at one and two device
// pixels per point, after each change that redraws some of them: only those
// the change touches are drawn again (a scroll the x axis, a selection or a
// pattern's colour or title the legend), none when nothing changed.
TEST(GraphRendering, PartsKeptBetweenDrawingsMatchThePartsDrawnAfresh) {
    VLGraphView view;
    addEveryKindOfCurve(view);
    view.setShowLegend(true);
    const VLPattern::PatternList& patterns = view.patterns();
    patterns[1]->setSelected(true);
    patterns[4]->setTitle("shadowed");
    platform::TextAttributes font;
    font.fontSize = 12.0;
    struct Change {
        const char* name;
        int redrawn; // parts drawn again; -1: not counted
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"nothing", 0, [] {}},
        {"scroll", 1,
         [&] {
             view.setXMin(view.xMin() + 0.4);
             view.setXMax(view.xMax() + 0.4);
         }},
        {"selection", 1,
         [&] {
             const bool first = patterns[1]->selected();
             patterns[1]->setSelected(!first);
             patterns[3]->setSelected(first);
         }},
        {"colour", 1,
         [&] {
             patterns[2]->setColor(Color{0.9, 0.1, patterns[2]->color()->blue == 0.9 ? 0.1 : 0.9, 1.0});
         }},
        {"title", 1, [&] { patterns[0]->setTitle(patterns[0]->title() + "+"); }},
        {"y range", -1, [&] { view.setYMax(view.yMax() * 1.25); }},
        {"logarithmic axis", -1, [&] { view.setLogarithmicYAxis(!view.logarithmicYAxis()); }},
        {"font", 3,
         [&] {
             font.fontSize += 1.0;
             view.updateTextWithAttributes(font);
         }},
    };
    for (double scale : {1.0, 2.0}) {
        renderAt(view, scale);
        for (const Change& change : changes) {
            change.apply();
            const int before = view.stillPartRenders();
            const QImage kept = renderAt(view, scale);
            if (change.redrawn >= 0)
                EXPECT_EQ(view.stillPartRenders() - before, change.redrawn) << change.name;
            view.setKeepsStillParts(false);
            const QImage afresh = renderAt(view, scale);
            view.setKeepsStillParts(true);
            // Composited, a part's antialiased edges may round a level apart.
            const ImageDifference d = difference(kept, afresh);
            EXPECT_LE(d.largest, 2) << change.name << " " << scale;
            EXPECT_LT(d.pixels, kept.width() * kept.height() / 200) << change.name << " " << scale;
        }
    }
}

// Vertical gridlines rasterised for one row and repeated down the plot area
// look as the rectangles filled one by one: on a flipped view transform, at
// twice the device scale, and with rectangles that do not share their rows
// (filled one by one). Plot-area edges between device rows may differ only
// in the two end rows.
TEST(GraphRendering, GridlinesRepeatedRowByRowMatchTheirRectangles) {
    const QColor colour(40, 40, 90, 140);
    struct Case {
        double scale, top, bottom;
        bool shared;
    };
    for (const Case& k : {Case{1.0, 40.0, 260.0, true}, Case{2.0, 40.0, 260.0, true}, Case{1.0, 40.3, 259.6, true},
                          Case{2.0, 40.0, 260.0, false}}) {
        QList<QRectF> rects;
        for (int i = 0; i < 60; ++i) {
            const double w = i % 5 == 0 ? 0.5 : i % 2 ? 0.2 : 0.35;
            const double x = 20.0 + i * 6.13;
            rects.append(QRectF(x - w / 2.0, k.top + (k.shared ? 0.0 : i % 3), w, k.bottom - k.top));
        }
        QImage one(int(400 * k.scale), int(300 * k.scale), QImage::Format_ARGB32_Premultiplied);
        one.setDevicePixelRatio(k.scale);
        one.fill(Qt::white);
        QImage repeated = one;
        for (QImage* image : {&one, &repeated}) {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.translate(0.0, 300.0);
            p.scale(1.0, -1.0);
            if (image == &one) {
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawRects(rects.constData(), int(rects.size()));
            } else {
                velmora::fillColumnRects(p, rects.constData(), int(rects.size()), colour);
            }
        }
        int inner = 0, largest = 0;
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = one.pixel(x, y), b = repeated.pixel(x, y);
                if (a == b) continue;
                const double row = 300.0 - (y + 0.5) / k.scale;
                if (row > k.top + 1.0 && row < k.bottom - 1.0) ++inner;
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        EXPECT_EQ(inner, 0) << k.scale << " " << k.top;
        if (k.top == 40.0) {
            EXPECT_EQ(largest, 0) << k.scale;
        }
    }
}

namespace {

// A graph that draws two peak labels at the same place over its curves.
struct LabelledGraph : VLGraphView {
    void drawContent() override {
        VLGraphView::drawContent();
        std::vector<VLPatternLabel> labels(2);
        const Color colours[2] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
        const double intensities[2] = {50.0, 5.0};
        const int order[2] = {weakerFirst ? 1 : 0, weakerFirst ? 0 : 1};
        for (int i = 0; i < 2; ++i) {
            VLPatternLabel& l = labels[std::size_t(i)];
            const int k = order[i];
            l.setText("<b>100</b>");
            l.setColor(colours[k]);
            l.setIntensity(intensities[k]);
            l.setPt({10.0, 20.0});
        }
        painter()->save();
        drawLabels(labels, graphBounds());
        painter()->restore();
    }
    bool weakerFirst = false;
};

} // namespace

TEST(GraphRendering, OverlappingLabelsHideTheWeakerOneWhateverTheOrder) {
    platform::TextAttributes font;
    font.fontSize = 14.0;
    for (bool weakerFirst : {false, true}) {
        LabelledGraph view;
        view.resize(600, 400);
        view.setXMax(20.0);
        view.setYMax(100.0);
        view.setShowGrid(false);
        view.updateTextWithAttributes(font);
        view.weakerFirst = weakerFirst;
        QImage image = render(view);
        // Both drawn: the later one shows on top, so both colours are there
        // unless the weaker one is hidden.
        view.setHideOverlappingLabels(true);
        image = render(view);
        EXPECT_GT(pixelsInRect(image, view.graphBounds(), QColor(255, 0, 0)), 20) << weakerFirst;
        EXPECT_EQ(pixelsInRect(image, view.graphBounds(), QColor(0, 0, 255)), 0) << weakerFirst;
        view.setHideOverlappingLabels(false);
        image = render(view);
        EXPECT_GT(pixelsInRect(image, view.graphBounds(), weakerFirst ? QColor(255, 0, 0) : QColor(0, 0, 255)), 20);
    }
}
