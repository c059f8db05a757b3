// The document window's file commands: importing each kind of file into an
// open document, exporting crystals, profiles, the reflexion table and the
// structure factors (and reading the exports back), handing crystals to a
// stand-in viewer, and the File menu driven with the mouse.
#include "AlertAnswerer.h"
#include "GuiTestSupport.h"

#include "crystal/VLCrystal.h"
#include "crystal/VLSite.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLFileCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <sstream>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;
using velmora::test::AlertAnswerer;

namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/";

// A file that cannot be opened gives an empty string, so a test that expects content fails for a
// missing file too.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A newline at the end of the text adds no empty last line: "a\nb\n" gives two entries. The line
// count of the profile table relies on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A fresh folder for one test's files.
std::string scratchFolder(const char* name) {
    const std::string path = platform::temporaryDirectory() + "/" + name;
    // Leftovers of an earlier run go first, so a later check that a file exists speaks for this
    // run. A second call with the same name also deletes what the first one's user wrote.
    QDir(QString::fromStdString(path)).removeRecursively();
    QDir().mkpath(QString::fromStdString(path));
    return path;
}

class FileCommands : public testing::Test {
protected:
    // The hooks are static and shared by all tests, so each test starts from the defaults whatever
    // ran before it.
    void SetUp() override { VLFileCommands::resetHooks(); }
    void TearDown() override {
        // Hooks may point into the finished test's locals and are dropped first. The viewer
        // setting lives in the user defaults, outside any document, so it has to be removed by
        // itself or the next test would find it.
        VLFileCommands::resetHooks();
        platform::UserDefaults::standard().removeObject(VLFileCommands::kViewerKey);
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    static std::shared_ptr<VLDocument> open(const std::string& path) {
        return velmora::test::openDocumentInWindow(path, 1000, 640);
    }
    // The save panel answers with this path.
    static void answerSavePanelWith(const std::string& path, std::string* proposed = nullptr,
                                    std::string* extension = nullptr) {
        // The path and both pointers are copied into the hook, but not what the pointers aim at:
        // those strings must live until the panel has been asked. A new call replaces the previous
        // answer.
        VLFileCommands::savePanel() = [=](QWidget*, const std::string& name, const std::string& ext) {
            if (proposed) *proposed = name;
            if (extension) *extension = ext;
            return std::optional<std::string>(path);
        };
    }
};

// Compares a crystal read back from a file with the one it was written from. Sites are paired by
// index, so the file has to keep their order. The ASSERT on their number leaves only this helper,
// which keeps the loop within both lists; the calling test goes on.
void expectSameCrystal(const VLCrystal& read, const VLCrystal& source) {
    EXPECT_NEAR(read.a(), source.a(), 1e-6);
    EXPECT_NEAR(read.b(), source.b(), 1e-6);
    EXPECT_NEAR(read.c(), source.c(), 1e-6);
    EXPECT_NEAR(read.alpha(), source.alpha(), 1e-6);
    EXPECT_NEAR(read.gamma(), source.gamma(), 1e-6);
    ASSERT_EQ(read.sites().size(), source.sites().size());
    // Coordinates are written with four decimals.
    for (std::size_t i = 0; i < read.sites().size(); ++i) {
        // Rounding to four decimals moves a value by at most 0.00005, and the tolerance lies just
        // above that: 0.30478 written as 0.3048 is 0.00002 off and passes.
        EXPECT_NEAR(read.sites()[i]->x, source.sites()[i]->x, 5.1e-5) << i;
        EXPECT_NEAR(read.sites()[i]->y, source.sites()[i]->y, 5.1e-5) << i;
        EXPECT_NEAR(read.sites()[i]->z, source.sites()[i]->z, 5.1e-5) << i;
    }
    // The same symmetry: as many positions in the cell.
    std::size_t readAtoms = 0, sourceAtoms = 0;
    // The symmetry is not compared by name. Its effect is: a lost or changed operation would
    // usually give a site a different number of atoms, and so a different total.
    for (const auto& s : read.sites()) readAtoms += s->atoms().size();
    for (const auto& s : source.sites()) sourceAtoms += s->atoms().size();
    EXPECT_EQ(readAtoms, sourceAtoms);
}

} // namespace

// Every reader's files join an open document as visible, selected patterns.
TEST_F(FileCommands, ImportAddsAFileOfEachReaderToTheOpenDocument) {
    // One row for each file, with the kind of pattern it has to become: a crystal structure or
    // measured data.
    struct Case {
        const char* file;
        bool crystal;
    } cases[] = {
        {"cif/rutile_hm.cif", true},       {"twtx/atoms.twtx", true},         {"twdx/crystal.twdx", true},
        {"crystal/current.twdf", true},    {"crystal/legacy.crystal", true},  {"measured/scan.xye", false},
        {"measured/scan.csv", false},      {"measured/descending.dat", false}, {"measured/step.asc", false},
        {"measured/decimal_comma.txt", false}, {"xrdml/ascending.xrdml", false},
    };
    auto document = VLDocumentController::shared().newDocument();
    VLWindowController* window = document->windowController();
    VLFileCommands& commands = VLFileCommands::forWindow(*window);
    std::size_t count = 0;
    for (const Case& c : cases) {
        // The hook refers to the loop's current row, so it is good for this round only and is set
        // anew in the next.
        VLFileCommands::openPanel() = [&](QWidget*) { return std::optional<std::string>(kData + c.file); };
        ASSERT_TRUE(commands.perform("showAddFileSheet:")) << c.file;
        // The patterns are counted after the imports have finished; reading the list straight
        // after the command could miss them.
        velmora::test::waitForImports(window);
        const VLDocument::PatternList all = document->patterns();
        ASSERT_GT(all.size(), count) << c.file;
        // A file may bring more than one pattern, so everything past the old count is checked, not
        // just the last entry.
        for (std::size_t i = count; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->isCrystal(), c.crystal) << c.file;
            EXPECT_TRUE(all[i]->visible()) << c.file;
            EXPECT_TRUE(all[i]->selected()) << c.file;
            // The pointer is tested before the list behind it, so a pattern without points fails
            // here and does not crash.
            EXPECT_TRUE(all[i]->points() && !all[i]->points()->empty()) << c.file;
        }
        count = all.size();
    }
    // A cancelled panel adds nothing.
    VLFileCommands::openPanel() = [](QWidget*) { return std::optional<std::string>(); };
    commands.perform("showAddFileSheet:");
    EXPECT_EQ(document->patterns().size(), count);
}

// A structure added to a window of measured data is simulated over the data.
TEST_F(FileCommands, StructureAddedToMeasuredDataIsSimulatedOverIt) {
    auto document = open(kData + "xrdml/ascending.xrdml");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    const VLPattern::Ptr measured = document->patterns().front();
    ASSERT_TRUE(measured->points() && measured->points()->size() > 2);
    // The file's angles ascend, so the first and last points are the ends of the measured range.
    const double first = measured->points()->front().x, last = measured->points()->back().x;
    VLFileCommands::openPanel() = [](QWidget*) { return std::optional<std::string>(kData + "cif/rutile_hm.cif"); };
    ASSERT_TRUE(VLFileCommands::forWindow(*window).perform("showAddFileSheet:"));
    velmora::test::waitForImports(window);
    const VLDocument::PatternList crystals = document->crystalPatterns();
    ASSERT_EQ(crystals.size(), 1u);
    const auto& points = *crystals.front()->points();
    ASSERT_FALSE(points.empty());
    // The mean spacing: n points have n − 1 gaps, so 101 points from 10 to 20 give 0.1. More than
    // two points were asserted above, which rules out a division by zero.
    const double step = (last - first) / double(measured->points()->size() - 1);
    // The simulated curve has to reach both ends of the data to within one such step. Its points
    // need not fall on the measured ones.
    EXPECT_LE(points.front().x, first + step);
    EXPECT_GE(points.back().x, last - step);
}

// TWTX and CIF written from a crystal read back into the same structure.
TEST_F(FileCommands, CrystalExportsReadBackIntoTheSameStructure) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    // The export commands act on the selection, and the source crystal below is taken from it too,
    // so it is set explicitly.
    document->windowController()->selectPatterns({document->patterns().front()});
    pumpEvents();
    VLFileCommands& commands = VLFileCommands::forWindow(*document->windowController());
    const VLPattern::Ptr source = document->firstSelectedCrystalPattern();
    ASSERT_TRUE(source && source->crystal());
    const std::string folder = scratchFolder("crystal-exports");
    for (const char* ext : {"twtx", "cif"}) {
        const std::string path = folder + "/out." + ext;
        std::string proposed, extension;
        answerSavePanelWith(path, &proposed, &extension);
        // The comparison is made on strings, because comparing two char pointers would compare
        // addresses and not the text.
        ASSERT_TRUE(commands.perform(std::string(ext) == std::string("cif") ? "doExportCIFFile:" : "doExportTWTXFile:"));
        // The panel gets the bare title, with the extension handed over separately.
        EXPECT_EQ(proposed, source->title());
        EXPECT_EQ(extension, ext);
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path))) << ext;

        // Reading into a new, empty document keeps the source crystal apart from what the file
        // holds.
        auto reread = VLDocumentController::shared().newDocument();
        const VLPattern::PatternList added = velmora::test::addFiles(reread->windowController(), {path});
        ASSERT_EQ(added.size(), 1u) << ext;
        ASSERT_TRUE(added.front()->crystal());
        expectSameCrystal(*added.front()->crystal(), *source->crystal());
    }
}

// One pattern's profile reads back as two-column data; several make one table.
TEST_F(FileCommands, ProfilesExportOneAsDataAndSeveralAsATable) {
    auto document = open(kData + "cif/three_phases.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    VLFileCommands& commands = VLFileCommands::forWindow(*window);
    const std::shared_ptr<VLPlotSpecs> plot = window->plotSpecs();
    // The shown range limits what a profile export writes, and the numbers expected below all
    // follow from 20 and 30.
    plot->setXMin(20);
    plot->setXMax(30);
    const VLDocument::PatternList all = document->patterns();
    ASSERT_EQ(all.size(), 3u);
    const std::string folder = scratchFolder("profiles");

    // One pattern: its own points from 20 to 30, read back by the data reader.
    window->selectPatterns({all[1]});
    pumpEvents();
    std::string proposed;
    answerSavePanelWith(folder + "/one.txt", &proposed);
    ASSERT_TRUE(commands.perform("doExportProfile:"));
    EXPECT_EQ(proposed, all[1]->title() + " Profile");
    auto reread = VLDocumentController::shared().newDocument();
    const VLPattern::PatternList back =
        velmora::test::addFiles(reread->windowController(), {folder + "/one.txt"});
    ASSERT_EQ(back.size(), 1u);
    const auto& points = *back.front()->points();
    ASSERT_GT(points.size(), 10u);
    // The pattern's own points need not fall exactly on 20 or 30, so the ends are only bounded.
    EXPECT_GE(points.front().x, 20.0);
    EXPECT_LE(points.back().x, 30.0);
    // Samples a handful of points spread over the range. More than ten points were asserted above,
    // so the integer step is at least 1; with fewer than seven it would be 0 and the loop would
    // not end.
    for (std::size_t i = 0; i < points.size(); i += points.size() / 7) {
        const double y = all[1]->yValueAtX(points[i].x);
        // The tolerance is relative for large values and absolute below 1: a height of 5000 may be
        // off by 0.5, one of 0.2 by 0.0001.
        EXPECT_NEAR(points[i].y, y, 1e-4 * std::max(1.0, std::fabs(y))) << points[i].x;
    }

    // Two patterns: the header, then (30 − 20) / Δx + 1 lines on the grid from 20.
    window->selectPatterns({all[0], all[2]});
    pumpEvents();
    answerSavePanelWith(folder + "/two.txt", &proposed);
    ASSERT_TRUE(commands.perform("doExportProfile:"));
    const std::vector<std::string> table = lines(readText(folder + "/two.txt"));
    const double dx = plot->deltaX();
    ASSERT_GT(dx, 0.0);
    // With Δx = 0.5 the grid holds floor(20 + 1) = 21 angles, both ends included, and the header
    // makes 22 lines.
    ASSERT_EQ(table.size(), std::size_t(std::floor(10.0 / dx + 1.0)) + 1);
    EXPECT_EQ(table[0], "x\t\"" + all[0]->title() + "\"\t\"" + all[2]->title() + "\"");
    double x = 0, y0 = 0, y2 = 0;
    // The header is entry 0, so entry 5 is the fifth angle, four steps from the start: 22 when Δx
    // is 0.5.
    ASSERT_EQ(std::sscanf(table[5].c_str(), "%lf\t%lf\t%lf", &x, &y0, &y2), 3);
    EXPECT_NEAR(x, 20.0 + 4 * dx, 1e-5);
    // This looks at the text itself: the angle fills twelve characters with five decimals, so 22
    // is written as four spaces and 22.00000.
    EXPECT_EQ(table[5].substr(0, 12), QString::asprintf("%12.5f", 20.0 + 4 * dx).toStdString());
    EXPECT_NEAR(y0, all[0]->yValueAtX(20.0 + 4 * dx), 1e-3 * std::max(1.0, std::fabs(y0)));
    EXPECT_NEAR(y2, all[2]->yValueAtX(20.0 + 4 * dx), 1e-3 * std::max(1.0, std::fabs(y2)));
}

// The structure-factor listing holds rutile's 110 reflexion at d = a/√2.
TEST_F(FileCommands, StructureFactorsAndReflexionListAreWritten) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    // The structure factors are offered for a single selected crystal, so the selection is made
    // before the command.
    document->windowController()->selectPatterns({document->patterns().front()});
    pumpEvents();
    VLFileCommands& commands = VLFileCommands::forWindow(*document->windowController());
    const std::string folder = scratchFolder("listings");
    std::string proposed;
    answerSavePanelWith(folder + "/sf.txt", &proposed);
    ASSERT_TRUE(commands.perform("doExportStructureFactors:"));
    EXPECT_EQ(proposed, "Rutile Structure Factors");
    const std::string listing = readText(folder + "/sf.txt");
    // Rutile is tetragonal, so d of 110 is a/√2: 4.5937 / 1.41421 = 3.2482, padded to eight
    // characters as the listing prints it.
    const std::string d110 = QString::asprintf("%8.4f", 4.5937 / std::sqrt(2.0)).toStdString();
    bool found = false;
    // The three indices and the spacing are searched as one piece of text, so a right spacing
    // beside the wrong indices does not count. Column widths matter here: a change of layout fails
    // the test and prints the whole listing.
    for (const std::string& line : lines(listing))
        if (line.find("   1   1   0 " + d110) != std::string::npos) found = true;
    EXPECT_TRUE(found) << listing;

    // This part runs only when the command is on offer for the selection.
    if (commands.canPerform("doExportReflexionsList:")) {
        answerSavePanelWith(folder + "/refl.txt", &proposed);
        ASSERT_TRUE(commands.perform("doExportReflexionsList:"));
        EXPECT_EQ(proposed, "Rutile Reflexions List");
        EXPECT_FALSE(readText(folder + "/refl.txt").empty());
    }

    // A title with markup proposes its bare text, with no folder separator.
    document->patterns().front()->setTitle("Rutile TiO<sub>2</sub>/P4<sub>2</sub>/mnm");
    answerSavePanelWith(folder + "/sf2.txt", &proposed);
    // Goes through the menu item this time, so the connection from the menu to the command is
    // covered as well.
    QAction* item = document->windowController()->menuBar()->findChild<QAction*>("doExportStructureFactors:");
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    // The slashes inside the closing tags disappear with the tags and leave no hyphen; only the
    // two in the text itself turn into one.
    EXPECT_EQ(proposed, "Rutile TiO2-P42-mnm Structure Factors");
}

// A destination that cannot be written is reported, and nothing is left there.
TEST_F(FileCommands, ExportsThatCannotBeWrittenAreReported) {
    auto document = open(kData + "cif/three_phases.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    VLFileCommands& commands = VLFileCommands::forWindow(*window);
    // The scratch folder is made, but not the one below it. A write there fails for lack of a
    // folder, whatever rights the user running the test has.
    const std::string missing = scratchFolder("unwritable") + "/no such folder/out";
    const VLDocument::PatternList all = document->patterns();
    for (const char* action : {"doExportTWTXFile:", "doExportCIFFile:", "doExportStructureFactors:", "doExportProfile:"}) {
        // The structure factors are those of exactly one crystal.
        if (std::string_view(action) == "doExportStructureFactors:")
            window->selectPatterns({all[0]});
        else
            window->selectPatterns({all[0], all[1]});
        pumpEvents();
        answerSavePanelWith(missing);
        // Made anew in each round and before the command, so it is in place when the alert appears
        // and its texts belong to this action alone.
        AlertAnswerer alerts;
        // True means that the command was carried out, not that the file was written; the failure
        // is reported through the alert.
        ASSERT_TRUE(commands.perform(action)) << action;
        EXPECT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3))) << action;
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missing))) << action;
    }
}

namespace {

// A stand-in viewer that writes its arguments, one a line, beside itself.
std::string makeStandIn(const std::string& folder) {
    // The space and the semicolon are there on purpose: a shell given this path unquoted would
    // split it, while a program started by its path and an argument list is found.
    const std::string path = folder + "/stand in;viewer";
    // The script collects its arguments in a .part file and renames it at the end, so a test
    // waiting for arguments.txt does not find it half written. The unnamed stream closes at the
    // end of the statement, before the script can be run.
    std::ofstream(path) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/arguments.txt\"\n"
                           ": > \"$out.part\"\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                           "mv \"$out.part\" \"$out\"\n";
    // A file written through a stream is not executable, and the viewer has to be one.
    QFile::setPermissions(QString::fromStdString(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
    return path;
}

} // namespace

// The selected crystals go to the viewer as TWTX files in an argument list.
TEST_F(FileCommands, CrystalsAreHandedToTheViewerAsAnArgumentList) {
    auto document = open(kData + "cif/three_phases.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    const VLDocument::PatternList all = document->patterns();
    all[0]->setTitle("Fe/Co: 5% doped");
    window->selectPatterns({all[0], all[2]});
    pumpEvents();
    const std::string folder = scratchFolder("hand-off");
    const std::string standIn = makeStandIn(folder);
    const std::string arguments = folder + "/arguments.txt";

    // The two ways a viewer can be set: the path of a program, or a desktop entry whose Exec line
    // may carry arguments of its own.
    struct Case {
        std::string setting;
        std::vector<std::string> leading; // arguments before the files
    };
    const std::string entry = folder + "/viewer.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=\"" << standIn << "\" --view %F\n";
    for (const Case& c : {Case{standIn, {}}, Case{entry, {"--view"}}}) {
        platform::UserDefaults::standard().set(VLFileCommands::kViewerKey, platform::Value(c.setting));
        // The file of the previous round would end the wait below at once and be read as this
        // round's result.
        QFile::remove(QString::fromStdString(arguments));
        VLFileCommands& commands = VLFileCommands::forWindow(*window);
        ASSERT_TRUE(commands.perform("visualizeCrystalStructure:"));
        // The viewer is a separate process, so the test waits for its output file and not for the
        // command to return.
        ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(QString::fromStdString(arguments)); })) << c.setting;
        // One argument makes one line, so a path with spaces that had been split would show up as
        // extra lines.
        const std::vector<std::string> got = lines(readText(arguments));
        const std::string handOff = commands.lastHandOffFolder();
        std::vector<std::string> expected = c.leading;
        // The slash, the colon and the percent sign each become a space. The last two already have
        // a space after them, hence the double spaces: "Fe/Co: 5% doped" turns into "Fe Co  5
        // doped".
        expected.push_back(handOff + "/Fe Co  5  doped.twtx");
        expected.push_back(handOff + "/" + all[2]->title() + ".twtx");
        EXPECT_EQ(got, expected) << c.setting;
        // Each file holds its crystal.
        auto reread = VLDocumentController::shared().newDocument();
        const VLPattern::PatternList back =
            velmora::test::addFiles(reread->windowController(), {expected[c.leading.size()]});
        ASSERT_EQ(back.size(), 1u);
        expectSameCrystal(*back.front()->crystal(), *all[0]->crystal());
    }
}

// No viewer: the alert, and no file written; a viewer that fails to start:
// the alert with the reason, and the files go.
TEST_F(FileCommands, HandOffFailuresAreReportedAndLeaveNoFiles) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    document->windowController()->selectPatterns({document->patterns().front()});
    pumpEvents();
    VLFileCommands& commands = VLFileCommands::forWindow(*document->windowController());
    // Counts the hand-off folders in the shared temporary directory. Other tests may have left
    // some there, so the checks compare with the number at the start and not with zero.
    auto handOffFolders = [] {
        return QDir(QString::fromStdString(platform::temporaryDirectory()))
            .entryList({"hand-off-*"}, QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    const qsizetype before = handOffFolders();
    {
        platform::UserDefaults::standard().set(VLFileCommands::kViewerKey,
                                               platform::Value(scratchFolder("no-viewer") + "/missing"));
        AlertAnswerer alerts;
        ASSERT_TRUE(commands.perform("visualizeCrystalStructure:"));
        ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
        // The viewer the user chose is named, with what is wrong with it.
        EXPECT_EQ(alerts.texts.front(), "The crystal structure viewer could not be started");
        // The closing quotation mark is part of the search, so the message has to show the path to
        // its very end.
        EXPECT_NE(alerts.infos.front().find("/no-viewer/missing\u201d"), std::string::npos)
            << alerts.infos.front();
        EXPECT_NE(alerts.infos.front().find("it does not exist"), std::string::npos) << alerts.infos.front();
        // An unusable viewer must not leave a folder of crystal files behind.
        EXPECT_EQ(handOffFolders(), before);
    }
    {
        // No viewer chosen and none installed.
        platform::UserDefaults::standard().removeObject(VLFileCommands::kViewerKey);
        // With Tarnwick installed, as a program or as a desktop entry, the command would start it
        // and no alert would come, so the case is left out on such a machine.
        if (QStandardPaths::findExecutable("tarnwick").isEmpty() &&
            QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "tarnwick.desktop").isEmpty()) {
            AlertAnswerer alerts;
            ASSERT_TRUE(commands.perform("visualizeCrystalStructure:"));
            ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
            EXPECT_EQ(alerts.texts.front(), "Tarnwick not found");
        }
    }
    {
        // A chosen file that is no program.
        const std::string text = scratchFolder("text-viewer") + "/notes.txt";
        // This file exists, so the alert has to give another reason than it did for the missing
        // path.
        ASSERT_TRUE(platform::writeFileAtomically(text, platform::Bytes{'h', 'i'}));
        platform::UserDefaults::standard().set(VLFileCommands::kViewerKey, platform::Value(text));
        AlertAnswerer alerts;
        ASSERT_TRUE(commands.perform("visualizeCrystalStructure:"));
        ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
        EXPECT_NE(alerts.infos.front().find("it is not an executable program"), std::string::npos)
            << alerts.infos.front();
    }
    {
        const std::string folder = scratchFolder("failing-viewer");
        platform::UserDefaults::standard().set(VLFileCommands::kViewerKey, platform::Value(makeStandIn(folder)));
        VLFileCommands::launch() = [](const velmora::LaunchCommand&, std::string* error) {
            *error = "the program could not start";
            return false;
        };
        AlertAnswerer alerts;
        ASSERT_TRUE(commands.perform("visualizeCrystalStructure:"));
        ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(3)));
        EXPECT_EQ(alerts.texts.front(), "Sorry, an error occurred: the program could not start");
        // By now the crystals had been prepared for the viewer. After the failure the folder count
        // is back at its old value and the remembered folder is empty.
        EXPECT_EQ(handOffFolders(), before);
        EXPECT_TRUE(commands.lastHandOffFolder().empty());
    }
}

// The File menu as a user drives it: a click on the menu, then on the item.
TEST_F(FileCommands, FileMenuImportsAndExportsWithTheMouse) {
    auto document = open(kData + "cif/rutile_hm.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    window->activateWindow();
    pumpEvents();
    QMenuBar* bar = window->menuBar();
    QMenu* file = nullptr;
    // The File menu is recognised by an item it contains and not by its title, which keeps the
    // test independent of the wording.
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->findChild<QAction*>("showAddFileSheet:")) file = a->menu();
    ASSERT_TRUE(file);
    // Clicks the middle of an item as the menu has laid it out, so the menu must be visible first.
    // A missing item or a menu that does not open ends only this lambda, and the test runs on.
    auto click = [&](QMenu* menu, QAction* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }, std::chrono::seconds(3)));
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        pumpEvents();
    };
    auto choose = [&](QMenu* menu, const char* name) { click(menu, menu->findChild<QAction*>(name)); };
    auto openFileMenu = [&] {
        // The menu bar is clicked where it draws the File title, so the menu opens through the
        // same events as for a user.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        pumpEvents();
    };

    // File ▸ Import File…
    VLFileCommands::openPanel() = [](QWidget*) { return std::optional<std::string>(kData + "measured/scan.xye"); };
    openFileMenu();
    choose(file, "showAddFileSheet:");
    // The click only starts the import; the count below is right once it has finished.
    velmora::test::waitForImports(window);
    EXPECT_EQ(document->patterns().size(), 2u);
    EXPECT_FALSE(document->patterns().back()->isCrystal());

    // File ▸ Export ▸ Crystal as CIF… with the structure selected again.
    window->selectPatterns({document->crystalPatterns().front()});
    pumpEvents();
    const std::string path = scratchFolder("menu") + "/menu.cif";
    answerSavePanelWith(path);
    openFileMenu();
    QMenu* exportMenu = file->findChild<QMenu*>("exportMenu");
    ASSERT_TRUE(exportMenu);
    // The submenu is opened by clicking its entry in the File menu. The next click then waits
    // until the submenu itself is visible.
    click(file, exportMenu->menuAction());
    choose(exportMenu, "doExportCIFFile:");
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(QString::fromStdString(path)); }, std::chrono::seconds(3)));
    EXPECT_NE(readText(path).find("_cell_length_a"), std::string::npos);
}

// File ▸ Export and Visualize name what they act on; the reflexion table
// and the structure factors are offered for exactly one shown crystal.
TEST_F(FileCommands, ExportItemsFollowTheSelection) {
    auto document = open(kData + "cif/three_phases.cif");
    ASSERT_TRUE(document);
    VLWindowController* window = document->windowController();
    // Measured data joins the crystals, so that the cases can mix both kinds in one selection.
    const VLPattern::PatternList measured = velmora::test::addFiles(window, {kData + "measured/scan.xye"});
    ASSERT_EQ(measured.size(), 1u);
    const VLPattern::PatternList crystals = document->crystalPatterns();
    ASSERT_GE(crystals.size(), 2u);
    QMenu* file = nullptr;
    for (QAction* a : window->menuBar()->actions())
        if (a->menu() && a->menu()->findChild<QAction*>("showAddFileSheet:")) file = a->menu();
    ASSERT_TRUE(file);
    struct Look {
        bool enabled;
        std::string title;
    };
    // Gives an item's state as the user would see it on opening the menu. The signal comes first
    // because titles and states are refreshed when the menu is about to show; without it the look
    // would be at the previous selection.
    auto look = [&](const char* action) -> Look {
        Q_EMIT file->aboutToShow();
        const QAction* item = file->findChild<QAction*>(action);
        if (!item) return {false, "no item"};
        return {item->isEnabled(), item->text().toStdString()};
    };
    // An empty description means the selection of the row above. The rows pin two ways of
    // counting: the profile title goes by all selected patterns, so a crystal with measured data
    // reads "Profiles...", while the reflexion table goes by crystals alone and stays enabled for
    // that same pair.
    const struct {
        const char* what;
        VLPattern::PatternList selection;
        const char* action;
        bool enabled;
        const char* title; // null: not looked at
    } cases[] = {
        {"one crystal", {crystals[0]}, "doExportProfile:", true, "Profile..."},
        {"", {crystals[0]}, "doExportReflexionsList:", true, nullptr},
        {"", {crystals[0]}, "doExportStructureFactors:", true, nullptr},
        {"", {crystals[0]}, "visualizeCrystalStructure:", true, "Visualize Crystal Structure"},
        {"two crystals", {crystals[0], crystals[1]}, "doExportProfile:", true, "Profiles..."},
        {"", {crystals[0], crystals[1]}, "doExportReflexionsList:", false, nullptr},
        {"", {crystals[0], crystals[1]}, "doExportStructureFactors:", false, nullptr},
        {"", {crystals[0], crystals[1]}, "doExportCIFFile:", true, nullptr},
        {"", {crystals[0], crystals[1]}, "visualizeCrystalStructure:", true, "Visualize Crystal Structures"},
        {"measured data", {measured[0]}, "doExportProfile:", true, "Profile..."},
        {"", {measured[0]}, "doExportReflexionsList:", false, nullptr},
        {"", {measured[0]}, "doExportTWTXFile:", false, nullptr},
        {"", {measured[0]}, "visualizeCrystalStructure:", false, nullptr},
        {"a crystal and measured data", {crystals[1], measured[0]}, "doExportReflexionsList:", true, nullptr},
        {"", {crystals[1], measured[0]}, "doExportProfile:", true, "Profiles..."},
    };
    for (const auto& c : cases) {
        window->selectPatterns(c.selection);
        // Lets the change of selection take effect before the menu is looked at.
        pumpEvents();
        const Look seen = look(c.action);
        EXPECT_EQ(seen.enabled, c.enabled) << c.what << " " << c.action;
        if (c.title) {
            EXPECT_EQ(seen.title, c.title) << c.what << " " << c.action;
        }
    }
    // A hidden crystal has no table to write.
    crystals[0]->setVisible(false);
    // Hiding turns off what is computed from the shown curve, the profile and the structure
    // factors. The CIF export stays, as it writes the structure itself.
    window->selectPatterns({crystals[0]});
    pumpEvents();
    EXPECT_FALSE(look("doExportStructureFactors:").enabled);
    EXPECT_FALSE(look("doExportProfile:").enabled);
    EXPECT_TRUE(look("doExportCIFFile:").enabled);
    // The command refuses by itself as well and returns false, so a call that does not come from
    // the menu keeps to the same rule.
    EXPECT_FALSE(VLFileCommands::forWindow(*window).perform("doExportStructureFactors:"));
}
