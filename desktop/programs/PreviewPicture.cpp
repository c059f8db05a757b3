#include "desktop/programs/PreviewPicture.h"

#include <charconv>
#include <cstring>

#include "desktop/DocumentPreview.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

namespace velmora::desktop {

std::optional<QImage> decodePreviewPicture(const platform::Bytes& bytes, QString* error) {
    const std::string_view format = pictureFormat(bytes);
    if (format.empty()) {
        if (error) *error = QStringLiteral("the preview is neither JPEG nor PNG");
        return std::nullopt;
    }
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // Only the decoder of the stated format, never one guessed from the content.
    QImageReader reader(&buffer, QByteArray(format.data(), static_cast<qsizetype>(format.size())));
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 >> 20));
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
        static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) {
        if (error)
            *error = size.isValid() ? QStringLiteral("the preview picture of %1 × %2 pixels is too large")
                                          .arg(size.width())
                                          .arg(size.height())
                                    : QStringLiteral("the preview picture cannot be read: %1").arg(reader.errorString());
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        if (error) *error = QStringLiteral("the preview picture cannot be decoded: %1").arg(reader.errorString());
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> thumbnailImage(const QImage& picture, int size) {
    const std::optional<ThumbnailLayout> layout = thumbnailLayout(picture.width(), picture.height(), size, size);
    if (!layout) return std::nullopt;
    QImage out(layout->width, layout->height, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return std::nullopt;
    out.fill(Qt::transparent);
    const QImage scaled =
        picture.scaled(layout->pictureWidth, layout->pictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&out);
    painter.drawImage(layout->x, layout->y, scaled);
    painter.end();
    return out;
}

std::optional<ProgramArguments> readProgramArguments(int argc, char** argv, int defaultSize, int largestSize,
                                                     std::size_t maxPaths) {
    ProgramArguments arguments;
    arguments.size = defaultSize;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-s") == 0 || std::strcmp(a, "--size") == 0) {
            if (++i >= argc) return std::nullopt;
            const char* end = argv[i] + std::strlen(argv[i]);
            auto [p, ec] = std::from_chars(argv[i], end, arguments.size);
            if (ec != std::errc() || p != end || arguments.size < 1 || arguments.size > largestSize) return std::nullopt;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            arguments.help = true;
            return arguments;
        } else if (arguments.paths.size() < maxPaths) {
            arguments.paths.emplace_back(a);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

} // namespace velmora::desktop
