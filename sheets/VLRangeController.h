// The plot-range sheet: the visible x range of the graph. A window-modal
// dialog made on first use and kept by its window; it ends with response 1
// for OK (a valid range only) and 0 otherwise.
#pragma once

#include <QDialog>

#include <string>

class QDialogButtonBox;
class QDoubleSpinBox;

struct VLRangeValues {
    double xMin = 5.0, xMax = 80.0;
    // The x axis's units, shown beside the fields.
    std::string units = "?";
    bool operator==(const VLRangeValues&) const = default;
};

class VLRangeController : public QDialog {
public:
    using Values = VLRangeValues;
    explicit VLRangeController(QWidget* parent);
    ~VLRangeController() override;
    void setValues(const VLRangeValues& values);
    // The range typed, with the units shown.
    VLRangeValues values() const;
    QDoubleSpinBox* xMinField() const { return xMin_; }
    QDoubleSpinBox* xMaxField() const { return xMax_; }

    // OK takes only 0 ≤ xMin < xMax; otherwise an alert, and the sheet stays open.
    void accept() override;

private:
    QDoubleSpinBox* xMin_ = nullptr;
    QDoubleSpinBox* xMax_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};
