// The thumbnailer and the preview program as the desktop runs them, on
// documents written here; and `make install`'s rules staged under DESTDIR.
#include "desktop/DesktopFixtures.h"

#include "platform/Files.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::testing;

namespace {

// Within a few levels of the colour: JPEG and smooth scaling move edges, not the quadrants' middles.
::testing::AssertionResult near(QColor got, QColor want, int tolerance) {
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance &&
        std::abs(got.blue() - want.blue()) <= tolerance && got.alpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.name(QColor::HexArgb).toStdString() << ", want "
                                         << want.name().toStdString();
}

// The middles of the four quadrants of a picture drawn at (x, y) in w × h.
void expectQuadrants(const QImage& image, int x, int y, int w, int h, int tolerance, const std::string& what) {
    const int xs[2] = {x + w / 4, x + 3 * w / 4}, ys[2] = {y + h / 4, y + 3 * h / 4};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near(image.pixelColor(xs[q % 2], ys[q / 2]), kQuadrantColours[q], tolerance))
            << what << ", quadrant " << q;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

} // namespace

// Thumbnails at the sizes the desktop asks for: the picture keeps its aspect,
// fills the size less 4 transparent pixels on the two sides along which it is the wider.
TEST(Thumbnailer, DrawsTheStoredPictureAtTheRequestedSizes) {
    const ScratchFolder folder;
    const struct {
        int width, height;
        const char* format;
        int size;
        int thumbWidth, thumbHeight, x, y;
        int tolerance;
    } cases[] = {
        {64, 48, "PNG", 128, 128, 90, 4, 0, 0},    // 120 × 90 between side margins
        {64, 48, "PNG", 256, 256, 186, 4, 0, 0},   // 248 × 186
        {30, 60, "PNG", 128, 60, 128, 0, 4, 0},    // 60 × 120 between top and bottom margins
        {640, 480, "JPEG", 256, 256, 186, 4, 0, 12}, // as the application stores it
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.format + " at " +
                                 std::to_string(c.size);
        const std::string document = folder.write(
            "doc.vmrx", writtenDocument(encodePicture(quadrantPicture(c.width, c.height), c.format), "Notes"));
        const std::string out = folder.file("thumb.png");
        const ProgramRun run = runProgram({VELMORA_THUMBNAILER, "-s", std::to_string(c.size), document, out});
        ASSERT_EQ(run.status, 0) << what << ": " << run.errors;
        const QImage thumb(QString::fromStdString(out));
        ASSERT_FALSE(thumb.isNull()) << what;
        EXPECT_EQ(thumb.width(), c.thumbWidth) << what;
        EXPECT_EQ(thumb.height(), c.thumbHeight) << what;
        expectQuadrants(thumb, c.x, c.y, c.thumbWidth - 2 * c.x, c.thumbHeight - 2 * c.y, c.tolerance, what);
        // The margins are clear.
        EXPECT_EQ(thumb.pixelColor(c.x > 0 ? 1 : c.thumbWidth / 2, c.y > 0 ? 1 : c.thumbHeight / 2).alpha(),
                  c.x > 0 || c.y > 0 ? 0 : 255)
            << what;
        EXPECT_EQ(thumb.pixelColor(c.thumbWidth - 2, c.thumbHeight - 2).alpha(), 0) << what;
        std::filesystem::remove(out);
    }
}

// The desktop falls back to the icon on a non-zero status; no thumbnail file is left to be cached.
TEST(Thumbnailer, FailsWithoutWritingOnWhatItCannotShow) {
    const ScratchFolder folder;
    const platform::Bytes picture = encodePicture(quadrantPicture(64, 48), "PNG");
    const platform::Bytes whole = writtenDocument(picture, "Notes");
    const std::string truncated = folder.write("truncated.vmrx", platform::Bytes(whole.begin(), whole.end() - 10));
    const std::string foreign = folder.write("foreign.vmrx", picture);
    const std::string noPicture = folder.write("no-picture.vmrx", writtenDocument({}, "Notes only"));
    platform::Bytes badBytes = picture;
    badBytes.resize(40); // a PNG signature, then nothing to decode
    const std::string undecodable = folder.write("undecodable.vmrx", writtenDocument(badBytes, {}));
    // Over the size cap, without taking the disk: a sparse file.
    const std::string oversized = folder.write("oversized.vmrx", whole);
    ASSERT_EQ(::truncate(oversized.c_str(), (256ll << 20) + 1), 0);
    for (const std::string& input :
         {truncated, foreign, noPicture, undecodable, oversized, folder.file("missing.vmrx"), folder.path()}) {
        const std::string out = folder.file("thumb.png");
        const ProgramRun run = runProgram({VELMORA_THUMBNAILER, "-s", "128", input, out});
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_FALSE(exists(out)) << input;
        EXPECT_NE(run.errors.find("velmora-thumbnailer: " + input), std::string::npos) << run.errors;
    }
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {VELMORA_THUMBNAILER, folder.file("a")},
             {VELMORA_THUMBNAILER, "-s", "0", folder.file("a"), folder.file("b")},
             {VELMORA_THUMBNAILER, "-s", "12x", folder.file("a"), folder.file("b")},
             {VELMORA_THUMBNAILER, "-s", "5000", folder.file("a"), folder.file("b")}}) {
        EXPECT_EQ(runProgram(bad).status, 2) << bad.back();
    }
}

TEST(Preview, PrintsThePictureSizeAndTheNotesLine) {
    const ScratchFolder folder;
    const std::string document = folder.write(
        "doc.vmrx",
        writtenDocument(encodePicture(quadrantPicture(64, 48), "JPEG"), "First paragraph\n\nsecond line\nend"));
    const ProgramRun run = runProgram({VELMORA_PREVIEW, document});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "Picture: 64 \xC3\x97 48 pixels\nNotes: First paragraph \xC2\xB6 second line end\n");
    const std::string noNotes = folder.write("no-notes.vmrx", writtenDocument(encodePicture(quadrantPicture(8, 6), "PNG"), {}));
    const ProgramRun pictureOnly = runProgram({VELMORA_PREVIEW, noNotes});
    ASSERT_EQ(pictureOnly.status, 0) << pictureOnly.errors;
    EXPECT_EQ(pictureOnly.output, "Picture: 8 \xC3\x97 6 pixels\n");
}

// The picture at the top, fitted into the size, and the notes' line drawn beneath it.
TEST(Preview, RendersThePictureAndTheNotesToAPngWithoutADisplay) {
    const ScratchFolder folder;
    const std::string document = folder.write(
        "doc.vmrx", writtenDocument(encodePicture(quadrantPicture(640, 480), "PNG"), "Quartz, measured at 298 K"));
    const std::string out = folder.file("preview.png");
    const ProgramRun run = runProgram({VELMORA_PREVIEW, "-s", "320", document, out}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_EQ(run.status, 0) << run.errors;
    const QImage preview(QString::fromStdString(out));
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(preview.width(), 320);
    ASSERT_GT(preview.height(), 240 + 10);
    expectQuadrants(preview, 0, 0, 320, 240, 0, "preview");
    // Dark text on the light strip beneath.
    int dark = 0;
    for (int y = 240; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) dark += qGray(preview.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50);
}

TEST(Preview, FailsOnWhatItCannotShow) {
    const ScratchFolder folder;
    const platform::Bytes whole = writtenDocument(encodePicture(quadrantPicture(16, 16), "PNG"), "Notes");
    const std::string truncated = folder.write("truncated.vmrx", platform::Bytes(whole.begin(), whole.end() - 1));
    const std::string empty = folder.write("empty.vmrx", writtenDocument({}, {}));
    const std::string text = folder.write("text.vmrx", platform::Bytes{'h', 'e', 'l', 'l', 'o'});
    for (const std::string& input : {truncated, empty, text}) {
        const std::string out = folder.file("preview.png");
        EXPECT_EQ(runProgram({VELMORA_PREVIEW, input}).status, 1) << input;
        EXPECT_EQ(runProgram({VELMORA_PREVIEW, input, out}).status, 1) << input;
        EXPECT_FALSE(exists(out)) << input;
    }
}

// The file type's magic matches what the document writer puts at the start.
TEST(DesktopFiles, TheDocumentTypesMagicMatchesWrittenDocuments) {
    const std::optional<std::string> xml =
        platform::readTextFile(std::string(VELMORA_SOURCE_DIR) + "/desktop/velmora-mime.xml");
    ASSERT_TRUE(xml);
    const std::regex match("<match type=\"string\" value=\"([^\"]*)\" offset=\"([0-9]+)\"");
    const platform::Bytes document = writtenDocument({}, {});
    const std::string start(document.begin(), document.begin() + 64);
    int matches = 0;
    for (std::sregex_iterator it(xml->begin(), xml->end(), match), end; it != end; ++it, ++matches) {
        const std::string value = (*it)[1];
        const std::size_t offset = std::stoul((*it)[2]);
        EXPECT_EQ(start.substr(offset, value.size()), value) << "at " << offset;
    }
    EXPECT_EQ(matches, 2);
}

// `make install DESTDIR=…`: every file in its place, the desktop entry valid,
// the file types built into a database, and the installed thumbnailer, run
// as its entry says, makes a thumbnail.
TEST(DesktopFiles, InstallPutsEveryFileInPlace) {
    const ScratchFolder stage;
    const ProgramRun install =
        runProgram({VELMORA_CMAKE, "--install", VELMORA_BUILD_DIR}, {"DESTDIR=" + stage.path()});
    ASSERT_EQ(install.status, 0) << install.output << install.errors;
    const std::string prefix = stage.path() + VELMORA_INSTALL_PREFIX;
    for (const char* file : {"bin/velmora", "bin/velmora-thumbnailer", "bin/velmora-preview",
                             "share/applications/velmora.desktop", "share/thumbnailers/velmora.thumbnailer",
                             "share/mime/packages/velmora.xml", "share/icons/hicolor/scalable/apps/velmora.svg",
                             "share/velmora/resources/Scattering Factors/XSF.txt"}) {
        EXPECT_TRUE(exists(prefix + "/" + file)) << file;
    }
    for (const char* program : {"bin/velmora", "bin/velmora-thumbnailer", "bin/velmora-preview"})
        EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
    // Nothing outside the stage: the caches are left to the packager's triggers.
    EXPECT_FALSE(exists(prefix + "/share/mime/mime.cache"));

    const ProgramRun validate = runProgram({"/usr/bin/desktop-file-validate", prefix + "/share/applications/velmora.desktop"});
    EXPECT_EQ(validate.status, 0) << validate.output << validate.errors;
    EXPECT_EQ(validate.output + validate.errors, "");

    const ProgramRun mime =
        runProgram({"/usr/bin/update-mime-database", prefix + "/share/mime"}, {"XDG_DATA_DIRS=" + prefix + "/share"});
    EXPECT_EQ(mime.status, 0) << mime.errors;
    EXPECT_EQ(mime.errors, "");
    EXPECT_TRUE(exists(prefix + "/share/mime/application/x-velmora-document.xml"));
    EXPECT_TRUE(exists(prefix + "/share/mime/chemical/x-cif.xml"));

    // The thumbnailer entry: its command, with the desktop's %s %i %o filled in.
    const std::optional<std::string> entry = platform::readTextFile(prefix + "/share/thumbnailers/velmora.thumbnailer");
    ASSERT_TRUE(entry);
    std::smatch exec;
    ASSERT_TRUE(std::regex_search(*entry, exec, std::regex("\nExec=([^ ]+) -s %s %i %o\n"))) << *entry;
    EXPECT_NE(entry->find("\nMimeType=application/x-velmora-document;\n"), std::string::npos);
    const std::string program = stage.path() + std::string(exec[1]);
    const std::string document =
        stage.write("doc.vmrx", writtenDocument(encodePicture(quadrantPicture(64, 48), "JPEG"), {}));
    const std::string out = stage.file("thumbnail.png");
    const ProgramRun thumbnail = runProgram({program, "-s", "256", document, out});
    ASSERT_EQ(thumbnail.status, 0) << thumbnail.errors;
    const QImage image(QString::fromStdString(out));
    EXPECT_EQ(image.size(), QSize(256, 186));
    expectQuadrants(image, 4, 0, 248, 186, 12, "installed thumbnailer");
    if (const char* keep = std::getenv("VELMORA_KEEP_THUMBNAIL")) std::filesystem::copy_file(out, keep,
        std::filesystem::copy_options::overwrite_existing);
}
