#include "panes/smallcontrols/TWHorizontalScrollWheelSlider.h"

#include <QWheelEvent>

#include <cmath>

TWHorizontalScrollWheelSlider::TWHorizontalScrollWheelSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void TWHorizontalScrollWheelSlider::setRangeValues(double lo, double hi) {
    setRange(static_cast<int>(std::lround(lo * kScale)), static_cast<int>(std::lround(hi * kScale)));
}

void TWHorizontalScrollWheelSlider::setDoubleValue(double v) {
    setValue(static_cast<int>(std::lround(v * kScale)));
}

double TWHorizontalScrollWheelSlider::scrolledValue(double value, double delta, double lo, double hi, double width) {
    double v = value + delta * (hi - lo) * 0.1 / width;
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
    return v;
}

void TWHorizontalScrollWheelSlider::wheelEvent(QWheelEvent* event) {
    event->accept();
    // A wheel step (120 eighths of a degree) counts as one point, as a touchpad's pixels do.
    const double delta = !event->pixelDelta().isNull() ? event->pixelDelta().x() : event->angleDelta().x() / 120.0;
    if (!isEnabled() || delta == 0.0 || width() <= 0) return;
    setDoubleValue(scrolledValue(doubleValue(), delta, minimumValue(), maximumValue(), width()));
    triggerAction(QAbstractSlider::SliderMove);
}
