// Simulated powder profiles: the four peak shapes, their evaluation windows,
// the second line of the X-ray doublet, and the profile of a list of peaks on
// the plot grid of the settings.
//
// Shapes are functions of the sample position x, the peak position x0, the
// half width at half maximum w (for the delta shape: the half base of the
// triangle) and the pseudo-Voigt mixing parameter eta. The Lorentzian,
// Gaussian and pseudo-Voigt shapes enclose unit area; the delta shape is a
// triangle of unit height.
#pragma once

#include "core/Instrument.h"
#include "platform/Geometry.h"

#include <optional>
#include <vector>

// True for the profile types 1 to 4.
bool isKnownProfileType(int profileType);
// The shape value; 0 for an unknown type.
double profileShapeValue(int profileType, double x, double x0, double w, double eta);
// The half width of the evaluation window in units of w: 1, 100, 5, 100; 0 for an unknown type.
double profileWindowFactor(int profileType);

// One peak to place on the grid.
struct ProfilePeak {
    double position = 0.0;  // x0, in the current x-axis units
    double dSpacing = 0.0;  // Å; places the second line of the doublet
    double intensity = 0.0; // integrated intensity (peak height for the delta shape)
    double halfWidth = 0.0; // x-axis units; not used by the delta shape
};

struct ProfileOptions {
    bool fastMode = false;     // halve every window, skip peaks outside the visible range
    bool minimumWindow = true; // Lorentzian and pseudo-Voigt windows of at least 1/18 of the grid range
    bool parallel = true;      // on the shared pool; the result does not depend on it
};

// The position of the second line of a reflexion of this d-spacing on the
// current axis: the line of wavelength lambda2 seen at the d-spacing
// d · lambda / lambda2. None when lambda2 / (2d) exceeds 1 or the doublet does not apply.
std::optional<double> secondLinePosition(const velmora::Instrument& instrument, double dSpacing);

// The profile of the peaks on the grid, y summed over every peak's window,
// with the instrument's shape. None for an unknown profile type, an empty
// grid or a grid that cannot be allocated.
std::optional<std::vector<platform::Point>> computePeakProfile(const std::vector<ProfilePeak>& peaks,
                                                               const velmora::Instrument& instrument,
                                                               const velmora::ProfileGrid& grid,
                                                               const ProfileOptions& options);

// One peak sampled from `start` in `count` steps of `step` (a running sum),
// with the second line when it has one; `width` replaces the half width.
std::vector<platform::Point> samplePeak(const ProfilePeak& peak, double width, const velmora::Instrument& instrument,
                                        double start, double step, std::size_t count);
