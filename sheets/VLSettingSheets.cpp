/*
 * Builds the setting dialogs on a common base that owns the form and the OK handling. A derived
 * constructor adds its rows, setValues() and values() carry a typed struct to the fields and back,
 * and OK calls the virtual check() before it ends the dialog. In the electron sheet wavelength and
 * voltage drive each other, but only the wavelength goes in and comes out.
 */
#include "sheets/VLSettingSheets.h"

#include "sheets/SheetParts.h"
#include "widgets/binding/VLBindings.h"
#include "widgets/binding/ValueFormatters.h"
#include "widgets/binding/ValueTransformers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString kAngstrom = QString::fromUtf8(" \u00c5");

// A row of small preset buttons titled by `titles`; a click runs `apply` with the title.
template <class Titles, class Apply>
QHBoxLayout* presetRow(QDialog* sheet, const Titles& titles, Apply apply) {
    auto* presets = new QHBoxLayout;
    for (const char* title : titles) {
        auto* button = new QPushButton(QString::fromLatin1(title), sheet);
        button->setObjectName(QString("preset") + title);
        // Keeps Enter from pressing a preset instead of OK.
        button->setAutoDefault(false);
        button->setMaximumWidth(48);
        // The handler keeps the bare pointer, so the characters must outlive the button. String
        // literals do, even when the list that held them is gone.
        QObject::connect(button, &QPushButton::clicked, sheet, [apply, title] { apply(title); });
        presets->addWidget(button);
    }
    return presets;
}

} // namespace

VLSettingsSheet::VLSettingsSheet(const char* objectName, const char* title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(tr(title));
    setWindowModality(Qt::WindowModal);
    form_ = new QFormLayout;
    QDialogButtonBox* buttons = velmora::okCancelButtons(this, false);
    // check() is called at the click, not during construction, so it reaches the derived class's
    // version and reads its finished fields.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A value the settings cannot take keeps the sheet open.
        if (auto problem = check()) {
            VLBindings::alert()(problem->message, problem->info);
            return;
        }
        done(1);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form_);
    layout->addWidget(buttons);
}

QDoubleSpinBox* VLSettingsSheet::addNumber(const QString& label, const char* name, double lo, double hi,
                                           int decimals) {
    QDoubleSpinBox* field = velmora::sheetNumberField(this, lo, hi, decimals);
    field->setObjectName(name);
    // Without a label the field is only a child of the sheet, and the caller has to place it, as
    // the reflexion limit does beside its check box.
    if (!label.isEmpty()) form_->addRow(label, field);
    return field;
}

// ---- wavelength -------------------------------------------------------------------------------------

VLWavelengthController::VLWavelengthController(QWidget* parent)
    : VLSettingsSheet("wavelengthSheet", "Wavelength", parent) {
    lambda_ = addNumber(tr("Wavelength K\u03b11:"), "lambda", 0.0, 100.0, 6);
    lambda2_ = addNumber(tr("Wavelength K\u03b12:"), "lambda2", 0.0, 100.0, 6);
    ratio_ = addNumber(tr("Ratio K\u03b11/K\u03b12:"), "ratio", 0.0, 10.0, 4);
    monochromatic_ = new QCheckBox(tr("Monochromatic (K\u03b11 only)"), this);
    monochromatic_->setObjectName("monochromatic");
    form()->addRow(QString(), monochromatic_);
    lambda_->setSuffix(kAngstrom);
    // Each name in anodeNames() needs its lines in anodeWavelengths(), since the result is used at
    // once. The fields change only in the sheet; the values count when the presenter reads them.
    lambda2_->setSuffix(kAngstrom);
    // The anode presets: both lines and the ratio 2; the switch stays.
    form()->addRow(tr("Anode:"), presetRow(this, velmora::anodeNames(), [this](const char* anode) {
                       const auto lines = velmora::anodeWavelengths(anode);
                       lambda_->setValue(lines->lambda);
                       lambda2_->setValue(lines->lambda2);
                       ratio_->setValue(2.0);
                   }));
    // Starts the sheet on the struct's own defaults.
    setValues({});
}

void VLWavelengthController::setValues(const Values& values) {
    lambda_->setValue(values.lambda);
    lambda2_->setValue(values.lambda2);
    ratio_->setValue(values.ratio);
    monochromatic_->setChecked(values.monochromatic);
}

VLWavelengthController::Values VLWavelengthController::values() const {
    // Numbers come back as the fields hold them, rounded to their decimals: 1.5405929 in a field
    // of six decimals reads 1.540593.
    return {lambda_->value(), lambda2_->value(), ratio_->value(), monochromatic_->isChecked()};
}

std::optional<velmora::InputProblem> VLWavelengthController::check() const {
    return velmora::checkWavelengthValues(values());
}

VLWavelengthTEMController::VLWavelengthTEMController(QWidget* parent)
    : VLSettingsSheet("wavelengthTEMSheet", "Wavelength", parent) {
    wavelength_ = addNumber(tr("Electron wavelength:"), "wavelength", 0.0, 1.0, 6);
    voltage_ = addNumber(tr("Accelerating voltage:"), "voltage", 0.0, 1e7, 3);
    wavelength_->setSuffix(kAngstrom);
    voltage_->setSuffix(" kV");
    // The two fields follow each other through the relativistic relation.
    const velmora::ValueTransformer* toVoltage = velmora::findValueTransformer("VLWavelengthToVoltage");
    // Both handlers keep the transformer's pointer, so it must live as long as the sheet. A
    // wavelength of 0 has no finite voltage and shows 0.
    connect(wavelength_, &QDoubleSpinBox::valueChanged, this, [this, toVoltage](double lambda) {
        // Unblocked, the voltage, rounded to three decimals, would be turned back into a
        // wavelength and overwrite the one being typed.
        const QSignalBlocker block(voltage_);
        voltage_->setValue(lambda > 0.0 ? toVoltage->forward(lambda) : 0.0);
    });
    connect(voltage_, &QDoubleSpinBox::valueChanged, this, [this, toVoltage](double kV) {
        // The same guard the other way: a typed voltage stays as typed although the wavelength is
        // rounded to six decimals. 200 kV gives about 0.02508 Å.
        const QSignalBlocker block(wavelength_);
        wavelength_->setValue(kV > 0.0 ? toVoltage->reverse(kV) : 0.0);
    });
    form()->addRow(
        tr("Voltage (kV):"),
        presetRow(this, std::initializer_list<const char*>{"60", "80", "100", "120", "200", "300", "400"},
                  [this](const char* kV) {
                      // Sets the wavelength alone; its handler above then brings the voltage
                      // along.
                      wavelength_->setValue(
                          velmora::temWavelengthForVoltagePreset(QString::fromLatin1(kV).toLong()));
                  }));
    // After the connections, so that a change of the wavelength here reaches the voltage too.
    setValues({});
}

void VLWavelengthTEMController::setValues(const Values& values) {
    // The voltage is not part of the values; it follows through the wavelength's handler.
    wavelength_->setValue(values.wavelength);
}

VLWavelengthTEMController::Values VLWavelengthTEMController::values() const {
    return {wavelength_->value()};
}

std::optional<velmora::InputProblem> VLWavelengthTEMController::check() const {
    return velmora::checkWavelength(values().wavelength);
}

// ---- instrumental broadening --------------------------------------------------------------------------

VLPeakWidthController::VLPeakWidthController(QWidget* parent)
    : VLSettingsSheet("peakWidthSheet", "Instrumental Broadening", parent) {
    peakWidth_ = addNumber(tr("Peak width (FWHM):"), "peakWidth", 0.0, 1e6, 8);
    setValues({});
}

void VLPeakWidthController::setValues(const Values& values) {
    // Kept apart from the suffix, which gains a leading space for display; values() must return
    // the units without it.
    units_ = values.units;
    const QString units = QString::fromStdString(values.units);
    // Empty units give no suffix at all rather than a lone space.
    peakWidth_->setSuffix(units.isEmpty() ? units : " " + units);
    peakWidth_->setValue(values.peakWidth);
}

VLPeakWidthController::Values VLPeakWidthController::values() const {
    return {peakWidth_->value(), units_};
}

std::optional<velmora::InputProblem> VLPeakWidthController::check() const {
    return velmora::checkPeakWidth(values().peakWidth);
}

// ---- measured data, reflexions, title ------------------------------------------------------------------

VLScaleXAxisController::VLScaleXAxisController(QWidget* parent)
    : VLSettingsSheet("scaleXAxisSheet", "Scale X Values", parent) {
    scaleFactor_ = addNumber(tr("Multiply x values by:"), "scaleFactor", 0.0, 1e6, 6);
    setValues({});
}

void VLScaleXAxisController::setValues(const Values& values) {
    scaleFactor_->setValue(values.scaleFactor);
}

VLScaleXAxisController::Values VLScaleXAxisController::values() const {
    return {scaleFactor_->value()};
}

std::optional<velmora::InputProblem> VLScaleXAxisController::check() const {
    return velmora::checkScaleXValues(values());
}

VLReflexionLimitController::VLReflexionLimitController(QWidget* parent)
    : VLSettingsSheet("reflexionLimitSheet", "Reflexion Limit", parent) {
    dMin_ = addNumber(tr("Smallest d-spacing:"), "dMin", 0.0, 100.0, 4);
    dMin_->setSuffix(kAngstrom);
    restrictNumRefs_ = new QCheckBox(tr("At most"), this);
    restrictNumRefs_->setObjectName("restrictNumRefs");
    // The upper limit is the largest unsigned 32-bit number, beyond what the int of a QSpinBox can
    // hold; a double holds every whole number up to it exactly.
    maxNumRefs_ = addNumber(QString(), "maxNumRefs", 0.0, 4294967295.0, 0);
    // The check box stands in the label's place, so the row reads "At most" and the number.
    form()->addRow(restrictNumRefs_, maxNumRefs_);
}

// The constructor sets no values here, so the fields get their first ones from this call.
void VLReflexionLimitController::setValues(const Values& values) {
    dMin_->setValue(values.dMin);
    maxNumRefs_->setValue(static_cast<double>(values.maxNumRefs));
    restrictNumRefs_->setChecked(values.restrictNumRefs);
}

VLReflexionLimitController::Values VLReflexionLimitController::values() const {
    // The number is returned even with the switch off, so turning the limit off does not lose it.
    // llround() gives the nearest whole number, where a cast would cut off.
    return {dMin_->value(), velmora::storedMaxNumRefs(std::llround(maxNumRefs_->value())),
            restrictNumRefs_->isChecked()};
}

std::optional<velmora::InputProblem> VLReflexionLimitController::check() const {
    return velmora::checkReflexionLimitValues(values());
}

VLPlotTitleController::VLPlotTitleController(QWidget* parent)
    : VLSettingsSheet("plotTitleSheet", "Plot Title", parent) {
    plotTitle_ = new QLineEdit(this);
    plotTitle_->setObjectName("plotTitle");
    plotTitle_->setMinimumWidth(320);
    form()->addRow(tr("Title:"), plotTitle_);
}

void VLPlotTitleController::setValues(const Values& values) {
    // This sheet leaves check() to the base, which finds no problem: OK takes any title, an empty
    // one too.
    plotTitle_->setText(QString::fromStdString(values.plotTitle));
}

VLPlotTitleController::Values VLPlotTitleController::values() const {
    return {plotTitle_->text().toStdString()};
}
