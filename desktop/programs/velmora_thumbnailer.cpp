// velmora-thumbnailer [-s SIZE] DOCUMENT OUTPUT.png
//
// The desktop's thumbnailer of Velmora documents (its .thumbnailer entry
// runs it): the preview picture stored in the document, fitted into
// SIZE × SIZE pixels keeping its aspect, written as PNG. Any failure (a file
// that is no readable, whole document of the current format, no preview
// picture, a picture over the caps) ends with status 1 and no output file, so
// that the desktop shows the file's icon and caches no empty thumbnail.
#include "desktop/DocumentPreview.h"
#include "desktop/programs/PreviewPicture.h"

#include <QFile>
#include <QImage>
#include <QString>

#include <cstdio>
#include <string>

namespace {

constexpr int kDefaultSize = 128;
constexpr int kLargestSize = 4096;

int fail(const std::string& what) {
    std::fprintf(stderr, "velmora-thumbnailer: %s\n", what.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr, "usage: velmora-thumbnailer [-s SIZE] DOCUMENT OUTPUT.png\n"
                         "  SIZE: the thumbnail's largest side in pixels, 1 to %d (default %d)\n",
                 kLargestSize, kDefaultSize);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = velmora::desktop::readProgramArguments(argc, argv, kDefaultSize, kLargestSize, 2);
    if (!arguments) return usage();
    if (arguments->help) {
        usage();
        return 0;
    }
    if (arguments->paths.size() != 2) return usage();
    const int size = arguments->size;
    const std::string& input = arguments->paths[0];
    const std::string& output = arguments->paths[1];

    const velmora::desktop::DocumentPreview document = velmora::desktop::readDocumentPreview(input);
    if (!document.ok()) return fail(input + ": " + document.message);
    if (!document.picture) return fail(input + ": the document holds no preview picture");
    QString error;
    const std::optional<QImage> picture = velmora::desktop::decodePreviewPicture(*document.picture, &error);
    if (!picture) return fail(input + ": " + error.toStdString());
    const std::optional<QImage> thumbnail = velmora::desktop::thumbnailImage(*picture, size);
    if (!thumbnail) return fail(input + ": no thumbnail of that size");
    const QString out = QString::fromLocal8Bit(output.c_str());
    if (!thumbnail->save(out, "PNG")) {
        QFile::remove(out);
        return fail(output + ": the thumbnail cannot be written");
    }
    return 0;
}
