// How the pattern graph leaves the screen: files, the clipboard and drags.
#include "views/graph/VLGraphView.h"
#include "widgets/WarningBox.h"

#include "platform/Files.h"
#include "views/graph/GraphExport.h"
#include "widgets/QtConversions.h"

#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPointer>

#include <cmath>

using platform::Point;
using platform::Rect;

namespace {

// Restores the drawing state an off-screen rendering changed.
class OffScreen {
public:
    OffScreen(VLGraphView& view, bool transparent)
        : view_(view), screen_(view.isDrawingToScreen()), transparent_(view.exportTransparentBackground()) {
        view.setIsDrawingToScreen(false);
        view.setExportTransparentBackground(transparent);
    }
    ~OffScreen() {
        view_.setIsDrawingToScreen(screen_);
        view_.setExportTransparentBackground(transparent_);
    }
    OffScreen(const OffScreen&) = delete;
    OffScreen& operator=(const OffScreen&) = delete;

private:
    VLGraphView& view_;
    bool screen_, transparent_;
};

// The data of a drag, made when a receiver asks for it.
class GraphDragData : public QMimeData {
public:
    explicit GraphDragData(VLGraphView* view) : view_(view) {}
    QStringList formats() const override { return {QStringLiteral("image/tiff")}; }
    bool hasFormat(const QString& type) const override { return type == QStringLiteral("image/tiff"); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QStringLiteral("image/tiff") || !view_) return {};
        return view_->tiffDataForDrag();
    }

private:
    QPointer<VLGraphView> view_;
};

const char* const kBitmapFormats[] = {nullptr, nullptr, "tiff", "png", "jpeg", "bmp", "gif"};

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return {};
    return bytes;
}

} // namespace

QSize VLGraphView::exportPixelSize(QSizeF viewSize, double m) {
    return {std::max(1, static_cast<int>(std::lround(viewSize.width() * m))),
            std::max(1, static_cast<int>(std::lround(viewSize.height() * m)))};
}

QImage VLGraphView::imageWithMagnification(double m, bool transparency) {
    if (!(m > 0.0) || m > velmora::maximumExportMagnification(QSizeF(width(), height()))) return {};
    const QSize size = exportPixelSize(QSizeF(width(), height()), m);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(transparency ? Qt::transparent : Qt::white);
    OffScreen offScreen(*this, transparency);
    QPainter painter(&image);
    painter.scale(double(size.width()) / width(), double(size.height()) / height());
    magnifyMode_ = true;
    magnification_ = m;
    xMinPlot_ = xMin_;
    xMaxPlot_ = xMax_;
    drawRect(painter);
    magnifyMode_ = false;
    magnification_ = 1.0;
    return image;
}

QImage VLGraphView::graphImageWithMagnification(double m) {
    if (!(m > 0.0) || graphBounds_.size.width <= 0.0 || graphBounds_.size.height <= 0.0) return {};
    const QImage whole = imageWithMagnification(m, false);
    if (whole.isNull()) return whole;
    // The plot area in the image's y-down rows.
    const QRectF area(graphBounds_.origin.x * m, (height() - graphBounds_.origin.y - graphBounds_.size.height) * m,
                      graphBounds_.size.width * m, graphBounds_.size.height * m);
    return whole.copy(area.toAlignedRect());
}

QImage VLGraphView::imageWithMagnification(double m, Point centre, const Rect& bounds) {
    if (xScale_ == 0.0 || yScale_ == 0.0 || !(m > 0.0)) return {};
    const QSize size(std::max(1, int(std::lround(bounds.size.width))), std::max(1, int(std::lround(bounds.size.height))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter_ = &painter;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // y upward in view points, the centre in the middle at m times its size.
    painter.translate(0.0, size.height());
    painter.scale(1.0, -1.0);
    painter.translate(bounds.size.width / 2.0 - centre.x * m, bounds.size.height / 2.0 - centre.y * m);
    painter.scale(m, m);
    const double xc = convertPointFromViewCoordinates(centre).x;
    magnifyMode_ = true;
    magnification_ = m;
    xMinPlot_ = xc - bounds.size.width / 2.0 / xScale_ / m;
    xMaxPlot_ = xc + bounds.size.width / 2.0 / xScale_ / m;
    calculateScale();
    fillContent();
    drawContent();
    magnifyMode_ = false;
    xMinPlot_ = xMin_;
    xMaxPlot_ = xMax_;
    magnification_ = 1.0;
    painter_ = nullptr;
    return image;
}

QByteArray VLGraphView::pdfData(bool transparent) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(width(), height()), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("Velmora"));
        OffScreen offScreen(*this, transparent);
        QPainter painter(&writer);
        drawRect(painter);
    }
    return bytes;
}

QByteArray VLGraphView::epsData(bool transparent) {
    velmora::PostScriptDevice device(QSizeF(width(), height()));
    {
        OffScreen offScreen(*this, transparent);
        QPainter painter(&device);
        drawRect(painter);
    }
    return device.data();
}

QByteArray VLGraphView::graphicsData(long format, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return QByteArray();
    };
    if (format == 0) return pdfData(exportTransparentBackground_);
    if (format == 1) return epsData(exportTransparentBackground_);
    if (format < 2 || format > 6) return fail("The graphics format is unknown.");
    const double maximum = velmora::maximumExportMagnification(QSizeF(width(), height()));
    if (!(exportMagnification_ > 0.0) || exportMagnification_ > maximum)
        return fail("The magnification is outside the range a bitmap can be made at.");
    // Only TIFF and PNG keep a transparent background.
    const bool transparent = (format == 2 || format == 3) && exportTransparentBackground_;
    const QImage image = imageWithMagnification(exportMagnification_, transparent);
    if (image.isNull()) return fail("There is not enough memory for a bitmap of this size.");
    QByteArray bytes;
    if (format == 6) {
        bytes = velmora::gifData(image);
    } else {
        QImage toWrite = image;
        if (!transparent) toWrite = image.convertToFormat(QImage::Format_RGB32);
        bytes = format == 3 ? velmora::pngData(toWrite) : encode(toWrite, kBitmapFormats[format]);
    }
    if (bytes.isEmpty()) return fail("The bitmap could not be encoded.");
    return bytes;
}

bool VLGraphView::saveGraphicsWithURL(const std::string& path, std::string* error) {
    std::string reason;
    const QByteArray bytes = graphicsData(exportFormat_, &reason);
    if (bytes.isEmpty()) {
        if (error) *error = reason;
        return false;
    }
    return platform::writeFileAtomically(path, bytes.constData(), std::size_t(bytes.size()), error);
}

void VLGraphView::saveGraphics() {
    if (exportFormat_ < 0 || exportFormat_ >= long(fileTypes_.size())) return;
    const std::string& extension = fileTypes_[std::size_t(exportFormat_)];
    const QWidget* w = window();
    // The title as shown: without the placeholder of the edited mark.
    const std::string title = velmora::toStdString(w ? w->windowTitle().remove(QStringLiteral("[*]")) : QString());
    const auto path = savePanel()(this, velmora::proposedExportFileName(title, extension), extension);
    if (!path) return;
    std::string error;
    if (!saveGraphicsWithURL(*path, &error))
        alert()(this, "The image could not be saved.", error);
}

QMimeData* VLGraphView::pasteboardData() {
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/pdf"), pdfData(exportTransparentBackground_));
    // Most programs on Linux paste images, not PDF.
    data->setImageData(imageWithMagnification(2.0, exportTransparentBackground_));
    return data;
}

void VLGraphView::writeToPasteboard(QClipboard* clipboard) {
    if (!clipboard) return;
    clipboard->clear();
    clipboard->setMimeData(pasteboardData());
}

void VLGraphView::copy() { writeToPasteboard(QGuiApplication::clipboard()); }

QByteArray VLGraphView::tiffDataForDrag() {
    QImage image(QSize(std::max(1, width()), std::max(1, height())), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter_ = &painter;
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.translate(0.0, height());
        painter.scale(1.0, -1.0);
        calculateScale();
        drawContent();
        painter_ = nullptr;
    }
    return encode(image, "tiff");
}

QMimeData* VLGraphView::dragData() { return new GraphDragData(this); }

void VLGraphView::dragImageFromPoint(Point current, Point down) {
    if (std::hypot(current.x - down.x, current.y - down.y) < 3.0) return;
    hasMouseDown_ = false;
    const QImage picture = grab().toImage();
    dragStarter()(this, dragData(), picture, QPointF(down.x, height() - down.y));
}

VLGraphView::SavePanel& VLGraphView::savePanel() {
    static SavePanel panel = [](QWidget* parent, const std::string& proposed, const std::string& extension) {
        QFileDialog dialog(parent, QStringLiteral("Save Image"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("*.%1").arg(velmora::toQString(extension)));
        dialog.setDefaultSuffix(velmora::toQString(extension));
        dialog.selectFile(velmora::toQString(proposed));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::optional<std::string>();
        return std::optional<std::string>(velmora::toStdString(dialog.selectedFiles().front()));
    };
    return panel;
}

VLGraphView::Alert& VLGraphView::alert() {
    static Alert a = velmora::showWarningBox;
    return a;
}

VLGraphView::DragStarter& VLGraphView::dragStarter() {
    static DragStarter start = [](QWidget* source, QMimeData* data, const QImage& image, QPointF hotSpot) {
        auto* drag = new QDrag(source);
        drag->setMimeData(data);
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot(hotSpot.toPoint());
        drag->exec(Qt::CopyAction);
    };
    return start;
}
