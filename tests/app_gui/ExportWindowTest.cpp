// Film mode and graphics export on a real document window, offscreen, driven
// through its menus, keys and the export sheet as a user would.
#include "GuiTestSupport.h"

#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "views/graph/VLDiffractionView.h"
#include "views/graph/VLExportGraphicsController.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr const char* kRockSalt = velmora::test::kRockSaltTwtx;

// The static initialiser runs its lambda once, so the folder is made on first use and later calls
// return the same path. Files written there stay after teardown.
std::string folder() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/export-window-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

// Works the menu item with this object name and tells whether it was enabled. A disabled item is
// not triggered, and the state is read before the trigger because the action may change it. The
// body returns on its first pass, so the first match decides; an unknown name fails the test and
// gives false.
bool choose(VLWindowController* window, const char* action) {
    for (QAction* item : window->menuBar()->findChildren<QAction*>(action)) {
        auto* menu = qobject_cast<QMenu*>(item->parent());
        // Slots that refresh the menu hang on this signal, so it has to come before the enabled
        // state is read.
        if (menu) Q_EMIT menu->aboutToShow();
        const bool enabled = item->isEnabled();
        if (enabled) item->trigger();
        if (menu) Q_EMIT menu->aboutToHide();
        pumpEvents();
        return enabled;
    }
    ADD_FAILURE() << "no item " << action;
    return false;
}

void typeMagnification(VLExportGraphicsController* sheet, const char* text) {
    auto* field = sheet->findChild<QDoubleSpinBox*>("magnification");
    field->setFocus();
    // Selecting the old value first makes the typed text replace it instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, text);
}

void click(VLExportGraphicsController* sheet, QDialogButtonBox::StandardButton which) {
    QTest::mouseClick(sheet->findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
    pumpEvents();
}

class ExportWindow : public ::testing::Test {
protected:
    void TearDown() override {
        // The tests install lambdas that hold references to their own locals. Those are gone once
        // the test body has returned, so the hooks are put back before the documents close and
        // events run.
        VLGraphView::savePanel() = savedPanel_;
        VLExportGraphicsController::alert() = savedAlert_;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    VLWindowController* open() {
        // A file of its own: a path once opened is not opened again as a new document.
        static int opened = 0;
        // The number goes on counting over the tests of one process. It is also kept in opened_,
        // because the file's name comes back as the proposed export name.
        const std::string path = folder() + "/Rock salt " + std::to_string(++opened) + ".twtx";
        opened_ = opened;
        // The checks here are EXPECT because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(platform::writeFileAtomically(path, std::string_view(kRockSalt)));
        document_ = velmora::test::openDocumentInWindow(path, 1000, 650);
        EXPECT_TRUE(document_);
        VLWindowController* window = document_->windowController();
        window->show();
        window->activateWindow();
        // Key clicks and shortcuts depend on the focus, which the window must hold before a test
        // sends any.
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        return window;
    }
    std::shared_ptr<VLDocument> document_;
    int opened_ = 0;
    // Read when the fixture is built, before a test body can replace the hook.
    VLGraphView::SavePanel savedPanel_ = VLGraphView::savePanel();
    VLExportGraphicsController::Alert savedAlert_ = VLExportGraphicsController::alert();
};

} // namespace

TEST_F(ExportWindow, TheSheetExportsThePngItsReadOutPromised) {
    VLWindowController* window = open();
    VLDiffractionView* view = window->diffractionView();
    std::string proposed;
    const std::string written = folder() + "/exported.png";
    VLGraphView::savePanel() = [&](QWidget*, const std::string& name, const std::string& extension) {
        proposed = name;
        EXPECT_EQ(extension, "png");
        return std::optional<std::string>(written);
    };
    // A picture left by an earlier run would load below even if this export had written nothing.
    std::remove(written.c_str());
    ASSERT_TRUE(choose(window, "exportGraphics:"));
    VLExportGraphicsController* sheet = window->commands().exportGraphicsController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
    QTest::mouseClick(sheet->formatTab(4), Qt::LeftButton);
    typeMagnification(sheet, "1.5");
    pumpEvents();
    // Taken before OK, while the sheet still shows the size it promises for 1.5.
    const QString readOut = sheet->outputSizeField()->text();
    click(sheet, QDialogButtonBox::Ok);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(proposed, "Rock salt " + std::to_string(opened_) + ".png");
    const QImage image(QString::fromStdString(written));
    ASSERT_FALSE(image.isNull());
    const QSize expected = VLGraphView::exportPixelSize(QSizeF(view->width(), view->height()), 1.5);
    EXPECT_EQ(image.size(), expected);
    // Only the beginning is compared, so the read-out may say more after the pixel size.
    EXPECT_TRUE(readOut.startsWith(QString::fromUtf8("%1 \u00d7 %2 pixels").arg(expected.width()).arg(expected.height())))
        << readOut.toStdString();
    // The sheet and the view number the formats differently: the tab clicked was 4, the view
    // stores 3, and the reopened sheet shows 4 again.
    EXPECT_EQ(view->exportFormat(), 3);
    EXPECT_DOUBLE_EQ(view->exportMagnification(), 1.5);
    // The choices persist to the next export.
    ASSERT_TRUE(choose(window, "exportGraphics:"));
    // The pointer from the first export is used again, so the controller has to outlive the
    // closing of its sheet.
    EXPECT_EQ(sheet->formatChoice(), 4);
    EXPECT_DOUBLE_EQ(sheet->magnification(), 1.5);
    click(sheet, QDialogButtonBox::Cancel);
}

TEST_F(ExportWindow, ATooLargeMagnificationIsRefusedAndNothingIsWritten) {
    VLWindowController* window = open();
    int panels = 0;
    std::string alerted;
    VLGraphView::savePanel() = [&](QWidget*, const std::string&, const std::string&) {
        // The count shows that the refusal comes before any destination is asked for.
        ++panels;
        return std::optional<std::string>();
    };
    VLExportGraphicsController::alert() = [&](QWidget*, const std::string& message, const std::string&) {
        alerted = message;
    };
    ASSERT_TRUE(choose(window, "exportGraphics:"));
    VLExportGraphicsController* sheet = window->commands().exportGraphicsController();
    ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
    typeMagnification(sheet, "400");
    click(sheet, QDialogButtonBox::Ok);
    EXPECT_EQ(alerted, "The magnification is too large.");
    // The sheet stays open after the alert, so the value can be corrected, and the view still
    // holds 2 because the refused 400 was not stored.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(panels, 0);
    EXPECT_DOUBLE_EQ(window->diffractionView()->exportMagnification(), 2.0);
    click(sheet, QDialogButtonBox::Cancel);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(panels, 0);
}

TEST_F(ExportWindow, FilmCommandsShowTheFilmAndCopyPutsThePictureOnTheClipboard) {
    VLWindowController* window = open();
    VLDiffractionView* view = window->diffractionView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    pumpEvents();
    // The shortcut has to reach both the document's plot settings and the view that draws from
    // them.
    EXPECT_TRUE(document_->plotSpecs()->filmMode());
    EXPECT_TRUE(view->filmMode());
    ASSERT_TRUE(choose(window, "setFilmTypeFire:"));
    EXPECT_EQ(view->filmType(), 3);
    // The fire ramp's dark blue start fills the strip around the reflexions.
    const QImage shot = view->grab().toImage();
    const platform::Rect g = view->graphBounds();
    int fireStart = 0;
    const int y = shot.height() / 2;
    // Two units at either end are left out, to keep clear of the edge of the strip.
    for (int x = int(g.origin.x) + 2; x < int(g.origin.x + g.size.width) - 2; ++x) {
        const QColor c = shot.pixelColor(int(x * shot.devicePixelRatio()), int(y * shot.devicePixelRatio()));
        // A match adds one. It needs red and green below 8 and blue from 21 to 31, which leaves
        // room for small colour differences.
        fireStart += c.red() < 8 && c.green() < 8 && std::abs(c.blue() - 26) < 6;
    }
    // The reflexions take other colours, so over half the width is enough: a strip 800 wide needs
    // at least 401 matches.
    EXPECT_GT(fireStart, int(g.size.width / 2));
    // Back to the graph.
    ASSERT_TRUE(choose(window, "doGraphMode:"));
    EXPECT_FALSE(view->filmMode());
    // Edit ▸ Copy with the graph focused.
    QGuiApplication::clipboard()->clear();
    view->setFocus();
    pumpEvents();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    pumpEvents();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // A PDF file begins with these characters, so this looks at the content and not just at the
    // offered type.
    EXPECT_TRUE(data->data("application/pdf").startsWith("%PDF"));
    EXPECT_TRUE(data->hasImage());
}
