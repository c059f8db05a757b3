// The crystal sheet: space group, origin and cell of a crystal structure and
// its sites, in and out as CrystalSheetValues. A window-modal dialog made on
// first use and kept by its window; it ends with response 1 for OK and 0
// otherwise.
#pragma once

#include "document/PatternCommands.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class VLSitesTable;

class VLCrystalController : public QDialog {
public:
    explicit VLCrystalController(QWidget* parent);
    // Fills the fields and the sites table from the values.
    void setValues(const velmora::CrystalSheetValues& values);
    // The values as edited.
    velmora::CrystalSheetValues values() const;
    VLSitesTable* sitesTable() const { return sites_; }
    QLabel* spacegroupInfoField() const { return info_; }
    bool isValidSpacegroup() const { return isValidSpacegroup_; }
    bool isDualOriginSpacegroup() const { return isDualOriginSpacegroup_; }
    // Describes the symbol typed; with `rewrite` the field takes the table's form.
    void validateSpacegroupAndUpdate(bool rewrite);
    // OK: the origin shift must read as three numbers between −1 and 1 and
    // every anisotropic displacement must be a valid tensor, else an alert
    // says which and the sheet stays open.
    void dismissWithOK();
    // The fields of the origin shift's x, y and z, in fractions of the cell edges.
    QLineEdit* originShiftField(int axis) const { return shift_[axis]; }

private:
    velmora::CrystalSheetValues values_;
    QLineEdit* symbol_ = nullptr;
    QSpinBox* origin_ = nullptr;
    QDoubleSpinBox* cell_[6] = {};
    QLineEdit* shift_[3] = {};
    QLabel* info_ = nullptr;
    VLSitesTable* sites_ = nullptr;
    bool isValidSpacegroup_ = true;
    bool isDualOriginSpacegroup_ = false;
    bool symbolEdited_ = false;
    void showOriginShift();
    void originShiftEdited(int axis);
};
