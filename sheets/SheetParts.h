// Parts shared by the window's sheets: the OK and Cancel row and a number field.
#pragma once

#include <QString>

class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QWidget;

namespace velmora {

// OK ends the sheet with 1, Cancel with 0; a sheet that checks its values
// first connects its own OK instead (connectOK false).
QDialogButtonBox* okCancelButtons(QDialog* sheet, bool connectOK = true);
// A field of lo..hi with the decimals and the suffix; it reports its value
// when editing ends, not at each key.
QDoubleSpinBox* sheetNumberField(QWidget* parent, double lo, double hi, int decimals,
                                 const QString& suffix = {});

} // namespace velmora
