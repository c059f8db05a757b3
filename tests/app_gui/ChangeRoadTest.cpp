// Every edit reaches every view, and Undo and Redo bring every view back:
// a table of edits made as a user would (fields typed, menus, sheets, the
// Display pane, the pattern list), each checked in every place that shows
// its value (simulation and Display panes, reflexions table, graph, pattern
// list, toolbar) against the document, after the edit, after Undo and after Redo;
// after Undo the document's bytes are those it had before the edit.
#include "GuiTestSupport.h"

#include "crystal/VLCrystal.h"
#include "document/ReflexionTable.h"
#include "document/UndoManager.h"
#include "document/VLUndoController.h"
#include "formats/VLDocumentExporter.h"
#include "panes/PatternTreeModel.h"
#include "panes/VLPatternsListController.h"
#include "panes/VLReflexionsController.h"
#include "panes/display/VLDisplayController.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/simulation/VLSimulationController.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "sheets/VLSettingSheets.h"
#include "views/graph/VLDiffractionView.h"
#include "views/loupe/VLLoupeView.h"
#include "views/loupe/VLLoupeWindow.h"
#include "document/WindowCommands.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

std::string num(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// One value as a view shows it and as the document holds it.
struct Shown {
    std::string view, model;
};
using Reading = std::map<std::string, Shown>;

class ChangeRoad : public testing::Test {
public:
    void SetUp() override {
        const std::string path = velmora::test::freshRockSaltCif(platform::temporaryDirectory() + "/change-road");
        document_ = velmora::test::openActiveDocumentWindow(path, 1400, 900);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->showSidebar(true);
        window_->showInspector(true);
        window_->showReflexionsList(true);
        ASSERT_TRUE(
            pumpUntil([&] { return window_->undoController() && window_->undoController()->curBufferURL(); },
                      std::chrono::seconds(5)));
        settle();
        // A second crystal pattern, then the first selected: the panes show it.
        select({document_->contents().front()});
        menu("duplicateSelection:");
        settle();
        ASSERT_EQ(document_->contents().size(), 2u);
        select({first()});
        settle();
    }
    void TearDown() override {
        // The modifiers are let go (a file opened with Shift held would not open).
        if (window_) QTest::keyClick(window_, Qt::Key_Escape);
        window_ = nullptr;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }

    VLPattern::Ptr first() const { return crystalPatterns().at(0); }
    VLPattern::PatternList crystalPatterns() const { return document_->crystalPatterns(); }
    void select(const VLPattern::PatternList& patterns) {
        window_->selectPatterns(patterns);
        window_->updatePatternSelection();
        window_->patternSelectionChanged();
        pumpEvents();
    }
    void settle() {
        VLUndoController* undo = window_->undoController();
        ASSERT_TRUE(undo);
        ASSERT_TRUE(pumpUntil([&] { return !undo->isTimerPending() && !undo->isWriting(); },
                              std::chrono::seconds(10)));
        pumpEvents();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
        window_->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
        QTest::keyClick(window_, k, modifiers);
        pumpEvents();
    }
    void menu(const char* action) {
        QAction* item = window_->menuBar()->findChild<QAction*>(action);
        ASSERT_TRUE(item) << action;
        item->trigger();
        pumpEvents();
    }
    // A menu item of a row of several (the tools, by tag).
    void menuItem(const char* action, int tag) {
        for (QAction* item : window_->menuBar()->findChildren<QAction*>(action))
            if (item->data().toInt() == tag) item->trigger();
        pumpEvents();
    }
    static platform::Bytes sentPattern() {
        return platform::Bytes(velmora::test::kRockSaltTwtx,
                               velmora::test::kRockSaltTwtx + std::strlen(velmora::test::kRockSaltTwtx));
    }
    template <class T>
    T* field(const char* name) const {
        auto* pane = window_->simulationController()->view();
        T* f = pane->findChild<T*>(name);
        EXPECT_TRUE(f) << name;
        return f;
    }
    void type(QDoubleSpinBox* f, const QString& text) {
        f->setFocus();
        pumpEvents();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Tab);
        pumpEvents();
    }
    VLDisplayController* display() const { return window_->inspectorController()->displayController(); }
    QCheckBox* displayBox(const char* name) const {
        QCheckBox* box = display()->findChild<QCheckBox*>(name);
        EXPECT_TRUE(box) << name;
        return box;
    }
    QDoubleSpinBox* peakWidthField() const {
        const auto fields = window_->simulationController()->view()->findChildren<QDoubleSpinBox*>(
            QRegularExpression("^peakWidth"));
        return fields.isEmpty() ? nullptr : fields.front();
    }

    // What every view shows, beside what the document holds.
    Reading read() const {
        Reading r;
        auto specs = document_->plotSpecs();
        VLPattern::Ptr shownPattern = window_->selectedCrystalPattern();
        std::shared_ptr<VLCrystal> crystal = shownPattern ? shownPattern->crystal() : nullptr;
        if (shownPattern && crystal) {
            r["pane λ"] = {num(field<QDoubleSpinBox>("lambda")->value(), 5), num(specs->lambda(), 5)};
            r["pane monochromatic"] = {std::to_string(field<QCheckBox>("monochromatic")->isChecked()),
                                       std::to_string(specs->monochromatic())};
            r["pane peak width"] = {
                num(peakWidthField()->value(), 4),
                num(specs->convertPeakWidth(specs->peakWidthTTH(), 1, specs->axisType()), 4)};
            r["pane a"] = {num(field<QDoubleSpinBox>("a")->value(), 5), num(crystal->a(), 5)};
            r["pane volume"] = {num(field<QDoubleSpinBox>("volume")->value(), 3), num(crystal->volume(), 3)};
            const auto* table = field<QTableWidget>("occupantTable");
            const auto& occupants = crystal->sites().front()->occupants();
            r["pane occupancy"] = {table->rowCount() ? num(table->item(0, 1)->text().toDouble(), 3) : "none",
                                   occupants.empty() ? "none" : num(occupants.front()->occupancy(), 3)};
            const auto rows = window_->reflexionsController()->displayedRows();
            const auto expected = velmora::reflexionRows(crystal->refs());
            r["reflexions x"] = {rows.empty() ? "none" : num(rows.front().x, 4),
                                 expected.empty() ? "none" : num(expected.front().x, 4)};
            r["reflexions count"] = {std::to_string(rows.size()), std::to_string(expected.size())};
        }
        r["display grid"] = {std::to_string(displayBox("Grid")->isChecked()),
                             std::to_string(specs->showGrid())};
        r["display log y"] = {std::to_string(displayBox("Logarithmic y axis")->isChecked()),
                              std::to_string(specs->logarithmicYAxis())};
        for (const auto& [box, get] : std::initializer_list<std::pair<const char*, bool (VLPlotSpecs::*)() const>>{
                 {"Cursor", &VLPlotSpecs::showCursor},
                 {"Ruler", &VLPlotSpecs::showRuler},
                 {"Peak tips", &VLPlotSpecs::showPeakTips},
                 {"Loupe", &VLPlotSpecs::showLoupe}})
            r[std::string("display ") + box] = {std::to_string(displayBox(box)->isChecked()),
                                                std::to_string((specs.get()->*get)())};
        if (auto* loupe = window_->findChild<VLLoupeWindow*>("loupeWindow")) {
            r["loupe magnification"] = {num(loupe->magnification(), 2), num(specs->loupeMagnification(), 2)};
            r["loupe shown"] = {std::to_string(loupe->showLoupe()), std::to_string(specs->showLoupe())};
        }
        // A peak tip, its balloon's overlay included, shows only while tips are on.
        const VLDiffractionView* view = window_->diffractionView();
        const bool tipShown = view->peakTipRef() || view->hasPeakTipOverlay();
        r["graph peak tip"] = {tipShown ? "shown" : "none", specs->showPeakTips() && tipShown ? "shown" : "none"};
        r["graph grid"] = {std::to_string(window_->diffractionView()->showGrid()),
                           std::to_string(specs->showGrid())};
        r["graph x min"] = {num(window_->diffractionView()->xMin(), 4), num(specs->xMin(), 4)};
        // The graph draws the document's own pattern objects, the visible ones, with their fractions.
        std::string drawn, held;
        for (const auto& p : window_->diffractionView()->patterns())
            drawn += p->title() + (document_->containsPattern(p.get()) ? "" : "(gone)") + ";";
        for (const auto& p : document_->patterns())
            if (window_->diffractionView()->containsPattern(p.get())) held += p->title() + ";";
        r["graph patterns"] = {drawn, held};
        // The pattern list's rows against the tree.
        std::function<std::string(const QModelIndex&)> rows = [&](const QModelIndex& parent) {
            std::string out;
            const auto* model = window_->patternsListOutlineViewController()->model();
            for (int i = 0; i < model->rowCount(parent); ++i) {
                const QModelIndex index = model->index(i, 0, parent);
                VLPattern::Ptr p = model->patternForIndex(index);
                out += (p ? p->title() : "?") + "[" + rows(index) + "]";
            }
            return out;
        };
        std::function<std::string(const VLPattern::PatternList&)> tree =
            [&](const VLPattern::PatternList& list) {
                std::string out;
                for (const auto& p : list) out += p->title() + "[" + tree(p->children()) + "]";
                return out;
            };
        r["list"] = {rows(QModelIndex()), tree(document_->contents())};
        // The toolbar's buttons against the validation of their commands now.
        std::string buttons, validated;
        for (QToolButton* b : window_->commands().toolbar()->findChildren<QToolButton*>()) {
            if (b->objectName().isEmpty() || !window_->commands().hasCommand(b->objectName().toStdString()))
                continue;
            QAction probe;
            probe.setObjectName(b->objectName());
            const bool enabled = window_->commands().validate(&probe) != 0;
            const std::string name = b->objectName().toStdString();
            buttons +=
                name + (b->isEnabled() ? "+" : "-") + (b->isCheckable() && b->isChecked() ? "*" : "") + ";";
            validated +=
                name + (enabled ? "+" : "-") + (b->isCheckable() && probe.isChecked() ? "*" : "") + ";";
        }
        r["toolbar"] = {buttons, validated};
        // The tool strip's buttons show the state they switch.
        std::string strip, state;
        const velmora::WindowCommandState now = window_->commands().state();
        for (QAction* item : window_->commands().toolstripItems()) {
            QAction probe;
            probe.setObjectName(item->objectName());
            probe.setData(item->data());
            window_->commands().validate(&probe, now);
            bool on = probe.isChecked();
            if (const auto sw = velmora::toolbarSwitchState(item->objectName().toStdString(), now)) on = sw->on;
            const std::string name = item->objectName().toStdString() + item->data().toString().toStdString();
            strip += name + (item->isChecked() ? "*" : "") + ";";
            state += name + (on ? "*" : "") + ";";
        }
        r["tool strip"] = {strip, state};
        std::string fractions;
        for (const auto& p : document_->patterns())
            fractions +=
                p->title() + (p->visible() ? " shown " : " hidden ") + num(p->mixtureFraction(), 3) + ";";
        r["patterns"] = {fractions, fractions};
        return r;
    }
    platform::Bytes bytes() const {
        return VLDocumentExporter::dataForSnapshot(
                   VLDocumentExporter::snapshotOfDocument(*document_, document_->contents()))
            .value();
    }
    static std::map<std::string, std::string> views(const Reading& r) {
        std::map<std::string, std::string> out;
        for (const auto& [name, shown] : r) out[name] = shown.view;
        return out;
    }
    // Each view shows what it showed then.
    static void expectSameViews(const Reading& now, const Reading& then, const char* when) {
        const auto a = views(now), b = views(then);
        EXPECT_EQ(a.size(), b.size()) << when;
        for (const auto& [name, shown] : a) {
            const auto it = b.find(name);
            EXPECT_TRUE(it != b.end() && it->second == shown)
                << name << " " << when << ": " << shown << " against " << (it == b.end() ? "nothing" : it->second);
        }
    }
    static void expectViewsShowTheDocument(const Reading& r, const char* when) {
        for (const auto& [name, shown] : r) EXPECT_EQ(shown.view, shown.model) << name << " " << when;
    }

    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
};

struct Edit {
    const char* name;
    std::function<void(ChangeRoad&)> prepare; // made and settled before the edit
    std::function<void(ChangeRoad&)> apply;
};

class ChangeRoadCases : public ChangeRoad {
public:
    void run(const Edit& edit) {
        if (edit.prepare) {
            edit.prepare(*this);
            settle();
        }
        const Reading before = read();
        const platform::Bytes bytesBefore = bytes();
        expectViewsShowTheDocument(before, "before");
        const std::size_t levels = window_->undoManager().undoCount();

        edit.apply(*this);
        settle();
        const Reading after = read();
        expectViewsShowTheDocument(after, "after the edit");
        EXPECT_NE(bytes(), bytesBefore) << "the edit changed nothing";
        EXPECT_EQ(window_->undoManager().undoCount(), levels + 1) << "one edit, one undo step";

        key(Qt::Key_Z, Qt::ControlModifier);
        settle();
        const Reading undone = read();
        expectViewsShowTheDocument(undone, "after Undo");
        expectSameViews(undone, before, "after Undo");
        EXPECT_EQ(bytes(), bytesBefore) << "Undo gives back the document as it was";

        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        const Reading redone = read();
        expectViewsShowTheDocument(redone, "after Redo");
        expectSameViews(redone, after, "after Redo");
    }
};

const std::vector<Edit>& edits() {
    static const std::vector<Edit> table = {
        {"wavelength in the pane", nullptr,
         [](ChangeRoad& t) { t.type(t.field<QDoubleSpinBox>("lambda"), "1.2"); }},
        {"wavelength sheet", nullptr,
         [](ChangeRoad& t) {
             t.key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
             VLWavelengthController* sheet = nullptr;
             ASSERT_TRUE(pumpUntil([&] {
                 return (sheet = t.window_->commands().wavelengthController()) && sheet->isVisible();
             }));
             velmora::WavelengthValues values = sheet->values();
             values.lambda = 0.70926;
             sheet->setValues(values);
             sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
             pumpEvents();
         }},
        {"peak width", nullptr, [](ChangeRoad& t) { t.type(t.peakWidthField(), "0.3"); }},
        {"cell edge", nullptr, [](ChangeRoad& t) { t.type(t.field<QDoubleSpinBox>("a"), "6.0"); }},
        {"site occupancy", nullptr,
         [](ChangeRoad& t) { t.field<QTableWidget>("occupantTable")->item(0, 1)->setText("0.5"); }},
        {"Restore cell", [](ChangeRoad& t) { t.type(t.field<QDoubleSpinBox>("a"), "6.0"); },
         [](ChangeRoad& t) { t.field<QPushButton>("restoreUnitCell")->click(); }},
        {"gridlines from the menu", nullptr, [](ChangeRoad& t) { t.menu("toggleGrids:"); }},
        {"single-wavelength switch", nullptr,
         [](ChangeRoad& t) { t.field<QCheckBox>("monochromatic")->click(); }},
        {"logarithmic y box", nullptr, [](ChangeRoad& t) { t.displayBox("Logarithmic y axis")->click(); }},
        {"axis change", nullptr, [](ChangeRoad& t) { t.menu("setAxisTypeDSpacing:"); }},
        {"new mixture", nullptr,
         [](ChangeRoad& t) {
             t.select(t.crystalPatterns());
             t.key(Qt::Key_G, Qt::ControlModifier);
         }},
        {"drag into mixture",
         [](ChangeRoad& t) {
             t.select({t.crystalPatterns().at(1)});
             t.key(Qt::Key_G, Qt::ControlModifier);
         },
         [](ChangeRoad& t) {
             VLPatternsListController* list = t.window_->patternsListOutlineViewController();
             VLPattern::Ptr mixture, loose;
             for (const auto& p : t.document_->contents()) (p->isMixture() ? mixture : loose) = p;
             ASSERT_TRUE(mixture && loose);
             t.select({loose});
             std::unique_ptr<QMimeData> data(
                 list->model()->mimeData({list->model()->indexForPattern(loose.get())}));
             ASSERT_TRUE(list->acceptDrop(data.get(), 0, list->model()->indexForPattern(mixture.get())));
             pumpEvents();
         }},
        {"delete", nullptr,
         [](ChangeRoad& t) {
             t.select({t.crystalPatterns().at(1)});
             t.window_->commands().deleteSelectionNow();
         }},
        {"duplicate", nullptr, [](ChangeRoad& t) { t.key(Qt::Key_D, Qt::ControlModifier); }},
        {"cursor click with the arrow tool", [](ChangeRoad& t) { t.menuItem("chooseScreenToolFromMenuItem:", 3); },
         [](ChangeRoad& t) {
             VLDiffractionView* view = t.window_->diffractionView();
             const platform::Rect g = view->graphBounds();
             QTest::mouseClick(view, Qt::LeftButton, {},
                               QPoint(int(g.origin.x + 0.4 * g.size.width),
                                      int(view->height() - (g.origin.y + 0.5 * g.size.height))));
         }},
        {"loupe magnification from its own menu", [](ChangeRoad& t) { t.menu("toggleLoupe:"); },
         [](ChangeRoad& t) {
             auto* loupe = t.window_->findChild<VLLoupeWindow*>("loupeWindow");
             ASSERT_TRUE(loupe && loupe->isVisible());
             QAction* item = loupe->findChild<QAction*>("doLoupeMagnification400:");
             ASSERT_TRUE(item);
             item->trigger();
         }},
        {"loupe dragged", [](ChangeRoad& t) { t.menu("toggleLoupe:"); },
         [](ChangeRoad& t) {
             auto* loupe = t.window_->findChild<VLLoupeWindow*>("loupeWindow");
             ASSERT_TRUE(loupe && loupe->isVisible());
             QWidget* lens = loupe->loupeView();
             const QPoint from = lens->rect().center();
             QTest::mousePress(lens, Qt::LeftButton, {}, from);
             QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(40, 25)), lens->mapToGlobal(QPointF(from + QPoint(40, 25))),
                              Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(lens, &move);
             QTest::mouseRelease(lens, Qt::LeftButton, {}, from + QPoint(40, 25));
         }},
        {"Hide Peak Tips with a tip shown",
         [](ChangeRoad& t) {
             if (!t.document_->plotSpecs()->showPeakTips()) t.menu("togglePeakTips:");
         },
         [](ChangeRoad& t) {
             const auto& refs = t.first()->crystal()->refs();
             ASSERT_FALSE(refs.empty());
             t.window_->diffractionView()->showPeakTipForReflexion(&refs[refs.size() / 2]);
             pumpEvents();
             ASSERT_TRUE(t.window_->diffractionView()->peakTipRef());
             t.menu("togglePeakTips:");
         }},
        {"pattern sent twice",
         [](ChangeRoad& t) { t.window_->addPatternWithData(t.sentPattern(), "twtx", "Sent"); },
         [](ChangeRoad& t) { t.window_->addPatternWithData(t.sentPattern(), "twtx", "Sent"); }},
    };
    return table;
}

} // namespace

TEST_F(ChangeRoadCases, EveryViewFollowsEachEditUndoAndRedo) {
    for (const Edit& edit : edits()) {
        SCOPED_TRACE(edit.name);
        TearDown();
        SetUp();
        if (HasFatalFailure()) return;
        run(edit);
    }
}

// Showing and hiding panes, and a bare redraw, are no edit: the redo history
// stays and the next Undo takes back the last edit, not the layout; with
// nothing left to undo the key beeps.
TEST_F(ChangeRoad, PaneTogglesKeepRedoAndNothingToUndoBeeps) {
    type(field<QDoubleSpinBox>("lambda"), "1.3");
    settle();
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(window_->canRedo());
    const std::size_t levels = window_->undoManager().undoCount();
    for (const char* toggle :
         {"togglePatternsList:", "toggleInspector:", "toggleReflexionsList:",
          "toggleUseVerticalReflexionsList:", "togglePatternsList:", "toggleInspector:"}) {
        menu(toggle);
        settle();
        EXPECT_TRUE(window_->canRedo()) << toggle;
    }
    // A bare redraw is no edit either.
    window_->requestReplot();
    settle();
    EXPECT_TRUE(window_->canRedo());
    EXPECT_EQ(window_->undoManager().undoCount(), levels);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_DOUBLE_EQ(document_->plotSpecs()->lambda(), 1.3);

    // Back to the first state: Ctrl+Z has nothing left and beeps.
    while (window_->canUndo()) {
        key(Qt::Key_Z, Qt::ControlModifier);
        settle();
    }
    const int beeps = window_->commands().beepCount();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window_->commands().beepCount(), beeps + 1);
}

// A pattern sent twice under one title, and patterns dropped from another
// window onto the graph, join as any import does: each gets a title of its
// own, and each arrival is one edit of the list (one undo level).
TEST_F(ChangeRoad, SentAndDroppedPatternsGetTitlesOfTheirOwn) {
    const auto titles = [&] {
        std::vector<std::string> out;
        for (const VLPattern::Ptr& p : document_->patterns()) out.push_back(p->title());
        return out;
    };
    const auto distinct = [](std::vector<std::string> t) {
        std::sort(t.begin(), t.end());
        return std::adjacent_find(t.begin(), t.end()) == t.end();
    };
    std::size_t levels = window_->undoManager().undoCount();
    for (int i = 0; i < 2; ++i) {
        window_->addPatternWithData(sentPattern(), "twtx", "Sent");
        settle();
        EXPECT_EQ(window_->undoManager().undoCount(), ++levels);
    }
    std::vector<std::string> now = titles();
    EXPECT_TRUE(distinct(now));
    EXPECT_EQ(std::count(now.begin(), now.end(), "Sent"), 1);

    // Another window's measured pattern, dragged twice onto this graph.
    auto other = VLDocumentController::shared().newDocument();
    VLPattern::Ptr measured = velmora::test::smallMeasuredPattern("Measured");
    other->setContents({measured});
    const platform::Bytes archive = velmora::archivedPatterns({measured});
    for (int i = 0; i < 2; ++i) {
        QMimeData data;
        data.setData(VLPattern::kPasteboardType, QByteArray(reinterpret_cast<const char*>(archive.data()),
                                                            qsizetype(archive.size())));
        // As the window system brings a drag: it enters over the graph, then drops.
        VLDiffractionView* view = window_->diffractionView();
        const QPoint at(view->width() / 2, view->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        ASSERT_TRUE(drop.isAccepted());
        settle();
        EXPECT_EQ(window_->undoManager().undoCount(), ++levels) << i;
    }
    now = titles();
    EXPECT_TRUE(distinct(now));
    EXPECT_EQ(std::count(now.begin(), now.end(), "Measured"), 1);
    EXPECT_EQ(document_->patterns().size(), 6u);
    // Undo takes the last arrival back alone.
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(document_->patterns().size(), 5u);
}

// A new wavelength typed in the simulation pane, chosen as an anode preset or
// given in the Wavelength sheet recalculates alike: the reflexion tables are
// the same to the byte, and the Lorentz-polarisation factor is that of the
// new angle, (1 + cos² 2θ) / (sin² θ cos θ).
TEST_F(ChangeRoad, WavelengthByPanePresetAndSheetGivesOneTable) {
    const auto table = [&] {
        return velmora::reflexionTableText(velmora::reflexionRows(first()->crystal()->refs()));
    };
    const auto bySheet = [&](double lambda, double lambda2) {
        key(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        VLWavelengthController* sheet = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (sheet = window_->commands().wavelengthController()) && sheet->isVisible(); }));
        velmora::WavelengthValues values = sheet->values();
        values.lambda = lambda;
        values.lambda2 = lambda2;
        sheet->setValues(values);
        sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        settle();
    };
    // λ = 1.2 Å typed in the pane, then the same through the sheet after Undo.
    type(field<QDoubleSpinBox>("lambda"), "1.2");
    settle();
    const std::string byPane = table();
    ASSERT_FALSE(byPane.empty());
    // The factor's scale is a convention: its ratio to the formula is one number for every row.
    std::optional<double> scale;
    for (const velmora::ReflexionRow& row : velmora::reflexionRows(first()->crystal()->refs())) {
        const double theta = std::asin(1.2 / (2.0 * row.dSpacing));
        const double lp = (1.0 + std::pow(std::cos(2.0 * theta), 2)) / (std::pow(std::sin(theta), 2) * std::cos(theta));
        if (!scale) scale = row.lorentzPol / lp;
        EXPECT_NEAR(row.lorentzPol / lp, *scale, 1e-9) << row.h << row.k << row.l;
    }
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_NE(table(), byPane);
    bySheet(1.2, document_->plotSpecs()->lambda2());
    EXPECT_EQ(table(), byPane);

    // The molybdenum anode from the pane's menu, and its lines through the sheet.
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    QAction* mo = window_->simulationController()->view()->findChild<QAction*>("anodeMo");
    ASSERT_TRUE(mo);
    mo->trigger();
    settle();
    const std::string byPreset = table();
    const double lambda = document_->plotSpecs()->lambda(), lambda2 = document_->plotSpecs()->lambda2();
    key(Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_NE(table(), byPreset);
    bySheet(lambda, lambda2);
    EXPECT_EQ(table(), byPreset);
}

// Undo and Redo give the simulation pane back its values but leave it on the
// site it showed, with the cell Restore goes back to, where it was scrolled.
TEST_F(ChangeRoad, UndoKeepsThePanesSiteRestoreCellAndScroll) {
    auto* sites = field<QComboBox>("siteChoice");
    ASSERT_TRUE(sites && sites->count() == 2);
    // The second site, chosen from the keyboard.
    window_->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window_; }));
    sites->setFocus();
    QTest::keyClick(sites, Qt::Key_Down);
    pumpEvents();
    ASSERT_EQ(sites->currentIndex(), 1);
    auto* pane = qobject_cast<QScrollArea*>(window_->simulationController()->view());
    ASSERT_TRUE(pane);
    window_->inspectorController()->expandAllDisclosureGroups();
    pumpEvents();
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 3);
    const int scrolled = pane->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    type(field<QDoubleSpinBox>("a"), "6.0");
    settle();
    for (int round = 0; round < 4; ++round) {
        key(Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_DOUBLE_EQ(first()->crystal()->a(), 5.64);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        EXPECT_DOUBLE_EQ(first()->crystal()->a(), 6.0);
        EXPECT_EQ(sites->currentIndex(), 1) << round;
        EXPECT_EQ(pane->verticalScrollBar()->value(), scrolled) << round;
    }
    // Restore goes back to the cell the crystal had when it was selected.
    pane->ensureWidgetVisible(field<QPushButton>("restoreUnitCell"));
    field<QPushButton>("restoreUnitCell")->click();
    settle();
    EXPECT_DOUBLE_EQ(first()->crystal()->a(), 5.64);
}
