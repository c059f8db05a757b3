// Each pattern-list command reached from the menu, its key, the outline's
// own keys and the outline's context menu leaves the same tree, the one the
// pattern list's rules give; files imported through every entry point get
// the same unique titles, and the files that could not be read one alert.
#include "AlertAnswerer.h"
#include "GuiTestSupport.h"

#include "panes/PatternTreeModel.h"
#include "panes/VLPatternsListController.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Files.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/controls/VLColorCheckboxCell.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLFileCommands.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <fstream>

using velmora::test::AlertAnswerer;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

VLPattern::Ptr measured(const std::string& title) {
    return velmora::test::smallMeasuredPattern(title);
}

// The tree as text: "*" marks a selected row, parentheses a hidden one.
std::string tree(const VLDocument& document) {
    // The star goes outside the parentheses, so a pattern that is both selected and hidden reads
    // "*(B)".
    auto row = [](const VLPattern::Ptr& p) {
        std::string s = (p->selected() ? "*" : "") + (p->visible() ? p->title() : "(" + p->title() + ")");
        return s;
    };
    std::string out;
    for (const VLPattern::Ptr& p : document.contents()) {
        if (!out.empty()) out += " | ";
        out += row(p);
        // A container's own row is written first, then its children in brackets with single
        // spaces, as in "(M)[*C B]". The children go through row() rather than back through this
        // loop, so a container nested in another would show its title without its members.
        if (!p->isContainer()) continue;
        out += '[';
        for (std::size_t i = 0; i < p->children().size(); ++i) out += (i ? " " : "") + row(p->children()[i]);
        out += ']';
    }
    return out;
}

// How a command is started. run() acts each one out, and nameOf() puts it into the failure
// messages.
enum class Way { Menu, Key, OutlineKey, ContextMenu };

const char* nameOf(Way way) {
    switch (way) {
    case Way::Menu:
        return "menu";
    case Way::Key:
        return "key";
    case Way::OutlineKey:
        return "outline key";
    case Way::ContextMenu:
        return "context menu";
    }
    return "";
}

// Gives each test its own document and window. SetUp's assertions are fatal, and googletest skips
// the test body after a fatal failure there, so the tests use window_ and list_ without checking
// them again.
class CommandPaths : public testing::Test {
protected:
    void SetUp() override {
        window_ = velmora::test::newActiveWindowWithSidebar(document_, 1100, 700);
        ASSERT_TRUE(window_);
        list_ = window_->patternsListOutlineViewController();
        ASSERT_TRUE(list_);
    }
    void TearDown() override {
        // The tests leave their documents changed, so these are closed without saving. The events
        // this queues are handled before the next test builds its window.
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    // A, B, C, D, all shown, B selected.
    void fill() {
        // New patterns replace whatever the document held, so a test can call this between
        // commands and start each one from "A | *B | C | D". The selection comes last because it
        // points at patterns that must already be in the document.
        document_->setContents({measured("A"), measured("B"), measured("C"), measured("D")});
        window_->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
        window_->selectPatterns({document_->contents()[1]});
        pumpEvents();
    }
    QTreeView* outline() const { return list_->outlineView(); }

    // Starts one command in the given way and returns once its effects have settled. The action
    // string is the object name that menu items are looked up by. A failed ASSERT in here leaves
    // this function, not the test, so the caller still goes on to compare trees. OutlineKey needs
    // a real key: callers skip it when outlineKey is Qt::Key_unknown.
    void run(Way way, const char* action, QKeySequence keys, Qt::Key outlineKey) {
        switch (way) {
        case Way::Menu:
            // The first item of that name is triggered and the loop ends. With no such item
            // nothing runs, and the caller's comparison with the expected tree shows it.
            for (QAction* item : window_->menuBar()->findChildren<QAction*>(action)) {
                // The menu is never really opened, so its signals are sent by hand: whatever is
                // connected to aboutToShow has run before isEnabled() is read, as it would for a
                // user.
                if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToShow();
                ASSERT_TRUE(item->isEnabled()) << action;
                item->trigger();
                if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToHide();
                break;
            }
            break;
        case Way::Key:
            // Shortcuts depend on the active window, and activation may arrive later through the
            // window system, hence the wait. Focus goes to the graph so that the outline's own
            // handling of a key such as Delete cannot stand in for the shortcut.
            window_->activateWindow();
            ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
            window_->diffractionView()->setFocus();
            QTest::keySequence(window_->diffractionView(), keys);
            break;
        case Way::OutlineKey:
            outline()->setFocus();
            QTest::keyClick(outline(), outlineKey);
            break;
        case Way::ContextMenu: {
            // The menu runs its own loop: its item is chosen from inside it.
            bool chosen = false;
            // Queued before the event is sent, because sendEvent() does not return until the
            // menu's loop ends. A disabled item counts as missing: chosen stays false and the
            // expectation below fails.
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_TRUE(menu);
                for (QAction* item : menu->actions())
                    if (item->objectName() == action && item->isEnabled()) {
                        menu->close();
                        item->trigger();
                        chosen = true;
                        return;
                    }
                // Without this a menu lacking the item would stay open, its loop would never end
                // and the test would hang.
                menu->close();
            });
            // The click lands on the middle of the first selected row, which after fill() is B.
            // The point is in viewport coordinates, so the event goes to the viewport and not to
            // the tree view itself.
            const QModelIndex current = outline()->selectionModel()->selectedRows().value(0);
            const QPoint at = outline()->visualRect(current).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, outline()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(outline()->viewport(), &event);
            EXPECT_TRUE(chosen) << action << " is not in the context menu";
            break;
        }
        }
        pumpEvents();
        // Delete asks first, whichever way it came.
        if (std::string_view(action) == "deleteSelection:") {
            // The alert does not block: the command has returned while the alert is still on
            // screen, so its button can be pressed from here. If no button reads "Delete", B stays
            // and the tree comparison fails.
            QMessageBox* alert = window_->commands().deleteAlert();
            ASSERT_TRUE(alert && alert->isVisible()) << nameOf(way);
            for (QAbstractButton* b : alert->buttons())
                if (b->text() == "Delete") b->click();
            pumpEvents();
        }
    }

    std::shared_ptr<VLDocument> document_;
    // Neither pointer is owned by the fixture. list_ is obtained from window_, so it is looked up
    // after the window is made.
    VLWindowController* window_ = nullptr;
    VLPatternsListController* list_ = nullptr;
};

// Five commands by four ways, less the three that have no outline key, give 17 runs. Each expected
// tree is what the command makes of "A | *B | C | D"; after a deletion no row carries a star, so
// nothing is selected in B's place.
TEST_F(CommandPaths, EachListCommandLeavesTheSameTreeWhereverItStarts) {
    const struct Case {
        const char* action;
        QKeySequence keys;
        Qt::Key outlineKey; // Qt::Key_unknown: none
        const char* expected;
    } cases[] = {
        // The copy goes in before its source and becomes the selection.
        {"duplicateSelection:", QKeySequence("Ctrl+D"), Qt::Key_unknown, "A | *B copy | B | C | D"},
        {"toggleVisibilityForSelection:", QKeySequence("Ctrl+T"), Qt::Key_Space, "A | *(B) | C | D"},
        {"deleteSelection:", QKeySequence(Qt::Key_Delete), Qt::Key_Delete, "A | C | D"},
        {"doPatternBringToFront:", QKeySequence("Ctrl+Alt+]"), Qt::Key_unknown, "*B | A | C | D"},
        // The members go into the mixture hidden; the mixture is shown and selected.
        {"addMixtureWithOrWithoutSelection:", QKeySequence("Ctrl+G"), Qt::Key_unknown,
         "A | *Mixture[(B)] | C | D"},
    };
    for (const Case& c : cases) {
        for (Way way : {Way::Menu, Way::Key, Way::OutlineKey, Way::ContextMenu}) {
            if (way == Way::OutlineKey && c.outlineKey == Qt::Key_unknown) continue;
            fill();
            run(way, c.action, c.keys, c.outlineKey);
            // A plain EXPECT lets the remaining pairs run after a mismatch, and fill() keeps one
            // pair's result from leaking into the next.
            EXPECT_EQ(tree(*document_), c.expected) << c.action << " by " << nameOf(way);
        }
    }
}

TEST_F(CommandPaths, ListCommandsReachMixtureChildrenAndTheGraphFollows) {
    auto a = measured("A"), b = measured("B"), c = measured("C");
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("M");
    mixture->setChildren({b, c});
    document_->setContents({a, mixture});
    window_->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
    // Bring to Front on a child: first among its siblings, and its mixture first of all.
    window_->selectPatterns({c});
    ASSERT_TRUE(window_->commands().perform("doPatternBringToFront:"));
    // The star is on C alone: moving the mixture does not select it. M is in parentheses while its
    // children are not, since tree() reports each pattern's own visibility.
    EXPECT_EQ(tree(*document_), "(M)[*C B] | A");
    // A deleted hidden pattern leaves the graph's list too.
    window_->selectPatterns({a});
    ASSERT_TRUE(window_->commands().perform("hideSelection:"));
    // Hiding keeps a pattern in the graph's list. Without this check the last expectation would
    // also pass if hiding had already removed it, and would prove nothing about deletion.
    ASSERT_TRUE(window_->diffractionView()->containsPattern(a.get()));
    // Deletes without the alert that run() has to answer. The local a still holds the pattern, so
    // its address stays valid for the check that follows.
    window_->commands().deleteSelectionNow();
    EXPECT_FALSE(window_->diffractionView()->containsPattern(a.get()));
}

TEST_F(CommandPaths, TheRowCheckBoxTakesTheSelectionWithItAndAltShowsOnePatternAlone) {
    fill();
    const VLPattern::PatternList rows = document_->contents();
    // Writes the check state through the model, with no mouse or delegate involved; the next test
    // covers the clicks.
    auto box = [&](const VLPattern::Ptr& p, bool on) {
        list_->model()->setData(list_->model()->indexForPattern(p.get()), on ? Qt::Checked : Qt::Unchecked,
                                Qt::CheckStateRole);
        pumpEvents();
    };
    bool alt = false;
    // Replaces the question of whether Alt is down, so the test can switch it through the local
    // variable between calls.
    list_->isSoloModifierDown = [&] { return alt; };
    window_->selectPatterns({rows[1], rows[2]});
    box(rows[1], false);
    EXPECT_EQ(tree(*document_), "A | *(B) | *(C) | D");
    // A row outside the selection goes alone.
    box(rows[3], false);
    EXPECT_EQ(tree(*document_), "A | *(B) | *(C) | (D)");
    alt = true;
    // D was hidden by the step before, so checking it with Alt shows it and hides A. B and C were
    // hidden already, and keep their stars: showing one pattern alone does not change the
    // selection.
    box(rows[3], true);
    EXPECT_EQ(tree(*document_), "(A) | *(B) | *(C) | D");
    EXPECT_TRUE(window_->diffractionView()->containsPattern(rows[3].get()));
}

// The same with the mouse on the boxes themselves, Alt held on the keyboard:
// a click on a box leaves the selection as it was.
TEST_F(CommandPaths, ClickedRowCheckBoxesTakeTheSelectionAndAltClickShowsOnePatternAlone) {
    fill();
    const VLPattern::PatternList rows = document_->contents();
    auto* cell = dynamic_cast<VLColorCheckboxCell*>(outline()->itemDelegate());
    ASSERT_TRUE(cell);
    auto click = [&](const VLPattern::Ptr& p, Qt::KeyboardModifiers modifiers) {
        // The box is asked for anew at each click, and an empty one fails at once instead of
        // sending a click to a meaningless point.
        const QRect box = cell->boxRect(list_->model()->indexForPattern(p.get()));
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, modifiers, box.center());
        pumpEvents();
    };
    window_->selectPatterns({rows[1], rows[2]});
    pumpEvents();
    const struct {
        int row;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    } steps[] = {
        {1, Qt::NoModifier, "A | *(B) | *(C) | D"},      // one of the selection: all of it
        {2, Qt::NoModifier, "A | *B | *C | D"},          // and back
        {3, Qt::NoModifier, "A | *B | *C | (D)"},        // outside the selection: that row
        {3, Qt::AltModifier, "(A) | *(B) | *(C) | D"},   // shown with Alt: alone
        {0, Qt::AltModifier, "A | *(B) | *(C) | (D)"},   // and another alone
        {0, Qt::AltModifier, "(A) | *(B) | *(C) | (D)"}, // hidden with Alt: only that one
    };
    // The steps build on one another: each expected tree starts from the one before, so their
    // order matters and an early mismatch can carry into later steps.
    for (const auto& step : steps) {
        click(rows[step.row], step.modifiers);
        EXPECT_EQ(tree(*document_), step.expected) << step.row;
    }
}

TEST_F(CommandPaths, ANewPatternGoesInBeforeTheSelection) {
    fill();
    window_->selectPatterns({document_->contents()[2]});
    ASSERT_TRUE(window_->commands().perform("doNewObservedPattern:"));
    pumpEvents();
    ASSERT_EQ(document_->contents().size(), 5u);
    // The selected C moves from index 2 to 3, and the new pattern takes index 2 along with the
    // selection.
    EXPECT_EQ(document_->contents()[3]->title(), "C");
    EXPECT_TRUE(document_->contents()[2]->selected());
    // The checks are made first, while a sheet the command may have opened is still up. Any
    // visible dialog is then dismissed, so none is left when TearDown closes the documents.
    for (QDialog* sheet : window_->findChildren<QDialog*>())
        if (sheet->isVisible()) sheet->reject();
    pumpEvents();
}

// Adds a scratch folder holding one readable file, and helpers that turn paths into drop data and
// wait for imports to finish.
class ImportPaths : public CommandPaths {
protected:
    void SetUp() override {
        CommandPaths::SetUp();
        folder_ = platform::temporaryDirectory() + "/import-paths";
        // Clears what an interrupted earlier run may have left, so that each test knows exactly
        // which files are there.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        salt_ = folder_ + "/salt.cif";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any import reads it.
        std::ofstream(salt_) << velmora::test::kRockSaltCif;
    }
    void TearDown() override {
        // The hooks are static and a test's open panel captures the fixture, so they are reset
        // before the fixture goes away.
        VLFileCommands::resetHooks();
        std::filesystem::remove_all(folder_);
        CommandPaths::TearDown();
    }
    static std::unique_ptr<QMimeData> urls(const std::vector<std::string>& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const std::string& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(p));
        data->setUrls(list);
        return data;
    }
    // Imports go on after the call that starts them has returned. Waiting between them fixes their
    // order, on which the expected numbering of the titles depends.
    void waitForImports() {
        ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
        pumpEvents();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const VLPattern::Ptr& p : document_->contents()) out.push_back(p->title());
        return out;
    }
    std::string folder_, salt_;
};

TEST_F(ImportPaths, TheSameFileThroughEveryEntryPointGetsUniqueTitles) {
    // File ▸ Import.
    VLFileCommands::openPanel() = [this](QWidget*) { return std::optional<std::string>(salt_); };
    ASSERT_TRUE(VLFileCommands::forWindow(*window_).perform("showAddFileSheet:"));
    waitForImports();
    // A drop on the graph.
    ASSERT_TRUE(window_->diffractionView()->performDrop(*urls({salt_}), false));
    waitForImports();
    // A drop on the pattern list.
    ASSERT_TRUE(list_->acceptDrop(urls({salt_}).get(), -1, QModelIndex()));
    waitForImports();
    // The library sheet, the gallery and a loaded candidate call the window's import.
    velmora::test::addFiles(window_, {salt_});
    // No wait is needed after addFiles(). Titles are compared with the first one rather than a
    // fixed text: if that is T, the others must be "T 2", "T 3" and "T 4", in import order.
    const std::vector<std::string> got = titles();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], got[0] + " 2");
    EXPECT_EQ(got[2], got[0] + " 3");
    EXPECT_EQ(got[3], got[0] + " 4");
}

TEST_F(ImportPaths, FilesThatCannotBeReadAreToldInOneAlert) {
    const std::string damaged = folder_ + "/damaged.cif", strange = folder_ + "/notes.unknownkind";
    // Fails differently from the next file: this one has a known extension but a cell length that
    // is not a number, while the other has an extension no reader takes.
    std::ofstream(damaged) << "data_x\n_cell_length_a ???\n";
    std::ofstream(strange) << "nothing";
    // Inside a folder, a file no reader takes is passed over in silence.
    std::filesystem::create_directories(folder_ + "/more");
    std::ofstream(folder_ + "/more/readme.unknownkind") << "nothing";
    // Has to exist before the import starts, so that it is there to answer and record the alert.
    AlertAnswerer alerts;
    const VLPattern::PatternList added =
        velmora::test::addFiles(window_, {salt_, damaged, strange, folder_ + "/more"});
    EXPECT_EQ(added.size(), 1u);
    // The result is not checked: if no alert comes within two seconds, the size assertion below
    // reports it. The extra pump after it gives a second, unwanted alert the chance to appear and
    // be counted.
    pumpUntil([&] { return !alerts.texts.empty(); }, std::chrono::seconds(2));
    pumpEvents();
    ASSERT_EQ(alerts.texts.size(), 1u);
    // The four are the paths handed over, with the folder counted as one. The two failures are the
    // damaged file and the unknown kind; the file inside the folder adds to neither number.
    EXPECT_EQ(alerts.texts.front(), "2 of the 4 files could not be added.");
    EXPECT_NE(alerts.infos.front().find("\u201cdamaged.cif\u201d: "), std::string::npos)
        << alerts.infos.front();
    EXPECT_NE(alerts.infos.front().find("\u201cnotes.unknownkind\u201d: Velmora has no reader"),
              std::string::npos)
        << alerts.infos.front();
    EXPECT_EQ(alerts.infos.front().find("readme"), std::string::npos);
}

} // namespace
