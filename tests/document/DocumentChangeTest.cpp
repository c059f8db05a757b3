// The change road of a document: edits are noted once per command and
// published as one merged record; recomputations are published but never
// noted; listeners that edit in turn, or that end others, are safe.
#include "document/DocumentChange.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using velmora::DocumentChange;
using velmora::DocumentEditor;
namespace Change = velmora::Change;

namespace {

struct Recorder {
    DocumentEditor editor;
    int notes = 0;
    std::vector<DocumentChange> heard;
    platform::Observation listening;

    Recorder() {
        editor.setHost({[this](const DocumentChange&) { ++notes; }});
        listening = editor.subscribe([this](const DocumentChange& c) { heard.push_back(c); });
    }
};

} // namespace

TEST(DocumentChange, OneCommandIsOneNoteAndOneMergedRecord) {
    Recorder r;
    int a = 0, b = 0;
    {
        DocumentEditor::Command command(r.editor);
        r.editor.edited(Change::Settings);
        {
            DocumentEditor::Command inner(r.editor); // a command that calls another
            r.editor.changed(Change::Reflexions, &a);
            r.editor.changed(Change::Patterns, &b);
        }
        EXPECT_TRUE(r.heard.empty()) << "nothing is published before the command ends";
        EXPECT_EQ(r.notes, 0);
    }
    ASSERT_EQ(r.heard.size(), 1u);
    EXPECT_EQ(r.heard[0].what, Change::Settings | Change::Reflexions | Change::Patterns);
    EXPECT_TRUE(r.heard[0].edit);
    EXPECT_EQ(r.heard[0].subject, nullptr) << "two subjects merge to none";
    EXPECT_EQ(r.notes, 1);
}

TEST(DocumentChange, RecomputationsAndLayoutArePublishedButNotNoted) {
    struct Case {
        const char* name;
        bool edit;
        std::uint32_t what;
        int notes;
    };
    const Case cases[] = {
        {"edit outside a command", true, Change::Crystal, 1},
        {"recomputation", false, Change::Reflexions, 0},
        {"window layout", false, Change::WindowState, 0},
        {"restore", false, Change::kDocument | Change::Restored, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        int subject = 0;
        if (c.edit)
            r.editor.edited(c.what, &subject);
        else
            r.editor.changed(c.what, &subject);
        ASSERT_EQ(r.heard.size(), 1u);
        EXPECT_EQ(r.heard[0].what, c.what);
        EXPECT_EQ(r.heard[0].subject, &subject);
        EXPECT_EQ(r.heard[0].edit, c.edit);
        EXPECT_EQ(r.notes, c.notes);
    }
}

TEST(DocumentChange, AListenerThatEditsIsHeardAfterTheRecordItHeard) {
    Recorder r;
    std::vector<std::uint32_t> order;
    auto second = r.editor.subscribe([&](const DocumentChange& c) {
        order.push_back(c.what);
        if (c.what == Change::Settings) r.editor.changed(Change::Reflexions);
    });
    r.editor.edited(Change::Settings);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{Change::Settings, Change::Reflexions}));
    ASSERT_EQ(r.heard.size(), 2u);
    EXPECT_EQ(r.heard[1].what, Change::Reflexions);
}

TEST(DocumentChange, AListenerEndedByAnotherIsNotCalled) {
    DocumentEditor editor;
    std::optional<platform::Observation> later;
    int laterCalls = 0;
    auto first = editor.subscribe([&](const DocumentChange&) { later.reset(); });
    later = editor.subscribe([&](const DocumentChange&) { ++laterCalls; });
    editor.edited(Change::Notes);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(editor.listenerCount(), 1u);
    // Without listeners a record is still counted, and nothing else happens.
    first.reset();
    editor.edited(Change::Notes);
    EXPECT_EQ(editor.publishedCount(), 2u);
}
