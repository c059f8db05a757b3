/*
 * Edits a crystal's space group, origin, cell and sites on a copy of the values. setValues keeps
 * the incoming record in values_ and fills the widgets; edits of symbol, origin, shift or angles
 * then pass through validateSpacegroupAndUpdate, which describes the symbol anew and refreshes the
 * info label. The origin shift lives in values_ as last read, while cell and sites stay in their
 * widgets until values() collects them. symbolEdited_ decides whether symbol and origin are
 * returned from the fields or as they came. dismissWithOK must pass its checks before the dialog
 * ends with 1.
 */
#include "sheets/VLCrystalController.h"

#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLSite.h"
#include "document/CrystalSheetRules.h"
#include "document/SimulationRules.h"
#include "sheets/SheetParts.h"
#include "sheets/VLSitesTable.h"
#include "widgets/QtConversions.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

VLCrystalController::VLCrystalController(QWidget* parent) : QDialog(parent) {
    setObjectName("crystalSheet");
    setWindowTitle(tr("Crystal Structure"));
    setWindowModality(Qt::WindowModal);
    auto* form = new QFormLayout;
    symbol_ = new QLineEdit(this);
    symbol_->setObjectName("spacegroupSymbol");
    form->addRow(tr("Space group:"), symbol_);
    info_ = new QLabel(this);
    info_->setObjectName("spacegroupInfo");
    info_->setWordWrap(true);
    form->addRow(QString(), info_);
    origin_ = new QSpinBox(this);
    origin_->setObjectName("originChoice");
    origin_->setRange(0, 2);
    // Qt shows this text for the minimum of the range, so choice 0 reads as "Default".
    origin_->setSpecialValueText(tr("Default"));
    form->addRow(tr("Origin choice:"), origin_);
    // The shift moves the origin of the symmetry operators: each acts as R(v + s) + t − s.
    auto* shiftRow = new QHBoxLayout;
    const char* shiftNames[3] = {"originShiftX", "originShiftY", "originShiftZ"};
    const char* shiftLabels[3] = {"\u0394x:", "\u0394y:", "\u0394z:"};
    for (int i = 0; i < 3; ++i) {
        shift_[i] = new QLineEdit(this);
        shift_[i]->setObjectName(shiftNames[i]);
        shift_[i]->setToolTip(tr("In fractions of the cell edge: a number or a fraction such as 1/4"));
        shift_[i]->setMaximumWidth(80);
        shiftRow->addWidget(new QLabel(QString::fromUtf8(shiftLabels[i]), this));
        shiftRow->addWidget(shift_[i]);
        // textEdited fires for typing only, so the setText calls in showOriginShift do not come
        // back here as edits.
        connect(shift_[i], &QLineEdit::textEdited, this, [this, i] { originShiftEdited(i); });
    }
    shiftRow->addStretch(1);
    form->addRow(tr("Origin shift:"), shiftRow);
    const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    const QString labels[6] = {"a:", "b:", "c:", "\u03b1:", "\u03b2:", "\u03b3:"};
    auto* cellRows = new QHBoxLayout;
    auto* lengths = new QFormLayout;
    auto* angles = new QFormLayout;
    for (int i = 0; i < 6; ++i) {
        // The simulation pane's limits: OK refuses what the pane's checks refuse.
        cell_[i] = i < 3 ? velmora::sheetNumberField(this, 0.0, velmora::kLargestFieldValue, 5,
                                                     QString::fromUtf8(" \u00c5"))
                         : velmora::sheetNumberField(this, 0.0, 180.0, 4, QString::fromUtf8("\u00b0"));
        cell_[i]->setObjectName(names[i]);
        (i < 3 ? lengths : angles)->addRow(labels[i], cell_[i]);
        // The crystal system of an R symbol follows the angles.
        if (i >= 3)
            connect(cell_[i], &QDoubleSpinBox::valueChanged, this,
                    [this] { validateSpacegroupAndUpdate(false); });
    }
    cellRows->addLayout(lengths);
    cellRows->addLayout(angles);
    connect(symbol_, &QLineEdit::textEdited, this, [this] {
        // Set before validating, because only an edited symbol lets the validation move the origin
        // field.
        symbolEdited_ = true;
        // The shift was given relative to the previous symbol's operators, so it is dropped before
        // the new symbol is described with it.
        if (velmora::hasOriginShift(values_.originShift)) {
            values_.originShift = {};
            showOriginShift();
        }
        // No rewrite while typing: replacing the text at each key would move the cursor and change
        // a half-typed symbol.
        validateSpacegroupAndUpdate(false);
    });
    // Only a symbol the user typed is rewritten: an untouched one stays as
    // the file gave it, so the crystal keeps its own operators.
    connect(symbol_, &QLineEdit::editingFinished, this, [this] {
        if (symbolEdited_) validateSpacegroupAndUpdate(true);
    });
    // A new origin choice counts as a symbol edit, since values() returns the origin field only
    // when symbolEdited_ is set. Code that sets this field itself must block its signals, or the
    // shift is lost.
    connect(origin_, &QSpinBox::valueChanged, this, [this] {
        values_.originShift = {};
        showOriginShift();
        symbolEdited_ = true;
        validateSpacegroupAndUpdate(true);
    });
    sites_ = new VLSitesTable(this);
    sites_->setMinimumSize(720, 180);
    auto* siteButtons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add Site"), this);
    add->setObjectName("addCrystalSite");
    // Push buttons in a dialog are auto-default, so Enter in a field could otherwise add or remove
    // a site.
    add->setAutoDefault(false);
    auto* remove = new QPushButton(tr("Remove Site"), this);
    remove->setObjectName("removeCrystalSite");
    remove->setAutoDefault(false);
    connect(add, &QPushButton::clicked, sites_, [this] { sites_->addSite(); });
    connect(remove, &QPushButton::clicked, sites_, [this] { sites_->removeSelectedSites(); });
    siteButtons->addWidget(add);
    siteButtons->addWidget(remove);
    siteButtons->addStretch(1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the checks and not to accept(), so a refused value leaves the sheet open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { dismissWithOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(cellRows);
    layout->addWidget(new QLabel(tr("Sites (drag rows to reorder):"), this));
    layout->addWidget(sites_, 1);
    layout->addLayout(siteButtons);
    layout->addWidget(buttons);
}

void VLCrystalController::setValues(const velmora::CrystalSheetValues& v) {
    values_ = v;
    symbolEdited_ = false;
    {
        // Unblocked, a changed origin would clear the shift just stored in values_ and mark the
        // symbol as edited.
        const QSignalBlocker b(origin_);
        origin_->setValue(v.originChoice);
    }
    symbol_->setText(velmora::toQString(v.spacegroupSymbol));
    const double cell[6] = {v.a, v.b, v.c, v.alpha, v.beta, v.gamma};
    for (int i = 0; i < 6; ++i) {
        // Blocked so that no validation runs on a mix of old and new angles; the one at the end
        // sees them all. The field rounds to its decimals, so a length of 5.431234 becomes
        // 5.43123, and values() returns that.
        const QSignalBlocker b(cell_[i]);
        cell_[i]->setValue(cell[i]);
    }
    sites_->setSites(v.sites);
    showOriginShift();
    validateSpacegroupAndUpdate(false);
}

// Writes the stored shift with at most five decimals. OK reads these texts back, so a shift of one
// third is shown, and after OK returned, as 0.33333.
void VLCrystalController::showOriginShift() {
    const double s[3] = {values_.originShift.x, values_.originShift.y, values_.originShift.z};
    for (int i = 0; i < 3; ++i)
        shift_[i]->setText(velmora::toQString(formatNumberTrimmingZeros("%.5f", s[i])));
}

void VLCrystalController::originShiftEdited(int axis) {
    // A text that does not read keeps the last good value until OK refuses it.
    const std::optional<double> v = velmora::readOriginShiftComponent(shift_[axis]->text().toStdString());
    if (!v) return;
    // The pointers pick the component by axis: axis 1 writes y and leaves x and z alone.
    double* s[3] = {&values_.originShift.x, &values_.originShift.y, &values_.originShift.z};
    *s[axis] = *v;
    validateSpacegroupAndUpdate(false);
}

// Describes the trimmed symbol with the current origin choice, angles and shift. For an invalid
// symbol just the validity and the info text change: isDualOriginSpacegroup_ keeps the last valid
// answer, so the origin field stays enabled or disabled as it was while the user is still typing.
void VLCrystalController::validateSpacegroupAndUpdate(bool rewrite) {
    const std::string text = symbol_->text().trimmed().toStdString();
    const velmora::SpacegroupDescription d = velmora::describeSpacegroupSymbol(
        text, origin_->value(), cell_[3]->value(), cell_[4]->value(), cell_[5]->value(), values_.originShift);
    isValidSpacegroup_ = d.valid;
    if (d.valid) {
        isDualOriginSpacegroup_ = d.dualOrigin;
        // The description may settle on another choice than the field's. With the field at 0 and a
        // described choice of 1, an edited sheet moves to 1, while an untouched one stays at
        // "Default". The signal is blocked because the origin handler would clear the shift and
        // call this method again.
        if (symbolEdited_ && d.originChoice != origin_->value()) {
            const QSignalBlocker b(origin_);
            origin_->setValue(d.originChoice);
        }
        // setText emits neither textEdited nor editingFinished, so the rewrite does not start
        // another validation.
        if (rewrite && !d.normalized.empty()) symbol_->setText(velmora::toQString(d.normalized));
    }
    origin_->setEnabled(isDualOriginSpacegroup_);
    info_->setText(velmora::toQString(d.text));
}

// Checks the shift, the cell, the occupancies and the Uij values in that order. The first failure
// shows its alert and returns without calling done, so the user corrects one problem at a time.
void VLCrystalController::dismissWithOK() {
    // Gathered locally, so values_ takes the new shift only once all three texts have read.
    double shift[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> v = velmora::readOriginShiftComponent(shift_[i]->text().toStdString());
        if (!v) {
            sites_->alert(velmora::kInvalidOriginShiftMessage, velmora::kInvalidOriginShiftInfo);
            shift_[i]->setFocus();
            shift_[i]->selectAll();
            return;
        }
        shift[i] = *v;
    }
    values_.originShift = makeVectorRec(shift[0], shift[1], shift[2]);
    for (int i = 0; i < 6; ++i) {
        const double v = cell_[i]->value();
        // Indexes 0 to 2 are lengths and 3 to 5 angles, each with its own check.
        if (const auto problem = i < 3 ? velmora::checkCellLength(v) : velmora::checkCellAngle(v)) {
            sites_->alert(problem->message, problem->info);
            cell_[i]->setFocus();
            cell_[i]->selectAll();
            return;
        }
    }
    if (sites_->hasRefusedOccupants()) {
        sites_->alert("Invalid site occupancy!", "Please correct the site occupancy that was not accepted.");
        return;
    }
    for (const auto& site : sites_->sites()) {
        // The cast gives null for a site with no ellipsoid or one of another kind, and such sites
        // pass this check.
        const auto* u = dynamic_cast<const TWThermalEllipsoidUij*>(site->thermalEllipsoid().get());
        if (u && !u->isValid()) {
            sites_->alert(
                "Invalid Uij values detected!",
                "Site \"" + site->label() +
                    "\" has one or more invalid Uij values. Please edit this site or change its type to "
                    "\"None\" to clear the Uij data.");
            return;
        }
    }
    done(1);
}

// Starts from the stored record, so whatever has no field here passes through unchanged. The
// origin shift also comes from that record, which dismissWithOK brings up to date with the texts.
velmora::CrystalSheetValues VLCrystalController::values() const {
    velmora::CrystalSheetValues v = values_;
    // An untouched symbol and origin go back exactly as they came.
    if (symbolEdited_) {
        v.spacegroupSymbol = symbol_->text().trimmed().toStdString();
        v.originChoice = origin_->value();
    }
    v.a = cell_[0]->value();
    v.b = cell_[1]->value();
    v.c = cell_[2]->value();
    v.alpha = cell_[3]->value();
    v.beta = cell_[4]->value();
    v.gamma = cell_[5]->value();
    v.sites = sites_->sites();
    return v;
}
