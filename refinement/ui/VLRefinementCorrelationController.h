// The correlation matrix of the included parameters in a floating square
// window: each element a coloured square on a spectrum from -1 to +1, with the
// correlation as a whole percentage when the squares are large enough;
// hovering outlines an element in yellow and names its two parameters.
#pragma once

#include "core/DynamicMatrix.h"
#include "refinement/control/VLRefinementParameter.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VLRefinementToolTipController;

namespace velmora::correlation {

// The spectrum from -1 (left) to +1 (right) that the colour scale samples.
QImage spectrumRamp();
// 2^bitDepth colours sampled from the top row of the ramp.
std::vector<QRgb> colorScale(const QImage& ramp, int bitDepth, double minThreshold, double maxThreshold);
// The scale index of a correlation, the value clamped to [-1, 1]; -1 for NaN.
int colorIndex(double correlation, std::size_t scaleSize);
// The n × n matrix as an RGB bitmap of width × height pixels, row 0 at the
// top; NaN elements are grey.
QImage matrixImage(const std::vector<double>& matrix, int n, int width, int height, const std::vector<QRgb>& scale);
// The percentage shown in an element: rounded, halves away from zero, no sign of percent.
QString percentText(double correlation);
// The font size for the percentages in a cell of that width; 0 when below 6.
double optimalTextSize(double cellWidth, double widthOfMinus100At12Points);
// The element under a point of a view (y downwards): row, column.
std::pair<int, int> elementAt(double x, double y, double width, double height, int n);
double highlightLineWidth(double width, int n);

} // namespace velmora::correlation

class VLRefinementCorrelationView : public QWidget {
public:
    explicit VLRefinementCorrelationView(QWidget* parent = nullptr);
    ~VLRefinementCorrelationView() override;

    void requestUpdateForMatrix(const VLDynamicMatrixRec* matrix, const std::vector<std::string>& prettyPaths);
    void requestClearCorrelationMatrix();
    bool isCleared() const { return clear_; }
    int count() const { return n_; }
    const std::vector<double>& matrix() const { return matrix_; }
    const std::vector<std::string>& prettyPaths() const { return prettyPaths_; }
    // The cached bitmap of the matrix at the view's size (made when missing).
    const QImage& correlationMatrixImage();
    std::optional<std::pair<int, int>> highlighted() const { return highlighted_; }
    VLRefinementToolTipController* toolTipController() const { return toolTip_.get(); }
    // The hover at a view point, as a pointer move there does.
    void hoverAt(QPointF point);
    void hoverEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<double> matrix_;
    int n_ = 0;
    std::vector<std::string> prettyPaths_;
    std::vector<QRgb> scale_;
    QImage image_;
    bool clear_ = false;
    std::optional<std::pair<int, int>> highlighted_;
    std::unique_ptr<VLRefinementToolTipController> toolTip_;
};

class VLRefinementCorrelationController : public QWidget {
public:
    static constexpr int kMinimumSize = 200;

    explicit VLRefinementCorrelationController(QWidget* parent = nullptr);

    VLRefinementCorrelationView* correlationView() const { return view_; }
    // A copy is kept; the caller may reuse the matrix afterwards.
    void requestUpdateForMatrix(const VLDynamicMatrixRec* matrix, const VLRefinementParameterRefs& parameters);
    // The same with the parameters' paths.
    void requestUpdateForMatrix(const VLDynamicMatrixRec* matrix, const std::vector<std::string>& paths);
    void requestClearCorrelationMatrix();
    void resizeWindowIfRequiredForParameterCount(int n);

private:
    VLRefinementCorrelationView* view_ = nullptr;
};
