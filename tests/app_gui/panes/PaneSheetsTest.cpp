// The measured-points table (row moves by hand, drags from elsewhere
// refused), the progress window (the 0.005 step, cancel, reset, setters from
// a worker), the setting sheets' values and the electron-wavelength sheet
// (presets, voltage field).
#include "app_gui/GuiTestSupport.h"

#include "pattern/VLObservedPattern.h"
#include "sheets/VLObservedController.h"
#include "sheets/VLPointsTable.h"
#include "sheets/VLProgressWindow.h"
#include "sheets/VLRangeController.h"
#include "sheets/VLSettingSheets.h"
#include "widgets/binding/VLBindings.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <future>
#include <thread>
#include <typeinfo>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

using Order = std::vector<std::size_t>;

TEST(PointRows, DroppedRowsStandTogetherBeforeTheDropRow) {
    struct Case {
        std::size_t count;
        Order dragged;
        std::size_t drop;
        std::optional<Order> order;
    };
    // 0-based: rows 2 and 3 of five to the end give 1 4 5 2 3; row 5 to the
    // top gives 5 1 2 3 4; rows 1 and 5 of seven above row 3 give 2 1 5 3 4 6 7.
    const Case cases[] = {
        {5, {1, 2}, 5, Order{0, 3, 4, 1, 2}},
        {5, {4}, 0, Order{4, 0, 1, 2, 3}},
        {7, {0, 4}, 2, Order{1, 0, 4, 2, 3, 5, 6}},
        {7, {4, 0}, 2, Order{1, 0, 4, 2, 3, 5, 6}}, // indexes in any order
        {3, {1}, 1, Order{0, 1, 2}},
        {3, {1}, 2, Order{0, 1, 2}},
        {3, {3}, 0, std::nullopt},    // outside the table
        {3, {1, 1}, 0, std::nullopt}, // repeated
        {3, {0}, 4, std::nullopt},    // drop row past the end
        {3, {}, 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(velmora::rowOrderAfterDrop(c.count, c.dragged, c.drop), c.order);
}

std::vector<QString> column(const QTableWidget& t, int c) {
    std::vector<QString> v;
    for (int r = 0; r < t.rowCount(); ++r) v.push_back(t.item(r, c)->text());
    return v;
}

TEST(PointRows, TableMovesRowsAndRefusesForeignDrops) {
    VLPointsTable table;
    table.resize(300, 300);
    table.setRowCount(5);
    for (int r = 0; r < 5; ++r) {
        table.setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        table.setItem(r, 1, new QTableWidgetItem(QString::number(10 * (r + 1))));
    }
    ASSERT_TRUE(table.moveRows({1, 2}, 5));
    EXPECT_EQ(column(table, 0), (std::vector<QString>{"1", "4", "5", "2", "3"}));
    EXPECT_EQ(column(table, 1), (std::vector<QString>{"10", "40", "50", "20", "30"}));
    EXPECT_FALSE(table.moveRows({9}, 0));
    EXPECT_EQ(column(table, 0), (std::vector<QString>{"1", "4", "5", "2", "3"}));

    // A drop from outside the table (no source) changes nothing.
    table.show();
    pumpEvents();
    table.selectRow(0);
    QMimeData data;
    data.setData("application/x-qabstractitemmodeldatalist", QByteArray());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(column(table, 0), (std::vector<QString>{"1", "4", "5", "2", "3"}));
    // The row numbers of the vertical header stay 1 to n.
    for (int r = 0; r < 5; ++r) EXPECT_EQ(table.model()->headerData(r, Qt::Vertical).toInt(), r + 1);
}

TEST(PointRows, AddingAPointEditsItsXCell) {
    VLPointsTable table;
    table.show();
    pumpEvents();
    table.addPoint();
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.item(0, 0)->text(), "0");
    EXPECT_EQ(table.item(0, 1)->text(), "0");
    EXPECT_EQ(table.currentRow(), 0);
    EXPECT_EQ(table.currentColumn(), 0);
    auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(table.model()->index(0, 0)));
    ASSERT_TRUE(editor);
    // A value typed and then a second point: the typed value stays.
    editor->setText("12.5");
    table.addPoint();
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.item(0, 0)->text(), "12.5");
}

// OK on the measured-data sheet loses no row: an emptied cell is 0, and a
// cell typed with a decimal comma keeps the sheet open with a message naming
// its row, the cell being edited, until it is corrected.
TEST(PointRows, SheetKeepsEveryRowAndNamesTheOneItCannotRead) {
    std::vector<std::pair<std::string, std::string>> alerts;
    const VLBindings::AlertFunction saved = VLBindings::alert();
    VLBindings::alert() = [&](const std::string& m, const std::string& i) { alerts.emplace_back(m, i); };
    VLObservedController sheet(nullptr);
    sheet.setPoints({{10, 1}, {20, 2}, {30, 3}});
    sheet.show();
    pumpEvents();
    QTableWidget* table = sheet.table();
    table->item(1, 1)->setText("");
    table->item(2, 0)->setText("25,5");
    QPushButton* ok = sheet.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    pumpEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_NE(sheet.result(), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].second.find("row 3"), std::string::npos) << alerts[0].second;
    EXPECT_EQ(table->item(2, 0)->text(), "25,5");
    EXPECT_EQ(table->currentRow(), 2);
    EXPECT_EQ(table->currentColumn(), 0);
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(2, 0)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "25,5");
    editor->setText("25.5");
    ok->click();
    pumpEvents();
    EXPECT_EQ(sheet.result(), 1);
    EXPECT_FALSE(sheet.isVisible());
    const std::vector<platform::Point> points = sheet.points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].x, 20.0);
    EXPECT_EQ(points[1].y, 0.0);
    EXPECT_EQ(points[2].x, 25.5);
    EXPECT_EQ(alerts.size(), 1u);
    VLBindings::alert() = saved;
}

// From a document window: the Edit command opens the measured pattern's
// points sheet; an empty cell is 0, "25,5" keeps the sheet open and names its
// row with the pattern untouched, and once corrected every point reaches it.
TEST(PointsSheetWindow, AnEmptyCellIsZeroAndAnUnreadableOneKeepsTheSheetOpen) {
    std::vector<std::pair<std::string, std::string>> alerts;
    const VLBindings::AlertFunction saved = VLBindings::alert();
    VLBindings::alert() = [&](const std::string& m, const std::string& i) { alerts.emplace_back(m, i); };
    std::shared_ptr<VLDocument> document;
    VLWindowController* window = velmora::test::newActiveWindowWithSidebar(document, 1000, 700);
    ASSERT_TRUE(window);
    const VLPattern::Ptr pattern = velmora::test::smallMeasuredPattern("Scan"); // (10, 1) (20, 5) (30, 2)
    window->addPattern(pattern);
    window->selectPatterns({pattern});
    pumpEvents();
    ASSERT_TRUE(window->commands().perform("doEditPattern:"));
    pumpEvents();
    VLObservedController* sheet = window->observedController();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->isVisible());
    QTableWidget* table = sheet->table();
    ASSERT_EQ(table->rowCount(), 3);
    table->item(1, 1)->setText("");
    table->item(2, 0)->setText("25,5");
    QPushButton* ok = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    pumpEvents();
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].second.find("row 3"), std::string::npos) << alerts[0].second;
    EXPECT_EQ(pattern->points()->size(), 3u);
    EXPECT_EQ((*pattern->points())[1].y, 5.0);

    // The cell is open for correction.
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(2, 0)));
    ASSERT_TRUE(editor);
    editor->setText("25.5");
    ok->click();
    pumpEvents();
    EXPECT_FALSE(sheet->isVisible());
    const VLPattern::Points points = pattern->points();
    ASSERT_EQ(points->size(), 3u);
    EXPECT_EQ((*points)[1].x, 20.0);
    EXPECT_EQ((*points)[1].y, 0.0);
    EXPECT_EQ((*points)[2].x, 25.5);
    EXPECT_EQ((*points)[2].y, 2.0);
    EXPECT_TRUE(window->isDocumentEdited());
    VLBindings::alert() = saved;
    VLDocumentController::shared().closeAllDocumentsWithoutSaving();
    pumpEvents();
}

TEST(ProgressWindow, SmallStepsAreDroppedAndMessagesAlwaysShown) {
    VLProgressWindow w;
    EXPECT_EQ(w.message(), "");
    EXPECT_EQ(w.info(), "");
    EXPECT_EQ(w.amount(), 0.0);
    w.setProgressMessage("Loading 1 of 3", 0.100);
    const int updates = w.updateCount();
    w.setProgressAmount(0.104);
    EXPECT_EQ(w.updateCount(), updates);
    EXPECT_EQ(w.amount(), 0.100);
    w.setProgressAmount(0.106);
    EXPECT_EQ(w.updateCount(), updates + 1);
    EXPECT_EQ(w.amount(), 0.106);
    EXPECT_EQ(w.progressBar()->value(), 106);
    // The same fraction with a message still updates both.
    w.setProgressMessage("Loading 2 of 3", 0.106);
    EXPECT_EQ(w.updateCount(), updates + 2);
    EXPECT_EQ(w.messageField()->text(), "Loading 2 of 3");
    w.setProgressMessage("Loading 3 of 3", "about 1 min remaining", 0.5);
    EXPECT_EQ(w.infoField()->text(), "about 1 min remaining");
    EXPECT_EQ(w.progressBar()->value(), 500);
    w.reset();
    EXPECT_EQ(w.message(), "");
    EXPECT_EQ(w.messageField()->text(), "");
    EXPECT_EQ(w.progressBar()->value(), 0);
}

// The worker reports four items, then waits for the click before it looks
// for the next one, so the click always lands while it works.
TEST(ProgressWindow, CancelSetsTheFlagOnlyAndAWorkerReadsIt) {
    VLProgressWindow w;
    w.show();
    pumpEvents();
    std::atomic<int> items{0};
    std::atomic<bool> stopped{false};
    std::promise<void> clicked;
    std::thread worker([&, go = clicked.get_future()] {
        for (int i = 0; i < 100000 && !w.userCancelled(); ++i) {
            w.setProgressMessage("Item " + std::to_string(i), i / 100000.0);
            if (++items == 4) go.wait();
        }
        stopped = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return items.load() == 4; }));
    QTest::mouseClick(w.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(w.userCancelled());
    EXPECT_TRUE(w.isVisible());
    clicked.set_value();
    ASSERT_TRUE(pumpUntil([&] { return stopped.load(); }));
    worker.join();
    EXPECT_EQ(items.load(), 4);
    // The last message the worker sent reaches the window once the main thread turns.
    pumpEvents();
    EXPECT_EQ(w.messageField()->text().toStdString(), w.message());
    w.reset();
    EXPECT_FALSE(w.userCancelled());
    w.hide();
}

// A sheet gives back, field for field, the values it was given (none is the
// start value, so a field that is not written or not read shows).
template <class Sheet>
void expectValuesComeBack(const typename Sheet::Values& values) {
    Sheet sheet(nullptr);
    const typename Sheet::Values start = sheet.values();
    EXPECT_FALSE(start == values) << typeid(Sheet).name();
    sheet.setValues(values);
    EXPECT_TRUE(sheet.values() == values) << typeid(Sheet).name();
    // OK takes values that pass the sheet's check.
    sheet.show();
    sheet.template findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(sheet.result(), 1) << typeid(Sheet).name();
}

TEST(SettingSheets, ValuesComeBackAsTheyWentIn) {
    expectValuesComeBack<VLWavelengthController>({0.70926, 0.71354, 1.9, false});
    expectValuesComeBack<VLWavelengthTEMController>({0.025079});
    expectValuesComeBack<VLPeakWidthController>({0.0125, "keV"});
    expectValuesComeBack<VLScaleXAxisController>({2.5});
    expectValuesComeBack<VLReflexionLimitController>({0.85, 4000, true});
    expectValuesComeBack<VLPlotTitleController>({"PbSO\u2084 at 1.5406 \u00c5"});
    expectValuesComeBack<VLRangeController>({12.5, 47.25, "\u00b0"});
}

// The wavelength sheet names the lines and their ratio as the simulation pane does.
TEST(SettingSheets, WavelengthSheetNamesTheLinesAsThePane) {
    VLWavelengthController sheet(nullptr);
    const std::pair<const char*, const char*> rows[] = {{"lambda", "Wavelength K\u03b11:"},
                                                        {"lambda2", "Wavelength K\u03b12:"},
                                                        {"ratio", "Ratio K\u03b11/K\u03b12:"}};
    for (const auto& [name, title] : rows) {
        QLabel* label = nullptr;
        for (QFormLayout* form : sheet.findChildren<QFormLayout*>())
            if (QWidget* l = form->labelForField(sheet.findChild<QDoubleSpinBox*>(name)))
                label = qobject_cast<QLabel*>(l);
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(title)) << name;
    }
}

TEST(WavelengthTEMSheet, PresetsSetTheRelativisticWavelengthAndTheVoltageFollows) {
    VLWavelengthTEMController sheet(nullptr);
    const std::pair<const char*, double> presets[] = {
        {"60", 0.048661}, {"80", 0.041757}, {"100", 0.037014}, {"120", 0.033492},
        {"200", 0.025079}, {"300", 0.019687}, {"400", 0.016439},
    };
    for (const auto& [kV, lambda] : presets) {
        auto* button = sheet.findChild<QPushButton*>(QString("preset") + kV);
        ASSERT_TRUE(button) << kV;
        button->click();
        EXPECT_DOUBLE_EQ(sheet.values().wavelength, lambda) << kV;
        // The presets carry six decimals: dV/V ≈ 2 dλ/λ, within 1e-4 of the voltage.
        EXPECT_NEAR(sheet.voltageField()->value(), QString(kV).toDouble(), 1e-4 * QString(kV).toDouble())
            << kV;
    }
    // A voltage typed gives its wavelength.
    sheet.voltageField()->setValue(100.0);
    EXPECT_NEAR(sheet.values().wavelength, 0.037014, 1e-6);
}

} // namespace
