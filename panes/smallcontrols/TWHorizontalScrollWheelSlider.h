// A horizontal slider that a sideways scroll moves: the value changes by
// the horizontal delta times a tenth of the range per width of the slider,
// held inside the range; the slider's action then runs. A scroll without a
// sideways part does nothing, and no scroll goes on to the views behind.
#pragma once

#include <QSlider>

class TWHorizontalScrollWheelSlider : public QSlider {
public:
    // Values are kept in steps of 1/kScale of the slider's integer range.
    static constexpr int kScale = 1000;

    explicit TWHorizontalScrollWheelSlider(QWidget* parent = nullptr);
    double minimumValue() const { return minimum() / double(kScale); }
    double maximumValue() const { return maximum() / double(kScale); }
    void setRangeValues(double lo, double hi);
    double doubleValue() const { return value() / double(kScale); }
    void setDoubleValue(double v);

    // The value after a horizontal delta over a slider `width` points wide.
    static double scrolledValue(double value, double delta, double lo, double hi, double width);

protected:
    void wheelEvent(QWheelEvent* event) override;
};
