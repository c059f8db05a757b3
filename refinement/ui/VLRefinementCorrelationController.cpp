#include "refinement/ui/VLRefinementCorrelationController.h"

#include "refinement/ui/VLRefinementToolTipController.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::correlation {

QImage spectrumRamp() {
    // Blue through cyan, green and yellow to red, 256 pixels wide.
    static const QColor stops[] = {QColor(0, 0, 160), QColor(0, 160, 255), QColor(0, 200, 80), QColor(255, 230, 0),
                                   QColor(200, 0, 0)};
    constexpr int width = 256;
    QImage ramp(width, 1, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        const double t = x / double(width - 1) * 4.0;
        const int k = std::min(3, static_cast<int>(t));
        const double f = t - k;
        const QColor& a = stops[k];
        const QColor& b = stops[k + 1];
        ramp.setPixel(x, 0,
                      qRgb(static_cast<int>(std::lround(a.red() + f * (b.red() - a.red()))),
                           static_cast<int>(std::lround(a.green() + f * (b.green() - a.green()))),
                           static_cast<int>(std::lround(a.blue() + f * (b.blue() - a.blue())))));
    }
    return ramp;
}

std::vector<QRgb> colorScale(const QImage& ramp, int bitDepth, double lo, double hi) {
    if (ramp.isNull() || ramp.width() <= 0 || bitDepth <= 0 || bitDepth > 16) return {};
    const int n = 1 << bitDepth;
    const int p = ramp.width();
    const double step = lo < hi ? p / ((hi - lo) * n) : 0.0;
    const QRgb first = ramp.pixel(0, 0), last = ramp.pixel(p - 1, 0);
    std::vector<QRgb> out;
    out.reserve(static_cast<std::size_t>(n));
    double x = 0.0;
    for (int k = 0; k < n; ++k) {
        if (lo * (n - 1) > k) {
            out.push_back(first);
        } else if (k >= hi * (n - 1)) {
            out.push_back(last);
        } else {
            out.push_back(ramp.pixel(std::min(static_cast<int>(x), p - 1), 0));
            x += step;
        }
    }
    return out;
}

int colorIndex(double r, std::size_t scaleSize) {
    if (std::isnan(r) || scaleSize == 0) return -1;
    r = std::clamp(r, -1.0, 1.0);
    return static_cast<int>((r + 1.0) * 0.5 * static_cast<double>(scaleSize - 1));
}

QImage matrixImage(const std::vector<double>& matrix, int n, int width, int height, const std::vector<QRgb>& scale) {
    if (n <= 0 || width <= 0 || height <= 0 || matrix.size() < static_cast<std::size_t>(n) * n) return {};
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::black);
    const double cw = double(width) / n, ch = double(height) / n;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int index = colorIndex(matrix[static_cast<std::size_t>(i) * n + j], scale.size());
            const QRgb rgb = index < 0 ? (scale.empty() ? qRgb(0, 0, 0) : qRgb(128, 128, 128))
                                       : scale[static_cast<std::size_t>(index)];
            // Both ends inclusive: neighbours share a border and the later element wins.
            const int c0 = std::max(0, static_cast<int>(std::lround(j * cw)));
            const int c1 = std::min(static_cast<int>(std::lround(j * cw + cw)), width - 1);
            const int r0 = std::max(0, static_cast<int>(std::lround(i * ch)));
            const int r1 = std::min(static_cast<int>(std::lround(i * ch + ch)), height - 1);
            for (int r = r0; r <= r1; ++r) {
                uchar* row = bits + r * stride;
                for (int c = c0; c <= c1; ++c) {
                    row[3 * c] = static_cast<uchar>(qRed(rgb));
                    row[3 * c + 1] = static_cast<uchar>(qGreen(rgb));
                    row[3 * c + 2] = static_cast<uchar>(qBlue(rgb));
                }
            }
        }
    return image;
}

QString percentText(double r) {
    if (std::isnan(r)) return QStringLiteral("NaN");
    return QString::number(std::lround(r * 100.0));
}

double optimalTextSize(double cellWidth, double widthOfMinus100) {
    if (!(widthOfMinus100 > 0.0)) return 0.0;
    const double s = 12.0 * 0.8 * cellWidth / widthOfMinus100;
    return s < 6.0 ? 0.0 : s;
}

std::pair<int, int> elementAt(double x, double y, double width, double height, int n) {
    const int col = static_cast<int>(std::clamp(std::min(n * x / width, n - 1.0), 0.0, n - 1.0));
    const int row = static_cast<int>(std::clamp(std::min(n * y / height, n - 1.0), 0.0, n - 1.0));
    return {row, col};
}

double highlightLineWidth(double width, int n) {
    return std::max(0.25, 0.1 * width / n);
}

} // namespace velmora::correlation

namespace corr = velmora::correlation;

VLRefinementCorrelationView::VLRefinementCorrelationView(QWidget* parent) : QWidget(parent) {
    setObjectName("correlationView");
    setMouseTracking(true);
}

VLRefinementCorrelationView::~VLRefinementCorrelationView() = default;

void VLRefinementCorrelationView::requestUpdateForMatrix(const VLDynamicMatrixRec* m,
                                                         const std::vector<std::string>& prettyPaths) {
    if (!m || !m->data || m->rows <= 0 || m->rows != m->cols) return;
    clear_ = false;
    n_ = m->rows;
    matrix_.assign(m->data, m->data + static_cast<std::size_t>(n_) * n_);
    prettyPaths_ = prettyPaths;
    image_ = QImage();
    update();
}

void VLRefinementCorrelationView::requestClearCorrelationMatrix() {
    clear_ = true;
    highlighted_.reset();
    update();
}

const QImage& VLRefinementCorrelationView::correlationMatrixImage() {
    if (image_.isNull() && n_ > 0) {
        if (scale_.empty()) scale_ = corr::colorScale(corr::spectrumRamp(), 8, 0.0, 1.0);
        image_ = corr::matrixImage(matrix_, n_, width(), height(), scale_);
    }
    return image_;
}

void VLRefinementCorrelationView::resizeEvent(QResizeEvent*) {
    image_ = QImage();
}

void VLRefinementCorrelationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (clear_ || n_ <= 0) return;
    const QImage& image = correlationMatrixImage();
    painter.drawImage(rect(), image);
    const double cw = double(width()) / n_, ch = double(height()) / n_;
    QFont font = this->font();
    font.setPointSizeF(12.0);
    const double size = corr::optimalTextSize(cw, QFontMetricsF(font).horizontalAdvance(QStringLiteral("-100")));
    if (size > 0.0) {
        font.setPointSizeF(size);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < n_; ++i)
            for (int j = 0; j < n_; ++j)
                painter.drawText(QRectF(j * cw, i * ch, cw, ch), Qt::AlignCenter,
                                 corr::percentText(matrix_[static_cast<std::size_t>(i) * n_ + j]));
    }
    if (highlighted_) {
        painter.setPen(QPen(Qt::yellow, corr::highlightLineWidth(width(), n_)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(highlighted_->second * cw, highlighted_->first * ch, cw, ch));
    }
}

void VLRefinementCorrelationView::hoverAt(QPointF point) {
    if (clear_ || n_ <= 0) return;
    const auto [row, col] = corr::elementAt(point.x(), point.y(), width(), height(), n_);
    if (!toolTip_) toolTip_ = std::make_unique<VLRefinementToolTipController>();
    auto name = [this](int k) {
        return k < static_cast<int>(prettyPaths_.size()) ? QString::fromStdString(prettyPaths_[static_cast<std::size_t>(k)])
                                                         : QString();
    };
    const double r = matrix_[static_cast<std::size_t>(row) * n_ + col];
    toolTip_->showToolTipForSender(this, point.toPoint(), name(row) + '\n' + name(col),
                                   QStringLiteral("Correlation: %1").arg(corr::percentText(r)));
    if (!highlighted_ || *highlighted_ != std::make_pair(row, col)) {
        highlighted_ = std::make_pair(row, col);
        update();
    }
}

void VLRefinementCorrelationView::hoverEnded() {
    if (toolTip_) toolTip_->removeToolTip();
    highlighted_.reset();
    update();
}

void VLRefinementCorrelationView::mouseMoveEvent(QMouseEvent* event) {
    hoverAt(event->position());
}

void VLRefinementCorrelationView::leaveEvent(QEvent*) {
    hoverEnded();
}

VLRefinementCorrelationController::VLRefinementCorrelationController(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName("refinementCorrelationWindow");
    setWindowTitle(tr("Correlation Matrix"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new VLRefinementCorrelationView(this);
    layout->addWidget(view_);
    setMinimumSize(kMinimumSize, kMinimumSize);
    resize(320, 320);
}

void VLRefinementCorrelationController::requestUpdateForMatrix(const VLDynamicMatrixRec* matrix,
                                                               const VLRefinementParameterRefs& parameters) {
    std::vector<std::string> paths;
    for (const VLRefinementParameter* p : parameters) paths.push_back(p ? p->prettyPath() : std::string());
    requestUpdateForMatrix(matrix, paths);
}

void VLRefinementCorrelationController::requestUpdateForMatrix(const VLDynamicMatrixRec* matrix,
                                                               const std::vector<std::string>& paths) {
    if (!matrix || paths.empty()) return;
    resizeWindowIfRequiredForParameterCount(static_cast<int>(paths.size()));
    view_->requestUpdateForMatrix(matrix, paths);
}

void VLRefinementCorrelationController::requestClearCorrelationMatrix() {
    view_->requestClearCorrelationMatrix();
    setMinimumSize(kMinimumSize, kMinimumSize);
}

void VLRefinementCorrelationController::resizeWindowIfRequiredForParameterCount(int n) {
    if (minimumWidth() > 2 * n) return;
    setMinimumSize(4 * n, 4 * n);
    if (width() < 4 * n) resize(4 * n, 4 * n);
}
