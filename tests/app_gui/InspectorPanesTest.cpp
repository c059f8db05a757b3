// The inspector and its panes on a real window, offscreen: which display
// sections show for a selection, the colours the display pane and the
// colour popover write, the notes kept as the document's rich text, the tabs
// and the groups of the inspector, and both palettes.
#include "GuiTestSupport.h"

#include "document/PatternCommands.h"
#include "panes/display/DisplaySettingsEditor.h"
#include "panes/display/VLDisplayController.h"
#include "panes/inspector/TWInspectorHeaderBox.h"
#include "panes/inspector/VLInspectorController.h"
#include "panes/notes/NotesText.h"
#include "panes/notes/VLNotesController.h"
#include "panes/notes/VLNotesView.h"
#include "panes/split/TWMainSplitViewController.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/NotificationCenter.h"
#include "platform/Rtf.h"
#include "platform/UserDefaults.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/QtConversions.h"
#include "widgets/VLInspectorListView.h"
#include "widgets/controls/TWColorButton.h"
#include "widgets/controls/TWColorPopoverController.h"
#include "widgets/controls/TWTabButton.h"
#include "widgets/disclosure/TWListDisclosureButton.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>

#include <map>
#include <string>
#include <tuple>
#include <vector>

using velmora::DisplayColor;
using velmora::DisplaySection;
using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

std::shared_ptr<VLObservedPattern> measured(const std::string& title) {
    auto p = std::make_shared<VLObservedPattern>(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{10, 1}, {20, 5}, {30, 2}}), title);
    p->setVisible(true);
    return p;
}

std::shared_ptr<VLCrystalPattern> crystal(const std::string& title) {
    auto p = std::make_shared<VLCrystalPattern>();
    p->setTitle(title);
    p->setVisible(true);
    return p;
}

// ---- Sections of the display pane, from the rules by hand -------------------------------------

TEST(DisplaySections, FollowTheSelectionAndTheFilmMode) {
    using enum DisplaySection;
    auto withBackground = measured("bg");
    withBackground->setBackgroundProfile(
        std::make_shared<const VLPattern::PointList>(VLPattern::PointList{{10, 0.5}, {30, 0.5}}));
    auto stripped = measured("stripped");
    stripped->setBackgroundProfile(withBackground->backgroundProfile());
    stripped->setStripBackground(true);
    auto c = crystal("c");
    auto mixture = std::make_shared<VLMixturePattern>();
    struct Case {
        const char* name;
        VLPattern::PatternList selection;
        bool film;
        std::vector<DisplaySection> shown;
    };
    const Case cases[] = {
        {"nothing selected", {}, false, {Display, Plot, Labels, PositionAndScale, PeakOverlay, GraphOptions}},
        {"measured with its background", {withBackground}, false,
         {Display, Plot, Labels, PositionAndScale, BackgroundOverlay, GraphOptions}},
        {"background stripped", {stripped}, false, {Display, Plot, Labels, PositionAndScale, GraphOptions}},
        {"crystal and measured", {c, withBackground}, false,
         {Display, Plot, Labels, PositionAndScale, PeakOverlay, GraphOptions, BackgroundOverlay}},
        {"mixture", {mixture}, false, {Display, Plot, Labels, PositionAndScale, GraphOptions}},
        {"film mode", {c, withBackground}, true, {Display, Film, Labels, PositionAndScale}},
        {"film mode, nothing selected", {}, true, {Display, Film, Labels, PositionAndScale}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(velmora::relevantDisplaySections(k.selection, k.film), k.shown);
    }
}

// ---- What the display pane writes -----------------------------------------------------------------

TEST(DisplaySettingsEditor, EachColourGoesOnlyToPatternsOfItsKind) {
    auto c = crystal("c");
    auto m = measured("m");
    auto mixture = std::make_shared<VLMixturePattern>();
    VLPattern::PatternList selection{c, mixture, m};
    auto specs = std::make_shared<VLPlotSpecs>();
    int replots = 0;
    velmora::DisplaySettingsEditor editor([&] { return selection; }, [&] { return specs; }, [&] { ++replots; });
    const platform::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
    const platform::Color mBackground = m->backgroundColor();

    editor.setColor(DisplayColor::PeakOverlay, red);
    EXPECT_EQ(c->overlayColor(), red);
    EXPECT_EQ(editor.color(DisplayColor::PeakOverlay, {}), red);
    editor.setColor(DisplayColor::BackgroundOverlay, green);
    EXPECT_EQ(m->backgroundColor(), green);
    EXPECT_NE(mBackground, green);
    EXPECT_EQ(editor.color(DisplayColor::BackgroundOverlay, {}), green);

    // Each label takes its own curve colour.
    c->setColor(red);
    m->setColor(green);
    mixture->setColor(platform::Color{0, 0, 1, 1});
    editor.resetLabelColor();
    EXPECT_EQ(c->labelColor(), red);
    EXPECT_EQ(m->labelColor(), green);
    EXPECT_EQ(mixture->labelColor(), (platform::Color{0, 0, 1, 1}));

    // Only measured patterns keep an x offset.
    editor.setXOffset(0.25);
    EXPECT_EQ(m->xOffset(), 0.25);
    EXPECT_EQ(c->xOffset(), 0.0);
    EXPECT_EQ(mixture->xOffset(), 0.0);

    // Nothing suitable selected: black, and the replot is still asked for.
    selection = {};
    EXPECT_EQ(editor.color(DisplayColor::PeakOverlay, {}), platform::Color::black());
    const int before = replots;
    editor.setColor(DisplayColor::Curve, red);
    EXPECT_EQ(replots, before + 1);
}

// ---- Colour popover -------------------------------------------------------------------------------

struct Target : TWColorTarget {
    std::map<std::string, QColor> colors;
    std::map<std::string, double> numbers;
    int colorWrites = 0, numberWrites = 0;
    std::optional<QColor> colorForKey(const std::string& key) const override {
        auto it = colors.find(key);
        return it == colors.end() ? std::nullopt : std::optional<QColor>(it->second);
    }
    void setColorForKey(const std::string& key, const QColor& color) override {
        colors[key] = color;
        ++colorWrites;
    }
    std::optional<double> numberForKey(const std::string& key) const override {
        auto it = numbers.find(key);
        return it == numbers.end() ? std::nullopt : std::optional<double>(it->second);
    }
    void setNumberForKey(const std::string& key, double v) override {
        numbers[key] = v;
        ++numberWrites;
    }
};

TEST(ColorPopover, SwatchesWriteTheirColourAndClose) {
    // The table's colours and tool tips, by hand from the preset list.
    const std::vector<std::tuple<int, QRgb, const char*>> expected{
        {1, qRgb(255, 0, 0), "Red"},          {9, qRgb(251, 197, 142), "Pastel Orange"},
        {18, qRgb(0, 98, 0), "Dark Green"},   {23, qRgb(221, 221, 221), "Very-Light Grey"},
        {27, qRgb(0, 0, 0), "Black"}};
    TWColorPopoverController popover;
    for (const auto& [tag, rgb, tip] : expected) {
        SCOPED_TRACE(tag);
        TWPresetColorButton* b = popover.presetButton(tag);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->savedColor().rgb(), rgb);
        EXPECT_EQ(b->toolTip(), QString::fromLatin1(tip));
    }
    Target target;
    target.numbers["opacity"] = 0.3;
    int posted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kColorChangedInColorPopover, &target, [&](const platform::Notification&) { ++posted; });

    // Without a colour key nothing is written and the popover stays open.
    popover.setTargetObject(&target);
    popover.show();
    QTest::mouseClick(popover.presetButton(6), Qt::LeftButton);
    EXPECT_EQ(target.colorWrites, 0);
    EXPECT_TRUE(popover.isVisible());

    popover.setTargetColorKey("newPlotColor");
    popover.setTargetOpacityKey("opacity");
    QTest::mouseClick(popover.presetButton(6), Qt::LeftButton);
    ASSERT_EQ(target.colorWrites, 1);
    const QColor written = target.colors["newPlotColor"];
    EXPECT_EQ(written.spec(), QColor::Rgb);
    EXPECT_EQ(written.rgb(), qRgb(0, 0, 255));
    EXPECT_NEAR(written.alphaF(), 0.3, 1e-3);
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(popover.isVisible());
}

TEST(ColorPopover, OpacitySliderClosesOnceAfterTheLastMove) {
    TWColorPopoverController popover;
    Target target;
    target.numbers["opacity"] = 1.0;
    popover.setTargetObject(&target);
    popover.setTargetColorKey("newPlotColor");
    popover.setTargetOpacityKey("opacity");
    popover.show();
    EXPECT_EQ(popover.opacitySlider()->value(), 100);
    for (int v : {80, 60, 40}) popover.opacitySlider()->setValue(v);
    EXPECT_EQ(target.numberWrites, 3);
    EXPECT_DOUBLE_EQ(target.numbers["opacity"], 0.4);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.isOpacityCloseTimerActive());
    EXPECT_TRUE(pumpUntil([&] { return !popover.isVisible(); }, std::chrono::seconds(2)));
}

TEST(ColorPopover, SwatchImagesOfValues) {
    EXPECT_FALSE(TWColorButtonTransformer::transformedValue(QVariant()).isValid());
    EXPECT_EQ(TWColorButtonTransformer::transformedValue(QVariant(QStringLiteral("red"))).toString(), QStringLiteral("?"));
    const QPixmap swatch = TWColorButtonTransformer::transformedValue(QVariant(QColor(10, 20, 30))).value<QPixmap>();
    ASSERT_EQ(swatch.size(), QSize(32, 32));
    EXPECT_EQ(swatch.toImage().pixel(31, 0), qRgb(10, 20, 30));
}

// ---- Tab and header drawing rules ------------------------------------------------------------------

TEST(TabButtons, BezelAndTitleColours) {
    TWTabButtonCell cell;
    cell.buttonOnColor = Qt::blue;
    cell.buttonHiliteColor = Qt::cyan;
    cell.textColor = Qt::gray;
    cell.textHiliteColor = Qt::white;
    // imageOnly, highlighted, on, active window → bezel
    EXPECT_FALSE(cell.bezelColor(true, false, true, true));
    EXPECT_FALSE(cell.bezelColor(false, false, false, true));
    EXPECT_EQ(cell.bezelColor(false, false, true, true), QColor(Qt::blue));
    EXPECT_EQ(cell.bezelColor(false, false, true, false), QColor(Qt::cyan));
    EXPECT_EQ(cell.bezelColor(false, true, false, true), QColor(Qt::cyan));
    EXPECT_EQ(cell.imageTint(true, false, true), QColor(Qt::blue));
    EXPECT_EQ(cell.imageTint(true, true, true), QColor(Qt::cyan));
    EXPECT_EQ(cell.titleColor(false), QColor(Qt::gray));
    EXPECT_EQ(cell.titleColor(true), QColor(Qt::white));
}

TEST(TabButtons, SeparatorsOnlyBetweenTabsThatAreOff) {
    using Tab = TWInspectorHeaderBox::Tab;
    EXPECT_TRUE(TWInspectorHeaderBox::separatorPositions({{0, 50, false}}).empty());
    EXPECT_EQ(TWInspectorHeaderBox::separatorPositions({{0, 50, false}, {60, 100, false}, {100, 150, true}}),
              (std::vector<double>{55.0}));
    EXPECT_EQ(TWInspectorHeaderBox::separatorPositions(
                  std::vector<Tab>{{0, 50, false}, {50, 100, false}, {100, 150, false}}),
              (std::vector<double>{50.0, 100.0}));
}

// ---- Notes ------------------------------------------------------------------------------------------

TEST(Notes, ContextMenuKeepsOnlyEditing) {
    QMenu menu;
    for (const char* t : {"Look Up \u201cquartz\u201d", "Translate \u201cquartz\u201d", "Search With Google", "Cut", "Copy",
                          "Paste", "AutoFill", "AutoFill Options", "Spelling: Look Up words"})
        menu.addAction(QString::fromUtf8(t));
    velmora::purgeContextualMenu(menu);
    QStringList kept;
    for (QAction* a : menu.actions()) kept << a->text();
    EXPECT_EQ(kept, (QStringList{"Cut", "Copy", "Paste", "AutoFill Options"}));
}

// An RTF fixture written by hand: plain, bold, italic, red, super- and subscript.
constexpr const char* kNotesRtf =
    "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}{\\colortbl;\\red255\\green0\\blue0;}"
    "\\f0\\fs24 Cu K{\\b alpha} is {\\i strong}, {\\cf1 red} and x{\\super 2} y{\\sub 3}\\par second line}";

// The inspector's list: separators under every row from 20 in on either
// side (none without rows), and the triangle of every row at x = 4, where a
// click opens and closes the row.
TEST(InspectorListView, SeparatorsAndTriangleAtTheLeftEdge) {
    EXPECT_TRUE(VLInspectorListView::separatorLines(0, 17.0, 0.0, 200.0).empty());
    const std::vector<QLineF> lines = VLInspectorListView::separatorLines(3, 17.0, 2.0, 200.0);
    ASSERT_EQ(lines.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[k], QLineF(20.0, 19.0 * (k + 1), 180.0, 19.0 * (k + 1))) << k;
    EXPECT_EQ(VLInspectorListView::outlineCellFrame(QRect(30, 10, 12, 17)), QRect(4, 10, 12, 17));

    QStandardItemModel model;
    auto* group = new QStandardItem("Group");
    auto* nested = new QStandardItem("Nested");
    nested->appendRow(new QStandardItem("Leaf"));
    group->appendRow(nested);
    model.appendRow(group);
    model.appendRow(new QStandardItem("Single"));
    VLInspectorListView view;
    view.setModel(&model);
    view.setHeaderHidden(true);
    view.resize(240, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(view.outlineCellFrameOfRow(top).left(), 4);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.outlineCellFrameOfRow(top).center());
    EXPECT_TRUE(view.isExpanded(top));
    // A nested row's triangle is at the edge too.
    const QModelIndex second = model.index(0, 0, top);
    EXPECT_EQ(view.outlineCellFrameOfRow(second).left(), 4);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.outlineCellFrameOfRow(second).center());
    EXPECT_TRUE(view.isExpanded(second));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.outlineCellFrameOfRow(top).center());
    EXPECT_FALSE(view.isExpanded(top));

    // The separator under the first row is drawn in the separator colour, not past the insets.
    view.setCurrentIndex(QModelIndex());
    view.clearSelection();
    const QImage image = view.viewport()->grab().toImage();
    const int y = view.visualRect(top).bottom();
    const QColor ink = view.palette().color(QPalette::Mid);
    auto pixel = [&](int x, int at) {
        return image.pixelColor(x * image.width() / view.viewport()->width(),
                                at * image.height() / view.viewport()->height());
    };
    const QColor line = pixel(100, y);
    EXPECT_LT(std::abs(line.red() - ink.red()) + std::abs(line.green() - ink.green()) +
                  std::abs(line.blue() - ink.blue()),
              60);
    const int outside = view.viewport()->width() - 10;
    EXPECT_EQ(pixel(outside, y), pixel(outside, y - 3)) << "the line stops 20 from the edge";
}

class InspectorWindow : public testing::Test {
protected:
    void SetUp() override {
        VLWindowController::setAnimationsEnabled(false);
        document = VLDocumentController::shared().newDocument();
        window = document->windowController();
        window->resize(1200, 760);
        window->show();
        window->showInspector(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        pumpUntil([&] { return QApplication::activeWindow() == window; });
        pumpEvents();
        inspector = window->inspectorController();
        ASSERT_TRUE(inspector);
    }
    void TearDown() override {
        VLInspectorController::setShiftKeyQuery(nullptr);
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        VLWindowController::setAnimationsEnabled(true);
    }
    // A new crystal pattern, selected, with the Display pane's groups all open.
    std::shared_ptr<VLCrystalPattern> showDisplayPaneOfNewCrystal() {
        auto c = velmora::makeNewCrystalPattern("Simulated");
        document->setContents({c});
        window->showPattern(c);
        window->selectPatterns({c});
        document->winState()->setInspectorTabChoice(1);
        inspector->setAutoCloseDisclosureGroups(false);
        inspector->showParametersInspector();
        inspector->expandAllDisclosureGroups();
        pumpEvents();
        return c;
    }
    std::shared_ptr<VLDocument> document;
    VLWindowController* window = nullptr;
    VLInspectorController* inspector = nullptr;
};

TEST_F(InspectorWindow, NotesRoundTripThroughTheDocumentAsRtf) {
    const auto original = platform::attributedStringFromRtf(kNotesRtf);
    ASSERT_TRUE(original);
    // Notes set elsewhere reach the pane through the window's change record.
    document->setNotes(*original);
    window->documentChanged(velmora::Change::Notes);
    inspector->showNotesInspector();
    pumpEvents();
    VLNotesView* view = inspector->notesController()->textView();
    ASSERT_TRUE(view->isVisible());
    // The view shows the runs as written (by hand from the fixture).
    const platform::AttributedString shown = velmora::attributedStringFromTextDocument(*view->document());
    EXPECT_EQ(shown.string(), "Cu Kalpha is strong, red and x2 y3\nsecond line");
    auto at = [&](const char* piece) { return shown.attributesAt(shown.string().find(piece)); };
    EXPECT_TRUE(at("alpha").bold);
    EXPECT_FALSE(at("Cu").bold);
    EXPECT_TRUE(at("strong").italic);
    ASSERT_TRUE(at("red").color);
    EXPECT_EQ(*at("red").color, (platform::Color{1, 0, 0, 1}));
    EXPECT_FALSE(at("Cu").color);
    EXPECT_EQ(at("2 y").superscript, 1);
    EXPECT_EQ(at("3\n").superscript, -1);

    // Typing one character: the document's notes take it, the window is edited.
    window->setDocumentEdited(false);
    view->setFocus();
    QTextCursor cursor = view->textCursor();
    cursor.movePosition(QTextCursor::End);
    view->setTextCursor(cursor);
    QTest::keyClick(view, Qt::Key_Exclam);
    EXPECT_TRUE(window->isDocumentEdited());
    EXPECT_TRUE(inspector->isNotesActive());
    const auto notes = document->notes();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->string(), shown.string() + "!");

    // Written as RTF and read again, the notes keep every run.
    const auto reread = platform::attributedStringFromRtf(platform::rtfFromAttributedString(*notes));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->string(), notes->string());
    for (const char* piece : {"alpha", "strong", "red", "2 y", "3\n"}) {
        SCOPED_TRACE(piece);
        const auto a = reread->attributesAt(reread->string().find(piece));
        const auto b = notes->attributesAt(notes->string().find(piece));
        EXPECT_EQ(a.bold, b.bold);
        EXPECT_EQ(a.italic, b.italic);
        EXPECT_EQ(a.color, b.color);
        EXPECT_EQ(a.superscript, b.superscript);
    }

    // Notes replaced with the whole document (a revert, Undo) show in the pane.
    document->setNotes(platform::AttributedString("fresh"));
    window->showRestoredDocument();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("fresh"));
}

TEST_F(InspectorWindow, NotesModeHidesTheHeaderAndSelectsNoTab) {
    inspector->showNotesInspector();
    pumpEvents();
    EXPECT_TRUE(inspector->isShowingNotes());
    EXPECT_FALSE(inspector->headerBox()->isVisible());
    for (QAbstractButton* tab : {inspector->notesTab(), inspector->displayTab(), inspector->simulationTab(),
                                 inspector->refinementTab()})
        EXPECT_FALSE(tab->isChecked());
    EXPECT_TRUE(document->winState()->showNotes());
}

// Switching between notes and parameters lays the window's content out at
// once: before any event is handled, the notes pane also covers the header's
// place and a parameters pane starts below the header again.
TEST_F(InspectorWindow, SwitchingModesLaysTheInspectorOutAtOnce) {
    document->winState()->setInspectorTabChoice(VLInspectorController::DisplayChoice);
    inspector->showParametersInspector();
    pumpEvents();
    TWMainSplitViewController* split = window->mainSplitViewController();
    ASSERT_TRUE(split);
    auto area = [this](QWidget* pane) { return QRect(pane->mapTo(inspector, QPoint(0, 0)), pane->size()); };
    const QRect header = inspector->headerBox()->geometry();
    const QRect parameters = area(inspector->displayView());
    ASSERT_GT(parameters.top(), header.bottom());
    EXPECT_EQ(parameters.bottom(), inspector->rect().bottom());

    const int layouts = split->contentLayoutCount();
    inspector->showNotesInspector();
    EXPECT_EQ(split->contentLayoutCount(), layouts + 1);
    const QRect notes = area(inspector->notesView());
    EXPECT_LE(notes.top(), header.top());
    EXPECT_EQ(notes.bottom(), parameters.bottom());
    EXPECT_EQ(notes.width(), parameters.width());

    inspector->showParametersInspector();
    EXPECT_EQ(split->contentLayoutCount(), layouts + 2);
    EXPECT_EQ(area(inspector->displayView()), parameters);
}

TEST_F(InspectorWindow, StoredTabCodesChooseThePane) {
    auto state = document->winState();
    for (const auto& [code, expected] : std::vector<std::pair<int, QWidget*>>{
             {0, inspector->displayView()}, {7, inspector->displayView()}, {2, inspector->simulationView()},
             {3, inspector->refinementView()}, {1, inspector->displayView()}}) {
        SCOPED_TRACE(code);
        state->setInspectorTabChoice(code);
        inspector->showParametersInspector();
        EXPECT_EQ(inspector->visibleInspectorView(), expected);
        EXPECT_TRUE(inspector->headerBox()->isVisibleTo(inspector));
        EXPECT_EQ(inspector->visibleTabs().size(), 3);
    }
    // The notes tab leaves the choice but still writes it to the defaults.
    state->setInspectorTabChoice(2);
    platform::UserDefaults::standard().set("InspectorTabChoice", platform::Value(9));
    inspector->notesTabClicked();
    EXPECT_EQ(state->inspectorTabChoice(), 2);
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("InspectorTabChoice"), 2);
    // A click on a tab.
    inspector->showParametersInspector();
    QTest::mouseClick(inspector->displayTab(), Qt::LeftButton);
    EXPECT_EQ(inspector->visibleInspectorView(), inspector->displayView());
    EXPECT_EQ(state->inspectorTabChoice(), 1);
    EXPECT_TRUE(inspector->displayTab()->isChecked());
}

TEST_F(InspectorWindow, AutoCloseKeepsOneGroupOpenUnlessShiftIsHeld) {
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    inspector->setAutoCloseDisclosureGroups(true);
    VLDisplayController* display = inspector->displayController();
    auto* plot = display->sectionButton(DisplaySection::Plot);
    auto* labels = display->sectionButton(DisplaySection::Labels);
    auto* displayGroup = display->sectionButton(DisplaySection::Display);
    if (!displayGroup->contentVisible()) displayGroup->toggleContent();
    QTest::mouseClick(plot, Qt::LeftButton, {}, QPoint(40, plot->height() / 2));
    EXPECT_TRUE(plot->contentVisible());
    EXPECT_FALSE(displayGroup->contentVisible());
    // Of the display pane's groups only Graph stays open (the simulation pane keeps its own).
    const std::vector<std::string> open = document->winState()->visibleInspectorPanes();
    EXPECT_NE(std::find(open.begin(), open.end(), "Graph"), open.end());
    for (auto* b : display->visibleDisclosureButtons()) {
        if (b != plot) {
            EXPECT_EQ(std::find(open.begin(), open.end(), b->title().toStdString()), open.end());
        }
    }

    VLInspectorController::setShiftKeyQuery([] { return true; });
    labels->toggleContent();
    EXPECT_TRUE(plot->contentVisible());
    EXPECT_TRUE(labels->contentVisible());

    // Expand-all opens every group and leaves auto-close on.
    inspector->expandAllDisclosureGroups();
    for (auto* b : display->visibleDisclosureButtons()) EXPECT_TRUE(b->contentVisible()) << b->title().toStdString();
    EXPECT_TRUE(inspector->autoCloseDisclosureGroups());
    inspector->collapseAllDisclosureGroups();
    for (auto* b : display->visibleDisclosureButtons()) EXPECT_FALSE(b->contentVisible()) << b->title().toStdString();

    // Restoring titles in another letter case opens exactly those groups.
    displayGroup->toggleContent();
    inspector->showNotesInspector();
    inspector->expandDisclosureGroupsWithTitles({"labels", "GRAPH"});
    EXPECT_TRUE(labels->contentVisible());
    EXPECT_TRUE(plot->contentVisible());
    EXPECT_FALSE(displayGroup->contentVisible());
    // Expand-all while the notes show does nothing.
    inspector->expandAllDisclosureGroups();
    EXPECT_FALSE(displayGroup->contentVisible());
}

// The View menu's group commands reach the shown pane: expand all, collapse
// all (greyed out while no pane with groups shows), and the auto-close switch
// with its check mark.
TEST_F(InspectorWindow, GroupCommandsOfTheViewMenu) {
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    inspector->setAutoCloseDisclosureGroups(true);
    VLDisplayController* display = inspector->displayController();
    QMenu* view = window->commands().menu("View");
    ASSERT_TRUE(view);
    auto item = [&](const char* action) {
        QAction* found = window->menuBar()->findChild<QAction*>(action);
        EXPECT_TRUE(found) << action;
        return found;
    };
    QAction* expand = item("expandAllDisclosureGroupsFromMainMenu:");
    QAction* collapse = item("collapseAllDisclosureGroupsFromMainMenu:");
    QAction* autoClose = item("autoCloseDisclosureGroupsChanged:");
    ASSERT_TRUE(expand && collapse && autoClose);
    auto shownStates = [&] {
        std::vector<bool> open;
        for (auto* b : display->visibleDisclosureButtons()) open.push_back(b->contentVisible());
        return open;
    };
    const std::size_t groups = display->visibleDisclosureButtons().size();
    ASSERT_GE(groups, 2u);

    EXPECT_EQ(window->commands().validate(expand), 1);
    expand->trigger();
    EXPECT_EQ(shownStates(), std::vector<bool>(groups, true));
    EXPECT_TRUE(inspector->autoCloseDisclosureGroups());
    // The open groups are the window's: kept in its state.
    EXPECT_EQ(document->winState()->visibleInspectorPanes().size(), inspector->visiblePanes().size());
    collapse->trigger();
    EXPECT_EQ(shownStates(), std::vector<bool>(groups, false));

    // The switch flips and its item shows it; with it off, opening one group closes none.
    EXPECT_EQ(window->commands().validate(autoClose), 1);
    EXPECT_TRUE(autoClose->isChecked());
    autoClose->trigger();
    EXPECT_FALSE(inspector->autoCloseDisclosureGroups());
    window->commands().validate(autoClose);
    EXPECT_FALSE(autoClose->isChecked());
    auto buttons = display->visibleDisclosureButtons();
    buttons[0]->toggleContent();
    buttons[1]->toggleContent();
    EXPECT_TRUE(buttons[0]->contentVisible());
    EXPECT_TRUE(buttons[1]->contentVisible());
    autoClose->trigger();
    EXPECT_TRUE(inspector->autoCloseDisclosureGroups());

    // With the notes shown there are no groups to open or close.
    inspector->showNotesInspector();
    EXPECT_EQ(window->commands().validate(expand), 0);
    EXPECT_EQ(window->commands().validate(collapse), 0);
}

// A pane comes in scrolled to its top; showing the pane already shown leaves it.
TEST_F(InspectorWindow, APaneComesInAtItsTop) {
    window->resize(1200, 420);
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    inspector->setAutoCloseDisclosureGroups(false);
    inspector->expandAllDisclosureGroups();
    pumpEvents();
    auto* scroller = inspector->displayView()->findChild<QAbstractScrollArea*>();
    ASSERT_TRUE(scroller);
    QScrollBar* bar = scroller->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the open groups are taller than the pane";
    bar->setValue(bar->maximum());
    inspector->displayTabClicked();
    EXPECT_EQ(bar->value(), bar->maximum());
    inspector->simulationTabClicked();
    inspector->displayTabClicked();
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(InspectorWindow, ClicksInAnotherWindowLeaveThisOneAlone) {
    // A document with content keeps its own window when another opens.
    document->setContents({measured("A")});
    auto other = VLDocumentController::shared().newDocument();
    VLInspectorController* otherInspector = other->windowController()->inspectorController();
    document->winState()->setVisibleInspectorPanes({"Display"});
    auto* plot = otherInspector->displayController()->sectionButton(DisplaySection::Plot);
    plot->toggleContent();
    EXPECT_EQ(document->winState()->visibleInspectorPanes(), (std::vector<std::string>{"Display"}));
}

// The display pane on a selection: only the sections that apply; a swatch of
// the popover reaches the pattern and the graph is asked to redraw.
TEST_F(InspectorWindow, PopoverColourReachesTheSelectedPattern) {
    auto m = measured("Quartz");
    document->setContents({m});
    window->showPattern(m);
    window->selectPatterns({m});
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    pumpEvents();
    VLDisplayController* display = inspector->displayController();
    EXPECT_TRUE(display->sectionButton(DisplaySection::PeakOverlay)->isGroupHidden());
    EXPECT_FALSE(display->sectionButton(DisplaySection::Plot)->isGroupHidden());

    auto* plot = display->sectionButton(DisplaySection::Plot);
    if (!plot->contentVisible()) plot->toggleContent();
    pumpEvents();
    TWColorButton* curve = display->colorButton(DisplayColor::Curve);
    ASSERT_TRUE(curve->isVisible());
    QTest::mouseClick(curve, Qt::LeftButton);
    TWColorPopoverController* popover = display->colorPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    const int replots = window->replotCount();
    QTest::mouseClick(popover->presetButton(15), Qt::LeftButton); // dark red
    ASSERT_TRUE(m->color());
    EXPECT_EQ(velmora::toQColor(*m->color()).rgb(), qRgb(128, 0, 0));
    EXPECT_EQ(curve->color().rgb(), qRgb(128, 0, 0));
    EXPECT_GT(window->replotCount(), replots);
    EXPECT_FALSE(popover->isVisible());
}

// A switch of the display pane reaches the plot settings and the graph.
TEST_F(InspectorWindow, GridSwitchReachesTheGraph) {
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    VLDisplayController* display = inspector->displayController();
    auto* group = display->sectionButton(DisplaySection::Display);
    if (!group->contentVisible()) group->toggleContent();
    pumpEvents();
    QCheckBox* grid = nullptr;
    for (QCheckBox* box : display->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Grid")) grid = box;
    ASSERT_TRUE(grid && grid->isVisible());
    const bool before = window->plotSpecs()->showGrid();
    QTest::mouseClick(grid, Qt::LeftButton);
    EXPECT_EQ(window->plotSpecs()->showGrid(), !before);
    EXPECT_TRUE(pumpUntil([&] { return window->diffractionView()->showGrid() == !before; }));
}

// The display pane draws: none of its switches touches the physics (the
// wavelengths, the Kα1-only switch, the profile), each is one edit on the
// change road and the patterns are not recomputed.
TEST_F(InspectorWindow, DisplaySwitchesChangeTheDrawingOnly) {
    auto c = showDisplayPaneOfNewCrystal();
    VLDisplayController* display = inspector->displayController();
    VLPlotSpecs& specs = *window->plotSpecs();
    const auto physics = [&specs] {
        return std::make_tuple(specs.monochromatic(), specs.lambda(), specs.lambda2(), specs.lambdaRatio(),
                               specs.profileType(), specs.simulationType(), specs.eta(),
                               specs.peakWidthTTH());
    };
    const auto before = physics();
    const VLPattern::Points points = c->points();
    int edits = 0;
    auto subscription = window->editor().subscribe([&](const velmora::DocumentChange& change) {
        if (change.edit) ++edits;
    });
    int clicked = 0;
    for (QCheckBox* box : display->findChildren<QCheckBox*>()) {
        if (!box->isVisible() || !box->isEnabled()) continue;
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_NE(box->text(), QStringLiteral("Monochrome"));
        const int editsBefore = edits;
        box->click();
        pumpEvents();
        EXPECT_EQ(physics(), before);
        EXPECT_EQ(c->points(), points);
        EXPECT_EQ(edits, editsBefore + 1);
        ++clicked;
    }
    EXPECT_GE(clicked, 8);
}

// The colour popover tears off into a window of its own that stays open on a
// click elsewhere, and is attached again when shown at a button; its opacity
// slider serves the overlay colours, not the curve's.
TEST_F(InspectorWindow, PopoverDetachesAndOffersOpacityForOverlays) {
    auto c = showDisplayPaneOfNewCrystal();
    VLDisplayController* display = inspector->displayController();
    TWColorButton* curve = display->colorButton(DisplayColor::Curve);
    TWColorButton* overlay = display->colorButton(DisplayColor::PeakOverlay);
    ASSERT_TRUE(curve && overlay && overlay->isVisible());

    display->showColorPopover(DisplayColor::Curve, curve);
    TWColorPopoverController* popover = display->colorPopover();
    ASSERT_TRUE(popover && popover->isVisible());
    EXPECT_TRUE(popover->isAttached());
    EXPECT_FALSE(popover->opacitySlider()->isEnabled());
    // Dragged by its background it tears off where it stands.
    const auto mouse = [popover](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, popover->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(popover, &e);
    };
    const QPoint grip(4, 4);
    mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    mouse(QEvent::MouseMove, grip + QPoint(40, 30), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grip + QPoint(40, 30), Qt::NoButton);
    pumpEvents();
    EXPECT_TRUE(popover->isDetachable());
    EXPECT_FALSE(popover->isAttached());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // A click elsewhere leaves it open.
    QTest::mouseClick(window->diffractionView(), Qt::LeftButton);
    pumpEvents();
    EXPECT_TRUE(popover->isVisible());

    display->showColorPopover(DisplayColor::PeakOverlay, overlay);
    pumpEvents();
    EXPECT_TRUE(popover->isAttached());
    ASSERT_TRUE(popover->opacitySlider()->isEnabled());
    popover->opacitySlider()->setValue(40);
    EXPECT_NEAR(c->overlayColor().alpha, 0.4, 1e-6);
    QTest::mouseClick(popover->presetButton(6), Qt::LeftButton); // blue, keeping the opacity
    EXPECT_EQ(velmora::toQColor(c->overlayColor()).rgb(), qRgb(0, 0, 255));
    EXPECT_NEAR(c->overlayColor().alpha, 0.4, 1e-6);
}

// The inspector drawn offscreen in a light and a dark palette: the column
// takes the window colour and the group titles the text colour.
TEST_F(InspectorWindow, DrawsInLightAndDarkPalettes) {
    document->winState()->setInspectorTabChoice(1);
    inspector->showParametersInspector();
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette p = inspector->palette();
        const QColor window = dark ? QColor(38, 38, 42) : QColor(238, 238, 238);
        const QColor text = dark ? QColor(230, 230, 230) : QColor(25, 25, 25);
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, window);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, text);
        inspector->setPalette(p);
        inspector->setAutoFillBackground(true);
        pumpEvents();
        auto* button = inspector->displayController()->sectionButton(DisplaySection::Display);
        const QImage image = button->grab().toImage();
        // The title's darkest or lightest pixel is near the text colour.
        int best = 1000;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 8; x < image.width() / 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                best = std::min(best, std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                                          std::abs(c.blue() - text.blue()));
            }
        EXPECT_LT(best, 60);
        const QImage whole = inspector->grab().toImage();
        const QColor corner = whole.pixelColor(5, whole.height() - 3);
        EXPECT_LT(std::abs(corner.lightness() - window.lightness()), 30);
    }
}

} // namespace
