// The structure library and the gallery driven as a user would: the
// library's outline model checked by Qt's model tester, the sheet opened from
// the document window's menu, searched by typing and accepted; the gallery's
// sections and thumbnails drawn offscreen, zoomed, and its items opened by
// double clicks (a folder shows alone, a structure becomes a new document,
// a PDF or desktop entry from elsewhere never goes to the default application),
// and a data file shows the desktop's cached thumbnail instead of its icon.
#include "GuiTestSupport.h"

#include "document/LibraryTree.h"
#include "library/LibraryItemModel.h"
#include "library/OVGalleryCollectionViewController.h"
#include "library/OVGalleryWindowController.h"
#include "library/VLLibraryController.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "support/ThumbnailCache.h"
#include "window/VLDocument.h"
#include "window/VLDocumentController.h"
#include "window/VLWindowController.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <fstream>

using velmora::test::pumpEvents;
using velmora::test::pumpUntil;

namespace {

class LibraryWindows : public testing::Test {
protected:
    void TearDown() override {
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
    }
    VLWindowController* newWindow() {
        document_ = VLDocumentController::shared().newDocument();
        VLWindowController* window = document_->windowController();
        window->resize(900, 600);
        window->activateWindow();
        EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
        return window;
    }
    std::shared_ptr<VLDocument> document_;
};

TEST_F(LibraryWindows, TheOutlineModelPassesQtsModelTester) {
    const VLLibraryObject::Ptr root = velmora::loadLibrary();
    ASSERT_TRUE(root->children && !root->children->empty());
    LibraryItemModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setContents(*root->children);
    // A search result lists a folder and, again, a structure inside it.
    VLLibraryObject::List mixed = {root->children->front(), root->descendants().front(), root->descendants().back()};
    model.setContents(mixed);
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex folder = model.index(0, 0);
    EXPECT_TRUE(model.hasChildren(folder));
    EXPECT_EQ(model.parent(model.index(0, 2, folder)), folder);
    EXPECT_EQ(model.nodeAtIndex(model.index(1, 0)), root->descendants().front());
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_EQ(model.data(model.index(0, LibraryItemModel::Notes)).toString().endsWith("crystals)"), true);
}

// The user opens the library from the File menu, types a name, sees the
// options panel and the narrowed outline, clicks away from the panel,
// selects the structure and adds it to the document.
TEST_F(LibraryWindows, TheSheetFindsAStructureAndAddsItToTheDocument) {
    VLWindowController* window = newWindow();
    QAction* command = window->menuBar()->findChild<QAction*>("showLibrarySheet:");
    ASSERT_TRUE(command);
    command->trigger();
    VLLibraryController* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = window->findChild<VLLibraryController*>("LibrarySheet");
        return sheet && sheet->isVisible() && sheet->contents().has_value();
    }));
    EXPECT_EQ(sheet->pathPopup()->itemText(0), "Library");
    EXPECT_GE(sheet->countOfLibraryObjectsAtSubpath(std::string("Minerals")), 10);
    EXPECT_EQ(sheet->searchField()->placeholderText(), "Search");

    QTest::keyClicks(sheet->searchField(), "corundum");
    EXPECT_TRUE(sheet->isSearchPanelVisible());
    ASSERT_EQ(sheet->model()->rowCount(), 1);
    EXPECT_EQ(sheet->statusString(), "0 of 1 selected");
    QTest::mouseClick(sheet->outlineView()->viewport(), Qt::LeftButton, {}, QPoint(5, 150));
    EXPECT_FALSE(sheet->isSearchPanelVisible());

    sheet->outlineView()->setCurrentIndex(sheet->model()->index(0, 0));
    EXPECT_EQ(sheet->statusString(), "1 of 1 selected");
    ASSERT_EQ(sheet->selectedFileURLs().size(), 1u);
    sheet->findChild<QPushButton*>("acceptButton")->click();
    ASSERT_TRUE(pumpUntil([&] { return document_->patterns().size() == 1u; }));
    EXPECT_EQ(document_->patterns().front()->title(), "Corundum");
    EXPECT_FALSE(sheet->isVisible());

    // Shown again, the sheet keeps its search; clearing it restores the folder.
    window->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == window; }));
    command->trigger();
    ASSERT_TRUE(pumpUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->searchField()->text(), "corundum");
    sheet->searchField()->clear();
    EXPECT_EQ(sheet->model()->rowCount(), static_cast<int>(sheet->rootObject()->children->size()));
    // The cleared search took the selection with it, and the status says so.
    EXPECT_TRUE(sheet->selectedFileURLs().empty());
    EXPECT_EQ(sheet->statusString().left(5), "0 of ");
    // Into a folder and back, through the history and the path pop-up.
    const int minerals = sheet->indexOfLibraryWithTitle("Minerals");
    ASSERT_GE(minerals, 0);
    sheet->outlineView()->setCurrentIndex(sheet->model()->index(minerals, 0));
    sheet->itemDoubleClicked();
    EXPECT_EQ(sheet->curFolder()->title, "Minerals");
    EXPECT_EQ(sheet->pathPopup()->count(), 2);
    sheet->changePath(1);
    EXPECT_EQ(sheet->curFolder(), sheet->rootObject());
    sheet->goBack();
    EXPECT_EQ(sheet->curFolder()->title, "Minerals");
    sheet->goForward();
    EXPECT_EQ(sheet->curFolder(), sheet->rootObject());
    sheet->goUp(); // at the root: nothing
    EXPECT_EQ(sheet->curFolder(), sheet->rootObject());
    sheet->dismissSheet(0);
}

// More than ten structures: the question comes even though no window is
// active once the sheet has gone, and Continue adds them all.
TEST_F(LibraryWindows, AddingMoreThanTenStructuresAsksFirstThenAdds) {
    VLWindowController* window = newWindow();
    window->findChild<QAction*>("showLibrarySheet:")->trigger();
    VLLibraryController* sheet = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        sheet = window->findChild<VLLibraryController*>("LibrarySheet");
        return sheet && sheet->isVisible() && sheet->contents().has_value();
    }));
    const int minerals = sheet->indexOfLibraryWithTitle("Minerals");
    ASSERT_GE(minerals, 0);
    const long count = sheet->countOfLibraryObjectsAtSubpath(std::string("Minerals"));
    ASSERT_GT(count, 10);
    sheet->outlineView()->setCurrentIndex(sheet->model()->index(minerals, 0));
    QApplication::setActiveWindow(nullptr);
    sheet->findChild<QPushButton*>("acceptButton")->click();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible()) question = box;
        return question != nullptr;
    }));
    EXPECT_EQ(question->text(), QString("Are you sure you want to add %1 patterns?").arg(count));
    for (QAbstractButton* b : question->buttons())
        if (b->text() == "Continue") b->click();
    ASSERT_TRUE(pumpUntil([&] { return static_cast<long>(document_->patterns().size()) == count; },
                          std::chrono::seconds(60)));
}

class GalleryWindow : public testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().registerDefaults(OVGalleryWindowController::factoryDefaults());
        folder_ = platform::temporaryDirectory() + "/gallery-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder_.data()));
        std::filesystem::create_directories(folder_ + "/01 Examples/02 Oxides");
        std::filesystem::create_directories(folder_ + "/02 Tutorial Files");
        const std::string library = velmora::structureLibraryFolder();
        std::filesystem::copy_file(library + "/Minerals/Corundum.cif", folder_ + "/01 Examples/01 Corundum.cif");
        std::filesystem::copy_file(library + "/Minerals/Rutile.cif", folder_ + "/01 Examples/02 Oxides/Rutile.cif");
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(QString::fromStdString(folder_ + "/01 Examples/03 Red.png")));
        std::ofstream(folder_ + "/02 Tutorial Files/Guide.pdf") << "%PDF-1.4\n";
        std::ofstream(folder_ + "/02 Tutorial Files/Run.desktop") << "[Desktop Entry]\nExec=sh\n";
    }
    void TearDown() override {
        delete gallery_;
        VLDocumentController::shared().closeAllDocumentsWithoutSaving();
        pumpEvents();
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
    OVGalleryWindowController* gallery_ = nullptr;
};

TEST_F(GalleryWindow, SectionsThumbnailsZoomAndOpening) {
    gallery_ = new OVGalleryWindowController(folder_, folder_ + "/Help");
    gallery_->resize(900, 600);
    gallery_->show();
    ASSERT_TRUE(pumpUntil([&] { return gallery_->isVisible(); }));
    QListWidget* sidebar = gallery_->sidebar();
    QStringList titles;
    for (int i = 0; i < sidebar->count(); ++i) titles << sidebar->item(i)->text();
    // Documentation holds the release notes' page (no help document in this folder); Support the web pages.
    EXPECT_EQ(titles,
              (QStringList{"All", "Recent Files", "Examples", "Tutorial Files", "Documentation", "Support"}));
    // The factory default section is Examples.
    EXPECT_EQ(gallery_->curSectionTitle(), "Examples");

    OVGalleryCollectionViewController* collection = gallery_->collectionViewController();
    ASSERT_EQ(collection->numberOfSections(), 1);
    EXPECT_EQ(collection->sectionTitleForIndex(0), "Examples");
    ASSERT_EQ(collection->numberOfItemsInSection(0), 3);
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 0})->title, "Oxides");
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 1})->title, "Corundum");
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 2})->title, "Red");
    EXPECT_FALSE(collection->libraryObjectAtIndexPath({0, 3}));
    EXPECT_FALSE(collection->libraryObjectAtIndexPath({1, 0}));

    // A picture is its own thumbnail, fitted with its proportions (4:3) in
    // its cell, beside the others in the row under the section's header.
    const QImage image = collection->grid()->grab().toImage();
    const QRect frame = collection->pictureFrame({0, 2});
    ASSERT_TRUE(frame.isValid());
    EXPECT_NEAR(static_cast<double>(frame.width()) / frame.height(), 4.0 / 3.0, 0.03);
    EXPECT_TRUE(collection->itemRect({0, 2}).contains(frame));
    EXPECT_EQ(collection->itemRect({0, 2}).top(), collection->itemRect({0, 0}).top());
    EXPECT_GT(collection->itemRect({0, 0}).top(), collection->headerRect(0).bottom());
    EXPECT_EQ(image.pixelColor(frame.center()), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(collection->pictureFrame({0, 1}).center()), QColor(Qt::red));
    EXPECT_EQ(collection->headerRect(0).height(), OVGalleryCollectionViewController::kHeaderHeight);

    // "All" shows every section under its header ("All" has none of its own).
    gallery_->selectSectionWithTitle("All");
    ASSERT_EQ(collection->numberOfSections(), 5);
    EXPECT_EQ(collection->sectionTitleForIndex(0), "Recent Files");

    // Zoom: the saved and pinched sizes stay within 128 … 400.
    EXPECT_EQ(OVGalleryCollectionViewController::clampedItemHeight(90), 128);
    EXPECT_EQ(OVGalleryCollectionViewController::clampedItemHeight(512), 400);
    EXPECT_EQ(OVGalleryCollectionViewController::clampedItemHeight(150), 150);
    collection->setItemHeight(380);
    EXPECT_FALSE(collection->magnify(0.1));
    EXPECT_EQ(collection->itemHeight(), 380);
    EXPECT_TRUE(collection->magnify(0.05));
    EXPECT_DOUBLE_EQ(collection->itemHeight(), 399);
    collection->setItemHeight(150);

    // Double clicks: a folder shows alone, a structure becomes a new document.
    gallery_->selectSectionWithTitle("Examples");
    pumpEvents();
    QTest::mouseDClick(collection->grid(), Qt::LeftButton, {}, collection->itemRect({0, 0}).center());
    ASSERT_EQ(collection->numberOfSections(), 1);
    EXPECT_EQ(collection->sectionTitleForIndex(0), "Oxides");
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 0})->title, "Rutile");
    const std::size_t before = VLDocumentController::shared().documents().size();
    QTest::mouseDClick(collection->grid(), Qt::LeftButton, {}, collection->itemRect({0, 0}).center());
    ASSERT_TRUE(pumpUntil([&] {
        const auto& docs = VLDocumentController::shared().documents();
        return docs.size() == before + 1 && docs.back()->patterns().size() == 1u;
    }));
    EXPECT_EQ(VLDocumentController::shared().documents().back()->patterns().front()->title(), "Rutile");

    // A PDF or a desktop entry outside the application's resources is never
    // handed to the default application.
    std::vector<QUrl> opened;
    collection->openExternally = [&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    gallery_->selectSectionWithTitle("Tutorial Files");
    ASSERT_EQ(collection->numberOfItemsInSection(0), 2);
    QTest::mouseClick(collection->grid(), Qt::LeftButton, {}, collection->itemRect({0, 0}).center());
    QTest::mouseClick(collection->grid(), Qt::LeftButton, Qt::ControlModifier, collection->itemRect({0, 1}).center());
    EXPECT_EQ(collection->selection().size(), 2u);
    EXPECT_TRUE(gallery_->findChild<QAction*>("openSelection:")->isEnabled());
    collection->openObjects({collection->libraryObjectAtIndexPath({0, 0}), collection->libraryObjectAtIndexPath({0, 1})});
    EXPECT_TRUE(opened.empty()); // outside the application's resources: refused
    // Clicking empty space clears the selection.
    QTest::mouseClick(collection->grid(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(collection->hasSelection());
    EXPECT_FALSE(gallery_->findChild<QAction*>("openSelection:")->isEnabled());
}

// A data file that the desktop's thumbnail cache holds a picture of shows
// that picture in the gallery; a stale one in the cache is passed over and
// the file shows its icon.
TEST_F(GalleryWindow, AFileShowsTheDesktopsThumbnailInsteadOfItsIcon) {
    velmora::test::ScopedThumbnailCache cache;
    ASSERT_TRUE(cache.valid());
    std::filesystem::create_directories(folder_ + "/03 Scans");
    const std::string fresh = folder_ + "/03 Scans/01 Quartz scan.xy";
    const std::string stale = folder_ + "/03 Scans/02 Old scan.xy";
    std::ofstream(fresh) << "20 100\n21 350\n22 120\n";
    std::ofstream(stale) << "20 100\n21 350\n22 120\n";
    // Pictures of 256 × 192 pixels, as a thumbnailer leaves them in the
    // large folder; the text chunks say whose they are.
    const QColor teal(0, 128, 128);
    QImage picture(256, 192, QImage::Format_RGB32);
    picture.fill(teal);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const platform::Bytes png(encoded.begin(), encoded.end());
    using velmora::test::modificationTime;
    ASSERT_TRUE(
        cache.put("large", fresh, velmora::test::withThumbnailTexts(png, fresh, modificationTime(fresh))));
    ASSERT_TRUE(cache.put("large", stale,
                          velmora::test::withThumbnailTexts(png, stale, modificationTime(stale) - 60)));

    gallery_ = new OVGalleryWindowController(folder_, folder_ + "/Help");
    gallery_->resize(900, 600);
    gallery_->show();
    ASSERT_TRUE(pumpUntil([&] { return gallery_->isVisible(); }));
    // The user clicks the section in the sidebar.
    QListWidget* sidebar = gallery_->sidebar();
    const QList<QListWidgetItem*> found = sidebar->findItems("Scans", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualItemRect(found.front()).center());
    ASSERT_TRUE(pumpUntil([&] { return gallery_->curSectionTitle() == "Scans"; }));
    OVGalleryCollectionViewController* collection = gallery_->collectionViewController();
    ASSERT_EQ(collection->numberOfItemsInSection(0), 2);
    ASSERT_EQ(collection->libraryObjectAtIndexPath({0, 0})->title, "Quartz scan");
    const QImage image = collection->grid()->grab().toImage();
    const QRect shown = collection->pictureFrame({0, 0});
    EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 4.0 / 3.0, 0.03);
    EXPECT_EQ(image.pixelColor(shown.center()), teal);
    EXPECT_EQ(image.pixelColor(shown.topLeft() + QPoint(shown.width() / 4, shown.height() / 4)), teal);
    // The stale one: the data file's icon, drawn at most half the cell's size.
    EXPECT_FALSE(collection->libraryObjectAtIndexPath({0, 1})->previewImage);
    const QRect icon = collection->pictureFrame({0, 1});
    EXPECT_LT(icon.width(), shown.width());
    for (int y = icon.top(); y <= icon.bottom(); y += 4)
        for (int x = icon.left(); x <= icon.right(); x += 4)
            ASSERT_NE(image.pixelColor(x, y), teal) << x << "," << y;
}

// A document opened after the gallery exists goes first in "Recent Files".
TEST_F(GalleryWindow, ANewRecentDocumentGoesFirst) {
    VLDocumentController::shared().clearRecentDocuments();
    gallery_ = new OVGalleryWindowController(folder_, folder_ + "/Help");
    gallery_->selectSectionWithTitle("Recent Files");
    const std::string first = folder_ + "/first.vmrx", second = folder_ + "/second.vmrx";
    std::ofstream(first) << "x";
    std::ofstream(second) << "x";
    VLDocumentController::shared().noteNewRecentDocumentURL(first);
    VLDocumentController::shared().noteNewRecentDocumentURL(second);
    OVGalleryCollectionViewController* collection = gallery_->collectionViewController();
    ASSERT_EQ(collection->numberOfItemsInSection(0), 2);
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 0})->title, "second");
    EXPECT_EQ(collection->libraryObjectAtIndexPath({0, 1})->title, "first");
    VLDocumentController::shared().clearRecentDocuments();
}

} // namespace
