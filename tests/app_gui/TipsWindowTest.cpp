#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLPreferencesWindow.h"
#include "app/VLShellWindows.h"
#include "app/VLTipsWindow.h"
#include "pattern/VLObservedPattern.h"
#include "platform/UserDefaults.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

TWCoachingCardsController* showTips() {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    QAction* item = app->mainMenu()->findChild<QAction*>("showCoachingCardsWindow:");
    if (!item) return nullptr;
    item->trigger();
    TWCoachingCardsController* tips = app->shellWindows().coachingController();
    if (tips) pumpUntil([tips] { return tips->isVisible(); });
    return tips;
}

// The tags of the breadcrumbs that are on, and of those shown.
std::vector<int> breadcrumbs(const TWCoachingCardsController& tips, bool on) {
    std::vector<int> tags;
    for (QPushButton* b : tips.breadcrumbsView()->buttons())
        if (on ? b->isChecked() : !b->isHidden()) tags.push_back(b->property("tag").toInt());
    return tags;
}

} // namespace

TEST(TipsWindow, CardsFromFirstToFinishAndBreadcrumbs) {
    TWCoachingCardsController* tips = showTips();
    ASSERT_TRUE(tips);
    ASSERT_TRUE(tips->isVisible());
    EXPECT_EQ(tips->cardCount(), 8u);
    EXPECT_EQ(tips->titleField()->text(), "Tip 1 of 8");
    EXPECT_TRUE(tips->prevButton()->isHidden());
    EXPECT_EQ(tips->nextButton()->text(), "Next");
    EXPECT_TRUE(tips->descriptionField()->toPlainText().startsWith(
        "This program includes a fully-comprehensive User's Guide, available from the \"Help\" menu"));
    // The heading words are bold.
    QTextCursor bold(tips->descriptionField()->document());
    bold.setPosition(tips->descriptionField()->toPlainText().indexOf("User's Guide") + 1);
    EXPECT_GE(bold.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(breadcrumbs(*tips, false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(breadcrumbs(*tips, true), std::vector<int>{1});

    // The breadcrumb tagged 5 shows card 5 and is the only one on.
    QTest::mouseClick(tips->breadcrumbsView()->buttons()[4], Qt::LeftButton);
    EXPECT_EQ(tips->titleField()->text(), "Tip 5 of 8");
    EXPECT_EQ(breadcrumbs(*tips, true), std::vector<int>{5});
    EXPECT_FALSE(tips->prevButton()->isHidden());
    EXPECT_FALSE(tips->actionButton()->isHidden());
    EXPECT_EQ(tips->actionButton()->text(), "Show Sidebar");

    // Previous from the first card wraps to the last.
    tips->showFirstCard();
    tips->previousCard();
    EXPECT_EQ(tips->titleField()->text(), "Tip 8 of 8");
    EXPECT_EQ(tips->nextButton()->text(), "Finish");

    // Finish closes the window, which opens again on the first card.
    QTest::mouseClick(tips->nextButton(), Qt::LeftButton);
    EXPECT_FALSE(tips->isVisible());
    EXPECT_EQ(tips->curIndex(), 0);
    EXPECT_EQ(showTips(), tips);
    EXPECT_EQ(tips->titleField()->text(), "Tip 1 of 8");
    tips->close();
}

TEST(TipsWindow, ShowcasesOpenOneBlankDocumentAndSlideItsPanesIn) {
    VLWindowController::setAnimationsEnabled(false);
    VLShellWindows& shell = VLAppDelegate::shared()->shellWindows();
    shell.showcaseDelayMilliseconds = 50;
    TWCoachingCardsController* tips = showTips();
    ASSERT_TRUE(tips);
    const std::size_t before = VLDocumentController::shared().documents().size();

    tips->goToCardWithTag(5);
    QTest::mouseClick(tips->actionButton(), Qt::LeftButton);
    VLWindowController* window = shell.showcaseWindowController();
    ASSERT_TRUE(window);
    EXPECT_EQ(VLDocumentController::shared().documents().size(), before + 1);
    EXPECT_FALSE(window->isSidebarVisible());
    EXPECT_FALSE(window->isInspectorVisible());
    EXPECT_FALSE(window->isReflexionsListVisible());
    ASSERT_TRUE(pumpUntil([&] { return window->isSidebarVisible(); }));

    // The next showcase takes the same document, its panes closed again.
    tips->goToCardWithTag(6);
    EXPECT_EQ(tips->actionButton()->text(), "Show Inspector");
    QTest::mouseClick(tips->actionButton(), Qt::LeftButton);
    EXPECT_EQ(shell.showcaseWindowController(), window);
    EXPECT_EQ(VLDocumentController::shared().documents().size(), before + 1);
    EXPECT_FALSE(window->isSidebarVisible());
    EXPECT_FALSE(window->isInspectorVisible());
    ASSERT_TRUE(pumpUntil([&] { return window->isInspectorVisible(); }));

    tips->goToCardWithTag(7);
    QTest::mouseClick(tips->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return window->isReflexionsListVisible(); }));

    // The last card shows the tool strip: hidden at once, back a moment later.
    tips->goToCardWithTag(8);
    EXPECT_EQ(tips->actionButton()->text(), "Show Toolstrip");
    EXPECT_TRUE(tips->descriptionField()->toPlainText().contains("Toolstrip"));
    shell.showcaseDelayMilliseconds = 200;
    QTest::mouseClick(tips->actionButton(), Qt::LeftButton);
    EXPECT_FALSE(window->isToolstripVisible());
    ASSERT_TRUE(pumpUntil([&] { return window->isToolstripVisible(); }));

    // Closing the tips closes the showcase.
    tips->close();
    ASSERT_TRUE(pumpUntil([&] { return VLDocumentController::shared().documents().size() == before; }));
    EXPECT_EQ(shell.showcaseWindowController(), nullptr);
}

TEST(TipsWindow, AnEditedShowcaseAsksBeforeItClosesWithTheTips) {
    VLWindowController::setAnimationsEnabled(false);
    VLShellWindows& shell = VLAppDelegate::shared()->shellWindows();
    shell.showcaseDelayMilliseconds = 0;
    VLDocumentController& documents = VLDocumentController::shared();
    int asked = 0;
    documents.askToSaveOnClose = [&asked](QWidget*, const std::string&) {
        ++asked;
        return 2; // Cancel
    };
    // A document of the user's stays whatever the tips do.
    const std::shared_ptr<VLDocument> own = documents.newDocument();
    TWCoachingCardsController* tips = showTips();
    ASSERT_TRUE(tips);
    tips->close();
    pumpEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(own->windowController()->isVisible());

    tips = showTips();
    tips->goToCardWithTag(5);
    QTest::mouseClick(tips->actionButton(), Qt::LeftButton);
    VLWindowController* window = shell.showcaseWindowController();
    ASSERT_TRUE(window);
    // The user adds a pattern to it.
    window->addPatternToEndOfList(std::make_shared<VLObservedPattern>());
    window->doc()->setDocumentEdited(true);
    ASSERT_TRUE(window->doc()->isDocumentEdited());
    // The user's answer decides: Cancel keeps the edited showcase open.
    tips->close();
    pumpEvents();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shell.showcaseWindowController(), nullptr);
    EXPECT_TRUE(own->windowController()->isVisible());
    documents.resetPanels();
    documents.closeAllDocumentsWithoutSaving();
}

TEST(TipsWindow, TheFirstLaunchShowsTheTipsOnce) {
    VLAppDelegate* app = VLAppDelegate::shared();
    // As at a first launch, whatever ran before in this program.
    VLPreferencesController::setFirstLaunch();
    app->applicationDidFinishLaunching();
    TWCoachingCardsController* tips = app->shellWindows().coachingController();
    ASSERT_TRUE(tips);
    ASSERT_TRUE(pumpUntil([tips] { return tips->isVisible(); }));
    EXPECT_FALSE(platform::UserDefaults::standard().boolForKey("IsFirstLaunch"));
    tips->close();
    app->applicationDidFinishLaunching();
    pumpEvents();
    EXPECT_FALSE(tips->isVisible());
    platform::UserDefaults::standard().removeObject("IsFirstLaunch");
}
