// The application's commands: File ▸ Open with its log lines, a file no
// reader takes, and the phase-database commands with the clear item's title.
#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLLogController.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "sheets/VLProgressWindow.h"
#include "window/VLDatabaseCommands.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>

#include <fstream>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

const std::string kData = std::string(VELMORA_TEST_DATA_DIR) + "/";

// The log window's text once the lines written so far have arrived.
std::string logText() {
    VLLogController& log = VLAppDelegate::shared()->logController();
    log.window();
    pumpEvents();
    return log.textView() ? log.textView()->toPlainText().toStdString() : std::string();
}

// A database of its own in the folder (no shipped one), made the database of the commands.
std::shared_ptr<VLDatabaseController> commandsDatabaseIn(const std::string& root, const std::string& library = {}) {
    auto database = std::make_shared<VLDatabaseController>(
        VLDatabaseController::Locations{root + "/PhaseID.data", root + "/none.data", library});
    VLDatabaseCommands::shared().setDatabase(database);
    return database;
}

} // namespace

TEST(ApplicationCommands, OpenPanelStepsGoToTheLog) {
    VLDocumentController& documents = VLDocumentController::shared();
    ASSERT_TRUE(documents.documents().empty());
    const std::string unreadable = platform::temporaryDirectory() + "/notes.unknown";
    ASSERT_TRUE(platform::writeFileAtomically(unreadable, std::string_view("nothing to read\n")));
    struct Case {
        std::vector<std::string> chosen;
        std::vector<std::string> logged;
        std::size_t documents;
        bool alert;
    } cases[] = {
        {{}, {"Open Document requested...", "User cancelling file opening"}, 0, false},
        {{kData + "cif/rutile_hm.cif"},
         {"Open Document requested...", "...Attempting to load file path: '" + kData + "cif/rutile_hm.cif'...",
          "...Successfully created an importer"},
         1, false},
        // No reader: no document, and the user is told.
        {{unreadable},
         {"...Attempting to load file path: '" + unreadable + "'...",
          "...failed to find an appropriate importer for file!"},
         0, true},
    };
    for (const Case& c : cases) {
        int alerts = 0;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&alerts] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    ++alerts;
                    box->defaultButton() ? box->defaultButton()->click() : box->accept();
                }
        });
        answer.start();
        documents.openPanel = [&c](QWidget*) { return c.chosen; };
        const std::size_t logBefore = logText().size();
        documents.openDocument(nullptr);
        pumpEvents();
        if (c.alert) {
            EXPECT_TRUE(pumpUntil([&] { return alerts > 0; }, std::chrono::seconds(3)));
        }
        const std::string logged = logText().substr(logBefore);
        for (const std::string& line : c.logged) EXPECT_NE(logged.find(line), std::string::npos) << line;
        EXPECT_EQ(documents.documents().size(), c.documents);
        EXPECT_EQ(alerts > 0, c.alert);
        documents.closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    // Opening from elsewhere (the command line) answers no for such a file.
    EXPECT_FALSE(documents.openDocumentWithContentsOfURL(unreadable, false));
    documents.resetPanels();
}

TEST(ApplicationCommands, ClearItemTitleCountsTheStructures) {
    EXPECT_EQ(VLDatabaseCommands::clearItemTitle(true, 1234), "Clear Library Cache (1234 structures)");
    EXPECT_EQ(VLDatabaseCommands::clearItemTitle(true, 0), "Clear Library Cache");
    EXPECT_EQ(VLDatabaseCommands::clearItemTitle(false, 5), "Clear Library Cache");
}

// Build from a folder, append it again, clear: the menu follows the count.
TEST(ApplicationCommands, DatabaseCommandsBuildAppendAndClear) {
    const std::string root = platform::temporaryDirectory() + "/database-commands";
    QDir(QString::fromStdString(root)).removeRecursively();
    QDir().mkpath(QString::fromStdString(root + "/structures"));
    for (const char* name : {"rutile_hm.cif", "corundum_hex.cif"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(kData + "cif/" + name),
                                QString::fromStdString(root + "/structures/" + name)));
    auto database = commandsDatabaseIn(root, root + "/structures");
    VLDatabaseCommands& commands = VLDatabaseCommands::shared();
    std::vector<std::string> reports;
    commands.report = [&](const std::string& message, const std::string&) { reports.push_back(message); };

    // The menu of the log window holds the items.
    VLAppDelegate::shared()->showLogWindow();
    QMenu* menu = VLAppDelegate::shared()->mainMenu()->findChild<QMenu*>("databaseMenu");
    ASSERT_TRUE(menu);
    auto item = [menu](const char* name) {
        Q_EMIT menu->aboutToShow();
        return menu->findChild<QAction*>(name);
    };
    EXPECT_FALSE(item("clearLibraryDiffractionData:")->isEnabled());
    EXPECT_FALSE(item("appendExternalLibrary:")->isEnabled());

    // The switches of the panel are passed on and kept.
    commands.folderPanel = [&](bool, bool) {
        return std::optional<VLDatabaseCommands::FolderChoice>({root + "/structures", true, false});
    };
    item("loadExternalLibrary:")->trigger();
    ASSERT_TRUE(pumpUntil([&] { return !database->isBuilding() && database->numDatabasePhases() == 2; },
                          std::chrono::seconds(60)));
    EXPECT_TRUE(database->importSourceFilePaths());
    EXPECT_TRUE(commands.importSourceFilePaths());
    EXPECT_EQ(item("clearLibraryDiffractionData:")->text(), "Clear Library Cache (2 structures)");
    EXPECT_TRUE(item("appendExternalLibrary:")->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports.back(), "2 structures were added to the phase database.");

    item("appendExternalLibrary:")->trigger();
    ASSERT_TRUE(pumpUntil([&] { return !database->isBuilding() && database->numDatabasePhases() == 4; },
                          std::chrono::seconds(60)));

    // A cancelled panel builds nothing.
    commands.folderPanel = [](bool, bool) { return std::optional<VLDatabaseCommands::FolderChoice>(); };
    item("loadExternalLibrary:")->trigger();
    pumpEvents();
    EXPECT_EQ(database->numDatabasePhases(), 4u);

    item("clearLibraryDiffractionData:")->trigger();
    EXPECT_EQ(database->numDatabasePhases(), 0u);
    EXPECT_EQ(item("clearLibraryDiffractionData:")->text(), "Clear Library Cache");
    EXPECT_FALSE(item("clearLibraryDiffractionData:")->isEnabled());

    commands.resetPanel();
    commands.setDatabase(nullptr);
}

// A build from a folder made here shows its progress window with a cancel
// button and ends with what it did: the structure added, and each file it
// refused counted under its reason.
TEST(ApplicationCommands, AFolderBuildEndsWithASummaryOfWhatItAddedAndRefused) {
    const std::string root = platform::temporaryDirectory() + "/database-summary";
    QDir(QString::fromStdString(root)).removeRecursively();
    const std::string folder = root + "/structures";
    QDir().mkpath(QString::fromStdString(folder));
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/rock-salt.cif", velmora::test::kRockSaltCif));
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/halite.twtx", velmora::test::kRockSaltTwtx));
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/notes.zzz", "no reader takes this\n"));
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/scan.xy", "10 1\n20 5\n30 2\n40 1\n"));
    ASSERT_TRUE(platform::writeFileAtomically(folder + "/empty.twtx", "TITL  Empty\nCELL  5 5 5  90 90 90\n"
                                                                      "SPGR  P 1\nATOM\n"));
    auto database = commandsDatabaseIn(root);
    VLDatabaseCommands& commands = VLDatabaseCommands::shared();
    std::vector<std::pair<std::string, std::string>> reports;
    commands.report = [&](const std::string& message, const std::string& info) {
        reports.push_back({message, info});
    };
    commands.folderPanel = [&](bool, bool) {
        return std::optional<VLDatabaseCommands::FolderChoice>({folder, false, false});
    };

    commands.loadExternalLibraryAndReplaceOriginal(true);
    // Shown at once; the worker's end hides it on the main thread.
    auto* progress = dynamic_cast<VLProgressWindow*>(database->progressController().get());
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->cancelButton()->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !reports.empty(); }, std::chrono::seconds(60)));
    // The window's hiding and the summary come through two queues of the main thread.
    EXPECT_TRUE(pumpUntil([&] { return !progress->isVisible(); }));
    EXPECT_EQ(database->numDatabasePhases(), 2u);
    const velmora::DatabaseBuildSummary summary = database->lastBuildSummary();
    EXPECT_EQ(summary.files, 5u);
    EXPECT_EQ(summary.added, 2u);
    EXPECT_EQ(summary.refused(velmora::StructureRefusal::NoReader), 1u);
    EXPECT_EQ(summary.refused(velmora::StructureRefusal::NoStructure), 1u);
    EXPECT_EQ(summary.refused(velmora::StructureRefusal::Unreadable), 1u); // a crystal without atoms
    EXPECT_EQ(reports.front().first, "2 structures were added to the phase database.");
    EXPECT_EQ(
        reports.front().second,
        "5 structure files were read. 3 files were refused: 1 is of no kind that can be read, 1 could not be "
        "read, 1 holds no crystal structure. The log window names each one. The database now holds 2 "
        "structures.");

    // A folder without files starts nothing, and says so.
    reports.clear();
    QDir().mkpath(QString::fromStdString(root + "/nothing"));
    commands.folderPanel = [&](bool, bool) {
        return std::optional<VLDatabaseCommands::FolderChoice>({root + "/nothing", false, false});
    };
    commands.loadExternalLibraryAndReplaceOriginal(false);
    EXPECT_FALSE(database->isBuilding());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().first, "No structure was added to the phase database.");
    EXPECT_EQ(database->numDatabasePhases(), 2u);

    commands.resetPanel();
    commands.setDatabase(nullptr);
}

// Quit during a database build: the application's shut-down stops the build
// after the files being read and waits for it, so that no worker reads a
// file (or looks up a scattering factor) once the services are gone; the
// database goes with it.
TEST(ApplicationCommands, QuitDuringADatabaseBuildEndsTheBuildBeforeTheServicesGo) {
    const std::string root = platform::temporaryDirectory() + "/database-quit";
    QDir(QString::fromStdString(root)).removeRecursively();
    const std::string folder = root + "/structures";
    QDir().mkpath(QString::fromStdString(folder));
    constexpr int kFiles = 1000;
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder + "/salt-" + std::to_string(i) + ".cif") << velmora::test::kRockSaltCif;
    auto database = commandsDatabaseIn(root);
    VLDatabaseCommands& commands = VLDatabaseCommands::shared();
    commands.report = [](const std::string&, const std::string&) {};
    commands.folderPanel = [&](bool, bool) {
        return std::optional<VLDatabaseCommands::FolderChoice>({folder, false, false});
    };

    commands.loadExternalLibraryAndReplaceOriginal(true);
    ASSERT_TRUE(database->isBuilding());
    const std::shared_ptr<VLProgressController> progress = database->progressController();
    const std::weak_ptr<VLDatabaseController> built = database;
    database.reset();
    ASSERT_TRUE(pumpUntil([&] { return progress->amount() > 0.0; }, std::chrono::seconds(60)));
    VLAppDelegate::shared()->applicationWillTerminate();
    EXPECT_TRUE(progress->userCancelled());
    EXPECT_TRUE(built.expired());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(root + "/PhaseID.data")));
    // The lines the workers wrote before they stopped arrive; none come after.
    const auto filesRead = [] {
        const std::string text = logText();
        std::size_t n = 0;
        for (std::size_t at = text.find("Reading file: salt-"); at != std::string::npos;
             at = text.find("Reading file: salt-", at + 1))
            ++n;
        return n;
    };
    const std::size_t read = filesRead();
    EXPECT_GT(read, 0u);
    EXPECT_LT(read, static_cast<std::size_t>(kFiles));
    EXPECT_TRUE(platform::waitForGlobalQueues(std::chrono::seconds(10)));
    EXPECT_EQ(filesRead(), read);

    commands.resetPanel();
    commands.setDatabase(nullptr);
    QDir(QString::fromStdString(root)).removeRecursively();
}
