// A pane driven through its host interface alone, with a stand-in host that
// is no window: what the pane asks of the window is what the host records.
#include "panes/PaneHost.h"
#include "app_gui/GuiTestSupport.h"
#include "panes/notes/VLNotesController.h"
#include "panes/notes/VLNotesView.h"
#include "pattern/DocumentModel.h"
#include "widgets/HostPointer.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include <memory>
#include <vector>

namespace {

class RecordingPaneHost : public PaneHost {
public:
    velmora::DocumentEditor& editor() override { return editor_; }
    void documentEdited(std::uint32_t what, const void*) override {
        edits.push_back(what);
        editor_.edited(what);
    }
    void documentChanged(std::uint32_t what, const void*) override { editor_.changed(what); }
    velmora::DocumentModel* documentModel() const override { return model.get(); }
    std::shared_ptr<VLPlotSpecs> plotSpecs() const override { return model->plotSpecs(); }
    platform::Observation observeSelection(std::vector<std::string>, const void*,
                                           platform::PropertyObservable::Handler) override {
        return {};
    }
    VLPattern::PatternList selectedPatterns() const override { return {}; }
    VLPattern::Ptr selectedCrystalPattern() const override { return nullptr; }
    VLPattern::Ptr selectedObservedPattern() const override { return nullptr; }
    VLPattern::Ptr selectedMixturePattern() const override { return nullptr; }
    void requestReplot() override {}
    void moveCursorToDSpacing(double, bool) override {}
    bool performCommand(const std::string& action) override {
        commands.push_back(action);
        return true;
    }
    QWidget* windowWidget() override { return nullptr; }

    std::unique_ptr<velmora::DocumentModel> model = std::make_unique<velmora::DocumentModel>();
    std::vector<std::uint32_t> edits;
    std::vector<std::string> commands;

private:
    velmora::DocumentEditor editor_;
};

// The same host as an object of the window's kind, which can go first.
class ObjectPaneHost : public QObject, public RecordingPaneHost {};

} // namespace

TEST(PaneHost, NotesPaneEditsTheModelThroughTheHostAlone) {
    RecordingPaneHost host;
    host.model->setNotes(platform::AttributedString("first line"));
    VLNotesController pane(host);
    EXPECT_EQ(pane.textView()->toPlainText(), "first line");

    // Typed text: the model's notes take it and the host hears one notes edit per key.
    QTextCursor cursor = pane.textView()->textCursor();
    cursor.movePosition(QTextCursor::End);
    pane.textView()->setTextCursor(cursor);
    QTest::keyClick(pane.textView(), Qt::Key_Exclam);
    ASSERT_TRUE(host.model->notes());
    EXPECT_EQ(host.model->notes()->string(), "first line!");
    EXPECT_EQ(host.edits, std::vector<std::uint32_t>{velmora::Change::Notes});

    // Notes replaced in the model (a revert, an undo) are shown once the window's record
    // tells of them, with no edit of the pane's.
    host.model->setNotes(platform::AttributedString("restored"));
    host.documentChanged(velmora::Change::Restored, nullptr);
    EXPECT_EQ(pane.textView()->toPlainText(), "restored");
    host.model->setNotes(std::nullopt);
    host.documentChanged(velmora::Change::Notes, nullptr);
    EXPECT_TRUE(pane.textView()->toPlainText().isEmpty());
    EXPECT_EQ(host.edits.size(), 1u);
}

TEST(PaneHost, PointerReadsNullOnceAWindowHostIsGone) {
    RecordingPaneHost plain;
    const HostPointer<PaneHost> toPlain(plain);
    EXPECT_EQ(toPlain.get(), &plain) << "a host that is no object is taken to outlive the pane";

    auto* object = new ObjectPaneHost;
    const HostPointer<PaneHost> toObject(*object);
    const HostPointer<PaneHost> copy = toObject; // as a queued callback holds it
    EXPECT_EQ(toObject.get(), static_cast<PaneHost*>(object));
    delete object;
    EXPECT_FALSE(toObject);
    EXPECT_EQ(copy.get(), nullptr);
}
