// The gallery's rules without windows: numeric prefixes, the items and
// sections read from its folder, the recent files' update (newest first),
// and what opening a selection may do.
#include "document/GalleryRules.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"
#include "support/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using velmora::test::ScratchDir;
using List = VLLibraryObject::List;

class GalleryRulesTest : public ::testing::Test {
protected:
    void SetUp() override { velmora::test::setUpTestEnvironment(); }
};

const char* kData = "10 100\n11 250\n12 90\n";

std::vector<std::string> titles(const List& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->title);
    return out;
}

TEST_F(GalleryRulesTest, NumericPrefixes) {
    const std::pair<const char*, const char*> cases[] = {
        {"03 Tutorial Files", "Tutorial Files"}, {"2024", "2024"},       {"3D Examples", "3D Examples"},
        {" Leading", "Leading"},                 {"10 b", "b"},          {"01 02 Two", "02 Two"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(velmora::stringByRemovingNumericPrefixFromString(in), out) << in;
}

// Sections in folder-name order, titled without their prefixes; a folder of
// hidden files or empty folders gives none; inside one, folders first, then
// the titles with their prefixes as text (10 b before 9 a).
TEST_F(GalleryRulesTest, SectionsAndTheirItems) {
    ScratchDir dir("gallery");
    std::filesystem::create_directories(dir.path("02 Tutorial Files"));
    std::filesystem::create_directories(dir.path("01 Examples/05 Oxides"));
    std::filesystem::create_directories(dir.path("03 Hidden/Empty"));
    std::filesystem::create_directories(dir.path("01 Examples/Intro.webvideo"));
    dir.file("01 Examples/9 a.xy", kData);
    dir.file("01 Examples/10 b.xy", kData);
    dir.file("01 Examples/05 Oxides/scan.xy", kData);
    dir.file("01 Examples/Intro.webvideo/poster.jpg", "jpg");
    dir.file("01 Examples/Intro.webvideo/link.webloc", "<plist/>");
    dir.file("02 Tutorial Files/notes.pdf", "%PDF-1.4");
    dir.file("03 Hidden/.secret.xy", kData);
    dir.file("plain file.xy", kData);

    const std::vector<velmora::GallerySection> sections =
        velmora::buildGallerySections(dir.path(), {dir.path("01 Examples/9 a.xy")}, dir.path("Help"));
    std::vector<std::string> names, images;
    for (const auto& s : sections) {
        names.push_back(s.title);
        images.push_back(s.image);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"All", "Recent Files", "Examples", "Tutorial Files"}));
    EXPECT_EQ(images, (std::vector<std::string>{"TWGallery", "TWRecentFile", "TWExampleFile", "TWLearning"}));
    EXPECT_TRUE(sections[0].items.empty());
    EXPECT_EQ(titles(sections[1].items), (std::vector<std::string>{"9 a"}));
    const List& examples = sections[2].items;
    EXPECT_EQ(titles(examples), (std::vector<std::string>{"Oxides", "b", "a"}));
    EXPECT_EQ(examples[0]->crystalCount, 1);
    EXPECT_EQ(examples[0]->image, "folder");
    EXPECT_EQ(examples[1]->fileURL, dir.path("01 Examples/10 b.xy"));
    EXPECT_EQ(sections[3].items.front()->image, "doc-generic");
}

// Documentation: the release notes' page, then the help documents shipped;
// Support: the four pages in order. A page without an address and a help
// document that is not there give no item.
TEST_F(GalleryRulesTest, DocumentationAndSupportSections) {
    ScratchDir dir("gallery");
    std::filesystem::create_directories(dir.path("Gallery"));
    std::filesystem::create_directories(dir.path("Help"));
    dir.file("Help/Velmora User's Guide.pdf", "%PDF-1.4");
    dir.file("Help/Velmora Tutorial.pdf", "%PDF-1.4");
    const velmora::GalleryWebPages pages{"https://v.example/notes", "https://v.example/news", "",
                                         "https://v.example/letter", "https://v.example/ask?platform=linux"};
    const std::vector<velmora::GallerySection> sections =
        velmora::buildGallerySections(dir.path("Gallery"), {}, dir.path("Help"), pages);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[2].title, "Documentation");
    EXPECT_EQ(titles(sections[2].items),
              (std::vector<std::string>{"Release Notes", "User's Guide", "Self-Guided Tutorial"}));
    EXPECT_EQ(sections[2].items[0]->fileURL, "https://v.example/notes");
    EXPECT_EQ(sections[2].items[1]->fileURL, dir.path("Help/Velmora User's Guide.pdf"));
    EXPECT_EQ(sections[3].title, "Support");
    EXPECT_EQ(titles(sections[3].items),
              (std::vector<std::string>{"Company News", "Subscribe to Newsletter", "Request Support"}));
    EXPECT_EQ(sections[3].items[2]->fileURL, "https://v.example/ask?platform=linux");
    // Each opens in the desktop's application.
    const velmora::GalleryOpenPlan plan = velmora::planGalleryOpening(
        {sections[2].items[0], sections[2].items[1], sections[3].items[0]}, dir.path());
    EXPECT_EQ(plan.external.size(), 3u);
    EXPECT_TRUE(plan.refused.empty());
}

// A document written with a preview carries it as the item's picture; a
// picture file is its own; other files show the desktop's thumbnail when it
// has one, else the icon of their kind.
TEST_F(GalleryRulesTest, ItemPictures) {
    velmora::test::ScopedThumbnailCache cache;
    ASSERT_TRUE(cache.valid());
    ScratchDir dir("gallery");
    const std::string png = dir.file("figure.png", "\x89PNG\r\n\x1a\nrest");
    const auto picture = velmora::galleryObjectFromFileURL(png);
    ASSERT_TRUE(picture->previewImage);
    EXPECT_EQ(picture->previewImage->size(), 12u);
    const auto data = velmora::galleryObjectFromFileURL(dir.file("scan.xy", kData));
    EXPECT_FALSE(data->previewImage);
    EXPECT_FALSE(data->image.empty());
    const std::string scan = dir.path("scan.xy");
    ASSERT_TRUE(cache.put("normal", scan, velmora::test::validThumbnailPng(scan)));
    EXPECT_EQ(velmora::galleryObjectFromFileURL(scan)->previewImage, velmora::test::validThumbnailPng(scan));
    EXPECT_EQ(velmora::newLibraryObjectForURL(dir.file("README", "text")), nullptr);
}

// The recent documents are most recent first, so a new one goes first.
TEST_F(GalleryRulesTest, ANewRecentFileGoesFirst) {
    ScratchDir dir("gallery");
    const std::string a = dir.file("a.xy", kData), b = dir.file("b.xy", kData), c = dir.file("c.xy", kData);
    const List two = velmora::loadRecentFiles({b, a});
    ASSERT_EQ(titles(two), (std::vector<std::string>{"b", "a"}));
    const std::optional<List> grown = velmora::updatedRecentFiles(two, {c, b, a}, c);
    ASSERT_TRUE(grown);
    EXPECT_EQ(titles(*grown), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(velmora::updatedRecentFiles(two, {a, b}, a)); // reopened: the same length
    const std::optional<List> shrunk = velmora::updatedRecentFiles(two, {a}, a);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(titles(*shrunk), (std::vector<std::string>{"a"}));
}

// Structure and data files are imported together, documents open on their
// own, and only PDF and HTML files of the resources and web addresses go to
// the default application; a link, a desktop entry or a file outside the
// resources never does.
TEST_F(GalleryRulesTest, WhatOpeningMayDo) {
    ScratchDir resources("resources");
    ScratchDir elsewhere("elsewhere");
    const std::string pdf = resources.file("guide.pdf", "%PDF-1.4");
    const std::string html = resources.file("page.HTML", "<html/>");
    const std::string outsidePdf = elsewhere.file("other.pdf", "%PDF-1.4");
    const std::string desktop = resources.file("run.desktop", "[Desktop Entry]\nExec=sh\n");
    const std::string linkedPdf = resources.path("linked.pdf");
    ASSERT_EQ(::symlink(outsidePdf.c_str(), linkedPdf.c_str()), 0);
    const std::string scan = resources.file("scan.xy", kData);
    const std::string cif = resources.file("salt.cif", "data_x\n");
    const std::string document = resources.file("example.vmrx", "VMRX");

    auto item = [](const std::string& url) {
        auto n = std::make_shared<VLLibraryObject>();
        n->fileURL = url;
        return n;
    };
    auto folderA = std::make_shared<VLLibraryObject>();
    folderA->title = "A";
    folderA->children = List{item(scan)};
    auto folderB = std::make_shared<VLLibraryObject>();
    folderB->children = List{};
    const List items = {item(scan),    item(cif),       folderA,         item(document), item(pdf),
                        item(html),    item(outsidePdf), item(desktop), item(linkedPdf), folderB,
                        item("https://example.org/a"), item(resources.path("Intro.webvideo/link.webloc")),
                        std::make_shared<VLLibraryObject>()};
    const velmora::GalleryOpenPlan plan = velmora::planGalleryOpening(items, resources.path());
    EXPECT_EQ(plan.imports, (std::vector<std::string>{scan, cif}));
    EXPECT_EQ(plan.documents, (std::vector<std::string>{document}));
    EXPECT_EQ(plan.external, (std::vector<std::string>{pdf, html, "https://example.org/a"}));
    EXPECT_EQ(plan.folder, folderA);
    EXPECT_EQ(plan.refused, (std::vector<std::string>{outsidePdf, desktop, linkedPdf,
                                                      resources.path("Intro.webvideo/link.webloc")}));
    EXPECT_FALSE(velmora::mayOpenExternally("file:///etc/passwd", resources.path()));
    EXPECT_FALSE(velmora::mayOpenExternally(resources.path("../") + "x.pdf", resources.path()));
}

} // namespace
