// The sheets of the window's setting commands: wavelength (X-rays and
// neutrons, and electrons), instrumental peak width, x scaling of measured
// data, reflexion limit and plot title. Each is a window-modal dialog made on
// first use and kept by its window, so that it reopens with what it last
// showed; its values go in and come out as one typed struct (`Values`). OK
// ends it with response 1 once its values pass their check (else an alert,
// and it stays open); Cancel with 0.
#pragma once

#include "document/SettingSheetValues.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;

class VLSettingsSheet : public QDialog {
public:
    // The problem of a value the settings cannot take; nothing when all can be taken.
    virtual std::optional<velmora::InputProblem> check() const { return std::nullopt; }

protected:
    VLSettingsSheet(const char* objectName, const char* title, QWidget* parent);
    QFormLayout* form() const { return form_; }
    // A number row of the form (no row without a label).
    QDoubleSpinBox* addNumber(const QString& label, const char* name, double lo, double hi, int decimals);

private:
    QFormLayout* form_ = nullptr;
};

// The X-ray and neutron wavelengths, with the six anode presets.
class VLWavelengthController : public VLSettingsSheet {
public:
    using Values = velmora::WavelengthValues;
    explicit VLWavelengthController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;
    std::optional<velmora::InputProblem> check() const override;

private:
    QDoubleSpinBox* lambda_ = nullptr;
    QDoubleSpinBox* lambda2_ = nullptr;
    QDoubleSpinBox* ratio_ = nullptr;
    QCheckBox* monochromatic_ = nullptr;
};

// The electron wavelength, with the accelerating voltage beside it and the voltage presets.
class VLWavelengthTEMController : public VLSettingsSheet {
public:
    using Values = velmora::ElectronWavelengthValues;
    explicit VLWavelengthTEMController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;
    std::optional<velmora::InputProblem> check() const override;
    QDoubleSpinBox* voltageField() const { return voltage_; }

private:
    QDoubleSpinBox* wavelength_ = nullptr;
    QDoubleSpinBox* voltage_ = nullptr;
};

// The instrumental peak width on the present x axis, with its units.
class VLPeakWidthController : public VLSettingsSheet {
public:
    using Values = velmora::PeakWidthValues;
    explicit VLPeakWidthController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;
    std::optional<velmora::InputProblem> check() const override;

private:
    QDoubleSpinBox* peakWidth_ = nullptr;
    std::string units_;
};

class VLScaleXAxisController : public VLSettingsSheet {
public:
    using Values = velmora::ScaleXValues;
    explicit VLScaleXAxisController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;
    std::optional<velmora::InputProblem> check() const override;

private:
    QDoubleSpinBox* scaleFactor_ = nullptr;
};

class VLReflexionLimitController : public VLSettingsSheet {
public:
    using Values = velmora::ReflexionLimit;
    explicit VLReflexionLimitController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;
    std::optional<velmora::InputProblem> check() const override;

private:
    QDoubleSpinBox* dMin_ = nullptr;
    QDoubleSpinBox* maxNumRefs_ = nullptr;
    QCheckBox* restrictNumRefs_ = nullptr;
};

class VLPlotTitleController : public VLSettingsSheet {
public:
    using Values = velmora::PlotTitleValues;
    explicit VLPlotTitleController(QWidget* parent = nullptr);
    void setValues(const Values& values);
    Values values() const;

private:
    QLineEdit* plotTitle_ = nullptr;
};
