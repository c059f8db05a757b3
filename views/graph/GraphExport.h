// Writers of the graph's pictures: the EPS paint device, the GIF encoder,
// the proposed file name and the bounds of a bitmap export.
#pragma once

#include <QByteArray>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QSizeF>

#include <cstddef>
#include <memory>
#include <string>

class QImage;

namespace velmora {

// The file name proposed for an export: the window title without its
// extension, then "." and the extension. Path separators and control
// characters of the title become "-", so that the name stays one file in the
// chosen folder.
std::string proposedExportFileName(const std::string& windowTitle, const std::string& extension);

// The largest bitmap an export makes, in pixels (four bytes each).
constexpr double kMaxExportPixels = 100.0e6;
constexpr double kMaxExportSide = 32000.0;
// The largest magnification that keeps a bitmap of a view of this size (in
// points, one pixel per point at magnification 1) within those bounds.
double maximumExportMagnification(QSizeF viewSize);

// A GIF89a of the image: its colours reduced to a palette of at most 256, the
// background opaque. Empty for a null image.
QByteArray gifData(const QImage& image);

// A PNG of the image, as Qt's writer would store its pixels: 8-bit RGBA
// (colours not premultiplied) when the image has an alpha channel, else RGB,
// and the image's resolution. Written for speed: every row is stored as its
// difference from the row above and compressed at zlib's fastest level,
// which suits graphs of lines on plain ground, in runs of at least
// `kPngRowsPerPiece` rows on the shared pool at once (one run per worker at
// most). Empty for a null image.
constexpr std::size_t kPngRowsPerPiece = 64;
QByteArray pngData(const QImage& image);

// The engine type of the PostScript device (it draws no drop shadows: the
// format has no transparency).
constexpr QPaintEngine::Type kPostScriptEngineType = static_cast<QPaintEngine::Type>(QPaintEngine::User + 1);

// A paint device that records what is painted as Encapsulated PostScript of
// the given size in points (one device unit per point). Text is written as
// outlines; colours with alpha are blended over white; images are opaque.
class PostScriptDevice : public QPaintDevice {
public:
    explicit PostScriptDevice(QSizeF sizeInPoints);
    ~PostScriptDevice() override;
    QPaintEngine* paintEngine() const override;
    // The whole document; complete once the painter has ended.
    QByteArray data() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSizeF size_;
    std::unique_ptr<QPaintEngine> engine_;
};

} // namespace velmora
