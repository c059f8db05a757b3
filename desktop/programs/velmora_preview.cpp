// velmora-preview [-s SIZE] DOCUMENT [OUTPUT.png]
//
// The preview of a Velmora document without the application and without a
// display: the preview picture stored in the document (the graph of its
// window when it was saved) and, beneath it, the notes on one line. With an
// output file the two are drawn into a PNG, the picture fitted into
// SIZE × SIZE pixels keeping its aspect; without one the picture's size and
// the notes' line are printed. A document that cannot be read, or holds
// neither a picture nor notes, ends with status 1 and nothing written.
#include "desktop/DocumentPreview.h"
#include "desktop/programs/PreviewPicture.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr int kDefaultSize = 512;
constexpr int kLargestSize = 4096;
constexpr int kPadding = 8;

int fail(const std::string& what) {
    std::fprintf(stderr, "velmora-preview: %s\n", what.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr, "usage: velmora-preview [-s SIZE] DOCUMENT [OUTPUT.png]\n"
                         "  without OUTPUT the picture's size and the notes are printed\n"
                         "  SIZE: the picture's largest side in the PNG, 1 to %d pixels (default %d)\n",
                 kLargestSize, kDefaultSize);
    return 2;
}

// The picture fitted into size × size keeping its aspect, the notes' line
// beneath it, cut with an ellipsis to the picture's width.
QImage render(const std::optional<QImage>& picture, const std::optional<std::string>& line, int size) {
    QImage fitted;
    if (picture) fitted = picture->scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int width = fitted.isNull() ? size : fitted.width();
    const int textHeight = line ? metrics.height() + 2 * kPadding : 0;
    QImage out(width, std::max(1, fitted.height() + textHeight), QImage::Format_RGB32);
    out.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter painter(&out);
    if (!fitted.isNull()) painter.drawImage(0, 0, fitted);
    if (line) {
        painter.setFont(font);
        painter.setPen(QColor(0x30, 0x30, 0x30));
        const QString text = metrics.elidedText(QString::fromStdString(*line), Qt::ElideRight, width - 2 * kPadding);
        painter.drawText(QRect(kPadding, fitted.height() + kPadding, width - 2 * kPadding, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.end();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = velmora::desktop::readProgramArguments(argc, argv, kDefaultSize, kLargestSize, 2);
    if (!arguments) return usage();
    if (arguments->help) {
        usage();
        return 0;
    }
    if (arguments->paths.empty()) return usage();
    const int size = arguments->size;
    const std::string& input = arguments->paths[0];
    const std::string output = arguments->paths.size() > 1 ? arguments->paths[1] : std::string();

    const velmora::desktop::DocumentPreview document = velmora::desktop::readDocumentPreview(input);
    if (!document.ok()) return fail(input + ": " + document.message);
    std::optional<QImage> picture;
    if (document.picture) {
        QString error;
        picture = velmora::desktop::decodePreviewPicture(*document.picture, &error);
        if (!picture) return fail(input + ": " + error.toStdString());
    }
    const std::optional<std::string> line =
        document.notes ? velmora::desktop::notesLine(*document.notes) : std::nullopt;
    if (!picture && !line) return fail(input + ": the document holds neither a preview picture nor notes");

    if (output.empty()) {
        if (picture) std::printf("Picture: %d × %d pixels\n", picture->width(), picture->height());
        if (line) std::printf("Notes: %s\n", line->c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Text is drawn with the fonts of the offscreen platform: no display needed.
    int qtArgc = 3;
    char name[] = "velmora-preview", option[] = "-platform", platform[] = "offscreen";
    char* qtArgv[] = {name, option, platform, nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    const QImage image = render(picture, line, size);
    const QString out = QString::fromLocal8Bit(output.c_str());
    if (!image.save(out, "PNG")) {
        QFile::remove(out);
        return fail(output + ": the preview cannot be written");
    }
    return 0;
}
