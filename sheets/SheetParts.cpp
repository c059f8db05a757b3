/*
 * Builds widgets owned by the Qt parent passed in, so callers lay them out but do not delete them.
 */
#include "sheets/SheetParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>

namespace velmora {

QDialogButtonBox* okCancelButtons(QDialog* sheet, bool connectOK) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, sheet);
    // With connectOK false, OK does nothing until the caller connects `accepted`.
    if (connectOK) QObject::connect(buttons, &QDialogButtonBox::accepted, sheet, [sheet] { sheet->done(1); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, [sheet] { sheet->done(0); });
    return buttons;
}

QDoubleSpinBox* sheetNumberField(QWidget* parent, double lo, double hi, int decimals, const QString& suffix) {
    auto* field = new QDoubleSpinBox(parent);
    field->setRange(lo, hi);
    field->setDecimals(decimals);
    field->setSuffix(suffix);
    // Otherwise a half-typed angle would revalidate the crystal sheet's space group.
    field->setKeyboardTracking(false);
    return field;
}

} // namespace velmora
