// A number field for a fractional site coordinate: it shows the coordinate
// through VLSiteCoordinateFormatter ("%.6f" with the trailing zeros trimmed)
// and takes what is typed as a decimal or a fraction ("1/3"), keeping ten
// decimals so that a third stays a third to the precision of the structure.
#pragma once

#include <QDoubleSpinBox>

class VLSiteCoordinateField : public QDoubleSpinBox {
public:
    explicit VLSiteCoordinateField(QWidget* parent = nullptr);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    // Digits, signs, points, a slash, an exponent and blanks; anything else is refused.
    QValidator::State validate(QString& text, int& pos) const override;
};
