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
#include "pattern/VLMixturePattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "sheets/VLSettingSheets.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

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
        const std::string folder = platform::temporaryDirectory() + "/change-road";
        platform::makeDirectories(folder);
        // A file of its own each time: a document closed a moment ago may still be going.
        static int opened = 0;
        const std::string path = folder + "/NaCl-" + std::to_string(++opened) + ".cif";
        ASSERT_TRUE(platform::writeFileAtomically(
            path, platform::Bytes(velmora::test::kRockSaltCif,
                                  velmora::test::kRockSaltCif + std::strlen(velmora::test::kRockSaltCif))));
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
        EXPECT_EQ(views(undone), views(before)) << "after Undo";
        EXPECT_EQ(bytes(), bytesBefore) << "Undo gives back the document as it was";

        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        const Reading redone = read();
        expectViewsShowTheDocument(redone, "after Redo");
        EXPECT_EQ(views(redone), views(after)) << "after Redo";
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
