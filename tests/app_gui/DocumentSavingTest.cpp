// What a document window writes when it saves: the same bytes every time,
// also after opening the file again, with the preview picture of its graph.
#include "GuiTestSupport.h"

#include "formats/TWDecoder.h"
#include "formats/VLDocumentImporter.h"
#include "platform/Files.h"
#include "views/graph/VLDiffractionView.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using velmora::test::pumpEvents;

namespace {

std::string folder() {
    static const std::string dir = [] {
        const std::string d = platform::temporaryDirectory() + "/document-saving-test";
        platform::makeDirectories(d);
        return d;
    }();
    return dir;
}

platform::Bytes bytesOf(const std::string& path) {
    std::optional<platform::Bytes> bytes = platform::readFile(path);
    EXPECT_TRUE(bytes) << path;
    return bytes.value_or(platform::Bytes{});
}

class DocumentSaving : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    static std::shared_ptr<VLDocument> open(const std::string& path) {
        return velmora::test::openDocumentInWindow(path, 900, 600);
    }
};

} // namespace

TEST_F(DocumentSaving, TheSameBytesEveryTimeWithAPreviewOfTheGraph) {
    // Three crystal patterns, one for each block of the file.
    auto document = open(std::string(VELMORA_TEST_DATA_DIR) + "/cif/three_phases.cif");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->patterns().size(), 3u);

    const std::string first = folder() + "/first.vmrx", second = folder() + "/second.vmrx";
    ASSERT_TRUE(document->writeSafelyToURL(first));
    pumpEvents();
    ASSERT_TRUE(document->writeSafelyToURL(second));
    const platform::Bytes a = bytesOf(first), b = bytesOf(second);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "a document written twice differs";

    // The preview: a JPEG picture of the graph at the size for the window's graph.
    ASSERT_TRUE(TWDecoder(a).hasKey("PREV"));
    VLDocumentImporter in(a);
    const std::optional<platform::Bytes> preview = in.previewImage();
    ASSERT_TRUE(preview);
    ASSERT_GT(preview->size(), 3u);
    EXPECT_EQ((platform::Bytes(preview->begin(), preview->begin() + 3)), (platform::Bytes{0xFF, 0xD8, 0xFF}));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(preview->data(), static_cast<int>(preview->size()), "JPG"));
    const QSizeF graph = document->windowController()->diffractionView()->size();
    const QSizeF expected = VLDiffractionView::previewSizeForGraphSize(graph);
    EXPECT_NEAR(picture.width(), expected.width(), 1.0);
    EXPECT_NEAR(picture.height(), expected.height(), 1.0);

    // Opened again in a new window and saved: still the same bytes.
    document->windowController()->close();
    pumpEvents();
    auto reopened = open(first);
    ASSERT_TRUE(reopened);
    const std::string third = folder() + "/third.vmrx";
    ASSERT_TRUE(reopened->writeSafelyToURL(third));
    EXPECT_TRUE(bytesOf(third) == a) << "the document opened again and saved differs";
}

// A file that another program rewrote since the document read it: Save asks,
// and each answer does what it says; without such a change it does not ask.
TEST_F(DocumentSaving, SavingOverAFileChangedByAnotherProgramAsks) {
    enum Answer { SaveAnyway, Revert, Cancel, NotAsked };
    for (Answer answer : {SaveAnyway, Revert, Cancel, NotAsked}) {
        SCOPED_TRACE(answer);
        const std::string path = folder() + "/changed-" + std::to_string(answer) + ".vmrx";
        {
            auto source = open(std::string(VELMORA_TEST_DATA_DIR) + "/cif/three_phases.cif");
            ASSERT_TRUE(source);
            ASSERT_TRUE(source->writeSafelyToURL(path));
            VLDocumentController::shared().closeAllDocumentsWithoutSaving();
            pumpEvents();
        }
        auto document = open(path);
        ASSERT_TRUE(document);
        const std::size_t patterns = document->contents().size();
        // Another program's version of the file: one pattern fewer.
        std::string other;
        if (answer != NotAsked) {
            auto theirs = open(std::string(VELMORA_TEST_DATA_DIR) + "/cif/three_phases.cif");
            ASSERT_TRUE(theirs);
            VLPattern::PatternList list = theirs->contents();
            list.pop_back();
            theirs->setContents(list);
            const std::optional<platform::Bytes> bytes = theirs->dataOfType();
            ASSERT_TRUE(bytes);
            ASSERT_TRUE(platform::writeFileAtomically(path, *bytes));
            theirs->windowController()->closeWithoutAsking();
            pumpEvents();
        }
        const platform::Bytes onDisk = bytesOf(path);
        int asked = 0;
        auto saved = VLDocumentController::shared().askAboutChangedFile;
        VLDocumentController::shared().askAboutChangedFile = [&](QWidget*, const std::string&) {
            ++asked;
            return answer == NotAsked ? 2 : static_cast<int>(answer);
        };
        document->plotSpecs()->setPlotTitle("ours");
        const bool written = document->saveDocument(true);
        VLDocumentController::shared().askAboutChangedFile = saved;
        EXPECT_EQ(asked, answer == NotAsked ? 0 : 1);
        switch (answer) {
        case SaveAnyway:
        case NotAsked:
            EXPECT_TRUE(written);
            EXPECT_NE(bytesOf(path), onDisk);
            EXPECT_EQ(VLDocumentImporter(bytesOf(path)).importData() ? 1 : 0, 1);
            break;
        case Revert:
            EXPECT_FALSE(written);
            EXPECT_EQ(bytesOf(path), onDisk);
            EXPECT_EQ(document->contents().size(), patterns - 1)
                << "the document shows the file as it is now";
            break;
        case Cancel:
            EXPECT_FALSE(written);
            EXPECT_EQ(bytesOf(path), onDisk);
            EXPECT_EQ(document->contents().size(), patterns);
            break;
        }
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
}

// A save killed after writing its temporary leaves a hidden full-size copy
// beside the document: opening the document (once nothing has written that
// copy for a while) removes it, and nothing else. The user's own hidden
// files beside the document, such as a backup and notes, and another
// program's file in flight, stay through opening and saving.
TEST_F(DocumentSaving, OpeningADocumentRemovesTheTemporaryOfAKilledSaveAndNothingElse) {
    const std::string path = folder() + "/killed.vmrx";
    {
        auto source = open(std::string(VELMORA_TEST_DATA_DIR) + "/cif/three_phases.cif");
        ASSERT_TRUE(source);
        ASSERT_TRUE(source->writeSafelyToURL(path));
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    const std::string stale = folder() + "/.killed.vmrx.velmora-tmp.Ab3dE9";
    const std::vector<std::string> kept = {folder() + "/.killed.vmrx.backup", folder() + "/.killed.vmrx.notes1",
                                           folder() + "/.killed.vmrx.Ab12Cd",
                                           folder() + "/.other.vmrx.velmora-tmp.Ab3dE9"};
    for (const std::string& file : kept) ASSERT_TRUE(platform::writeNewFile(file, std::string_view("the user's")));
    ASSERT_TRUE(platform::writeNewFile(stale, std::string_view("killed save")));
    // Written an hour ago, all of them.
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    for (const std::string& file : kept) ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);

    auto document = open(path);
    ASSERT_TRUE(document);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(stale)));
    ASSERT_TRUE(document->writeSafelyToURL(path));
    for (const std::string& file : kept) {
        EXPECT_EQ(platform::readTextFile(file).value_or(""), "the user's") << file;
        QFile::remove(QString::fromStdString(file));
    }
}
