// One reference reflexion of a phase-identification database entry: its
// d-spacing and its intensity relative to the entry's strongest reflexion.
#pragma once

class VLDatabaseReflexion {
public:
    VLDatabaseReflexion() = default;
    VLDatabaseReflexion(double dSpacing, double relativeIntensity)
        : dSpacing_(dSpacing), relativeIntensity_(relativeIntensity) {}

    double dSpacing() const { return dSpacing_; }                   // Å
    double relativeIntensity() const { return relativeIntensity_; } // 0 to 1

private:
    double dSpacing_ = 0.0;
    double relativeIntensity_ = 0.0;
};
