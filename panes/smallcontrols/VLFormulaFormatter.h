// Chemical formulas for text fields and table cells: the plain form with
// subscript digits ("Fe₂O₃"), and a rich-text form with the amounts as
// subscripts at the formatter's point size (12, the small form 9). Blanks
// between elements do not matter; a value that is not a formula text gives
// nothing.
#pragma once

#include <QString>
#include <QVariant>

class VLFormulaFormatter {
public:
    explicit VLFormulaFormatter(double baseFontSize = 12.0) : baseFontSize_(baseFontSize) {}
    double baseFontSize() const { return baseFontSize_; }
    void setBaseFontSize(double size) { baseFontSize_ = size; }

    QString stringForObjectValue(const QVariant& value) const;
    // Rich text (HTML) with the amounts in <sub>, in `colour` when valid; empty for no formula.
    QString attributedStringForObjectValue(const QVariant& value, const QString& colour = {}) const;

private:
    double baseFontSize_;
};

class VLFormulaFormatterSmall : public VLFormulaFormatter {
public:
    VLFormulaFormatterSmall() : VLFormulaFormatter(9.0) {}
};
