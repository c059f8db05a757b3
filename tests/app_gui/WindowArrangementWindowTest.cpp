#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLDocument.h"
#include "app/VLDocumentController.h"
#include "app/VLWindowController.h"
#include "pattern/VLWindowState.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

using velmora::test::pumpEvents;

namespace {

QAction* windowMenuItem(const char* name) {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    auto* menu = app->mainMenu()->findChild<QMenu*>("windowMenu");
    if (!menu) return nullptr;
    Q_EMIT menu->aboutToShow();
    return menu->findChild<QAction*>(name);
}

} // namespace

TEST(WindowArrangementWindows, StackAndTileFromTheWindowMenu) {
    ASSERT_TRUE(VLDocumentController::shared().documents().empty());
    // Without a document both items are off.
    EXPECT_FALSE(windowMenuItem("stackWindows:")->isEnabled());
    EXPECT_FALSE(windowMenuItem("tileWindows:")->isEnabled());

    std::vector<VLWindowController*> windows;
    for (int i = 0; i < 3; ++i) {
        auto document = VLDocumentController::shared().newDocument();
        document->windowController()->show();
        windows.push_back(document->windowController());
    }
    pumpEvents();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QAction* stack = windowMenuItem("stackWindows:");
    ASSERT_TRUE(stack->isEnabled());
    stack->trigger();
    pumpEvents();
    // Each 10 points right of and 20 below the one before, all of one size, all on the screen.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const QRect f = windows[i]->frameGeometry();
        EXPECT_EQ(f.topLeft(), screen.topLeft() + QPoint(10 * int(i), 20 * int(i))) << i;
        EXPECT_EQ(f.size(), windows[0]->frameGeometry().size());
        EXPECT_TRUE(screen.contains(f)) << i;
        // The window state keeps the new frame.
        EXPECT_EQ(windows[i]->doc()->winState()->windowFrame().origin.x, windows[i]->geometry().x());
    }

    // Tiled: side by side without overlap, on the screen (or, when the screen is too small, refused).
    const QRect before = windows[0]->frameGeometry();
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->accept();
    });
    answer.start();
    windowMenuItem("tileWindows:")->trigger();
    pumpEvents();
    if (windows[0]->frameGeometry() != before) {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_TRUE(screen.contains(windows[i]->frameGeometry())) << i;
            for (std::size_t j = i + 1; j < windows.size(); ++j)
                EXPECT_FALSE(windows[i]->frameGeometry().intersects(windows[j]->frameGeometry())) << i << j;
        }
        EXPECT_EQ(windows[1]->frameGeometry().left(), windows[0]->frameGeometry().right() + 1);
    }
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
}
