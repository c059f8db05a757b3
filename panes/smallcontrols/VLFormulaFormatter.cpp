#include "panes/smallcontrols/VLFormulaFormatter.h"

#include "crystal/CrystalFormulae.h"

QString VLFormulaFormatter::stringForObjectValue(const QVariant& value) const {
    if (value.typeId() != QMetaType::QString) return {};
    const auto text = VLCrystalFormulae::subscriptedStringForFormulaString(value.toString().toStdString());
    return text ? QString::fromStdString(*text) : QString();
}

QString VLFormulaFormatter::attributedStringForObjectValue(const QVariant& value, const QString& colour) const {
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return {};
    QString text = value.toString();
    text.remove(' ');
    const auto tagged = VLCrystalFormulae::taggedStringForFormulaString(text.toStdString());
    if (!tagged) return {};
    QString style = QString("font-size:%1pt").arg(baseFontSize_);
    if (!colour.isEmpty()) style += ";color:" + colour;
    return "<span style=\"" + style + "\">" + QString::fromStdString(*tagged) + "</span>";
}
