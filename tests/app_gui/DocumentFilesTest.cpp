// The document window with files of the readers' fixtures (CIF, one block
// and several, XRDML), printing, and the window's pattern operations that
// need no pane: new mixtures, added files and pattern text from another program.
#include "AlertAnswerer.h"
#include "GuiTestSupport.h"

#include "document/LibraryTree.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <set>

using velmora::test::pumpEvents;
using velmora::test::AlertAnswerer;

namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/";

class DocumentFiles : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    static std::shared_ptr<VLDocument> open(const std::string& path) {
        return velmora::test::openDocumentInWindow(path, 1000, 640);
    }
};

void expectGraphFollowsSettings(const VLPlotSpecs& specs, const VLDiffractionView& view) {
    for (const velmora::PlotSettingLink& link : velmora::plotSettingLinks())
        EXPECT_TRUE(link.matches(specs, view)) << link.key;
}

platform::Point strongestPoint(const VLPattern& pattern) {
    platform::Point top{0, -1};
    for (const platform::Point& p : *pattern.points())
        if (p.y > top.y) top = p;
    return top;
}

double braggAngle(double d, double lambda) {
    return 2.0 * std::asin(lambda / (2.0 * d)) * 180.0 / M_PI;
}

// The text of a small TWTX structure: a cubic cell of one atom at the origin.
std::string cubicText(const char* title, double a, const char* group, const char* element) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "TITL  %s\nCELL  %.4f %.4f %.4f  90 90 90\nSPGR  %s\nATOM\n%s  1  0 0 0\n", title, a, a, a,
                  group, element);
    return text;
}

platform::Bytes bytesOf(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

} // namespace

// Strongest lines by Bragg's law with d from the cell: rutile (110) at a/√2,
// halite (200) at a/2, copper (111) at a/√3, tungsten (110) at a/√2.
TEST_F(DocumentFiles, CIFOpensWithTheSimulatedPatternOfItsStructure) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    ASSERT_EQ(document->crystalPatterns().size(), 1u);
    const VLPattern::Ptr rutile = document->crystalPatterns().front();
    EXPECT_EQ(rutile->title(), "Rutile");
    EXPECT_TRUE(window->diffractionView()->containsPattern(rutile.get()));
    const double lambda = document->plotSpecs()->lambda();
    EXPECT_NEAR(strongestPoint(*rutile).x, braggAngle(4.5937 / std::sqrt(2.0), lambda), 0.05);
    expectGraphFollowsSettings(*document->plotSpecs(), *window->diffractionView());
    // One pattern does not open the patterns list.
    EXPECT_FALSE(window->isSidebarVisible());
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_FALSE(document->fileURL());
}

TEST_F(DocumentFiles, CIFOfThreeBlocksOpensThreePatternsWithThePatternsList) {
    auto document = open(kData + "cif/three_phases.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    const VLDocument::PatternList patterns = document->crystalPatterns();
    ASSERT_EQ(patterns.size(), 3u);
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_TRUE(document->winState()->showSidebar());
    EXPECT_TRUE(document->isDocumentEdited());

    const double lambda = document->plotSpecs()->lambda();
    const struct {
        const char* title;
        double d;
    } expected[] = {
        {"Halite", 5.6402 / 2.0}, {"Copper", 3.6149 / std::sqrt(3.0)}, {"Tungsten", 3.1652 / std::sqrt(2.0)}};
    std::set<std::string> colors;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(patterns[i]->title(), expected[i].title);
        EXPECT_TRUE(window->diffractionView()->containsPattern(patterns[i].get()));
        ASSERT_TRUE(patterns[i]->points());
        EXPECT_NEAR(strongestPoint(*patterns[i]).x, braggAngle(expected[i].d, lambda), 0.05);
        ASSERT_TRUE(patterns[i]->color());
        const platform::Color c = *patterns[i]->color();
        colors.insert(std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue));
    }
    EXPECT_EQ(colors.size(), 3u) << "each pattern has a colour of its own";
    // The y axis reaches above the strongest of the three.
    EXPECT_NEAR(document->plotSpecs()->yMax(), document->yMaxForAutoscaleY(), 1e-9);
    expectGraphFollowsSettings(*document->plotSpecs(), *window->diffractionView());
}

TEST_F(DocumentFiles, XRDMLOpensItsMeasuredScan) {
    auto document = open(kData + "xrdml/ascending.xrdml");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    ASSERT_EQ(document->observedPatterns().size(), 1u);
    const VLPattern::Ptr scan = document->observedPatterns().front();
    EXPECT_EQ(scan->title(), "Quarz\u2013Probe \u00e9");
    ASSERT_EQ(scan->points()->size(), 11u);
    EXPECT_EQ(strongestPoint(*scan).x, 15.0);
    EXPECT_EQ(strongestPoint(*scan).y, 1200.0);
    EXPECT_EQ(window->diffractionView()->visibleObservedPatterns().size(), 1u);
    EXPECT_GE(document->plotSpecs()->yMax(), 1200.0);
    expectGraphFollowsSettings(*document->plotSpecs(), *window->diffractionView());
    EXPECT_FALSE(window->isSidebarVisible());
}

// A measured scan beyond the plot range (here to 2θ = 150.5) widens the x
// range to show all of it; one inside the range leaves it alone.
TEST_F(DocumentFiles, MeasuredScanWidensTheRangeToShowAllOfIt) {
    std::string text;
    for (int i = 0; i <= 1000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %d\n", 50.5 + 0.1 * i, 100 + (i == 500 ? 900 : 0));
        text += line;
    }
    const std::string path = platform::temporaryDirectory() + "/wide scan.xy";
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(text)));
    auto document = open(path);
    ASSERT_TRUE(document);
    const auto specs = document->plotSpecs();
    const double xMinBefore = VLPlotSpecs().xMin();
    EXPECT_EQ(specs->xMin(), std::min(xMinBefore, 50.0));
    EXPECT_EQ(specs->xMax(), 151.0);
    VLDiffractionView* view = document->windowController()->diffractionView();
    EXPECT_EQ(view->xMax(), 151.0);
    expectGraphFollowsSettings(*specs, *view);

    auto narrow = open(kData + "xrdml/ascending.xrdml");
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->plotSpecs()->xMax(), VLPlotSpecs().xMax());
}

// The graph is drawn as large as the page allows both ways, centred across;
// the PDF printer writes a non-empty PDF file; a new empty document offers no printing.
TEST_F(DocumentFiles, PrintingFitsTheGraphToThePage) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    VLDiffractionView* view = document->windowController()->diffractionView();
    const int w = view->width(), h = view->height();
    ASSERT_GT(w, 100);

    // A page three graphs wide and one high: scale 1, the middle third drawn.
    QImage page(3 * w, h, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::magenta);
    {
        QPainter painter(&page);
        view->drawOnPage(painter, QRectF(0, 0, page.width(), page.height()));
    }
    auto inked = [&](int x0, int x1) {
        int count = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = x0; x < x1; x += 2)
                if (page.pixel(x, y) != QColor(Qt::magenta).rgba()) ++count;
        return count;
    };
    EXPECT_EQ(inked(0, w - 1), 0);
    EXPECT_EQ(inked(2 * w + 1, 3 * w), 0);
    EXPECT_GT(inked(w, 2 * w), (w / 2) * (h / 2) / 2) << "the paper is white across the graph";
    // The printed graph is the exported picture at the same size (up to the
    // edges that antialiasing shades a little differently).
    const QImage exported = view->imageWithMagnification(1.0, false).convertToFormat(page.format());
    ASSERT_EQ(exported.size(), QSize(w, h));
    int differ = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb a = page.pixel(w + x, y), b = exported.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
                std::abs(qBlue(a) - qBlue(b)) > 48)
                ++differ;
        }
    EXPECT_LT(differ, w * h / 200);

    const std::string pdf = platform::temporaryDirectory() + "/printed-graph.pdf";
    QFile::remove(QString::fromStdString(pdf));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(document->printWithPrinter(printer));
    const std::optional<platform::Bytes> bytes = platform::readFile(pdf);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    EXPECT_EQ(text.substr(0, 5), "%PDF-");
    EXPECT_NE(text.find("%%EOF"), std::string::npos);
    EXPECT_NE(text.find("/Type /Page"), std::string::npos);
    EXPECT_GT(text.size(), 2000u);
    EXPECT_EQ(document->printInfo().pageLayout().orientation(), QPageLayout::Landscape);

    // The File menu's items follow the front document when the menu opens.
    auto* items = document->windowController()->menuBar()->findChild<QAction*>("printDocument:");
    ASSERT_TRUE(items);
    auto* file = qobject_cast<QMenu*>(items->parent());
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->findChild<QAction*>("runPageLayout:"));
    document->windowController()->activateWindow();
    QApplication::setActiveWindow(document->windowController());
    emit file->aboutToShow();
    EXPECT_TRUE(items->isEnabled());

    auto empty = VLDocumentController::shared().newDocument();
    QAction print;
    print.setObjectName("printDocument:");
    EXPECT_FALSE(empty->validateMenuItem(&print));
    EXPECT_TRUE(document->validateMenuItem(&print));
    QApplication::setActiveWindow(empty->windowController());
    QMenu* emptyFile = qobject_cast<QMenu*>(
        empty->windowController()->menuBar()->findChild<QAction*>("printDocument:")->parent());
    emit emptyFile->aboutToShow();
    EXPECT_FALSE(emptyFile->findChild<QAction*>("printDocument:")->isEnabled());
    EXPECT_FALSE(emptyFile->findChild<QAction*>("runPageLayout:")->isEnabled());
    VLDocument windowless;
    EXPECT_FALSE(windowless.printWithPrinter(printer));
}

// Only a real extension of the title gives way to ".pdf": the dots of a
// wavelength or a version are part of the name.
TEST(DocumentPrinting, ProposedFileNameKeepsTheDotsOfTheTitle) {
    const std::pair<const char*, const char*> cases[] = {
        {"PbSO4-neutron-1.909A", "PbSO4-neutron-1.909A.pdf"},
        {"quartz v1.2", "quartz v1.2.pdf"},
        {"Untitled", "Untitled.pdf"},
        {"scan.XY", "scan.pdf"},
        {"graph.pdf", "graph.pdf"},
        {"rutile.cif", "rutile.pdf"},
        {".hidden", ".hidden.pdf"},
        {"", "print.pdf"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(VLDocument::printFileNameForTitle(title), name) << title;
}

// File ▸ Print from the keyboard: the dialog proposes the document's title
// with ".pdf" for printing to a file.
TEST_F(DocumentFiles, PrintDialogProposesTheWholeTitleAsFileName) {
    const std::string dir = platform::temporaryDirectory() + "/print-name";
    platform::makeDirectories(dir);
    const std::string path = dir + "/PbSO4-neutron-1.909A.xye";
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "measured/scan.xye"), QString::fromStdString(path)));
    auto document = open(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->displayName(), "PbSO4-neutron-1.909A");
    VLWindowController* window = document->windowController();
    window->activateWindow();
    ASSERT_TRUE(velmora::test::pumpUntil([&] { return QApplication::activeWindow() == window; }));

    QString proposed;
    bool shown = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintDialog*>(w); dialog && dialog->isVisible()) {
                shown = true;
                if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))) proposed = field->text();
                dialog->reject();
            }
    });
    look.start();
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    look.stop();
    ASSERT_TRUE(shown);
    EXPECT_EQ(QFileInfo(proposed).fileName(), "PbSO4-neutron-1.909A.pdf") << proposed.toStdString();
}

TEST_F(DocumentFiles, NewMixturesAreNumberedByTheMixturesAlreadyThere) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    std::vector<std::string> titles;
    for (int i = 0; i < 3; ++i) {
        auto mixture = window->newMixturePattern();
        EXPECT_TRUE(mixture->children().empty());
        EXPECT_FALSE(document->containsPattern(mixture.get())) << "the caller inserts it";
        titles.push_back(mixture->title());
        window->addPatternToEndOfList(mixture);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Mixture", "Mixture 1", "Mixture 2"}));
}

// Files added to a window join its patterns at the end under unique titles;
// the files that cannot be read get one alert and do not stop the others.
TEST_F(DocumentFiles, AddedFilesJoinTheWindowsPatterns) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    const std::string damaged = platform::temporaryDirectory() + "/damaged.cif";
    ASSERT_TRUE(platform::writeFileAtomically(damaged, std::string_view("data_x\n_cell_length_a ???\n")));
    AlertAnswerer alerts;
    const VLPattern::PatternList added = velmora::test::addFiles(
        window, {kData + "xrdml/ascending.xrdml", damaged, kData + "cif/three_phases.cif"});
    ASSERT_EQ(added.size(), 4u);
    ASSERT_TRUE(velmora::test::pumpUntil([&] { return !alerts.texts.empty(); }));
    pumpEvents();
    ASSERT_EQ(alerts.texts.size(), 1u) << "one alert for the import";
    EXPECT_EQ(alerts.texts.front(), "The file \u201cdamaged.cif\u201d could not be added.");
    EXPECT_FALSE(alerts.infos.front().empty()) << "the reader's reason";

    const VLDocument::PatternList all = document->patterns();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front()->title(), "Rutile") << "added at the end of the list";
    // A file of one pattern shows it.
    EXPECT_TRUE(added.front()->visible());
    EXPECT_TRUE(added.front()->points());
    for (const VLPattern::Ptr& p : added)
        if (p->visible()) {
            EXPECT_TRUE(window->diffractionView()->containsPattern(p.get()));
        }

    // One file: its pattern is selected, under a title of its own.
    const VLPattern::PatternList more = velmora::test::addFiles(window, {kData + "cif/rutile_number.cif"});
    ASSERT_EQ(more.size(), 1u);
    EXPECT_TRUE(more.front()->selected());
    EXPECT_EQ(window->selectedPattern(), more.front());
    EXPECT_NE(more.front()->title(), all.front()->title());
}

// An example of the application's resources opened twice brings its window
// forward; the opening path says what it did in the log.
TEST_F(DocumentFiles, AResourceDocumentOpenedTwiceIsTheSameWindow) {
    const std::string example = velmora::resourcesFolder() + "/Gallery/01 Examples/04 Alkali halides.vmrx";
    auto first = VLDocumentController::shared().openDocumentWithContentsOfURL(example);
    ASSERT_TRUE(first);
    const std::size_t count = VLDocumentController::shared().documents().size();
    auto second = VLDocumentController::shared().openDocumentWithContentsOfURL(example);
    EXPECT_EQ(second, first);
    EXPECT_EQ(VLDocumentController::shared().documents().size(), count);
}

// Pattern text from another program: replace keeps the target's place and
// colour and changes its crystal; without a crystal pattern it adds; an
// unknown format or unreadable text changes nothing and says so.
TEST_F(DocumentFiles, IncomingPatternTextReplacesOrAdds) {
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    window->resize(1000, 640);
    const double lambda = document->plotSpecs()->lambda();

    window->replacePatternWithData(bytesOf(cubicText("Cu", 3.6149, "F m -3 m", "Cu")), "TWTX", "sent copper");
    ASSERT_EQ(document->crystalPatterns().size(), 1u) << "nothing to replace: added";
    const VLPattern::Ptr target = document->crystalPatterns().front();
    EXPECT_EQ(target->title(), "sent copper");
    EXPECT_TRUE(window->diffractionView()->containsPattern(target.get()));
    EXPECT_NEAR(strongestPoint(*target).x, braggAngle(3.6149 / std::sqrt(3.0), lambda), 0.05);
    const platform::Color color = *target->color();

    window->replacePatternWithData(bytesOf(cubicText("W", 3.1652, "I m -3 m", "W")), "twtx", "sent tungsten");
    ASSERT_EQ(document->crystalPatterns().size(), 1u);
    EXPECT_EQ(document->crystalPatterns().front(), target);
    EXPECT_EQ(target->title(), "sent tungsten");
    EXPECT_EQ(*target->color(), color);
    EXPECT_NEAR(strongestPoint(*target).x, braggAngle(3.1652 / std::sqrt(2.0), lambda), 0.05);

    window->addPatternWithData(bytesOf(cubicText("Cu", 3.6149, "F m -3 m", "Cu")), "TWTX", "second");
    EXPECT_EQ(document->crystalPatterns().size(), 2u);

    AlertAnswerer alerts;
    const std::shared_ptr<VLCrystal> before = target->crystal();
    window->replacePatternWithData(bytesOf("0 1\n1 2\n"), "XY", "measured");
    window->replacePatternWithData(bytesOf("no structure here"), "TWTX", "garbage");
    window->addPatternWithData(bytesOf("no structure here"), "TWTX", "garbage");
    pumpEvents();
    ASSERT_EQ(alerts.texts.size(), 3u);
    EXPECT_EQ(alerts.texts[0], "Sorry, the data format 'XY' is not supported for this method");
    EXPECT_EQ(target->crystal(), before);
    EXPECT_EQ(target->title(), "sent tungsten");
    EXPECT_EQ(document->crystalPatterns().size(), 2u);
}
