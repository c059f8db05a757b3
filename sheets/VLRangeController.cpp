/*
 * Edits the two ends of the graph's x range and closes with OK only when they rise. setValues()
 * fills the fields, and accept() checks what values() reads back from them.
 */
#include "sheets/VLRangeController.h"

#include "sheets/SheetParts.h"
#include "widgets/QtConversions.h"
#include "widgets/binding/VLBindings.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QVBoxLayout>

VLRangeController::VLRangeController(QWidget* parent) : QDialog(parent) {
    setObjectName("rangeSheet");
    setWindowTitle(tr("Plot Range"));
    setWindowModality(Qt::WindowModal);
    xMin_ = velmora::sheetNumberField(this, 0.0, 1e9, 4);
    xMin_->setObjectName("xMin");
    xMax_ = velmora::sheetNumberField(this, 0.0, 1e9, 4);
    xMax_->setObjectName("xMax");
    auto* form = new QFormLayout;
    form->addRow(tr("From:"), xMin_);
    form->addRow(tr("To:"), xMax_);
    // OK checks the range first.
    buttons_ = velmora::okCancelButtons(this, false);
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] { accept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons_);
}

VLRangeController::~VLRangeController() = default;

void VLRangeController::setValues(const VLRangeValues& values) {
    const QString suffix = velmora::toQString(values.units);
    xMin_->setSuffix(suffix);
    xMax_->setSuffix(suffix);
    xMin_->setValue(values.xMin);
    xMax_->setValue(values.xMax);
}

VLRangeValues VLRangeController::values() const {
    // The units have no member of their own: they are the suffix of xMin_, so anything setValues()
    // added to it would come back as units.
    return {xMin_->value(), xMax_->value(), xMin_->suffix().toStdString()};
}

void VLRangeController::accept() {
    const VLRangeValues range = values();
    // Equal ends fail too: 5 to 80 passes, 5 to 5 does not. Without the call to QDialog::accept()
    // the sheet stays open, with the typed numbers still in it.
    if (range.xMin >= 0.0 && range.xMin < range.xMax) {
        QDialog::accept();
        return;
    }
    VLBindings::alert()("Invalid plot range!",
                        "Please ensure that the maximum x-value is greater than the minimum value.");
}
