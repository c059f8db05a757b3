#include "GuiTestSupport.h"

#include "app/VLAppDelegate.h"
#include "app/VLPreferencesWindow.h"
#include "app/VLScatteringFactorsPanelView.h"
#include "app/VLShellWindows.h"
#include "crystal/VLScatteringFactorsController.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"
#include "views/plot/TWPlot.h"
#include "views/plot/TWPlotView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

VLScatteringFactorsController& factors() {
    return *VLAppController::appController()->scatteringFactorsController();
}

// Opens the preferences from the menu and clicks the Scattering item, as a user would.
VLScatteringFactorsPanelView* openPanel() {
    VLAppDelegate* app = VLAppDelegate::shared();
    app->showLogWindow();
    QAction* item = app->mainMenu()->findChild<QAction*>("showPreferencesPanel:");
    if (!item) return nullptr;
    item->trigger();
    VLPreferencesController* window = app->shellWindows().preferencesController();
    if (!window || !pumpUntil([&] { return window->isVisible(); })) return nullptr;
    QAction* scattering = window->toolbarItem("VLPreferencesScatteringToolbarItem");
    QTest::mouseClick(window->toolbar()->widgetForAction(scattering), Qt::LeftButton);
    pumpEvents();
    return window->scatteringFactorsPanel();
}

int rowOf(VLScatteringFactorsPanelView& panel, const std::string& symbol) {
    const VLScatteringFactorList rows = panel.arrangedScatteringFactors();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->symbol() == symbol) return static_cast<int>(i);
    return -1;
}

int columnOf(VLScatteringFactorsPanelView& panel, const QString& title) {
    QAbstractItemModel* model = panel.tableView()->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (!panel.tableView()->isColumnHidden(c) && model->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    return -1;
}

void clickCell(VLScatteringFactorsPanelView& panel, int row, int column, Qt::KeyboardModifiers keys = {}) {
    QTableView* table = panel.tableView();
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, keys, table->visualRect(index).center());
}

// The cell editor open now (closed ones may wait for deletion).
QLineEdit* openEditor(VLScatteringFactorsPanelView& panel) {
    for (QLineEdit* e : panel.tableView()->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// Types into the cell's editor and presses Return.
void typeIntoCell(VLScatteringFactorsPanelView& panel, int row, int column, const QString& text) {
    QTableView* table = panel.tableView();
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    table->setCurrentIndex(index);
    table->edit(index);
    QLineEdit* editor = openEditor(panel);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
}

struct Answers {
    Answers(bool answer) {
        saved = VLScatteringFactorsPanelView::question();
        VLScatteringFactorsPanelView::question() = [this, answer](QWidget*, const std::string& message,
                                                                  const std::string& informative,
                                                                  const std::string& confirm) {
            asked.push_back(message + "|" + informative + "|" + confirm);
            return answer;
        };
    }
    ~Answers() { VLScatteringFactorsPanelView::question() = saved; }
    VLScatteringFactorsPanelView::Question saved;
    std::vector<std::string> asked;
};

} // namespace

TEST(ScatteringFactorsPanel, ChosenRowsTablesAndAxesRedrawThePlot) {
    VLScatteringFactorsPanelView* panel = openPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(pumpUntil([&] { return panel->isVisible() && panel->plotView()->width() > 100; }));
    // The factory selection is H on the X-ray table.
    EXPECT_EQ(panel->selectedSymbols(), std::vector<std::string>{"H"});
    EXPECT_EQ(panel->tableTypeChooser()->currentData().toInt(), 1);

    const int symbol = columnOf(*panel, "Symbol");
    ASSERT_GE(symbol, 0);
    clickCell(*panel, rowOf(*panel, "Si"), symbol);
    clickCell(*panel, rowOf(*panel, "C"), symbol, Qt::ControlModifier);
    // Selection order, not table order.
    EXPECT_EQ(panel->selectedSymbols(), (std::vector<std::string>{"Si", "C"}));
    TWPlotView* plot = panel->plotView();
    EXPECT_EQ(plot->plotTitle(), "X-ray Atomic Scattering Factor for Si and C");
    ASSERT_EQ(plot->plots().size(), 2u);
    // One point per point of width; red then blue.
    EXPECT_EQ(plot->plots()[0]->points().size(), static_cast<std::size_t>(plot->width()));
    EXPECT_EQ(*plot->plots()[0]->color(), (platform::Color{1, 0, 0, 1}));
    EXPECT_EQ(*plot->plots()[1]->color(), (platform::Color{0, 0, 1, 1}));
    // International Tables Vol. C, Table 6.1.1.4: f(C) at sin θ/λ = 0.5 Å⁻¹ is 1.686.
    EXPECT_NEAR(plot->plots()[1]->yValueAtX(0.5), 1.686, 0.01);
    EXPECT_EQ(plot->xAxisLabel(), "sin θ / λ");
    EXPECT_EQ(plot->yAxisLabel(), "fx");
    EXPECT_EQ(plot->yMax(), 14.0);
    EXPECT_EQ(columnOf(*panel, "c"), columnOf(*panel, "a1") + 8);

    // The neutron table: its columns, constant lengths (Sears 1992: C 6.646 fm, Si 4.1491 fm).
    QComboBox* chooser = panel->tableTypeChooser();
    chooser->setCurrentIndex(chooser->findData(3));
    Q_EMIT chooser->activated(chooser->currentIndex());
    EXPECT_EQ(plot->plotTitle(), "Neutron Scattering Length for Si and C");
    EXPECT_EQ(plot->yAxisLabel(), "b");
    EXPECT_GE(columnOf(*panel, "b (fm)"), 0);
    EXPECT_EQ(columnOf(*panel, "a1"), -1);
    EXPECT_NEAR(plot->plots()[1]->yValueAtX(1.3), 6.646, 1e-9);
    EXPECT_EQ(plot->yMax(), 7.0);

    // The plot menu: the d* axis doubles the range; the toggles' titles follow.
    panel->validateMenuItems();
    EXPECT_TRUE(panel->action("useSinThetaOverLambdaForXAxis:")->isChecked());
    panel->action("useDStarForXAxis:")->trigger();
    EXPECT_EQ(plot->xMax(), 4.0);
    EXPECT_EQ(plot->xAxisLabel(), "d*");
    panel->action("doToggleGridlines:")->trigger();
    panel->validateMenuItems();
    EXPECT_EQ(panel->action("doToggleGridlines:")->text(), "Show Gridlines");
    EXPECT_TRUE(panel->action("useDStarForXAxis:")->isChecked());
    panel->action("doToggleGridlines:")->trigger();

    // What the user chose is kept.
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.integerForKey("AtomicScatteringFactorsYAxis"), 3);
    EXPECT_EQ(defaults.integerForKey("AtomicScatteringFactorsXAxis"), 1);
    const auto selection = defaults.arrayForKey("AtomicScatteringFactorsSelection");
    ASSERT_TRUE(selection && selection->size() == 2);
    EXPECT_EQ(*(*selection)[0].string(), "Si");
    panel->action("useSinThetaOverLambdaForXAxis:")->trigger();
}

TEST(ScatteringFactorsPanel, EditsAddsDeletesAndResetsReachTheFactorsSimulationsUse) {
    VLScatteringFactorsPanelView* panel = openPanel();
    ASSERT_TRUE(panel);
    QComboBox* chooser = panel->tableTypeChooser();
    chooser->setCurrentIndex(chooser->findData(3));
    Q_EMIT chooser->activated(chooser->currentIndex());
    const std::size_t factoryCount = factors().scatteringFactors().size();

    // A typed length changes the element for simulations and the plot; a text that is no number does not.
    const int row = rowOf(*panel, "Ni");
    const int b = columnOf(*panel, "b (fm)");
    ASSERT_GE(b, 0);
    clickCell(*panel, row, columnOf(*panel, "Symbol"));
    typeIntoCell(*panel, row, b, "12.5");
    const auto& ni = factors().scatteringFactors()[static_cast<std::size_t>(row)];
    EXPECT_EQ(ni->neutronScatteringLength(), 12.5);
    EXPECT_EQ(panel->plotView()->plots()[0]->points()[5].y, 12.5);
    typeIntoCell(*panel, row, b, "12,7x");
    EXPECT_EQ(ni->b(), 12.5);

    // A new factor: named by typing, made to count by its check box.
    QTest::mouseClick(panel->findChild<QPushButton*>("addScatteringFactor"), Qt::LeftButton);
    ASSERT_EQ(factors().scatteringFactors().size(), factoryCount + 1);
    const auto added = factors().scatteringFactors().back();
    EXPECT_EQ(added->symbol(), "ZZ");
    EXPECT_FALSE(added->hasB());
    QLineEdit* editor = openEditor(*panel);
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Xx");
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(added->symbol(), "Xx");
    const int last = static_cast<int>(factoryCount);
    typeIntoCell(*panel, last, b, "3.5");
    EXPECT_EQ(added->neutronScatteringLength(), 0.0);
    QTableView* table = panel->tableView();
    const QModelIndex used = table->model()->index(last, columnOf(*panel, "Used"));
    table->model()->setData(used, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(added->hasB());
    EXPECT_EQ(added->neutronScatteringLength(), 3.5);

    // Delete asks; Cancel keeps the row.
    clickCell(*panel, last, columnOf(*panel, "Symbol"));
    {
        Answers cancel(false);
        QTest::mouseClick(panel->findChild<QPushButton*>("removeScatteringFactor"), Qt::LeftButton);
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0],
                  "Delete|Do you really want to delete the 1 selected atomic scattering factor(s)?|Delete");
        EXPECT_EQ(factors().scatteringFactors().size(), factoryCount + 1);
    }
    {
        Answers yes(true);
        QTest::mouseClick(panel->findChild<QPushButton*>("removeScatteringFactor"), Qt::LeftButton);
        EXPECT_EQ(factors().scatteringFactors().size(), factoryCount);
    }

    // A reset asks first: Cancel keeps the edit, Reset brings the factory value back.
    {
        Answers cancel(false);
        QTest::mouseClick(panel->findChild<QPushButton*>("resetScatteringFactors"), Qt::LeftButton);
        EXPECT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(factors().scatteringFactors()[static_cast<std::size_t>(row)]->b(), 12.5);
    }
    {
        Answers yes(true);
        QTest::mouseClick(panel->findChild<QPushButton*>("resetScatteringFactors"), Qt::LeftButton);
    }
    const int again = rowOf(*panel, "Ni");
    ASSERT_GE(again, 0);
    // Sears (1992): Ni 10.3 fm.
    EXPECT_NEAR(factors().scatteringFactors()[static_cast<std::size_t>(again)]->b(), 10.3, 1e-9);

    // The table shown is written as a text file.
    const std::string path = (std::filesystem::temp_directory_path() / "velmora-neutron-lengths.txt").string();
    auto saved = VLScatteringFactorsPanelView::savePanel();
    std::string proposed;
    VLScatteringFactorsPanelView::savePanel() = [&](QWidget*, const std::string& name) -> std::optional<std::string> {
        proposed = name;
        return path;
    };
    QTest::mouseClick(panel->findChild<QPushButton*>("exportScatteringFactors"), Qt::LeftButton);
    VLScatteringFactorsPanelView::savePanel() = saved;
    EXPECT_EQ(proposed, "Nuclear Scattering Lengths");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Ni"), std::string::npos);
    std::filesystem::remove(path);
}
