// The reflexions pane and the go-to-reflexion sheet on a real window,
// offscreen: rock salt's reflexion list in the table (checked against the
// crystal's list and against the cubic d-spacings by hand), sorting, the
// Miller-index search with valid and invalid texts, the double-click and the
// sheet used through the Pattern menu.
#include "GuiTestSupport.h"

#include "crystal/VLCrystal.h"
#include "panes/VLReflexionsController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Files.h"
#include "sheets/VLProgressWindow.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLGotoPeakController.h"
#include "window/VLLongDiffraction.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

constexpr double kA = 5.64;

constexpr const char* kRockSalt = velmora::test::kRockSaltCif;

struct Alert {
    std::string message, info;
};

class ReflexionsPane : public testing::Test {
protected:
    void SetUp() override {
        path_ = platform::temporaryDirectory() + "/rock-salt-" + std::to_string(::getpid()) + ".cif";
        std::ofstream(path_) << kRockSalt;
        document_ = velmora::test::openDocumentInWindow(path_, 1100, 760);
        ASSERT_TRUE(document_);
        window_ = document_->windowController();
        window_->show();
        window_->showReflexionsList(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
        crystalPattern_ = document_->crystalPatterns().front();
        window_->selectPatterns({crystalPattern_});
        pane_ = window_->reflexionsController();
        ASSERT_TRUE(pane_);
        pane_->beep = [this] { ++beeps_; };
        pane_->alert = [this](const std::string& m, const std::string& i) { alerts_.push_back({m, i}); };
        pumpEvents();
    }
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::remove(path_.c_str());
    }
    const VLCrystal& crystal() const { return *crystalPattern_->crystal(); }
    // The cursor's position as a d-spacing.
    double cursorD() const {
        auto specs = window_->plotSpecs();
        return specs->dSpacingForX(specs->xCursor());
    }
    std::optional<velmora::ReflexionRow> selected() const {
        const std::optional<std::size_t> row = pane_->selectedRow();
        if (!row) return std::nullopt;
        return pane_->displayedRows()[*row];
    }
    void search(const char* text) {
        pane_->searchField()->clear();
        QTest::keyClicks(pane_->searchField(), text);
        QTest::keyClick(pane_->searchField(), Qt::Key_Return);
    }

    std::string path_;
    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    VLPattern::Ptr crystalPattern_;
    VLReflexionsController* pane_ = nullptr;
    int beeps_ = 0;
    std::vector<Alert> alerts_;
};

TEST_F(ReflexionsPane, TheTableListsTheSelectedCrystalsReflexions) {
    EXPECT_TRUE(pane_->isVisible());
    const std::vector<VLReflexion>& refs = crystal().refs();
    ASSERT_FALSE(refs.empty());
    const std::vector<velmora::ReflexionRow> rows = pane_->displayedRows();
    ASSERT_EQ(rows.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(rows[i].h, refs[i].h);
        EXPECT_EQ(rows[i].k, refs[i].k);
        EXPECT_EQ(rows[i].l, refs[i].l);
        EXPECT_EQ(rows[i].multiplicity, refs[i].multiplicity);
        EXPECT_DOUBLE_EQ(rows[i].intensity, refs[i].intensity);
        // Cubic: d = a / √(h² + k² + l²).
        EXPECT_NEAR(rows[i].dSpacing, kA / std::sqrt(static_cast<double>(rows[i].nValue)), 1e-9);
    }
    // Face-centred: the first lines are 111 (8 planes), 200 (6) and 220 (12).
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].nValue, 3);
    EXPECT_EQ(rows[0].multiplicity, 8);
    EXPECT_EQ(rows[1].nValue, 4);
    EXPECT_EQ(rows[1].multiplicity, 6);
    EXPECT_EQ(rows[2].nValue, 8);
    EXPECT_EQ(rows[2].multiplicity, 12);
    auto* model = pane_->tableModel();
    EXPECT_EQ(model->headerData(ReflexionTableModel::X, Qt::Horizontal).toString(), QString::fromUtf8("2θ (°)"));

    // A click on the intensity header sorts the rows by it, the row numbers staying in order.
    QHeaderView* header = pane_->tableView()->horizontalHeader();
    const int x = header->sectionViewportPosition(ReflexionTableModel::Intensity) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    std::vector<velmora::ReflexionRow> sorted = pane_->displayedRows();
    const bool ascending = sorted.front().intensity <= sorted.back().intensity;
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_EQ(ascending, sorted[i - 1].intensity <= sorted[i].intensity);
    EXPECT_EQ(pane_->tableView()->model()->headerData(0, Qt::Vertical).toInt(), 1);

    // Nothing selected, nothing listed.
    window_->selectPatterns({});
    EXPECT_FALSE(pane_->isVisible());
}

TEST_F(ReflexionsPane, SearchFindsTheFirstDisplayedRowOfTheFamily) {
    for (const char* text : {"1 1 1", "111", "-1-1-1", "1-1-1"}) {
        pane_->tableView()->clearSelection();
        search(text);
        const std::optional<velmora::ReflexionRow> row = selected();
        ASSERT_TRUE(row) << text;
        EXPECT_EQ(row->nValue, 3) << text;
        EXPECT_NEAR(cursorD(), kA / std::sqrt(3.0), 1e-6) << text;
    }
    EXPECT_EQ(beeps_, 0);
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(ReflexionsPane, SearchTextsThatCannotBeReadBeepAndAbsentOnesAreReported) {
    for (const char* text : {"12", "1 2", "1-2", "1--2", "a b c"}) search(text);
    EXPECT_EQ(beeps_, 5);
    EXPECT_TRUE(alerts_.empty());
    // 1 −2 0 is forbidden by the face centring; the cursor still goes to its d.
    search("1-20");
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "Reflexion not found.");
    EXPECT_EQ(alerts_[0].info, "Reflexion 1 -2 0 not found for this pattern.");
    EXPECT_NEAR(cursorD(), kA / std::sqrt(5.0), 1e-6);
}

TEST_F(ReflexionsPane, ExactSearchTakesNoRelatedPlanes) {
    const velmora::ReflexionRow first = pane_->displayedRows()[0];
    pane_->searchReflexionsListForIndices(IntVectorRec{{first.h, first.k, first.l}});
    ASSERT_TRUE(selected());
    EXPECT_EQ(selected()->h, first.h);
    EXPECT_TRUE(alerts_.empty());
    // Another plane of the same family is not in the list.
    pane_->searchReflexionsListForIndices(IntVectorRec{{-first.h, first.k, first.l}});
    ASSERT_EQ(alerts_.size(), 1u);
    pane_->searchReflexionsListForIndices(IntVectorRec{{0, 0, 0}});
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(alerts_.size(), 1u);
}

TEST_F(ReflexionsPane, DoubleClickPutsTheCursorOnTheReflexion) {
    QTableView* table = pane_->tableView();
    const QRect cell = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_NEAR(cursorD(), pane_->displayedRows()[1].dSpacing, 1e-6);
    EXPECT_EQ(beeps_, 0);
}

// The double-click also shows the reflexion's peak tip in the graph, as if
// the mouse pointed at its peak; a hidden pattern gets a beep instead.
TEST_F(ReflexionsPane, DoubleClickShowsTheReflexionsTipInTheGraph) {
    QTableView* table = pane_->tableView();
    VLDiffractionView* view = window_->diffractionView();
    for (int row : {2, 0}) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        const velmora::ReflexionRow shown = pane_->displayedRows()[std::size_t(row)];
        const VLReflexion* tip = view->peakTipRef();
        ASSERT_TRUE(tip) << row;
        EXPECT_EQ(tip->h, shown.h);
        EXPECT_EQ(tip->k, shown.k);
        EXPECT_EQ(tip->l, shown.l);
        EXPECT_TRUE(std::static_pointer_cast<VLCrystalPattern>(crystalPattern_)->containsReflexion(tip));
        EXPECT_DOUBLE_EQ(view->peakTipPos().x, tip->twoTheta + crystalPattern_->xOffset());
        EXPECT_EQ(view->peakTipPos().y, 0.0);
    }
    EXPECT_EQ(beeps_, 0);
    crystalPattern_->setVisible(false);
    const QRect cell = table->visualRect(table->model()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(beeps_, 1);
}

// Below the graph the pane's title strip drags the divider; a clockwise turn
// puts the pane beside the graph, an anticlockwise one back below it.
TEST_F(ReflexionsPane, TheTitleStripDragsTheDividerAndATurnMovesThePane) {
    ASSERT_FALSE(window_->isVertical());
    QSplitter* split = window_->centreSplitView();
    const int graphHeight = split->sizes()[0];
    const QPoint start(pane_->width() / 3, 10);
    QTest::mousePress(pane_, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, -40)),
                     pane_->mapToGlobal(QPointF(start + QPoint(0, -40))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(pane_, &move);
    QTest::mouseRelease(pane_, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, -40));
    EXPECT_EQ(split->sizes()[0], graphHeight - 40);
    // A press below the title strip (in the table) moves nothing.
    const int before = split->sizes()[0];
    QTest::mousePress(pane_, Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, VLReflexionsController::kTitleAreaHeight + 2));
    QMouseEvent lower(QEvent::MouseMove, QPointF(5, 80), pane_->mapToGlobal(QPointF(5, 80)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane_, &lower);
    QTest::mouseRelease(pane_, Qt::LeftButton, Qt::NoModifier, QPoint(5, 80));
    EXPECT_EQ(split->sizes()[0], before);

    const struct {
        double clockwise;
        bool beside;
    } turns[] = {{0.05, false}, {-0.5, false}, {0.2, true}, {0.5, true}, {-0.05, true}, {-0.2, false}};
    for (const auto& t : turns) {
        QNativeGestureEvent turn(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(), 0,
                                 QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), t.clockwise, QPointF());
        QApplication::sendEvent(pane_, &turn);
        pumpEvents();
        EXPECT_EQ(window_->isVertical(), t.beside) << t.clockwise;
    }
}

// A recalculation whose work passes the threshold (lowered here so that rock
// salt passes it) runs on a worker under the progress sheet. Cancel ends the
// sheet at once and keeps the list, the table and the profile; a computation
// that ends is taken over and announced, and the table and the profile
// follow. At the factory threshold rock salt is computed at once.
TEST_F(ReflexionsPane, ALongRecalculationRunsOnAWorkerUnderTheProgressSheet) {
    VLLongDiffraction& work = window_->longDiffraction();
    const std::shared_ptr<VLCrystal> crystal = crystalPattern_->crystal();
    auto specs = window_->plotSpecs();
    window_->recalculateAndReplot();
    EXPECT_FALSE(work.isBusy());
    EXPECT_FALSE(work.workerRunning());

    int announced = 0;
    const platform::Observation listening =
        window_->editor().subscribe([&](const velmora::DocumentChange& c) {
            if (c.touches(velmora::Change::Reflexions | velmora::Change::Patterns) &&
                c.subject == crystal.get())
                ++announced;
        });
    auto positions = [](const std::vector<VLReflexion>& refs) {
        std::vector<double> x;
        for (const VLReflexion& r : refs) x.push_back(r.twoTheta);
        return x;
    };
    const std::vector<double> before = positions(crystal->refs());
    const VLPattern::Points profile = crystalPattern_->points();
    ASSERT_TRUE(profile);
    work.setThreshold(1.0);
    specs->setLambda(specs->lambda() * 0.8);

    window_->recalculateAndReplot();
    ASSERT_TRUE(work.isBusy());
    VLProgressWindow* sheet = work.progressSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->messageField()->text().contains(QString::fromStdString(crystalPattern_->title())));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(work.isBusy());
    ASSERT_TRUE(pumpUntil([&] { return !work.workerRunning(); }));
    pumpEvents();
    EXPECT_EQ(positions(crystal->refs()), before);
    EXPECT_EQ(pane_->displayedRows().size(), before.size());
    EXPECT_EQ(crystalPattern_->points(), profile);
    EXPECT_EQ(announced, 0);

    window_->recalculateAndReplot();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !work.workerRunning(); }));
    pumpEvents();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(announced, 1);
    const std::vector<double> after = positions(crystal->refs());
    ASSERT_FALSE(after.empty());
    // A shorter wavelength: the first line at a lower angle.
    const double first = *std::min_element(after.begin(), after.end());
    EXPECT_LT(first, *std::min_element(before.begin(), before.end()));
    const std::vector<velmora::ReflexionRow> rows = pane_->displayedRows();
    ASSERT_EQ(rows.size(), after.size());
    EXPECT_NEAR(
        std::min_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.x < b.x; })->x,
        first, 1e-9);
    EXPECT_NE(crystalPattern_->points(), profile);
}

class GotoReflexion : public ReflexionsPane {
protected:
    QAction* command() const {
        for (QAction* a : window_->menuBar()->findChildren<QAction*>())
            if (a->objectName() == "doPatternGotoPeak:") return a;
        return nullptr;
    }
    VLGotoPeakController* open() {
        QAction* item = command();
        EXPECT_TRUE(item);
        if (!item) return nullptr;
        EXPECT_TRUE(window_->validateMenuItem(item));
        item->trigger();
        VLGotoPeakController* sheet = window_->gotoPeakController();
        EXPECT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
        return sheet;
    }
    static QPushButton* button(VLGotoPeakController* sheet, QDialogButtonBox::StandardButton which) {
        return sheet->findChild<QDialogButtonBox*>()->button(which);
    }
};

TEST_F(GotoReflexion, OkGoesToTheTypedIndicesAndAnEmptiedFieldIsZero) {
    // A row of the list with k = 0, as the list names it.
    std::optional<velmora::ReflexionRow> target;
    for (const velmora::ReflexionRow& r : pane_->displayedRows())
        if (r.k == 0 && (r.h != 0 || r.l != 0)) {
            target = r;
            break;
        }
    ASSERT_TRUE(target);
    VLGotoPeakController* sheet = open();
    ASSERT_TRUE(sheet);
    // The first use shows 1 1 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sheet->field(i)->text(), "1");
    sheet->field(0)->selectAll();
    QTest::keyClicks(sheet->field(0), QString::number(target->h));
    sheet->field(1)->clear();
    sheet->field(2)->selectAll();
    // Still being typed when OK is pressed.
    QTest::keyClicks(sheet->field(2), QString::number(target->l));
    QTest::mouseClick(button(sheet, QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(sheet->k(), 0);
    ASSERT_TRUE(selected());
    EXPECT_EQ(selected()->h, target->h);
    EXPECT_EQ(selected()->k, 0);
    EXPECT_EQ(selected()->l, target->l);
    EXPECT_NEAR(cursorD(), target->dSpacing, 1e-6);
    EXPECT_TRUE(alerts_.empty());

    // The sheet keeps its values; Cancel changes nothing.
    const double cursor = cursorD();
    sheet = open();
    EXPECT_EQ(sheet->field(0)->text(), QString::number(target->h));
    sheet->field(0)->setText("3");
    QTest::mouseClick(button(sheet, QDialogButtonBox::Cancel), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isVisible(); }));
    EXPECT_NEAR(cursorD(), cursor, 1e-12);
    EXPECT_EQ(selected()->h, target->h);
}

// 0 0 0 names no plane (its d would divide by zero): OK moves nothing.
TEST_F(GotoReflexion, ZeroIndicesMoveNothing) {
    VLGotoPeakController* sheet = open();
    ASSERT_TRUE(sheet);
    const double cursor = window_->plotSpecs()->xCursor();
    for (int i = 0; i < 3; ++i) sheet->field(i)->setText("0");
    QTest::mouseClick(button(sheet, QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !sheet->isVisible(); }));
    EXPECT_EQ(window_->plotSpecs()->xCursor(), cursor);
}

TEST_F(GotoReflexion, NeedsAVisibleSelectedPattern) {
    window_->selectPatterns({});
    EXPECT_FALSE(window_->validateMenuItem(command()));
    window_->doPatternGotoPeak();
    pumpEvents();
    EXPECT_FALSE(window_->gotoPeakController()->isVisible());
}

} // namespace
