#include "widgets/binding/VLSiteCoordinateField.h"

#include "widgets/binding/ValueFormatters.h"

VLSiteCoordinateField::VLSiteCoordinateField(QWidget* parent) : QDoubleSpinBox(parent) {
    setDecimals(10);
}

QString VLSiteCoordinateField::textFromValue(double value) const {
    return QString::fromStdString(
        velmora::VLSiteCoordinateFormatter::stringForObjectValue(value).value_or(""));
}

double VLSiteCoordinateField::valueFromText(const QString& text) const {
    double value = 0.0;
    velmora::VLSiteCoordinateFormatter::getObjectValue(&value, text.trimmed().toStdString(), nullptr);
    return value;
}

QValidator::State VLSiteCoordinateField::validate(QString& text, int&) const {
    QString typed = text;
    if (!suffix().isEmpty() && typed.endsWith(suffix())) typed.chop(suffix().size());
    typed = typed.trimmed();
    for (const QChar c : typed)
        if (!(c.isDigit() || c == '.' || c == '/' || c == '-' || c == '+' || c == 'e' || c == 'E' ||
              c == ' '))
            return QValidator::Invalid;
    if (typed.isEmpty() || typed.endsWith('/') || typed == "-" || typed == "+")
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}
