// The engine's record of one reflexion of one phase during a refinement: the
// instrument record turns its d-spacing into a peak position, the profile
// functions evaluate the peak from it. Made zero-filled; the reflexion
// generation of the phase records fills it.
#pragma once

#include <memory>

struct VLRefinementReflexion {
    int h = 0;
    int k = 0;
    int l = 0;
    int multiplicity = 0;            // symmetry-equivalent planes merged into this reflexion
    double dSpacing = 0.0;           // Å
    double position = 0.0;           // peak position: 2θ in degrees, or time of flight in ms
    double intensity = 0.0;          // integrated intensity
    double relativeIntensity = 0.0;  // fraction of the phase's strongest reflexion
    double fReal = 0.0;              // structure factor, real part
    double fImaginary = 0.0;         // structure factor, imaginary part
    double lpFactor = 0.0;           // Lorentz-polarisation factor
    bool isSecondWavelength = false; // the copy for the secondary wavelength
};

// A new zero-filled record; none when memory runs out.
std::unique_ptr<VLRefinementReflexion> createRefinementReflexion();

// Frees a record handed out by createRefinementReflexion (and released from
// its unique_ptr into a list); none is ignored.
void freeRefinementReflexion(VLRefinementReflexion* reflexion);
