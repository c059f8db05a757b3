// The simulated experiment as a plain value: radiation and geometry,
// wavelengths, instrumental widths and the peak shape, with the conversions
// between d-spacing and every x-axis quantity. The plot settings hand one to
// every computation; nothing here reads settings or notifies anyone.
#pragma once

#include "core/PlotCodes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct Instrument {
    int simulationType = VLSimulationType::ConstantWavelengthXRay;
    int axisType = VLAxisType::TwoTheta;
    int profileType = VLProfileType::Gaussian;
    bool monochromatic = true;
    double lambda = 1.5405;     // Å, X-rays and neutrons
    double lambda2 = 1.54434;   // Å, second line of the X-ray doublet
    double lambdaRatio = 2.0;   // intensity of the first line over the second
    double lambdaTEM = 0.037014; // Å, electrons
    double peakWidthTTH = 0.1;  // ° 2θ, full width
    double peakWidthTEM = 0.02; // Å⁻¹
    double peakWidthEDX = 0.1;  // keV
    double thetaEDX = 0.06981;  // rad, the detector's θ
    double thetaTOF = 1.57;     // rad
    double distanceTOF = 100.0; // m, flight path
    double resolutionTOF = 0.001; // Δd/d
    double eta = 0.2;           // pseudo-Voigt mixing
    // Time of flight per Å of d (ms) and energy times d (keV·Å); the values
    // of the geometry after calculateConversionFactors().
    double dSpacingToTOF = 0.0;
    double invDSpacingToEnergy = 0.0;

    static double tofFactorForGeometry(double distance, double theta);
    static double energyFactorForGeometry(double theta);
    void calculateConversionFactors();

    // The numbers describe an experiment that can be simulated: a positive
    // finite wavelength for constant-wavelength work, a detector angle and
    // flight path that give positive conversion factors for energy and time
    // of flight. Otherwise a message says what is wrong.
    bool isPhysical(std::string* message) const;

    // The radiation of the simulation type (0 for an unknown type).
    int radiationType() const;
    // λ of the electron microscope for electrons, else λ.
    double wavelength() const;

    // The one conversion between d and the x axes. d ≤ 0 and positions
    // beyond the wavelength's reach give 0 on the way to x.
    double xForDSpacing(double d, int axis) const;
    double dSpacingForX(double x, int axis) const;
    double xForDSpacing(double d) const { return xForDSpacing(d, axisType); }
    double dSpacingForX(double x) const { return dSpacingForX(x, axisType); }
    // The same conversions without stand-ins: no value where none exists.
    // d-spacings and positions are positive and finite on every axis; on the
    // two-theta axis d < λ/2 has no angle and only 0° < 2θ ≤ 180° has a d.
    std::optional<double> definedXForDSpacing(double d, int axis) const;
    std::optional<double> definedDSpacingForX(double x, int axis) const;

    // The full width of the instrument at x on the current axis.
    double instrumentalBroadeningAtX(double x) const;
    // A full width on one axis as the full width on another, about d = 3 Å.
    double convertPeakWidth(double width, int fromAxis, int toAxis) const;
    // The smallest d-spacing worth generating: half the wavelength on the
    // axes that Bragg's law sets, and never below the setting.
    double minDSpacing(double dMinSetting) const;

    // The second line of the doublet applies (constant-wavelength X-rays that
    // are not monochromatic, on the two-theta, d, 1/d and Q axes).
    bool doubletApplies() const;
    // Intensity shares of the first and second line.
    void doubletWeights(double* first, double* second) const;
};

// Half the full width of a peak at x: the instrument's width combined with the
// broadening of crystallites of `particleSize` Å (10,000 Å and above: none)
// and of the isotropic strain, as the profile type combines them.
double peakHalfWidth(const Instrument& instrument, double particleSize, double strain, double x);

// Whether the axis is one whose positions follow from Bragg's law with the
// wavelength (two-theta, d, 1/d and Q).
bool isWavelengthAxis(int axis);
// 2θ in degrees of d at the wavelength.
double twoThetaForDSpacing(double d, double lambda);

// The points of a profile: `points` steps of (xMaxLimit − xMinLimit)/points
// from xMinLimit; [xMin, xMax] is the range on view.
struct ProfileGrid {
    double xMinLimit = 0.0;
    double xMaxLimit = 180.0;
    std::int64_t points = 72000;
    double xMin = 0.0;
    double xMax = 80.0;
    double deltaX() const { return (xMaxLimit - xMinLimit) / static_cast<double>(points); }
};

} // namespace velmora
