#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "document/WindowArrangement.h"
#include "pattern/VLWindowState.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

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

    // Tiled: the cells of the grid when the windows fit them, else refused with an alert and
    // nothing moved; either way something visible happens.
    std::size_t alerts = 0;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&alerts] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++alerts;
                box->accept();
            }
    });
    answer.start();
    auto tile = [&] {
        const velmora::WindowFrame available{double(screen.x()), double(screen.y()), double(screen.width()),
                                             double(screen.height())};
        double minimumWidth = 0.0, minimumHeight = 0.0;
        std::vector<QRect> before;
        for (VLWindowController* w : windows) {
            const QSize extra = w->frameGeometry().size() - w->geometry().size();
            const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize()) + extra;
            minimumWidth = std::max(minimumWidth, double(least.width()));
            minimumHeight = std::max(minimumHeight, double(least.height()));
            before.push_back(w->frameGeometry());
        }
        const auto cells = velmora::tiledWindowFrames(windows.size(), available, minimumWidth, minimumHeight);
        const std::size_t alertsBefore = alerts;
        windowMenuItem("tileWindows:")->trigger();
        pumpEvents();
        if (!cells) {
            ASSERT_TRUE(velmora::test::pumpUntil([&] { return alerts > alertsBefore; }));
            for (std::size_t i = 0; i < windows.size(); ++i)
                EXPECT_EQ(windows[i]->frameGeometry(), before[i]) << i;
            return;
        }
        for (std::size_t i = 0; i < windows.size(); ++i)
            EXPECT_EQ(windows[i]->frameGeometry(), QRect(int((*cells)[i].x), int((*cells)[i].y),
                                                         int((*cells)[i].width), int((*cells)[i].height)))
                << i;
        EXPECT_EQ(alerts, alertsBefore);
    };
    tile();
    // One window fills the screen.
    for (std::size_t i = 1; i < windows.size(); ++i) windows[i]->close();
    pumpEvents();
    windows.resize(1);
    tile();
    EXPECT_EQ(windows[0]->frameGeometry(), screen);
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
}
