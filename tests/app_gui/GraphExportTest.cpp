// Graphics export of the pattern graph: every format written from one fixed
// film graph and read back by an independent reader (poppler's pdftoppm and
// pdftotext, Ghostscript, Qt's image readers), the colour rules of exports,
// atomic writes and their failures, the export sheet, copy and drag.
#include "views/graph/GraphExport.h"
#include "app_gui/FixedFilmGraph.h"
#include "app_gui/TextRecorder.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Files.h"
#include "views/graph/VLExportGraphicsController.h"
#include "views/graph/VLGraphView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <zlib.h>

using platform::Color;
using platform::Point;

namespace {

std::string tempDir() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/graph-export-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

std::shared_ptr<VLObservedPattern> flat(double y, const std::string& title, const Color& color) {
    std::vector<Point> pts;
    for (int i = 0; i <= 100; ++i) pts.push_back({double(i), y});
    auto p = std::make_shared<VLObservedPattern>(std::make_shared<const VLPattern::PointList>(std::move(pts)), title);
    p->setVisible(true);
    p->setColor(color);
    return p;
}

// Runs a program; its standard output, or none when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

void expectPixel(const QImage& image, int x, int y, int r, int g, int b, int tolerance) {
    const QColor c = image.pixelColor(x, y);
    EXPECT_NEAR(c.red(), r, tolerance) << x << "," << y;
    EXPECT_NEAR(c.green(), g, tolerance) << x << "," << y;
    EXPECT_NEAR(c.blue(), b, tolerance) << x << "," << y;
}

// The mean colour of a square of pixels (for dithered pictures).
QColor meanColour(const QImage& image, int cx, int cy, int radius) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    return QColor(int(std::lround(r / n)), int(std::lround(g / n)), int(std::lround(b / n)));
}

// A 600 × 400-point film graph: plot area {56, 56, 514, 314} with the fixed
// metrics; the upper strip at fire 0.5 (204, 57, 0), the lower yellow.
class GraphExport : public ::testing::Test {
protected:
    void SetUp() override {
        velmora::test::setUpFixedFilmGraph(view);
        view.setShowPlotTitle(true);
        view.setPlotTitle("Quartz strips");
        view.setPatterns({flat(50.0, "half", Color::black()), flat(100.0, "full", Color::black())});
    }
    std::string write(long format, double magnification, bool transparent, const std::string& name) {
        view.setExportFormat(format);
        view.setExportMagnification(magnification);
        view.setExportTransparentBackground(transparent);
        const std::string path = tempDir() + "/" + name;
        std::string error;
        EXPECT_TRUE(view.saveGraphicsWithURL(path, &error)) << error;
        return path;
    }
    // Pixel rows and columns at magnification 2 of view points (y upward).
    static int px(double x) { return int(x * 2.0); }
    static int py(double y) { return int((400.0 - y) * 2.0); }
    void expectStrips(const QImage& image, int tolerance) {
        expectPixel(image, px(300), py(290), 204, 57, 0, tolerance);
        expectPixel(image, px(300), py(130), 255, 255, 0, tolerance);
    }
    VLGraphView view;
};

} // namespace

TEST(GraphExportNames, ProposedNamesReplaceTheExtensionAndStayOneFile) {
    struct Case {
        const char* title;
        const char* extension;
        const char* name;
    };
    const Case cases[] = {
        {"Quartz.vlm", "png", "Quartz.png"},
        {"Untitled", "pdf", "Untitled.pdf"},
        {"run.2024.xy", "tiff", "run.2024.tiff"},
        {"a/b: c.vlm", "eps", "a-b: c.eps"},
        {"../../etc/passwd", "gif", "..-..-etc-passwd.gif"},
        {".hidden", "png", ".hidden.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(velmora::proposedExportFileName(c.title, c.extension), c.name) << c.title;
}

TEST_F(GraphExport, BitmapsHaveTheSizeColoursAndBackgroundOfTheirFormat) {
    struct Case {
        long format;
        const char* name;
        bool transparentWanted, transparentWritten;
        int tolerance;
    };
    const Case cases[] = {
        {2, "graph.tiff", true, true, 2},   {3, "graph.png", true, true, 2},   {3, "opaque.png", false, false, 2},
        {4, "graph.jpeg", true, false, 12}, {5, "graph.bmp", true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write(c.format, 2.0, c.transparentWanted, c.name);
        QImageReader reader(QString::fromStdString(path));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(1200, 800));
        expectStrips(image, c.tolerance);
        // The margin: transparent, or filled white.
        const QColor corner = image.pixelColor(4, 4);
        if (c.transparentWritten) {
            EXPECT_EQ(corner.alpha(), 0);
        } else {
            EXPECT_EQ(corner.alpha(), 255);
            EXPECT_GE(corner.red(), 250);
        }
    }
}

TEST_F(GraphExport, GifIsReadBackWithItsColoursAndAnOpaqueBackground) {
    const std::string path = write(6, 2.0, true, "graph.gif");
    std::ifstream in(path, std::ios::binary);
    char magic[6] = {};
    in.read(magic, 6);
    EXPECT_EQ(std::string(magic, 6), "GIF89a");
    QImageReader reader(QString::fromStdString(path), "gif");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(1200, 800));
    // Dithered to a palette: the mean of a block keeps the colour.
    const QColor fire = meanColour(image, px(300), py(290), 6);
    EXPECT_NEAR(fire.red(), 204, 12);
    EXPECT_NEAR(fire.green(), 57, 12);
    EXPECT_NEAR(fire.blue(), 0, 12);
    const QColor corner = meanColour(image, 6, 6, 4);
    EXPECT_GE(corner.red(), 245);
    EXPECT_EQ(image.pixelColor(4, 4).alpha(), 255);
}

namespace {

// The bytes of a PNG's data chunks joined and inflated by zlib, which checks
// the stream's Adler-32; empty when they are not one complete stream.
QByteArray inflatedPngData(const QByteArray& png) {
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + at);
        const qsizetype length = qsizetype(p[0]) << 24 | qsizetype(p[1]) << 16 | qsizetype(p[2]) << 8 | p[3];
        if (png.mid(at + 4, 4) == "IDAT") stream += png.mid(at + 8, length);
        at += length + 12;
    }
    QByteArray out(8 * 1024 * 1024, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    out.truncate(qsizetype(z.total_out));
    inflateEnd(&z);
    return whole ? out : QByteArray();
}

} // namespace

// Our PNG holds the pixels Qt's own PNG writer stores: both files read back
// alike, for pictures with and without alpha, of one pixel, and of noise
// that takes several data chunks. Runs of rows compressed apart join into
// one zlib stream of a filter byte and the pixels per row.
TEST(PngEncoder, ReadsBackAsQtsWriterStoresTheImage) {
    auto qtPng = [](const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        EXPECT_TRUE(writer.write(image));
        return bytes;
    };
    auto read = [](const QByteArray& bytes) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        return image;
    };
    // Translucent strokes over a transparent ground, premultiplied as the export draws them.
    QImage graph(301, 203, QImage::Format_ARGB32_Premultiplied);
    graph.fill(Qt::transparent);
    {
        QPainter p(&graph);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(204, 57, 0, 180), 2.5));
        p.drawEllipse(QRectF(10.5, 20.25, 250.0, 150.0));
        p.fillRect(QRect(40, 60, 80, 40), QColor(20, 90, 200, 77));
        p.fillRect(QRect(200, 100, 60, 60), Qt::white);
    }
    QImage opaque = graph.convertToFormat(QImage::Format_RGB32);
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.setPixelColor(0, 0, QColor(10, 200, 30, 128));
    QImage noise(700, 500, QImage::Format_ARGB32_Premultiplied);
    unsigned state = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1103515245u + 12345u;
            const int a = static_cast<int>(state >> 24);
            noise.setPixel(x, y, qPremultiply(qRgba(int(state >> 8 & 255), int(state >> 16 & 255), x & 255, a)));
        }
    const struct {
        const char* name;
        const QImage& image;
    } cases[] = {{"graph", graph}, {"opaque", opaque}, {"pixel", pixel}, {"noise", noise}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray ours = velmora::pngData(c.image);
        ASSERT_TRUE(ours.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = read(ours), reference = read(qtPng(c.image));
        ASSERT_EQ(back.size(), c.image.size());
        EXPECT_EQ(back.hasAlphaChannel(), c.image.hasAlphaChannel());
        EXPECT_EQ(back.dotsPerMeterX(), reference.dotsPerMeterX());
        const QImage a = back.convertToFormat(QImage::Format_ARGB32), b = reference.convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
        EXPECT_EQ(differing, 0);
        const qsizetype rowBytes = 1 + c.image.width() * (c.image.hasAlphaChannel() ? 4 : 3);
        EXPECT_EQ(inflatedPngData(ours).size(), rowBytes * c.image.height());
    }
    // Enough rows for several runs: the noise and the graph.
    EXPECT_GE(std::size_t(noise.height()), 4 * velmora::kPngRowsPerPiece);
    EXPECT_GE(std::size_t(graph.height()), 2 * velmora::kPngRowsPerPiece);
    // The noise is stored in more than one data chunk.
    EXPECT_GT(velmora::pngData(noise).count("IDAT"), 1);
    EXPECT_TRUE(velmora::pngData(QImage()).isEmpty());
}

TEST(GifEncoder, ManyColoursAndLongRunsSurviveTheRoundTrip) {
    // A picture of few colours is kept exactly: 16 bands of grey, long enough
    // that the code table fills and is cleared several times.
    QImage image(700, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = ((x * 7 + y * 13) % 16) * 16;
            image.setPixel(x, y, qRgb(v, 255 - v, (x / 50) * 16));
        }
    const QByteArray data = velmora::gifData(image);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(back.size(), image.size());
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) differing += back.pixel(x, y) != image.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(GraphExport, PdfHasThePageSizeColoursAndText) {
    const std::string path = write(0, 2.0, false, "graph.pdf");
    const auto text = run("pdftotext", {QString::fromStdString(path), "-"});
    ASSERT_TRUE(text) << "pdftotext (poppler-utils) missing or failed";
    EXPECT_NE(text->indexOf("Quartz strips"), -1) << text->toStdString();
    const std::string prefix = tempDir() + "/pdfpage";
    ASSERT_TRUE(run("pdftoppm", {"-r", "144", "-png", "-singlefile", QString::fromStdString(path),
                                 QString::fromStdString(prefix)}));
    const QImage page(QString::fromStdString(prefix + ".png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1200, 800));
    expectStrips(page, 3);
    expectPixel(page, 4, 4, 255, 255, 255, 1);
}

TEST_F(GraphExport, EpsHasItsBoundingBoxColoursAndDrawnText) {
    view.setShowPlotTitle(true);
    const std::string path = write(1, 2.0, true, "graph.eps");
    const auto head = platform::readTextFile(path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(head->find("%%BoundingBox: 0 0 600 400\n"), std::string::npos);
    const std::string png = tempDir() + "/eps.png";
    ASSERT_TRUE(run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r144",
                           QString::fromStdString("-sOutputFile=" + png), QString::fromStdString(path)}))
        << "Ghostscript missing or failed";
    const QImage page(QString::fromStdString(png));
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(1200, 800));
    expectStrips(page, 3);
    // The title's outlines: dark pixels above the plot area (y 370 to 400).
    int dark = 0;
    for (int y = py(399); y < py(371); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

TEST_F(GraphExport, DarkAppearanceExportsInLightColoursAndChangesNothing) {
    // A near-white pattern, a white text colour (as a dark screen would want)
    // and a near-black grid: an export draws them as on light paper.
    view.setFilmMode(false);
    auto p = flat(50.0, "white", Color{0.95, 0.95, 0.95, 1.0});
    p->setLineWidth(4.0);
    p->setUseShadow(false);
    view.setPatterns({p});
    platform::TextAttributes font;
    font.fontSize = 12.0;
    font.color = Color::white();
    view.updateTextWithAttributes(font);
    view.setDarkMode(true);
    const std::string path = write(3, 2.0, false, "dark.png");
    const QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    // The curve at y = 50 is black on a white background.
    expectPixel(image, px(300), py(213), 0, 0, 0, 40);
    expectPixel(image, 4, 4, 255, 255, 255, 1);
    // Nothing stored changed; the view still draws to the screen.
    EXPECT_EQ(p->color(), (Color{0.95, 0.95, 0.95, 1.0}));
    EXPECT_TRUE(view.isDrawingToScreen());
    EXPECT_TRUE(view.isDarkMode());
    EXPECT_EQ(view.exportTransparentBackground(), false);
}

TEST_F(GraphExport, FailedWritesAreReportedAndLeaveTheOldFile) {
    const std::string path = tempDir() + "/kept.png";
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("old")));
    // A magnification no bitmap can be made at: refused, the file untouched.
    view.setExportFormat(3);
    view.setExportMagnification(1000.0);
    std::string error;
    EXPECT_FALSE(view.saveGraphicsWithURL(path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(platform::readTextFile(path).value_or(""), "old");
    // A folder that does not exist.
    view.setExportMagnification(1.0);
    error.clear();
    EXPECT_FALSE(view.saveGraphicsWithURL(tempDir() + "/missing/graph.png", &error));
    EXPECT_FALSE(error.empty());
    // Through the save panel: the alert says so.
    std::string alerted;
    const auto savedPanel = VLGraphView::savePanel();
    const auto savedAlert = VLGraphView::alert();
    std::string proposed;
    VLGraphView::savePanel() = [&](QWidget*, const std::string& name, const std::string&) {
        proposed = name;
        return std::optional<std::string>(tempDir() + "/missing/" + name);
    };
    VLGraphView::alert() = [&](QWidget*, const std::string& message, const std::string&) { alerted = message; };
    view.setWindowTitle("Scan 3/4.vlm");
    view.saveGraphics();
    VLGraphView::savePanel() = savedPanel;
    VLGraphView::alert() = savedAlert;
    EXPECT_EQ(proposed, "Scan 3-4.png");
    EXPECT_EQ(alerted, "The image could not be saved.");
}

TEST_F(GraphExport, CopyPutsPdfAndABitmapOnTheClipboard) {
    view.copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    const QByteArray pdf = data->data("application/pdf");
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    const QImage image = qvariant_cast<QImage>(data->imageData());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1200, 800));
    // Transparent by default.
    EXPECT_EQ(image.pixelColor(4, 4).alpha(), 0);
}

TEST_F(GraphExport, DragOffersTiffMadeAtDropTimeAndNeedsThreePoints) {
    int started = 0;
    std::unique_ptr<QMimeData> offered;
    const auto saved = VLGraphView::dragStarter();
    VLGraphView::dragStarter() = [&](QWidget*, QMimeData* data, const QImage&, QPointF) {
        ++started;
        offered.reset(data);
    };
    view.dragImageFromPoint({12.0, 10.0}, {10.0, 10.0});
    EXPECT_EQ(started, 0);
    view.dragImageFromPoint({13.0, 14.0}, {10.0, 10.0});
    VLGraphView::dragStarter() = saved;
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->formats(), QStringList{"image/tiff"});
    QBuffer buffer;
    buffer.setData(offered->data("image/tiff"));
    buffer.open(QIODevice::ReadOnly);
    const QImage image = QImageReader(&buffer, "tiff").read();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(600, 400));
}

TEST_F(GraphExport, ExportImagesAreMagnifiedAndTheScreenStateComesBack) {
    const QImage image = view.imageWithMagnification(2.0, true);
    EXPECT_EQ(image.size(), QSize(1200, 800));
    EXPECT_FALSE(view.magnifyMode());
    EXPECT_EQ(view.magnification(), 1.0);
    EXPECT_TRUE(view.isDrawingToScreen());
    // The plot area alone.
    const QImage graph = view.graphImageWithMagnification(1.0);
    EXPECT_EQ(graph.size(), QSize(514, 314));
    expectPixel(graph, 250, 40, 204, 57, 0, 2);
    // The loupe's window: the centre of the upper strip at 3×.
    const QImage lens = view.imageWithMagnification(3.0, Point{300.0, 290.0}, platform::Rect{{0, 0}, {60, 40}});
    ASSERT_EQ(lens.size(), QSize(60, 40));
    expectPixel(lens, 30, 20, 204, 57, 0, 2);
    EXPECT_EQ(view.xMinPlot(), view.xMin());
}

TEST(ExportGraphicsSheet, ReadOutIsTheBitmapSize) {
    VLExportGraphicsController sheet;
    EXPECT_EQ(sheet.formatChoice(), 1);
    EXPECT_TRUE(sheet.formatFlag(1));
    EXPECT_DOUBLE_EQ(sheet.magnification(), 2.0);
    EXPECT_TRUE(sheet.useTransparency());
    sheet.setSourceSize(QSizeF(800, 600));
    EXPECT_EQ(sheet.outputSizeField()->text(),
              QString::fromUtf8("1600 \u00d7 1200 pixels\n13.55 \u00d7 10.16 cm at 300 dpi"));
    // An odd size: the read-out is what the bitmap will be.
    sheet.setSourceSize(QSizeF(601, 401));
    sheet.setMagnification(1.5);
    const QSize bitmap = VLGraphView::exportPixelSize(QSizeF(601, 401), 1.5);
    EXPECT_TRUE(sheet.outputSizeField()->text().startsWith(
        QString::fromUtf8("%1 \u00d7 %2 pixels").arg(bitmap.width()).arg(bitmap.height())));
    // The PNG tab after the PDF tab.
    sheet.formatTab(1)->click();
    sheet.formatTab(4)->click();
    EXPECT_EQ(sheet.formatChoice(), 4);
    for (long f = 1; f <= 7; ++f) EXPECT_EQ(sheet.formatFlag(f), f == 4) << f;
}

TEST(ExportGraphicsSheet, AMagnificationTooLargeForABitmapIsRefused) {
    VLExportGraphicsController sheet;
    sheet.setSourceSize(QSizeF(800, 600));
    std::string alerted;
    const auto saved = VLExportGraphicsController::alert();
    VLExportGraphicsController::alert() = [&](QWidget*, const std::string& message, const std::string&) {
        alerted = message;
    };
    const double maximum = sheet.maximumMagnification();
    // 100 million pixels at most: sqrt(1e8 / 480000).
    EXPECT_NEAR(maximum, std::sqrt(1.0e8 / 480000.0), 1e-9);
    sheet.setMagnification(50.0);
    sheet.setResult(-1);
    sheet.dismissSheet(1);
    EXPECT_EQ(alerted, "The magnification is too large.");
    EXPECT_EQ(sheet.result(), -1);
    alerted.clear();
    sheet.setMagnification(10.0);
    sheet.dismissSheet(1);
    VLExportGraphicsController::alert() = saved;
    EXPECT_TRUE(alerted.empty());
    EXPECT_EQ(sheet.result(), 1);
}

namespace {

// The box of the dark pixels of a picture inside a rectangle of pixels.
QRect inkBox(const QImage& image, const QRect& area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

// The texts of the graph stand where the screen's layout puts them and take
// the room it measured for them in every format: a page of 72 points per
// inch as on a bitmap, so that the y axis's exponent follows its "× 10"
// in a PDF or EPS as in a PNG.
TEST(GraphExportText, LabelsAreLaidOutAlikeInEveryFormat) {
    VLGraphView view;
    view.resize(600, 400);
    platform::TextAttributes font;
    font.fontSize = 14.0;
    font.color = Color::black();
    view.updateTextWithAttributes(font);
    view.setXMin(0.0);
    view.setXMax(100.0);
    view.setYMax(50000.0);
    view.setYAxisLabel("Intensity");
    view.setShowLegend(false);
    view.setShowGrid(false);
    view.setDarkMode(false);
    view.setPatterns({flat(20000.0, "flat", Color{0.2, 0.4, 0.9, 1.0})});

    // Drawn as the exports draw, on devices of 72 and 96 per inch.
    view.setIsDrawingToScreen(false);
    auto record = [&](int dpi) {
        auto recorder = std::make_unique<velmora::test::TextRecorder>(QSize(600, 400), dpi);
        QPainter painter(recorder.get());
        view.drawRect(painter);
        painter.end();
        return recorder;
    };
    const auto page = record(72), bitmap = record(96);
    view.setIsDrawingToScreen(true);
    ASSERT_EQ(page->texts().size(), bitmap->texts().size());
    ASSERT_TRUE(page->find("\u00D7 10"));
    ASSERT_TRUE(page->find("\u20134"));
    for (std::size_t i = 0; i < page->texts().size(); ++i) {
        const velmora::test::RecordedText &a = page->texts()[i], &b = bitmap->texts()[i];
        EXPECT_EQ(a.text, b.text);
        EXPECT_NEAR(a.baseline.x(), b.baseline.x(), 1e-6) << a.text.toStdString();
        EXPECT_NEAR(a.baseline.y(), b.baseline.y(), 1e-6) << a.text.toStdString();
        EXPECT_NEAR(a.pixelSize, b.pixelSize, 1e-6) << a.text.toStdString();
    }

    // The files themselves, read by independent readers at one pixel per
    // point: the ink of the left margin (the y axis's label and numbers)
    // covers the same box in the PDF and the EPS as in the PNG.
    auto save = [&](long format, const std::string& name) {
        view.setExportFormat(format);
        view.setExportMagnification(1.0);
        view.setExportTransparentBackground(false);
        const std::string path = tempDir() + "/" + name;
        std::string error;
        EXPECT_TRUE(view.saveGraphicsWithURL(path, &error)) << error;
        return path;
    };
    const QImage png(QString::fromStdString(save(3, "labels.png")));
    ASSERT_FALSE(png.isNull());
    const std::string pdf = save(0, "labels.pdf"), eps = save(1, "labels.eps");
    const std::string pdfPng = tempDir() + "/labels-pdf", epsPng = tempDir() + "/labels-eps.png";
    ASSERT_TRUE(run("pdftoppm", {"-r", "72", "-png", "-singlefile", QString::fromStdString(pdf),
                                 QString::fromStdString(pdfPng)}))
        << "pdftoppm (poppler-utils) missing or failed";
    ASSERT_TRUE(run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=png16m", "-r72",
                           "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                           QString::fromStdString("-sOutputFile=" + epsPng), QString::fromStdString(eps)}))
        << "Ghostscript missing or failed";
    const QRect margin(0, 0, int(view.graphBounds().origin.x) - 2, 400);
    const QRect expected = inkBox(png.convertToFormat(QImage::Format_RGB32), margin);
    ASSERT_GT(expected.height(), 40);
    for (const std::string& path : {pdfPng + ".png", epsPng}) {
        const QImage page(QString::fromStdString(path));
        ASSERT_FALSE(page.isNull()) << path;
        ASSERT_EQ(page.size(), QSize(600, 400)) << path;
        const QRect box = inkBox(page.convertToFormat(QImage::Format_RGB32), margin);
        EXPECT_NEAR(box.left(), expected.left(), 2) << path;
        EXPECT_NEAR(box.right(), expected.right(), 2) << path;
        EXPECT_NEAR(box.top(), expected.top(), 2) << path;
        EXPECT_NEAR(box.bottom(), expected.bottom(), 2) << path;
    }
}
