// Snapshot undo driven directly: chains of edits taken back and forward
// again, compared with the bytes the document saves at each step; snapshots
// that cannot be written or read back; two documents at once; the cap on the
// snapshot files of a window.
#include "document/VLUndoController.h"

#include "document/PatternTree.h"
#include "formats/VLDocumentExporter.h"
#include "pattern/DocumentModel.h"
#include "pattern/VLCrystalPattern.h"
#include "pattern/VLMixturePattern.h"
#include "pattern/VLObservedPattern.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/CrystalFixtures.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

using velmora::test::ScratchDir;

namespace {

std::shared_ptr<VLObservedPattern> scan(const std::string& title, double scale, bool visible = true) {
    auto p = std::make_shared<VLObservedPattern>();
    VLPattern::PointList points;
    for (int i = 0; i < 400; ++i) points.push_back({10.0 + 0.2 * i, scale * (100.0 + 50.0 * std::sin(0.1 * i))});
    p->setPoints(std::make_shared<const VLPattern::PointList>(std::move(points)));
    p->setTitle(title);
    p->setVisible(visible);
    return p;
}

std::shared_ptr<VLCrystalPattern> rockSalt() {
    auto crystal = velmora::test::makeStructure(
        "F m -3 m", velmora::test::cubicCell(5.64),
        {velmora::test::makeSite("Na1", 0, 0, 0, "Na"), velmora::test::makeSite("Cl1", 0.5, 0.5, 0.5, "Cl")});
    auto p = std::make_shared<VLCrystalPattern>();
    p->setCrystal(crystal);
    p->setTitle("NaCl");
    p->setVisible(true);
    return p;
}

// A document, its undo manager and controller, and what the window would do.
struct Window {
    velmora::DocumentModel doc;
    velmora::UndoManager undoManager;
    std::unique_ptr<VLUndoController> undo;
    int reloads = 0, beeps = 0, edits = 0;
    std::vector<std::string> reports;
    std::function<void()> pendingTimer;

    explicit Window(std::optional<std::string> folder) {
        doc.setPlotSpecs(std::make_shared<VLPlotSpecs>());
        auto crystal = rockSalt();
        crystal->prepareForPlot(*doc.plotSpecs(), false);
        doc.setContents({scan("Scan", 1.0), crystal, scan("Hidden", 2.0, false)});
        VLUndoController::Host host;
        host.markEdited = [this] { ++edits; };
        host.isBusy = [] { return false; };
        host.reloadAfterRestore = [this] { ++reloads; };
        host.beep = [this] { ++beeps; };
        host.report = [this](const std::string& m, const std::string&) { reports.push_back(m); };
        host.schedule = [this](double, std::function<void()> fn) {
            pendingTimer = std::move(fn);
            return std::function<void()>([this] { pendingTimer = nullptr; });
        };
        undo = std::make_unique<VLUndoController>(doc, undoManager, std::move(host), std::move(folder));
    }
    // The debounce ends and the snapshot is filed.
    void settle() {
        if (pendingTimer) {
            auto fire = pendingTimer;
            fire();
        }
        ASSERT_TRUE(platform::MainQueue::runUntil([this] { return !undo->isWriting(); }, std::chrono::seconds(20)));
        platform::MainQueue::drain();
    }
    void snapshot() {
        undo->saveUndoLevel();
        settle();
    }
    platform::Bytes bytes() const { return VLDocumentExporter::dataForDocument(doc).value(); }
    VLPattern::Ptr pattern(const std::string& title) const {
        for (const VLPattern::Ptr& p : doc.contents())
            if (p->title() == title) return p;
        return nullptr;
    }
};

struct Edit {
    const char* name;
    std::function<void(Window&, int step)> apply;
};

const std::vector<Edit>& edits() {
    static const std::vector<Edit> table = {
        {"colour",
         [](Window& w, int step) {
             w.pattern("Scan")->setColor(platform::Color{0.1 * step, 0.5, 0.2, 1.0});
         }},
        {"title",
         [](Window& w, int step) { w.doc.contents().front()->setTitle("Scan " + std::to_string(step)); }},
        {"wavelength", [](Window& w, int step) { w.doc.plotSpecs()->setLambda(1.5 + 0.1 * step); }},
        {"notes",
         [](Window& w, int step) {
             w.doc.setNotes(platform::AttributedString("note " + std::to_string(step)));
         }},
        {"cell",
         [](Window& w, int step) {
             auto p = w.pattern("NaCl");
             p->crystal()->setA(5.64 + 0.01 * step);
             p->prepareForPlot(*w.doc.plotSpecs(), false);
         }},
        {"add pattern",
         [](Window& w, int step) {
             VLPattern::PatternList list = w.doc.contents();
             list.push_back(scan("Added " + std::to_string(step), 0.5 * step));
             w.doc.setContents(list);
         }},
        {"remove pattern",
         [](Window& w, int) {
             VLPattern::PatternList list = w.doc.contents();
             list.erase(list.begin());
             w.doc.setContents(list);
         }},
        // The list changes and the patterns moved change in place in one step:
        // the previous state must still come back as it was.
        {"group into mixture",
         [](Window& w, int step) {
             velmora::PatternTree tree(w.doc);
             VLPattern::PatternList list = w.doc.contents();
             auto mixture = std::make_shared<VLMixturePattern>();
             mixture->setTitle("Mixture " + std::to_string(step));
             tree.insert(mixture, {list.size()});
             VLPattern::PatternList leaves;
             for (const VLPattern::Ptr& p : list)
                 if (p->children().empty() && p->visible()) leaves.push_back(p);
             if (leaves.size() > 2) leaves.resize(2);
             tree.groupIntoMixture(leaves, mixture);
         }},
        {"drag into mixture",
         [](Window& w, int step) {
             velmora::PatternTree tree(w.doc);
             if (step == 1) {
                 auto mixture = std::make_shared<VLMixturePattern>();
                 mixture->setTitle("Mixture");
                 tree.insert(mixture, {0});
                 tree.groupIntoMixture({w.pattern("Scan")}, mixture);
                 return;
             }
             const VLPattern::PatternList list = w.doc.contents();
             for (const VLPattern::Ptr& p : list)
                 if (p->children().empty()) {
                     tree.moveNode(p, {0, 0});
                     return;
                 }
         }},
        {"hide and show",
         [](Window& w, int step) {
             for (const VLPattern::Ptr& p : w.doc.contents())
                 p->setVisible((step % 2 == 1) == (p->title() == "Hidden"));
         }},
    };
    return table;
}

class UndoControllerTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::test::clearLog(); }
    void TearDown() override { platform::UserDefaults::standard().removeObjects({VLUndoController::kMaxBufferSizeKey}); }
};

// Each kind of edit, one to three steps, with or without a save in between:
// undo goes back through every state and redo forward again, each time to the
// document's saved bytes of that state.
TEST_F(UndoControllerTest, UndoAndRedoChainsGiveBackTheSavedBytesOfEveryStep) {
    for (const Edit& edit : edits())
        for (int steps : {1, 3})
            for (bool saveBetween : {false, true}) {
                SCOPED_TRACE(std::string(edit.name) + ", steps " + std::to_string(steps) +
                             (saveBetween ? ", saved in between" : ""));
                ScratchDir dir("undo");
                Window w(dir.path());
                w.snapshot();
                std::vector<platform::Bytes> states{w.bytes()};
                std::optional<std::string> saved;
                for (int step = 1; step <= steps; ++step) {
                    if (std::string(edit.name) == "remove pattern" && w.doc.contents().size() == 1) break;
                    edit.apply(w, step);
                    w.undo->noteDocumentChanged();
                    w.settle();
                    states.push_back(w.bytes());
                    if (saveBetween && step == 1) {
                        saved = dir.path("saved.vmrx");
                        ASSERT_TRUE(platform::writeFileAtomically(*saved, states.back()));
                    }
                }
                const std::size_t levels = states.size() - 1;
                ASSERT_EQ(w.undoManager.undoCount(), levels);
                for (std::size_t k = levels; k-- > 0;) {
                    ASSERT_TRUE(w.undoManager.undo());
                    EXPECT_EQ(w.bytes(), states[k]) << "after undo to state " << k;
                }
                EXPECT_FALSE(w.undoManager.canUndo());
                for (std::size_t k = 1; k <= levels; ++k) {
                    ASSERT_TRUE(w.undoManager.redo());
                    EXPECT_EQ(w.bytes(), states[k]) << "after redo to state " << k;
                    if (saved && k == 1) {
                        EXPECT_EQ(w.bytes(), platform::readFile(*saved).value());
                    }
                }
                EXPECT_FALSE(w.undoManager.canRedo());
                EXPECT_EQ(w.reloads, static_cast<int>(2 * levels));
                EXPECT_TRUE(w.reports.empty());
                // Files: one per state, nothing left over, nothing missing.
                EXPECT_EQ(w.undo->fileBuffer().size(), levels + 1);
                for (const std::string& f : w.undo->fileBuffer()) EXPECT_TRUE(std::filesystem::exists(f)) << f;
            }
}

// An edit after an undo forgets the redo levels and their files.
TEST_F(UndoControllerTest, ANewEditAfterUndoDeletesTheRedoLevels) {
    ScratchDir dir("undo");
    Window w(dir.path());
    w.snapshot();
    for (int step = 1; step <= 3; ++step) {
        w.doc.plotSpecs()->setLambda(1.0 + step);
        w.snapshot();
    }
    ASSERT_TRUE(w.undoManager.undo());
    ASSERT_TRUE(w.undoManager.undo());
    const std::vector<std::string> redo = w.undo->redoBuffer();
    ASSERT_EQ(redo.size(), 2u);
    w.doc.plotSpecs()->setLambda(0.7);
    w.snapshot();
    EXPECT_FALSE(w.undoManager.canRedo());
    EXPECT_TRUE(w.undo->redoBuffer().empty());
    for (const std::string& f : redo) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    ASSERT_TRUE(w.undoManager.undo());
    EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 2.0);
}

// A snapshot that cannot be written is reported once and leaves the history
// and the present snapshot as they were; the next edit that can be written
// restores the whole list that was lost meanwhile.
TEST_F(UndoControllerTest, ASnapshotThatCannotBeWrittenLeavesTheHistoryAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> breakFolder, mendFolder;
    };
    const std::vector<Case> cases = {
        {"read-only folder", [](const std::string& d) { ::chmod(d.c_str(), 0500); },
         [](const std::string& d) { ::chmod(d.c_str(), 0700); }},
        {"folder gone", [](const std::string& d) { std::filesystem::rename(d, d + ".away"); },
         [](const std::string& d) { std::filesystem::rename(d + ".away", d); }},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "read-only folder" && ::geteuid() == 0) continue; // the superuser writes anyway
        SCOPED_TRACE(c.name);
        ScratchDir dir("undo");
        const std::string folder = dir.path("snapshots");
        ASSERT_TRUE(platform::makeDirectories(folder));
        Window w(folder);
        const double lambda0 = w.doc.plotSpecs()->lambda();
        w.snapshot();
        w.doc.plotSpecs()->setLambda(1.1);
        w.snapshot();
        const platform::Bytes state1 = w.bytes();
        const auto current = w.undo->curBufferURL();
        c.breakFolder(folder);
        VLPattern::PatternList list = w.doc.contents();
        list.push_back(scan("Lost", 3.0));
        w.doc.setContents(list);
        w.undo->noteDocumentChanged();
        w.settle();
        w.doc.plotSpecs()->setLambda(1.3);
        w.undo->noteDocumentChanged();
        w.settle();
        EXPECT_EQ(w.reports.size(), 1u);
        EXPECT_EQ(w.undoManager.undoCount(), 1u);
        EXPECT_EQ(w.undo->curBufferURL(), current);
        c.mendFolder(folder);
        // The list change is still seen: undo of the next level gives the list without "Lost".
        w.doc.plotSpecs()->setLambda(1.4);
        w.snapshot();
        ASSERT_EQ(w.undoManager.undoCount(), 2u);
        ASSERT_TRUE(w.undoManager.undo());
        EXPECT_EQ(w.doc.contents().size(), 3u);
        EXPECT_EQ(w.pattern("Lost"), nullptr);
        ASSERT_TRUE(w.undoManager.undo());
        EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), lambda0);
        // Redo comes back to the list with "Lost" and the last wavelength.
        ASSERT_TRUE(w.undoManager.redo());
        ASSERT_TRUE(w.undoManager.redo());
        EXPECT_NE(w.pattern("Lost"), nullptr);
        EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 1.4);
        (void)state1;
    }
}

// A damaged snapshot is reported; the document, the buffers, the present
// snapshot and the undo history stay as they were.
TEST_F(UndoControllerTest, ADamagedSnapshotIsReportedAndChangesNothing) {
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut short",
         [](const std::string& f) { std::filesystem::resize_file(f, std::filesystem::file_size(f) / 2); }},
        {"bytes overwritten", [](const std::string& f) {
             std::fstream s(f, std::ios::in | std::ios::out | std::ios::binary);
             s.seekp(20);
             for (int i = 0; i < 64; ++i) s.put(static_cast<char>(0xEE));
         }},
        {"emptied", [](const std::string& f) { std::filesystem::resize_file(f, 0); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        ScratchDir dir("undo");
        Window w(dir.path());
        w.snapshot();
        w.doc.plotSpecs()->setLambda(1.2);
        w.snapshot();
        const platform::Bytes before = w.bytes();
        const auto current = w.undo->curBufferURL();
        const auto undoBuffer = w.undo->undoBuffer();
        ASSERT_EQ(undoBuffer.size(), 1u);
        d.apply(undoBuffer.front());
        EXPECT_FALSE(w.undoManager.undo());
        EXPECT_EQ(w.bytes(), before);
        EXPECT_EQ(w.undo->curBufferURL(), current);
        EXPECT_EQ(w.undo->undoBuffer(), undoBuffer);
        EXPECT_TRUE(w.undo->redoBuffer().empty());
        EXPECT_EQ(w.undoManager.undoCount(), 1u);
        EXPECT_FALSE(w.undoManager.canRedo());
        EXPECT_EQ(w.reloads, 0);
        ASSERT_EQ(w.reports.size(), 1u);
        EXPECT_EQ(w.reports.front(), "The earlier state could not be restored.");
    }
}

// Two documents edited at once write their snapshots side by side into the
// same folder without meeting, and each undoes its own edits.
TEST_F(UndoControllerTest, TwoDocumentsEditingAtOnceKeepTheirOwnHistories) {
    Window a(std::nullopt), b(std::nullopt);
    EXPECT_EQ(a.undo->directory(), platform::temporaryDirectory());
    a.undo->saveUndoLevel();
    b.undo->saveUndoLevel();
    a.settle();
    b.settle();
    std::vector<platform::Bytes> statesA{a.bytes()}, statesB{b.bytes()};
    for (int step = 1; step <= 4; ++step) {
        a.doc.plotSpecs()->setLambda(1.0 + 0.1 * step);
        b.doc.contents().front()->setTitle("B " + std::to_string(step));
        a.undo->saveUndoLevel(); // both under way together
        b.undo->saveUndoLevel();
        a.settle();
        b.settle();
        statesA.push_back(a.bytes());
        statesB.push_back(b.bytes());
    }
    std::set<std::string> files(a.undo->fileBuffer().begin(), a.undo->fileBuffer().end());
    files.insert(b.undo->fileBuffer().begin(), b.undo->fileBuffer().end());
    EXPECT_EQ(files.size(), a.undo->fileBuffer().size() + b.undo->fileBuffer().size());
    for (int k = 3; k >= 0; --k) {
        ASSERT_TRUE(a.undoManager.undo());
        EXPECT_EQ(a.bytes(), statesA[k]);
        EXPECT_EQ(b.bytes(), statesB[4]);
    }
    for (int k = 3; k >= 0; --k) {
        ASSERT_TRUE(b.undoManager.undo());
        EXPECT_EQ(b.bytes(), statesB[k]);
    }
    // Closing a window deletes its files only.
    const std::vector<std::string> filesOfA = a.undo->fileBuffer();
    a.undo.reset();
    for (const std::string& f : filesOfA) EXPECT_FALSE(std::filesystem::exists(f));
    for (const std::string& f : b.undo->fileBuffer()) EXPECT_TRUE(std::filesystem::exists(f));
}

// Under a small cap the oldest undo levels go, with their actions; the
// present snapshot and the redo levels stay, and the total is that of the files.
TEST_F(UndoControllerTest, TheCapDeletesOnlyTheOldestUndoLevels) {
    ScratchDir dir("undo");
    Window w(dir.path());
    w.snapshot();
    const std::uint64_t one = VLUndoController::fileSizeForURL(*w.undo->curBufferURL());
    ASSERT_GT(one, 0u);
    platform::UserDefaults::standard().set(VLUndoController::kMaxBufferSizeKey, static_cast<long long>(3 * one + one / 2));
    for (int step = 1; step <= 6; ++step) {
        w.doc.plotSpecs()->setLambda(1.0 + 0.1 * step);
        w.snapshot();
        EXPECT_LE(w.undo->fileBufferSize(), 3 * one + one / 2);
    }
    EXPECT_EQ(w.undo->fileBuffer().size(), 3u);
    EXPECT_EQ(w.undoManager.undoCount(), 2u);
    ASSERT_TRUE(w.undoManager.undo());
    ASSERT_TRUE(w.undoManager.undo());
    EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 1.4);
    EXPECT_FALSE(w.undoManager.canUndo());
    // Two redo levels and the present one fill the cap: a new level may not delete them.
    const std::vector<std::string> redo = w.undo->redoBuffer();
    const std::string current = *w.undo->curBufferURL();
    EXPECT_TRUE(w.undo->makeRoomForDataSize(one));
    for (const std::string& f : redo) EXPECT_TRUE(std::filesystem::exists(f));
    EXPECT_TRUE(std::filesystem::exists(current));
    EXPECT_EQ(w.undoManager.redoCount(), 2u);
    ASSERT_TRUE(w.undoManager.redo());
    ASSERT_TRUE(w.undoManager.redo());
    EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 1.6);
    EXPECT_EQ(w.beeps, 0);
}

// A snapshot larger than the cap is skipped and nothing is deleted.
TEST_F(UndoControllerTest, ASnapshotLargerThanTheCapIsSkipped) {
    ScratchDir dir("undo");
    Window w(dir.path());
    w.snapshot();
    w.doc.plotSpecs()->setLambda(1.2);
    w.snapshot();
    const auto files = w.undo->fileBuffer();
    platform::UserDefaults::standard().set(VLUndoController::kMaxBufferSizeKey, 100LL);
    w.doc.plotSpecs()->setLambda(1.3);
    w.snapshot();
    EXPECT_EQ(w.undo->fileBuffer(), files);
    EXPECT_EQ(w.undoManager.undoCount(), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              2);
}

// Edits noted while a snapshot is being written get a snapshot of their own,
// and Undo asked for before the pending edit was written waits for it.
TEST_F(UndoControllerTest, EditsDuringASnapshotAndAnEarlyUndoAreNotLost) {
    ScratchDir dir("undo");
    Window w(dir.path());
    w.snapshot();
    w.doc.plotSpecs()->setLambda(1.1);
    w.undo->saveUndoLevel(); // under way
    ASSERT_TRUE(w.undo->isWriting());
    w.doc.plotSpecs()->setLambda(1.2);
    w.undo->noteDocumentChanged();
    w.settle();
    w.settle(); // the edit's own pause and snapshot
    EXPECT_EQ(w.undoManager.undoCount(), 2u);
    // An edit whose pause has not ended yet, then Undo at once.
    w.doc.plotSpecs()->setLambda(1.3);
    w.undo->noteDocumentChanged();
    ASSERT_TRUE(w.undo->isTimerPending());
    EXPECT_TRUE(w.undo->canUndo());
    w.undo->undo();
    w.settle();
    EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 1.2);
    w.undo->redo();
    EXPECT_DOUBLE_EQ(w.doc.plotSpecs()->lambda(), 1.3);
}

// Snapshot names: decimal milliseconds since 2001, rising within the process.
TEST_F(UndoControllerTest, SnapshotNamesRiseAndReadBackAsNumbers) {
    ScratchDir dir("undo");
    Window w(dir.path());
    const std::string first = w.undo->createHistoryURL(), second = w.undo->createHistoryURL();
    const auto since2001 = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() -
                           978307200000LL;
    EXPECT_NEAR(static_cast<double>(VLUndoController::integerWithURL(first)), static_cast<double>(since2001), 60000.0);
    EXPECT_GT(VLUndoController::integerWithURL(second), VLUndoController::integerWithURL(first));
    EXPECT_EQ(VLUndoController::integerWithURL(std::nullopt), 0);
    EXPECT_EQ(first.substr(0, dir.path().size() + 1), dir.path() + "/");
    EXPECT_EQ(VLUndoController::fileSizeForURL(dir.path("none")), 0u);
}

// Undo to a file that is gone beeps and changes nothing.
TEST_F(UndoControllerTest, AGoneSnapshotBeeps) {
    ScratchDir dir("undo");
    Window w(dir.path());
    w.snapshot();
    w.doc.plotSpecs()->setLambda(1.2);
    w.snapshot();
    const platform::Bytes before = w.bytes();
    std::filesystem::remove(w.undo->undoBuffer().front());
    EXPECT_FALSE(w.undoManager.undo());
    EXPECT_EQ(w.beeps, 1);
    EXPECT_EQ(w.bytes(), before);
}

} // namespace
