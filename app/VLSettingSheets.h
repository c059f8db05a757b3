// The sheets of the window's setting commands: wavelength (X-rays and
// neutrons, and electrons), instrumental peak width, x scaling of measured
// data, reflexion limit, plot title and the go-to-reflexion sheet. Each is a
// window-modal dialog of named fields, made on first use and kept by its
// window, so that it reopens with what it last showed; it ends with response
// 1 for OK and 0 otherwise.
#pragma once

#include "document/SimulationRules.h"

#include <QDialog>
#include <QString>

#include <optional>

class QFormLayout;

class VLSettingsSheet : public QDialog {
public:
    enum class Kind { Wavelength, WavelengthTEM, PeakWidth, ScaleXAxis, ReflexionLimit, PlotTitle };
    VLSettingsSheet(Kind kind, QWidget* parent);
    Kind kind() const { return kind_; }

    // Fields by name ("lambda", "lambda2", "ratio", "monochromatic",
    // "wavelength", "peakWidth", "scaleFactor", "dMin", "maxNumRefs",
    // "restrictNumRefs", "plotTitle", "h", "k", "l").
    double number(const char* name) const;
    void setNumber(const char* name, double value);
    bool flag(const char* name) const;
    void setFlag(const char* name, bool value);
    QString text(const char* name) const;
    void setText(const char* name, const QString& value);
    // The units shown after the peak width.
    void setUnits(const QString& units);
    // The problem of a value the settings cannot take (OK then raises it and
    // keeps the sheet open); nothing when all can be taken.
    std::optional<velmora::InputProblem> check() const;

private:
    void addNumber(QFormLayout* form, const QString& label, const char* name, double lo, double hi, int decimals);
    Kind kind_;
};
