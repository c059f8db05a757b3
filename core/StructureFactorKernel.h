// The sum of a structure factor, Σ A·exp(2πi(hx + ky + lz)) over the
// generated atoms, from tables of exp(2πi n x), exp(2πi n y) and
// exp(2πi n z) made once per computation: each term is then two complex
// products over contiguous arrays instead of a sine and a cosine.
#pragma once

#include <cstddef>
#include <vector>

class StructureFactorKernel {
public:
    struct AtomPosition {
        double x, y, z;
    };

    // Tables for the positions up to the given index limits.
    StructureFactorKernel(std::vector<AtomPosition> positions, int hMax, int kMax, int lMax);

    // Whether the tables were made (they are skipped when they would be too
    // large; the sums are then computed term by term).
    bool usesTables() const { return usesTables_; }

    std::size_t atomCount() const { return positions_.size(); }

    // Σ amplitude[a]·exp(2πi(hx + ky + lz)) over all atoms, in one pass.
    void weightedSum(int h, int k, int l, const double* amplitude, double& re, double& im) const;

    // Σ amplitude[a]·cos 2π(hx + ky + lz): the sum of a structure whose atoms
    // come in pairs at x and −x, each pair given by one of its atoms with
    // twice the amplitude (the sines cancel).
    double weightedCosineSum(int h, int k, int l, const double* amplitude) const;

    // exp(2πi(hx + ky + lz)) of every atom, into re[a] and im[a].
    void phaseFactors(int h, int k, int l, double* re, double* im) const;

private:
    std::vector<AtomPosition> positions_;
    int hMax_, kMax_, lMax_;
    bool usesTables_ = false;
    // exp(2πi n u) of atom a at [n · atoms + a], n = 0 .. max, for u = x, y, z.
    std::vector<double> xRe_, xIm_, yRe_, yIm_, zRe_, zIm_;
};
