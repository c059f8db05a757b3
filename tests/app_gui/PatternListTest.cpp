// The sidebar's pattern list on a real window, offscreen: the item model
// under Qt's model tester, the selection going one way through the window
// controller, the keys, renaming, drag and drop inside the list (reorder,
// nest into a mixture, copy) and files dropped from outside.
#include "AlertAnswerer.h"
#include "GuiTestSupport.h"
#include "TextRecorder.h"

#include "panes/PatternTreeModel.h"
#include "panes/VLPatternsListController.h"
#include "pattern/PatternArchive.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "sheets/VLProgressWindow.h"
#include "views/graph/VLDiffractionView.h"
#include "widgets/QtConversions.h"
#include "widgets/controls/VLColorCheckboxCell.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowCommands.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

// Starts visible unless told otherwise; tests that need an unchecked box pass false.
VLPattern::Ptr measured(const std::string& title, bool visible = true) {
    return velmora::test::smallMeasuredPattern(title, visible);
}

// Writes the tree as one line, so that a single comparison checks order and nesting: top-level
// titles are joined by spaces and a container's children follow it in brackets, as in "C A M[B
// m1]". It goes one level down only, and a container without children gives "M[]". Titles are not
// quoted, so "X copy" reads as two words.
std::string shape(const VLDocument& document) {
    std::string out;
    for (const VLPattern::Ptr& p : document.contents()) {
        if (!out.empty()) out += ' ';
        out += p->title();
        if (!p->isContainer()) continue;
        out += '[';
        for (std::size_t i = 0; i < p->children().size(); ++i)
            out += (i ? " " : "") + p->children()[i]->title();
        out += ']';
    }
    return out;
}

// Fixture for tests on a live window. document_ is filled in by the helper in SetUp, window_ and
// list_ are borrowed pointers that serve until TearDown closes the documents, and tests reach the
// outline through the small helpers below.
class PatternList : public testing::Test {
protected:
    // A failed assertion here ends SetUp, and googletest then skips the test body, so the tests
    // can use window_ and list_ without checking them again.
    void SetUp() override {
        window_ = velmora::test::newActiveWindowWithSidebar(document_, 1000, 700);
        ASSERT_TRUE(window_);
        list_ = window_->patternsListOutlineViewController();
        ASSERT_TRUE(list_);
        // Replaces the audible beep with a counter, so that a test can tell how many times the
        // list complained.
        list_->beep = [this] { ++beeps_; };
        // With Fatal reporting, an inconsistency in the model's indexes or change signals stops
        // the run at the point where it happens. Each test of this fixture therefore checks the
        // model as well, whatever else it is about.
        tester_ = std::make_unique<QAbstractItemModelTester>(list_->model(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override {
        // The tester listens to the model's signals, so it goes first; otherwise it would go on
        // checking the model while the documents are being closed.
        tester_.reset();
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        // Lets work queued by the closing run now and not in the middle of the next test.
        pumpEvents();
    }
    QTreeView* outline() const { return list_->outlineView(); }
    QModelIndex indexOf(const VLPattern::Ptr& p) const { return list_->model()->indexForPattern(p.get()); }
    QRect rowRect(const VLPattern::Ptr& p) const { return outline()->visualRect(indexOf(p)); }
    // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
    // tree view around it. Tests pump events after changing the contents so that the rows are laid
    // out before they are clicked.
    void click(const VLPattern::Ptr& p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, modifiers, rowRect(p).center());
    }
    // A drag's enter, move and drop at a point of the outline; true when the drop was taken.
    bool dropAt(QMimeData* data, QPoint point) {
        // Qt delivers a scroll area's drag events through its viewport, and the points passed in
        // are in the viewport's coordinates.
        QWidget* viewport = outline()->viewport();
        const Qt::DropActions actions = Qt::MoveAction | Qt::CopyAction;
        // A plain drag: the move the list offers by default.
        QDragEnterEvent enter(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        // sendEvent delivers at once, so no real drag loop runs and the result is ready on return.
        // The order matters: a stock Qt item view takes a drop only after an enter, and works out
        // in the move where the drop will land.
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, actions, data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(QPointF(point), actions, data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(viewport, &drop);
        return drop.isAccepted();
    }
    // The upper edge of a row: a drop there goes before it.
    QPoint above(const VLPattern::Ptr& p) const { return rowRect(p).topLeft() + QPoint(20, 1); }
    // The rows dragged as the view would begin it.
    std::unique_ptr<QMimeData> dragOf(const VLPattern::PatternList& patterns) {
        QModelIndexList rows;
        // The patterns must already be in the document, since the rows are looked up in the model,
        // and they are passed on in the order given.
        for (const VLPattern::Ptr& p : patterns) rows << indexOf(p);
        // mimeData hands over a new object that the caller has to delete, hence the unique_ptr.
        return std::unique_ptr<QMimeData>(list_->model()->mimeData(rows));
    }
    // The drop only borrows the data; the test keeps ownership, so the object must outlive the
    // call.
    bool dropAt(const std::unique_ptr<QMimeData>& data, QPoint point) { return dropAt(data.get(), point); }

    std::shared_ptr<VLDocument> document_;
    VLWindowController* window_ = nullptr;
    VLPatternsListController* list_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    int beeps_ = 0;
};

TEST_F(PatternList, TheOutlineShowsTheTreeAndFollowsItsChanges) {
    auto a = measured("A"), b = measured("B", false);
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("M");
    mixture->setChildren({measured("c"), measured("d")});
    document_->setContents({a, b, mixture});
    auto* model = list_->model();
    ASSERT_EQ(model->rowCount(), 3);
    // The parent index picks the level: 3 rows at the top, 2 under the mixture.
    EXPECT_EQ(model->rowCount(indexOf(mixture)), 2);
    EXPECT_EQ(model->data(indexOf(a)).toString(), "A");
    EXPECT_EQ(model->data(indexOf(b), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Nothing in the test expanded the mixture: a container starts open.
    EXPECT_TRUE(outline()->isExpanded(indexOf(mixture)));
    // A new title and a new child show at once.
    a->setTitle("A2");
    EXPECT_EQ(model->data(indexOf(a)).toString(), "A2");
    // Index 2 is one past the last of the two children, so the new one is appended.
    mixture->insertObjectInChildrenAtIndex(measured("e"), 2);
    EXPECT_EQ(model->rowCount(indexOf(mixture)), 3);
    // A collapsed mixture is remembered and counts as one row.
    outline()->collapse(indexOf(mixture));
    // The collapse made in the view is written back to the pattern, which is where the open or
    // closed state is kept.
    EXPECT_FALSE(mixture->isExpanded());
    // Row numbers count the rows as shown, nested ones included. While M is closed they are 0 for
    // A2, 1 for B and 2 for M, so 3 is past the end and gives null, as -1 does. Once M is open,
    // row 3 is its first child, c.
    EXPECT_EQ(list_->patternAtRowIndex(2), mixture);
    EXPECT_EQ(list_->patternAtRowIndex(3), nullptr);
    EXPECT_EQ(list_->patternAtRowIndex(-1), nullptr);
    outline()->expand(indexOf(mixture));
    EXPECT_EQ(list_->patternAtRowIndex(3)->title(), "c");
}

TEST_F(PatternList, SelectionGoesOneWayThroughTheWindowController) {
    auto a = measured("A"), b = measured("B"), c = measured("C");
    document_->setContents({a, b, c});
    pumpEvents();
    // A plain click replaces the selection. The flag on the pattern and the window controller's
    // answer are both checked, as the click has to reach each of them.
    click(b);
    EXPECT_TRUE(b->selected());
    EXPECT_FALSE(a->selected());
    EXPECT_EQ(window_->selectedPattern(), b);
    click(c, Qt::ControlModifier);
    // The control key adds to the selection and keeps b.
    EXPECT_EQ(document_->selectedPatterns(), (VLPattern::PatternList{b, c}));
    // A selection made elsewhere shows in the outline.
    window_->selectPatterns({a});
    // Exactly one row must be left: b and c were selected before, so a stale highlight would show
    // here as a second or third row.
    const QModelIndexList rows = outline()->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(list_->model()->patternForIndex(rows.front()), a);
}

TEST_F(PatternList, SpaceShowsOrHidesAndDeleteAsksThenRemovesHiddenPatternsFromTheGraph) {
    auto a = measured("A"), b = measured("B");
    document_->setContents({a, b});
    // Fills the graph's list from the document, so that the containsPattern checks below have
    // something to find and, after the deletion, something to miss.
    window_->loadDocumentPatternsIntoDiffractionViewFromSessionFile(false);
    pumpEvents();
    click(b);
    outline()->setFocus();
    QTest::keyClick(outline(), Qt::Key_Space);
    EXPECT_FALSE(b->visible());
    // The hidden pattern is still in the graph's list.
    EXPECT_TRUE(window_->diffractionView()->containsPattern(b.get()));
    // Delete asks the window's question, as the menu's Delete does.
    auto answer = [&](const QString& button) {
        // The alert is left open when the key press returns, so the test can look at it and press
        // a button afterwards. A failed assertion here leaves only the lambda, not the test.
        QMessageBox* alert = window_->commands().deleteAlert();
        ASSERT_TRUE(alert && alert->isVisible());
        EXPECT_EQ(alert->text(), "Are you sure you want to delete the selected pattern(s)?");
        // Buttons are found by their caption, and pressing one is followed by pumping events so
        // that the deletion is done before the next check.
        for (QAbstractButton* choice : alert->buttons())
            if (choice->text() == button) choice->click();
        pumpEvents();
    };
    QTest::keyClick(outline(), Qt::Key_Delete);
    answer("Cancel");
    EXPECT_EQ(document_->contents().size(), 2u); // declined
    QTest::keyClick(outline(), Qt::Key_Delete);
    answer("Delete");
    EXPECT_EQ(shape(*document_), "A");
    // Deleting a hidden pattern rebuilds the graph's list as well.
    EXPECT_FALSE(window_->diffractionView()->containsPattern(b.get()));
    // The rebuild must drop only the deleted pattern; A stays in the graph.
    EXPECT_TRUE(window_->diffractionView()->containsPattern(a.get()));
}

TEST_F(PatternList, AnEmptyTitleBeepsAndBecomesUntitled) {
    auto a = measured("A");
    document_->setContents({a});
    pumpEvents();
    // What the row's editor commits.
    ASSERT_TRUE(list_->model()->setData(indexOf(a), QString(), Qt::EditRole));
    // The model takes the empty string as a valid edit and returns true, but the pattern ends up
    // with a replacement title and the user hears one beep.
    EXPECT_EQ(a->title(), "Untitled");
    EXPECT_EQ(beeps_, 1);
}

TEST_F(PatternList, AddedPatternsGoBeforeTheSelectionAndDuplicatesAreTitledOneAtATime) {
    // A pattern already titled "X copy" is there on purpose: it takes the first name a duplicate
    // of X would want.
    auto x = measured("X"), copy = measured("X copy");
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("M");
    mixture->setChildren({measured("c")});
    document_->setContents({x, copy, mixture});
    // The selected pattern is a child of M. The addition still goes to the top level, just before
    // the mixture that holds the selection, and not among M's children.
    window_->selectPatterns({mixture->children().front()});
    auto added = measured("new");
    window_->addPattern(added);
    EXPECT_EQ(shape(*document_), "X X copy new M[c]");
    // The selection moves from the child to the new pattern.
    EXPECT_EQ(document_->selectedPatterns(), VLPattern::PatternList{added});
    window_->selectPatterns({x, copy});
    // Two duplicates are made and "X copy" is taken, so they must become "X copy 2" and "X copy
    // 3". That works only if the first is in the document before the second gets its title; titled
    // together, both would be "X copy 2".
    list_->duplicateSelection();
    std::vector<std::string> titles;
    for (const VLPattern::Ptr& p : document_->contents()) titles.push_back(p->title());
    // Only the presence of the titles is checked, not where the duplicates went or which original
    // each came from.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "X copy 2"), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), "X copy 3"), titles.end());
}

TEST_F(PatternList, DraggingReordersAndNestsIntoAMixture) {
    auto a = measured("A"), b = measured("B"), c = measured("C");
    auto mixture = std::make_shared<VLMixturePattern>();
    mixture->setTitle("M");
    auto child = measured("m1");
    mixture->setChildren({child});
    document_->setContents({a, b, c, mixture});
    pumpEvents();

    // C before A.
    click(c);
    EXPECT_TRUE(dropAt(dragOf({c}), above(a)));
    EXPECT_EQ(shape(*document_), "C A B M[m1]");
    // A finished drop must clear the dragged rows, or the next drop from outside could be taken
    // for a move inside the list.
    EXPECT_TRUE(list_->dragNodes().empty());

    // B between the mixture's children: nested.
    click(b);
    // The upper edge of the first child lies inside the mixture, so the drop means index 0 among
    // M's children. B leaves the top level and comes before m1.
    EXPECT_TRUE(dropAt(dragOf({b}), above(child)));
    EXPECT_EQ(shape(*document_), "C A M[B m1]");

    // A mixture does not go into a mixture.
    auto other = std::make_shared<VLMixturePattern>();
    other->setTitle("N");
    other->setChildren({measured("n1")});
    // The mixture is used again with what the last drop left in it, which is why B is still among
    // its children below.
    document_->setContents({other, mixture});
    pumpEvents();
    click(other);
    // The same kind of spot took B a moment ago, so it is the dragged container that causes the
    // refusal and not the position.
    EXPECT_FALSE(dropAt(dragOf({other}), above(mixture->children().front())));
    // No real drag is running, so nothing else would tell the list that the refused one is over.
    list_->draggingEnded();
    EXPECT_EQ(shape(*document_), "N[n1] M[B m1]");
}

TEST_F(PatternList, CopyDragsMakeDuplicatesAndForeignDropsKeepTheirTitles) {
    auto a = measured("A"), b = measured("B");
    document_->setContents({a, b});
    pumpEvents();
    // Stands in for the keyboard state, so the drop is treated as a copy without a key being held.
    list_->isCopyModifierDown = [] { return true; };
    window_->selectPatterns({a, b});
    std::unique_ptr<QMimeData> drag = dragOf({a, b});
    EXPECT_TRUE(dropAt(drag, above(a)));
    // Each copy goes in at the drop point, before the one inserted just before it.
    EXPECT_EQ(shape(*document_), "B copy A copy A B");

    // From another window: no rows of this list are being dragged.
    list_->isCopyModifierDown = [] { return false; };
    auto foreign = measured("Foreign");
    auto* data = new QMimeData;
    // Only the archived bytes travel, so the pattern that arrives is rebuilt from them. It keeps
    // the title "Foreign", with no "copy" added, because it does not come from a row of this list.
    const platform::Bytes archive = velmora::archivedPatterns({foreign});
    data->setData(VLPattern::kPasteboardType, QByteArray(reinterpret_cast<const char*>(archive.data()),
                                                         static_cast<qsizetype>(archive.size())));
    EXPECT_TRUE(dropAt(data, above(b)));
    EXPECT_EQ(shape(*document_), "B copy A copy A Foreign B");
    // The drop did not take ownership of the data.
    delete data;
}

TEST_F(PatternList, AnUndecodableDropIsNotAccepted) {
    auto a = measured("A");
    document_->setContents({a});
    pumpEvents();
    QMimeData data;
    // The type is one the list knows and only the bytes are wrong, so the drop fails at decoding
    // and not at the check of its type.
    data.setData(VLPattern::kPasteboardType, QByteArray("not an archive"));
    EXPECT_FALSE(dropAt(&data, above(a)));
    EXPECT_EQ(shape(*document_), "A");
}

// The visibility check box drawn in the pattern's colour: where its parts go,
// the colour of the row's pattern at every drawing, and a click on it
// showing or hiding the pattern.
TEST(ColorCheckboxCell, BoxFillTickAndPress) {
    struct Case {
        const char* name;
        QRectF frame;
        QColor colour;
        bool selected, pressed;
        QRectF box;
        QColor fill;
        // The first and last points of the tick. In a 16 wide box they lie at (4, 8.5) and (12,
        // 4.5) from its corner, and they scale with the box: at 8 wide they are (2, 4.25) and (6,
        // 2.25).
        QPointF tick0, tick2;
    };
    // A pattern's colour is drawn at 0.85 opacity, while the grey used when there is no colour is
    // opaque.
    const QColor halfBlue = QColor::fromRgbF(0, 0, 1, 0.85f);
    // In the first case a frame 20 high holds a box of 16, so the box moves down by (20 - 16) / 2
    // = 2, and the tick's first point by as much: 8.5 + 2 = 10.5.
    const Case cases[] = {
        {"coloured and checked, centred in a taller frame", {10, 0, 16, 20}, Qt::blue, true, false, {10, 2, 16, 16},
         halfBlue, {14, 10.5}, {22, 6.5}},
        {"no colour: light grey", {0, 0, 16, 16}, QColor(), false, false, {0, 0, 16, 16},
         QColor::fromRgbF(0.9f, 0.9f, 0.9f), {4, 8.5}, {12, 4.5}},
        {"a smaller box scales the tick", {0, 0, 8, 8}, Qt::blue, true, true, {0, 0, 8, 8}, halfBlue, {2, 4.25}, {6, 2.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VLColorCheckboxCell::Drawing d = VLColorCheckboxCell::drawing(c.frame, c.colour, c.selected, c.pressed);
        EXPECT_EQ(d.box, c.box);
        // rgb() leaves the alpha out, so opacity needs its own comparison, with a little room for
        // the rounding of stored colour components.
        EXPECT_NEAR(d.fill.alphaF(), c.fill.alphaF(), 0.01);
        EXPECT_EQ(d.fill.rgb(), c.fill.rgb());
        EXPECT_EQ(d.tick, c.selected);
        EXPECT_EQ(d.pressed, c.pressed);
        EXPECT_EQ(d.tickPoints[0], c.tick0);
        EXPECT_EQ(d.tickPoints[2], c.tick2);
        // The corner radius is 5 at a width of 16 and scales with it, giving 2.5 for the 8 wide
        // box. In these cases the frame is as wide as the box, so either width would do.
        EXPECT_DOUBLE_EQ(d.radius, 5.0 * c.frame.width() / 16.0);
    }
}

TEST_F(PatternList, TheColourCheckBoxShowsThePatternsColourAndItsClickReachesThePattern) {
    // Starts hidden, so the box has no tick and its centre shows the plain fill.
    VLPattern::Ptr p = measured("Quartz", false);
    window_->addPattern(p);
    p->setColor(velmora::fromQColor(QColor(0, 0, 255)));
    pumpEvents();
    auto* cell = dynamic_cast<VLColorCheckboxCell*>(outline()->itemDelegate());
    ASSERT_TRUE(cell);
    // The box is in viewport coordinates, so the same rectangle serves for reading pixels and for
    // clicking.
    const QRect box = cell->boxRect(indexOf(p));
    ASSERT_FALSE(box.isEmpty());
    auto pixel = [&](QPoint at) {
        const QImage shot = outline()->viewport()->grab().toImage();
        // On a scaled display the grabbed image has more pixels than the widget has units, so the
        // point is scaled first: at a ratio of 2, (10, 8) is read at (20, 16).
        const double scale = shot.devicePixelRatio();
        return shot.pixelColor(QPoint(int(at.x() * scale), int(at.y() * scale)));
    };
    // Unchecked: the blue over the row's background at 0.85.
    const QColor background = pixel(QPoint(rowRect(p).right() - 3, box.center().y()));
    const QColor inside = pixel(box.center());
    // The remaining 0.15 comes from the background. On white, red and green are 0.15 * 255, about
    // 38, and blue is 216.75 + 38.25 = 255.
    EXPECT_NEAR(inside.red(), 0.15 * background.red(), 3);
    EXPECT_NEAR(inside.green(), 0.15 * background.green(), 3);
    EXPECT_NEAR(inside.blue(), 255 * 0.85 + 0.15 * background.blue(), 3);
    // A new colour is drawn at once.
    p->setColor(velmora::fromQColor(QColor(255, 0, 0)));
    pumpEvents();
    EXPECT_GT(pixel(box.center()).red(), 200);
    EXPECT_LT(pixel(box.center()).blue(), 60);

    // The click reaches the pattern: shown, and the white tick drawn.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    pumpEvents();
    EXPECT_TRUE(p->visible());
    // Asks the drawing code for the tick's middle point, so the probe follows the geometry and no
    // position is fixed here.
    const QPointF tick = VLColorCheckboxCell::drawing(QRectF(box), Qt::red, true, false).tickPoints[1];
    const QColor white = pixel(QPoint(int(tick.x()), int(tick.y() - 1)));
    // Green tells the tick from the fill: red at 0.85 lets at most 0.15 * 255, about 38, of green
    // through, while a white stroke is far above 150.
    EXPECT_GT(white.green(), 150) << white.name().toStdString();
    // A second click at the same place hides the pattern again, so the box toggles and does not
    // merely switch on.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    pumpEvents();
    EXPECT_FALSE(p->visible());
}

// A title with markup shows formatted in its row: the painted text holds the
// formula's pieces and no tag; the row reads as the bare text, and its editor
// edits the markup as written.
TEST_F(PatternList, ATitleWithMarkupIsDrawnFormattedAndEditedAsWritten) {
    const std::string tagged = "PbSO<sub>4</sub> <i>Pnma</i>";
    VLPattern::Ptr p = measured(tagged);
    VLPattern::Ptr plain = measured("Quartz");
    document_->setContents({p, plain});
    pumpEvents();
    EXPECT_EQ(list_->model()->data(indexOf(p)).toString(), "PbSO4 Pnma");
    // Runs the row's delegate on a recording paint device and returns the pieces of text it drew.
    // Pixels could not show whether a tag was drawn as text.
    auto painted = [&](const VLPattern::Ptr& row) {
        QAbstractItemDelegate* delegate = outline()->itemDelegateForIndex(indexOf(row));
        // No view is painting here, so the style option a delegate gets from its view is filled in
        // by hand.
        QStyleOptionViewItem option;
        option.initFrom(outline()->viewport());
        option.widget = outline();
        option.font = outline()->font();
        option.rect = rowRect(row);
        option.state |= QStyle::State_Enabled;
        velmora::test::TextRecorder recorder(outline()->viewport()->size(), 96);
        QPainter painter(&recorder);
        delegate->paint(&painter, option, indexOf(row));
        // Painting is finished before the recorder is read.
        painter.end();
        QStringList texts;
        for (const velmora::test::RecordedText& t : recorder.texts()) texts << t.text;
        return texts;
    };
    const QStringList shown = painted(p);
    // The separator keeps neighbouring pieces apart in the searches and in a failure message.
    const QString all = shown.join('|');
    EXPECT_FALSE(all.contains('<')) << all.toStdString();
    EXPECT_TRUE(all.contains("PbSO")) << all.toStdString();
    EXPECT_TRUE(all.contains("Pnma")) << all.toStdString();
    // This asks the list and not the joined string, so one whole piece must be exactly "4": the
    // subscript is drawn on its own and not as part of "PbSO4".
    EXPECT_TRUE(shown.contains("4")) << all.toStdString();
    EXPECT_TRUE(painted(plain).join("").contains("Quartz"));

    // The row's editor holds the markup; what it commits is the new title.
    outline()->setCurrentIndex(indexOf(p));
    outline()->edit(indexOf(p));
    pumpEvents();
    // Qt makes an item editor a child of the view's viewport, which is where it is looked for.
    auto* editor = outline()->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text().toStdString(), tagged);
    editor->setText("PbSO<sub>4</sub>");
    // Return commits the edit; setText alone would leave the pattern's title as it was.
    QTest::keyClick(editor, Qt::Key_Return);
    pumpEvents();
    EXPECT_EQ(p->title(), "PbSO<sub>4</sub>");
}

// Adds a scratch folder on disk to the window fixture, for tests that drop or add real files.
class PatternListFiles : public PatternList {
protected:
    void SetUp() override {
        PatternList::SetUp();
        // The process id keeps test processes running side by side out of each other's folder. A
        // leftover from an earlier process with the same id is removed before the folder is made.
        folder_ = platform::temporaryDirectory() + "/pattern-list-drop-" + std::to_string(::getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder_);
        PatternList::TearDown();
    }
    // The name may hold subfolders, as in "one/deeper/b.xy"; they are created as needed. The
    // stream is a temporary that closes at the end of its statement, so the four rows of two
    // columns are on disk before the path is returned.
    std::string write(const std::string& name) {
        const std::string path = folder_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "10 1\n20 5\n30 2\n40 1\n";
        return path;
    }
    // Builds what a file manager would drop. The caller owns the result, and the paths may be
    // files or folders.
    static QMimeData* urls(const std::vector<std::string>& paths) {
        auto* data = new QMimeData;
        QList<QUrl> list;
        for (const std::string& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(p));
        data->setUrls(list);
        return data;
    }
    std::string folder_;
};

TEST_F(PatternListFiles, ADroppedFileWithThreePatternsGoesInHiddenAtTheDropPointAndItsFirstIsSelected) {
    auto a = measured("A"), b = measured("B");
    document_->setContents({a, b});
    pumpEvents();
    std::unique_ptr<QMimeData> data(urls({std::string(VELMORA_TEST_DATA_DIR) + "/cif/three_phases.cif"}));
    EXPECT_TRUE(dropAt(data.get(), above(b)));
    // The drop returns as soon as it is taken and the reading goes on in the background, so the
    // contents are looked at only once the import is over.
    ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
    const VLPattern::PatternList contents = document_->contents();
    ASSERT_EQ(contents.size(), 5u);
    EXPECT_EQ(contents[0], a);
    EXPECT_EQ(contents[4], b);
    // The three new patterns fill places 1 to 3 between A and B, and all of them stay hidden, the
    // selected first one too.
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(contents[static_cast<std::size_t>(i)]->visible());
    EXPECT_EQ(document_->selectedPatterns(), VLPattern::PatternList{contents[1]});
    // The progress sheet is for two files or more.
    EXPECT_FALSE(list_->progressSheet());
}

TEST_F(PatternListFiles, TwoFilesOfOneTitleGetUniqueTitlesUnderTheProgressSheetAndNoSelection) {
    auto a = measured("A");
    document_->setContents({a});
    window_->selectPatterns({a});
    pumpEvents();
    // Two files of the same name in different folders: both want the title "data", and the second
    // has to become "data 2".
    write("one/data.xy");
    write("two/data.xy");
    std::unique_ptr<QMimeData> data(urls({folder_ + "/one", folder_ + "/two"}));
    // Below the last row: at the end.
    EXPECT_TRUE(dropAt(data.get(), QPoint(20, outline()->viewport()->height() - 4)));
    // The sheet is up as soon as the drop returns, before any events are pumped.
    EXPECT_TRUE(list_->progressSheet());
    ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
    const VLPattern::PatternList contents = document_->contents();
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_EQ(contents[0], a);
    EXPECT_EQ(contents[1]->title(), "data");
    EXPECT_EQ(contents[2]->title(), "data 2");
    // One dropped file selects its first pattern; several select none of the new ones.
    EXPECT_FALSE(contents[1]->selected());
    EXPECT_FALSE(contents[2]->selected());
    // The sheet is hidden but not destroyed, so the next import can use it again.
    EXPECT_FALSE(list_->progressSheet()->isVisible());
}

TEST_F(PatternListFiles, SeveralFilesLoadUnderTheProgressWindowShownAsASheetOfTheDocumentWindow) {
    write("one/a.xy");
    // Folders are searched at all depths: two files under "one" and one beside it make the 3 in
    // the message.
    write("one/deeper/b.xy");
    write("two.xy");
    std::unique_ptr<QMimeData> data(urls({folder_ + "/one", folder_ + "/two.xy"}));
    EXPECT_TRUE(dropAt(data.get(), QPoint(20, outline()->viewport()->height() - 4)));
    // The worker waits for the main thread before its first report: the
    // presenter's first message is what shows.
    VLProgressWindow* sheet = list_->progressSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), window_->window());
    EXPECT_EQ(sheet->messageField()->text(), "Loading 3 files...");
    // The sheet itself is the controller the import reports to. The cast turns it into the base
    // type so that the two pointers can be compared.
    EXPECT_EQ(list_->progressController().get(), static_cast<VLProgressController*>(sheet));
    ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
    EXPECT_EQ(document_->contents().size(), 3u);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->progressBar()->value(), sheet->progressBar()->maximum());
    // The controller is let go when the import ends, while the sheet stays for the next one.
    EXPECT_FALSE(list_->progressController());

    // The next import starts from a reset sheet; its cancel button stops the
    // reading before the next file. The pool's workers are held until the
    // button has been clicked, so the import's worker meets the cancel before
    // its first file and reads none (three small files read in no time).
    sheet->cancelProgress();
    EXPECT_TRUE(sheet->userCancelled());
    // Each held task waits on a copy of the shared future, so one set_value frees them all. If an
    // assertion leaves the test early, destroying the promise also makes the future ready, and no
    // worker stays blocked.
    std::promise<void> release;
    const std::shared_future<void> go = release.get_future().share();
    auto held = std::make_shared<std::atomic<std::size_t>>(0);
    // One blocking task for each worker. The tasks hold the counter and the future by value, so
    // neither depends on this scope still being there.
    for (std::size_t i = 0; i < platform::workerCount(); ++i)
        platform::globalAsync(platform::QueuePriority::Default, [go, held] {
            ++*held;
            go.wait();
        });
    // All workers must be occupied before the drop; with one still free, the import could start
    // reading before the button is clicked.
    ASSERT_TRUE(pumpUntil([&] { return *held == platform::workerCount(); }));
    std::unique_ptr<QMimeData> again(urls({folder_ + "/one", folder_ + "/two.xy"}));
    EXPECT_TRUE(dropAt(again.get(), QPoint(20, outline()->viewport()->height() - 4)));
    EXPECT_FALSE(sheet->userCancelled());
    EXPECT_EQ(sheet->progressBar()->value(), 0);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible()); // the button only sets the flag
    // The import's worker gets its turn only now, with the cancel flag already set.
    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
    // The count is still the 3 from the first import, so the cancelled one added nothing.
    EXPECT_EQ(document_->contents().size(), 3u);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(PatternListFiles, AnAddedFileOfOnePatternIsShownAndAnUnreadableOneIsSkipped) {
    const std::string good = write("good.xy");
    const std::string bad = folder_ + "/bad.unknownextension";
    std::ofstream(bad) << "nothing";
    // Must be in place before the files are added, since it answers the alert that would otherwise
    // wait for a user, and keeps its text.
    velmora::test::AlertAnswerer alerts;
    // The unreadable file goes first, so finding the good one in the document shows that a failure
    // does not end the batch.
    list_->addURLs({bad, good}, true, true);
    ASSERT_TRUE(pumpUntil([&] { return !list_->isImporting(); }));
    // The alert is waited for separately, as it may come up after the import has been marked as
    // finished.
    ASSERT_TRUE(pumpUntil([&] { return !alerts.texts.empty(); }));
    EXPECT_EQ(alerts.texts.front(), "The file \u201cbad.unknownextension\u201d could not be added.");
    ASSERT_EQ(document_->contents().size(), 1u);
    const VLPattern::Ptr p = document_->contents().front();
    EXPECT_EQ(p->title(), "good");
    // Unlike the three patterns of the dropped file, the only pattern of a file is shown at once
    // and goes into the graph.
    EXPECT_TRUE(p->visible());
    EXPECT_TRUE(window_->diffractionView()->containsPattern(p.get()));
}

} // namespace
