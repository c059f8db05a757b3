// A paint device that draws nothing and keeps the texts painted on it: each
// text with where its baseline starts (device coordinates, y downward) and
// the size its glyphs take on the device. A drawing that lays out text the
// same way on every device gives the same records at every resolution.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QString>
#include <QTextItem>
#include <QTransform>

#include <cmath>
#include <memory>
#include <vector>

namespace velmora::test {

struct RecordedText {
    QString text;
    QPointF baseline;
    // The glyphs' em height in device units: the point size at the device's resolution.
    double pixelSize = 0.0;
};

class TextRecorder : public QPaintDevice {
public:
    TextRecorder(QSize size, int dpi) : size_(size), dpi_(dpi), engine_(std::make_unique<Engine>(*this)) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return engine_.get(); }
    const std::vector<RecordedText>& texts() const { return texts_; }
    // The first text that holds the given one, or null.
    const RecordedText* find(const QString& part) const {
        for (const RecordedText& t : texts_)
            if (t.text.contains(part)) return &t;
        return nullptr;
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / (10 * dpi_);
        case PdmHeightMM:
            return size_.height() * 254 / (10 * dpi_);
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(TextRecorder& device) : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            const QFont font = item.font();
            const double em =
                font.pointSizeF() > 0.0 ? font.pointSizeF() * device_.dpi_ / 72.0 : font.pixelSize();
            // Through the transform's vertical scale.
            const double scale = std::hypot(transform_.m21(), transform_.m22());
            device_.texts_.push_back({item.text(), transform_.map(p), em * scale});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecorder& device_;
        QTransform transform_;
    };

    QSize size_;
    int dpi_;
    std::unique_ptr<Engine> engine_;
    std::vector<RecordedText> texts_;
};

} // namespace velmora::test
