// The document window's command table on a real window, offscreen, driven
// through its menu items, keys and toolbar as a user would: the instrument,
// its sheets, display switches, zoom, stacking, styles and the pattern list
// commands, each checked in the model and in the graph that was redrawn.
#include "GuiTestSupport.h"

#include "widgets/ToolbarImages.h"

#include "core/PlotCodes.h"
#include "document/ToolbarConfiguration.h"
#include "document/WindowCommands.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "sheets/VLSettingSheets.h"
#include "sheets/VLToolbarSheet.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <set>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr const char* kRockSalt = velmora::test::kRockSaltTwtx;

std::string writeFile(const std::string& name, std::string_view text) {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/window-commands-test";
        platform::makeDirectories(d);
        return d;
    }();
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(platform::writeFileAtomically(path, text));
    return path;
}

// A measured scan: a Gaussian peak of height 1000 at 2θ = 30 over a background of 10.
std::string measuredScan() {
    std::string text;
    for (int i = 0; i <= 400; ++i) {
        const double x = 20.0 + 0.05 * i;
        char line[64];
        std::snprintf(line, sizeof line, "%.2f %.4f\n", x, 10.0 + 1000.0 * std::exp(-0.5 * std::pow((x - 30.0) / 0.1, 2)));
        text += line;
    }
    return writeFile("scan.xy", text);
}

// Counts the notifications of one name.
// Counts the window's edits that touch the given parts of the document.
struct EditCounter {
    EditCounter(VLWindowController* window, std::uint32_t parts)
        : observation(window->editor().subscribe([this, parts](const velmora::DocumentChange& c) {
              if (c.edit && c.touches(parts)) ++count;
          })) {}
    int count = 0;
    platform::Observation observation;
};

class WindowCommands : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    // Rock salt in a window in front, its pattern selected.
    VLWindowController* open() {
        // A file of its own: a path once opened is not opened again as a new document.
        static int opened = 0;
        const std::string name = "rocksalt-" + std::to_string(++opened) + ".twtx";
        document_ = velmora::test::openDocumentInWindow(writeFile(name, kRockSalt), 1000, 650);
        EXPECT_TRUE(document_);
        VLWindowController* window = document_->windowController();
        window->show();
        window->activateWindow();
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        window->selectPatterns({document_->contents().front()});
        return window;
    }
    // A key on the graph, which has the focus, as a user types it.
    static void key(VLWindowController* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        window->diffractionView()->setFocus();
        QTest::keyClick(window->diffractionView(), k, modifiers);
        // The modifiers last seen count as held: a plain key lets go of Shift,
        // which would bypass the restoration of the next file opened.
        if (modifiers & Qt::ShiftModifier)
            QTest::keyEvent(QTest::Release, window->diffractionView(), Qt::Key_Shift, Qt::NoModifier);
        pumpEvents();
    }
    // The menu item of an action: validated as its menu opens, then chosen.
    static bool choose(VLWindowController* window, const char* action, const QString& title = QString()) {
        for (QAction* item : window->menuBar()->findChildren<QAction*>(action)) {
            if (!title.isEmpty() && item->text() != title) continue;
            auto* menu = qobject_cast<QMenu*>(item->parent());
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
    // How the item looks while its menu is open.
    struct Look {
        bool enabled = false, checked = false;
        std::string text;
    };
    static Look validated(VLWindowController* window, const char* action) {
        QAction* item = window->menuBar()->findChild<QAction*>(action);
        if (!item) {
            ADD_FAILURE() << "no item " << action;
            return {};
        }
        auto* menu = qobject_cast<QMenu*>(item->parent());
        if (menu) Q_EMIT menu->aboutToShow();
        Look look{item->isEnabled(), item->isChecked(), item->text().toStdString()};
        if (menu) Q_EMIT menu->aboutToHide();
        return look;
    }
    static void clickOK(QDialog* sheet) {
        QPushButton* ok = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTest::mouseClick(ok, Qt::LeftButton);
        pumpEvents();
    }
    VLPlotSpecs& specs() { return *document_->plotSpecs(); }
    std::shared_ptr<VLDocument> document_;
};

} // namespace

TEST_F(WindowCommands, EveryCommandOfTheTableHasItsItemKeysAndAction) {
    VLWindowController* window = open();
    std::set<QString> seenKeys;
    for (QAction* item : window->menuBar()->findChildren<QAction*>()) {
        for (const QKeySequence& k : item->shortcuts()) {
            if (k.isEmpty()) continue;
            EXPECT_TRUE(seenKeys.insert(k.toString()).second) << k.toString().toStdString() << " twice";
        }
    }
    for (const velmora::WindowCommand& c : velmora::windowCommands()) {
        EXPECT_TRUE(window->commands().hasCommand(c.action)) << c.action;
        if (!*c.menu) continue; // the toolbar's own
        bool found = false;
        for (QAction* item : window->menuBar()->findChildren<QAction*>(c.action)) {
            found = true;
            if (*c.keys) {
                EXPECT_EQ(item->shortcut(), QKeySequence(QString::fromLatin1(c.keys), QKeySequence::PortableText))
                    << c.action;
            }
        }
        EXPECT_TRUE(found) << c.action;
    }
    // The toolbar in its default order.
    QToolBar* bar = window->commands().toolbar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(window->commands().currentToolbarItemIdentifiers(), velmora::defaultToolbarIdentifiers());
}

TEST_F(WindowCommands, InstrumentKeysMoveTheAxisAndTheMenusFollow) {
    VLWindowController* window = open();
    EditCounter changed(window, velmora::Change::Axis);
    ASSERT_EQ(specs().axisType(), VLAxisType::TwoTheta);
    const auto crystal = document_->crystalPatterns().front();
    const auto before = crystal->points();
    // Ctrl+3: energy-dispersive X-rays; 2θ no longer fits, the axis becomes energy.
    key(window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(specs().simulationType(), VLSimulationType::EnergyDispersiveXRay);
    EXPECT_EQ(specs().axisType(), VLAxisType::Energy);
    EXPECT_EQ(changed.count, 1);
    EXPECT_NE(crystal->points(), before);
    EXPECT_EQ(window->diffractionView()->xAxisUnits().value_or(""), specs().xAxisUnits());
    EXPECT_FALSE(validated(window, "setAxisTypeTwoTheta:").enabled);
    EXPECT_TRUE(validated(window, "setAxisTypeEnergy:").checked);
    EXPECT_TRUE(validated(window, "doSimulateEnergyDispersiveXRays:").checked);
    EXPECT_FALSE(validated(window, "showWavelengthSheet:").enabled);
    // The d axis stays under electrons; the same type again still re-diffracts and is an edit.
    EXPECT_TRUE(choose(window, "setAxisTypeDSpacing:"));
    EXPECT_EQ(changed.count, 2);
    key(window, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(specs().axisType(), VLAxisType::DSpacing);
    key(window, Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(changed.count, 4);
    // The wavelength item under a key the menu greys out only beeps.
    key(window, Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(specs().axisType(), VLAxisType::DSpacing);
    const int beeps = window->commands().beepCount();
    key(window, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->commands().beepCount(), beeps + 1);
    EXPECT_FALSE(window->commands().wavelengthController());
    // Peak shape through its menu item.
    EXPECT_TRUE(choose(window, "setProfileTypeLorentzian:"));
    EXPECT_EQ(specs().profileType(), VLProfileType::Lorentzian);
    EXPECT_TRUE(validated(window, "setProfileTypeLorentzian:").checked);
}

TEST_F(WindowCommands, ReflexionLimitSheetRecalculatesEveryChange) {
    VLWindowController* window = open();
    const auto crystal = document_->crystalPatterns().front();
    specs().setDMin(0.70);
    window->recalculateAndReplot();
    const auto before = crystal->points();
    ASSERT_TRUE(choose(window, "doReflexionLimit:"));
    VLReflexionLimitController* sheet = window->commands().reflexionLimitController();
    ASSERT_TRUE(sheet && sheet->isVisible());
    velmora::ReflexionLimit limit = sheet->values();
    EXPECT_DOUBLE_EQ(limit.dMin, 0.70);
    // 0.005 Å finer: stored and applied, so the plot matches the settings.
    limit.dMin = 0.705;
    sheet->setValues(limit);
    clickOK(sheet);
    EXPECT_DOUBLE_EQ(specs().dMin(), 0.705);
    EXPECT_NE(crystal->points(), before);
    // The same limit again computes nothing; Cancel changes nothing.
    const auto after = crystal->points();
    ASSERT_TRUE(choose(window, "doReflexionLimit:"));
    clickOK(sheet);
    EXPECT_EQ(crystal->points(), after);
    ASSERT_TRUE(choose(window, "doReflexionLimit:"));
    limit.dMin = 2.0;
    sheet->setValues(limit);
    sheet->reject();
    pumpEvents();
    EXPECT_DOUBLE_EQ(specs().dMin(), 0.705);
    EXPECT_EQ(crystal->points(), after);
}

TEST_F(WindowCommands, PeakWidthSheetShowsTheAxisUnitsAndAnInvalidInstrumentChangesNothing) {
    VLWindowController* window = open();
    ASSERT_TRUE(choose(window, "setAxisTypeDSpacing:"));
    EditCounter broadened(window, velmora::Change::Settings | velmora::Change::Patterns);
    const double stored = specs().peakWidthTTH();
    key(window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    VLPeakWidthController* sheet = window->commands().peakWidthController();
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto* field = sheet->findChild<QDoubleSpinBox*>("peakWidth");
    EXPECT_EQ(field->suffix(), QString::fromUtf8(" \u00c5"));
    EXPECT_EQ(sheet->values().units, "\u00c5");
    EXPECT_NEAR(sheet->values().peakWidth, specs().convertPeakWidth(stored, 1, 2), 1e-5);
    clickOK(sheet);
    EXPECT_NEAR(specs().peakWidthTTH(), stored, 1e-4); // back in degrees
    EXPECT_EQ(broadened.count, 1);
    // Under time of flight the sheet's width has no field to go to: nothing
    // is stored, recomputed or announced.
    key(window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(sheet->isVisible());
    specs().setSimulationType(VLSimulationType::TimeOfFlightNeutron);
    const int replots = window->replotCount();
    sheet->setValues({0.5, "ms"});
    clickOK(sheet);
    EXPECT_EQ(broadened.count, 1);
    EXPECT_EQ(window->replotCount(), replots);
    EXPECT_NEAR(specs().peakWidthTTH(), stored, 1e-4);
}

TEST_F(WindowCommands, DisplaySwitchesReachTheGraph) {
    VLWindowController* window = open();
    VLDiffractionView* view = window->diffractionView();
    // Ctrl+Alt+L from the graph: logarithmic y, and the item now offers the linear axis.
    key(window, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(specs().logarithmicYAxis());
    EXPECT_TRUE(view->logarithmicYAxis());
    EXPECT_EQ(validated(window, "toggleLogY:").text, "Linear Y");
    const bool legend = specs().showLegend();
    EXPECT_TRUE(choose(window, "toggleLegend:"));
    EXPECT_NE(specs().showLegend(), legend);
    EXPECT_EQ(view->showLegend(), specs().showLegend());
    // The cursor turns on in the middle of the visible range.
    specs().setXCursor(specs().xMin());
    specs().setShowCursor(false);
    key(window, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(view->showCursor());
    EXPECT_DOUBLE_EQ(specs().xCursor(), 0.5 * (specs().xMin() + specs().xMax()));
    // Film mode from the toolbar greys out the grid, the stack and the styles.
    QToolButton* film = window->commands().toolbar()->findChild<QToolButton*>("toggleFilmMode:");
    ASSERT_TRUE(film);
    QTest::mouseClick(film, Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(specs().filmMode());
    EXPECT_TRUE(view->filmMode());
    EXPECT_FALSE(validated(window, "toggleGrids:").enabled);
    EXPECT_FALSE(validated(window, "setLineStyleDashed:").enabled);
    EXPECT_FALSE(window->commands().toolbar()->findChild<QToolButton*>("stackPatterns:")->isEnabled());
    EXPECT_TRUE(choose(window, "setFilmTypeFire:"));
    EXPECT_EQ(view->filmType(), VLFilmType::Fire);
    EXPECT_TRUE(choose(window, "doGraphMode:"));
    EXPECT_FALSE(view->filmMode());
    // A plot title: shown, asked for, cancelled: shown and still empty.
    specs().setPlotTitle("");
    specs().setShowPlotTitle(false);
    EXPECT_TRUE(choose(window, "togglePlotTitle:"));
    EXPECT_TRUE(specs().showPlotTitle());
    VLPlotTitleController* title = window->commands().plotTitleController();
    ASSERT_TRUE(title && title->isVisible());
    title->reject();
    pumpEvents();
    EXPECT_TRUE(specs().showPlotTitle());
    EXPECT_EQ(specs().plotTitle(), "");
}

TEST_F(WindowCommands, ZoomKeysAndToolbarKeepTheCentre) {
    VLWindowController* window = open();
    EditCounter scrolled(window, velmora::Change::Scrolled);
    // Inside the simulation's reflexions, so that the scroll range does not move the window.
    window->setPlotRange(40.0, 50.0);
    key(window, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(specs().xMin(), 45.0 - 5.0 / 1.05, 1e-9);
    EXPECT_NEAR(specs().xMax(), 45.0 + 5.0 / 1.05, 1e-9);
    EXPECT_NEAR(specs().yMax(), 0.99 * document_->yMaxInRange(), 1e-9 * specs().yMax());
    EXPECT_DOUBLE_EQ(window->diffractionView()->xMin(), specs().xMin());
    EXPECT_EQ(scrolled.count, 1);
    QTest::mouseClick(window->commands().toolbar()->findChild<QToolButton*>("doZoomOut:"), Qt::LeftButton);
    pumpEvents();
    EXPECT_NEAR(specs().xMin(), 40.0, 1e-9);
    EXPECT_NEAR(specs().xMax(), 50.0, 1e-9);
    // Expand Y halves nothing but divides the top by 1.05.
    const double top = specs().yMax();
    key(window, Qt::Key_Up, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_NEAR(specs().yMax(), top / 1.05, 1e-9 * top);
}

TEST_F(WindowCommands, PatternListCommandsActOnTheSelection) {
    VLWindowController* window = open();
    VLPattern::Ptr salt = document_->contents().front();
    // Ctrl+D: a copy under a unique title, before its source, selected in its place.
    key(window, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(document_->contents().size(), 2u);
    VLPattern::Ptr copy = document_->contents()[0];
    EXPECT_EQ(document_->contents()[1], salt);
    EXPECT_EQ(copy->title(), salt->title() + " copy");
    EXPECT_TRUE(copy->selected());
    EXPECT_FALSE(salt->selected());
    // Two selected: the difference item names them, in selection order.
    window->selectPatterns({salt, copy});
    const VLPattern::PatternList selection = document_->selectedPatterns();
    EXPECT_EQ(validated(window, "calculateDifferenceOfPatterns:").text,
              "Calculate Difference (" + selection[0]->title() + " - " + selection[1]->title() + ")");
    EXPECT_EQ(validated(window, "deleteSelection:").text, "Delete 2 Patterns");
    EXPECT_TRUE(choose(window, "calculateSumOfPatterns:"));
    ASSERT_EQ(document_->contents().size(), 3u);
    EXPECT_TRUE(dynamic_cast<VLObservedPattern*>(document_->contents().back().get()));
    // Delete asks first; its text does not call the deletion final, since undo restores it.
    window->selectPatterns({copy});
    ASSERT_TRUE(validated(window, "deleteSelection:").enabled);
    key(window, Qt::Key_Delete);
    QMessageBox* alert = window->commands().deleteAlert();
    ASSERT_TRUE(alert && alert->isVisible());
    EXPECT_EQ(alert->text(), "Are you sure you want to delete the selected pattern(s)?");
    EXPECT_FALSE(alert->informativeText().contains("cannot be undone"));
    auto click = [&](const QString& title) {
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == title) b->click();
        pumpEvents();
    };
    click("Cancel");
    EXPECT_EQ(document_->contents().size(), 3u);
    key(window, Qt::Key_Delete);
    ASSERT_TRUE(alert->isVisible());
    click("Delete");
    EXPECT_EQ(document_->contents().size(), 2u);
    EXPECT_FALSE(document_->containsPattern(copy.get()));
    // Hide and select the hidden.
    window->selectPatterns({salt});
    key(window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(salt->visible());
    salt->setSelected(false);
    window->patternSelectionChanged();
    EXPECT_TRUE(choose(window, "selectHidden:"));
    EXPECT_TRUE(salt->selected());
    // Without a selection the key of a greyed-out command beeps and adds nothing.
    for (const VLPattern::Ptr& p : document_->patterns()) p->setSelected(false);
    window->patternSelectionChanged();
    const int beeps = window->commands().beepCount();
    key(window, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(window->commands().beepCount(), beeps + 1);
    EXPECT_EQ(document_->contents().size(), 2u);
}

TEST_F(WindowCommands, StylesNeverLeaveAPatternWithoutLineAndMarker) {
    VLWindowController* window = open();
    VLPattern::Ptr salt = document_->contents().front();
    salt->setMarkerStyle(VLMarkerStyle::None);
    salt->setLineStyle(VLLineStyle::Solid);
    EXPECT_TRUE(choose(window, "setLineStyleNone:"));
    EXPECT_EQ(salt->lineStyle(), VLLineStyle::Solid);
    EXPECT_TRUE(choose(window, "setMarkerStylePlus:"));
    EXPECT_TRUE(choose(window, "setLineStyleNone:"));
    EXPECT_EQ(salt->markerStyle(), VLMarkerStyle::Plus);
    EXPECT_EQ(salt->lineStyle(), VLLineStyle::None);
    EXPECT_TRUE(validated(window, "setMarkerStylePlus:").checked);
    EXPECT_TRUE(choose(window, "setPatternOpacityWithMenu:", "50 %"));
    EXPECT_DOUBLE_EQ(salt->opacity(), 0.5);
    EXPECT_TRUE(choose(window, "setMarkerSizeWithMenu:", "2.5"));
    EXPECT_DOUBLE_EQ(salt->markerSize(), 2.5);
    key(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(salt->showLabels());
    EXPECT_EQ(validated(window, "toggleShowLabels:").text, "Hide Labels");
}

TEST_F(WindowCommands, StackingTwoPatternsFromTheToolbar) {
    VLWindowController* window = open();
    velmora::test::addFiles(window, {measuredScan()});
    ASSERT_EQ(document_->visiblePatterns().size(), 2u);
    window->setPlotRange(20.0, 40.0);
    QToolButton* stack = window->commands().toolbar()->findChild<QToolButton*>("stackPatterns:");
    ASSERT_TRUE(stack && stack->isEnabled());
    stack->click();
    pumpEvents();
    const VLPattern::PatternList visible = document_->visiblePatterns();
    // Snug: the last at 0, the first above it by the last's span; the range holds both.
    const double lastSpan = visible[1]->yMaxInRange(20.0, 40.0) - visible[1]->yMinInRange(20.0, 40.0);
    EXPECT_DOUBLE_EQ(visible[1]->yOffset(), 0.0);
    EXPECT_NEAR(visible[0]->yOffset(), lastSpan, 1e-9 * lastSpan);
    EXPECT_DOUBLE_EQ(specs().yMin(), 0.0);
    EXPECT_DOUBLE_EQ(window->diffractionView()->yMax(), specs().yMax());
    key(window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(visible[0]->yOffset(), 0.0);
}

TEST_F(WindowCommands, EveryToolbarItemHasItsImageInThePalettesInk) {
    VLWindowController* window = open();
    QToolBar* toolbar = window->commands().toolbar();
    // Every item the toolbar may hold has artwork.
    for (const velmora::ToolbarItem& item : velmora::toolbarItems())
        for (const velmora::ToolbarSegment& segment : item.segments)
            EXPECT_FALSE(velmora::toolbarImage(segment.image, Qt::black).isNull()) << segment.image;
    QToolButton* zoomIn = toolbar->findChild<QToolButton*>("doZoomIn:");
    ASSERT_TRUE(zoomIn);
    EXPECT_EQ(zoomIn->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(zoomIn->text(), "Zoom In");
    // A dark palette draws the images anew in its light ink.
    auto inkOf = [&] {
        const QImage image = zoomIn->icon().pixmap(QSize(22, 22), 2.0).toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    EXPECT_LT(inkOf(), 128);
    QPalette dark = toolbar->palette();
    dark.setColor(QPalette::ButtonText, Qt::white);
    toolbar->setPalette(dark);
    pumpEvents();
    EXPECT_GT(inkOf(), 200);
}

TEST_F(WindowCommands, KeysTheGraphLeavesReachTheWindow) {
    VLWindowController* window = open();
    // A key no command and no view takes travels up to the window.
    struct Recorder : QObject {
        std::vector<int> keys;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) keys.push_back(static_cast<QKeyEvent*>(event)->key());
            return false;
        }
    } recorder;
    window->installEventFilter(&recorder);
    key(window, Qt::Key_F7);
    window->removeEventFilter(&recorder);
    EXPECT_NE(std::find(recorder.keys.begin(), recorder.keys.end(), Qt::Key_F7), recorder.keys.end());
    // A command's key typed on the graph runs the command.
    key(window, Qt::Key_K, Qt::ControlModifier); // one pattern: stacking changes nothing, but is allowed
    key(window, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(specs().logarithmicYAxis());
}

// Peak Positions and Phase Identification work on one measured pattern: with
// a second pattern selected beside it their items are greyed.
TEST_F(WindowCommands, PeaksAndPhasesAreGreyedUnlessOneMeasuredPatternIsSelected) {
    VLWindowController* window = open();
    const VLPattern::PatternList added = velmora::test::addFiles(window, {measuredScan()});
    ASSERT_EQ(added.size(), 1u);
    const VLPattern::Ptr scan = added.front();
    const VLPattern::Ptr crystal = document_->crystalPatterns().front();
    const struct {
        const char* name;
        VLPattern::PatternList selection;
        bool enabled;
    } cases[] = {
        {"the scan and the crystal", {scan, crystal}, false},
        {"the scan alone", {scan}, true},
        {"the crystal alone", {crystal}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        window->selectPatterns(c.selection);
        pumpEvents();
        for (const char* action : {"findPeaksFromMenu:", "performPhaseIDFromMenu:"})
            EXPECT_EQ(validated(window, action).enabled, c.enabled) << c.name << ", " << action;
    }
}

namespace {

using Ids = std::vector<std::string>;

// The sheet's list row of an item.
int rowOf(QListWidget* list, const std::string& identifier) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toString().toStdString() == identifier) return i;
    return -1;
}

} // namespace

// The user arranges the toolbar in its sheet; the arrangement is in the
// settings file, so a window made after the settings are read again (a new
// start) shows it; Restore Defaults brings the default set back.
TEST_F(WindowCommands, ToolbarArrangedInItsSheetOutlivesTheWindow) {
    // In a folder of its own: the store locks its folder while it writes.
    const std::string folder = platform::temporaryDirectory() + "/toolbar-settings";
    platform::makeDirectories(folder);
    const std::string store = folder + "/defaults";
    std::remove(store.c_str());
    platform::UserDefaults::useFileStore(store);
    VLWindowController* window = open();
    EXPECT_EQ(window->commands().currentToolbarItemIdentifiers(), velmora::defaultToolbarIdentifiers());
    // View ▸ Customize Toolbar…
    ASSERT_TRUE(choose(window, "runToolbarCustomizationPalette:"));
    VLToolbarSheet* sheet = window->commands().toolbarSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    auto* available = sheet->findChild<QListWidget*>("availableItems");
    auto* items = sheet->findChild<QListWidget*>("toolbarItems");
    auto click = [&](const char* button) {
        QTest::mouseClick(sheet->findChild<QPushButton*>(button), Qt::LeftButton);
        pumpEvents();
    };
    // Log Y after the sidebar, Range out, Log Y first.
    available->setCurrentRow(rowOf(available, "VLLogScaleToolbarItem"));
    items->setCurrentRow(0);
    click("addItem");
    items->setCurrentRow(rowOf(items, "VLRangeToolbarItem"));
    click("removeItem");
    items->setCurrentRow(rowOf(items, "VLLogScaleToolbarItem"));
    click("moveItemUp");
    const Ids arranged = {"VLLogScaleToolbarItem",      "VLSidebarToolbarItem",
                          "VLAddToolbarItem",           "NSToolbarSidebarTrackingSeparatorItemIdentifier",
                          "VLZoomGroupToolbarButton",   "VLAutoscaleGroupToolbarButton",
                          "VLStackGroupToolbarItem",    "VLFilmModeToolbarItem",
                          "VLLabelsToolbarItem",        "NSToolbarFlexibleSpaceItem",
                          "VLInspectorGroupToolbarItem"};
    EXPECT_EQ(window->commands().currentToolbarItemIdentifiers(), arranged);
    EXPECT_EQ(rowOf(available, "VLLogScaleToolbarItem"), -1);
    EXPECT_GE(rowOf(available, "VLRangeToolbarItem"), 0);
    // The new button is a command of the window.
    QToolButton* logY = window->commands().toolbar()->findChild<QToolButton*>("toggleLogY:");
    ASSERT_TRUE(logY);
    QTest::mouseClick(logY, Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(specs().logarithmicYAxis());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the items taken out
    EXPECT_FALSE(window->commands().toolbar()->findChild<QToolButton*>("showRangeSheet:"));
    click("done");
    EXPECT_FALSE(sheet->isVisible());

    // A new start: the settings read from their file, a new window.
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
    platform::UserDefaults::useFileStore(store);
    window = open();
    EXPECT_EQ(window->commands().currentToolbarItemIdentifiers(), arranged);
    ASSERT_TRUE(window->commands().toolbar()->findChild<QToolButton*>("toggleLogY:"));

    // Restore Defaults, in that window's sheet.
    ASSERT_TRUE(choose(window, "runToolbarCustomizationPalette:"));
    sheet = window->commands().toolbarSheet();
    click("restoreDefaults");
    EXPECT_EQ(window->commands().currentToolbarItemIdentifiers(), velmora::defaultToolbarIdentifiers());
    EXPECT_FALSE(platform::UserDefaults::standard().hasStoredValue(velmora::ToolbarConfiguration::kItemsKey));
    items = sheet->findChild<QListWidget*>("toolbarItems");
    EXPECT_EQ(items->count(), int(velmora::defaultToolbarIdentifiers().size()));
    click("done");
    std::remove(store.c_str());
}

// The Film and Log buttons are pressed while their mode is on and are labelled
// with the mode a click leads to (the menu item keeps its own title), also
// when the button joins the toolbar with the axis already logarithmic; in
// text-only form too.
TEST_F(WindowCommands, TheFilmAndLogSwitchesShowTheirStateOnTheToolbar) {
    const std::string folder = platform::temporaryDirectory() + "/toolbar-switches";
    platform::makeDirectories(folder);
    const std::string store = folder + "/defaults";
    std::remove(store.c_str());
    platform::UserDefaults::useFileStore(store);
    VLWindowController* window = open();
    ASSERT_TRUE(choose(window, "toggleLogY:"));
    ASSERT_TRUE(specs().logarithmicYAxis());
    velmora::ToolbarConfiguration arranged = window->commands().toolbarConfiguration();
    ASSERT_TRUE(arranged.insert("VLLogScaleToolbarItem", 0));
    window->commands().setToolbarConfiguration(arranged);
    auto button = [&](const char* action) {
        return window->commands().toolbar()->findChild<QToolButton*>(action);
    };
    struct Row {
        velmora::ToolbarDisplayMode mode;
        const char* action;
        bool on;
        const char* text;     // the button's label: the state a click leads to
        const char* menuText; // the menu item's title
        const char* image;
    };
    const Row rows[] = {
        {velmora::ToolbarDisplayMode::IconAndText, "toggleLogY:", true, "Linear", "Linear Y", "VLLinearY"},
        {velmora::ToolbarDisplayMode::IconAndText, "toggleLogY:", false, "Log", "Log Y", "VLLogY"},
        {velmora::ToolbarDisplayMode::IconAndText, "toggleFilmMode:", true, "Graph", nullptr, "VLFilmMode"},
        {velmora::ToolbarDisplayMode::IconAndText, "toggleFilmMode:", false, "Film", nullptr, "VLFilmMode"},
        {velmora::ToolbarDisplayMode::TextOnly, "toggleLogY:", false, "Log", "Log Y", "VLLogY"},
        {velmora::ToolbarDisplayMode::TextOnly, "toggleLogY:", true, "Linear", "Linear Y", "VLLinearY"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.action) + " " + row.text);
        if (arranged.displayMode() != row.mode) {
            arranged.setDisplayMode(row.mode);
            window->commands().setToolbarConfiguration(arranged);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        auto state = [&] {
            return std::string_view(row.action) == "toggleLogY:" ? specs().logarithmicYAxis()
                                                                 : specs().filmMode();
        };
        // Switched by the button itself where it is not yet as the row wants.
        if (state() != row.on) {
            ASSERT_TRUE(button(row.action));
            QTest::mouseClick(button(row.action), Qt::LeftButton);
            pumpEvents();
        }
        ASSERT_EQ(state(), row.on);
        QToolButton* shown = button(row.action);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->isCheckable());
        EXPECT_EQ(shown->isChecked(), row.on);
        EXPECT_EQ(shown->text(), row.text);
        EXPECT_EQ(shown->property("image").toString(), row.image);
        if (row.menuText) {
            EXPECT_EQ(validated(window, row.action).text, row.menuText);
        }
        EXPECT_FALSE(velmora::toolbarImage(row.image, Qt::black).isNull());
    }
    arranged.reset();
    window->commands().setToolbarConfiguration(arranged);
    std::remove(store.c_str());
}

// Text only, every item shows its menu form: a group is one button whose
// menu holds its two commands; every window follows the mode chosen in one.
// The tools' pop-up chooses the screen tool and shows its image.
TEST_F(WindowCommands, TextOnlyToolbarShowsMenuFormsInEveryWindow) {
    VLWindowController* other = open();
    VLWindowController* window = open();
    QToolBar* toolbar = window->commands().toolbar();
    // The toolbar's context menu, where the user right-clicks it.
    const QPoint at(toolbar->width() - 4, 4);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, toolbar->mapToGlobal(at));
    QApplication::sendEvent(toolbar, &click);
    pumpEvents();
    QMenu* context = toolbar->findChild<QMenu*>("toolbarContextMenu");
    ASSERT_TRUE(context);
    QAction* textOnly = nullptr;
    for (QAction* item : context->actions())
        if (item->text() == "Text Only") textOnly = item;
    ASSERT_TRUE(textOnly);
    EXPECT_FALSE(textOnly->isChecked());
    textOnly->trigger();
    context->close();
    pumpEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the items of icons and text
    for (VLWindowController* w : {window, other}) {
        QToolButton* zoom = w->commands().toolbar()->findChild<QToolButton*>("VLZoomGroupToolbarButtonMenu");
        ASSERT_TRUE(zoom);
        EXPECT_EQ(zoom->text(), "Zoom");
        EXPECT_EQ(zoom->toolButtonStyle(), Qt::ToolButtonTextOnly);
        ASSERT_TRUE(zoom->menu());
        QStringList titles;
        for (QAction* a : zoom->menu()->actions()) titles << a->text();
        EXPECT_EQ(titles, QStringList({"Zoom Out", "Zoom In"}));
        QToolButton* sidebar = w->commands().toolbar()->findChild<QToolButton*>("togglePatternsList:");
        ASSERT_TRUE(sidebar);
        EXPECT_EQ(sidebar->toolButtonStyle(), Qt::ToolButtonTextOnly);
        EXPECT_EQ(sidebar->text(), "Sidebar");
    }
    EXPECT_EQ(window->commands().toolbarConfiguration().displayMode(), velmora::ToolbarDisplayMode::TextOnly);
    // Zoom In from the menu form zooms about the centre.
    window->setPlotRange(40.0, 50.0);
    QToolButton* zoom = toolbar->findChild<QToolButton*>("VLZoomGroupToolbarButtonMenu");
    Q_EMIT zoom->menu()->aboutToShow();
    zoom->menu()->actions().at(1)->trigger();
    pumpEvents();
    EXPECT_NEAR(specs().xMin(), 45.0 - 5.0 / 1.05, 1e-9);
    EXPECT_NEAR(specs().xMax(), 45.0 + 5.0 / 1.05, 1e-9);

    // The tools, added with icons again: Move chosen from its menu.
    velmora::ToolbarConfiguration arranged = window->commands().toolbarConfiguration();
    arranged.setDisplayMode(velmora::ToolbarDisplayMode::IconAndText);
    ASSERT_TRUE(arranged.insert("VLToolsToolbarItem", 0));
    window->commands().setToolbarConfiguration(arranged);
    pumpEvents();
    QToolButton* tools = toolbar->findChild<QToolButton*>("VLToolsToolbarItemMenu");
    ASSERT_TRUE(tools && tools->menu());
    EXPECT_EQ(tools->text(), "Tools");
    QAction* move = nullptr;
    for (QAction* a : tools->menu()->actions())
        if (a->text() == "Move") move = a;
    ASSERT_TRUE(move);
    Q_EMIT tools->menu()->aboutToShow();
    move->trigger();
    pumpEvents();
    EXPECT_EQ(specs().screenTool(), 4);
    EXPECT_EQ(tools->property("image").toString(), "VLMoveTool");
    EXPECT_TRUE(move->isChecked());
    EXPECT_EQ(other->commands().currentToolbarItemIdentifiers().front(), "VLToolsToolbarItem");

    window->commands().setToolbarConfiguration(velmora::ToolbarConfiguration());
    EXPECT_FALSE(
        platform::UserDefaults::standard().hasStoredValue(velmora::ToolbarConfiguration::kDisplayModeKey));
}
