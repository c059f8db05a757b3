// The sum of a structure factor, Σ A·exp(2πi(hx + ky + lz)) over the
// generated atoms, from tables of exp(2πi n x), exp(2πi n y) and
// exp(2πi n z) made once per computation: each term is then two complex
// products over contiguous arrays instead of a sine and a cosine.
//
// Tables of a very large structure are not made (their size is the atoms
// times the index range). Such a structure is summed by a walk instead: the
// reflexions are taken in a serpentine order of h, k and l, and the phases of
// each atom move from one reflexion to the next by complex products with
// exp(2πi x), exp(2πi y) and exp(2πi z), one per unit step of an index.
#pragma once

#include <cstddef>
#include <vector>

class StructureFactorKernel {
public:
    struct AtomPosition {
        double x, y, z;
    };

    // Tables beyond this many doubles are not made.
    static constexpr std::size_t kTableLimit = std::size_t{1} << 24;

    // Tables for the positions up to the given index limits, unless they
    // would hold more than tableLimit doubles.
    StructureFactorKernel(std::vector<AtomPosition> positions, int hMax, int kMax, int lMax,
                          std::size_t tableLimit = kTableLimit);

    // Whether the tables were made (without them the single sums below are
    // computed term by term, and a Walk is the fast way through a list).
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

    // The sums of a pass through many reflexions, one Walk per thread: with
    // tables each sum is the kernel's own; without them the phases of the
    // last reflexion are kept, and one a few index steps away costs one
    // complex product per atom and step (a far one a sine and a cosine).
    class Walk {
    public:
        explicit Walk(const StructureFactorKernel& kernel);
        void weightedSum(int h, int k, int l, const double* amplitude, double& re, double& im);
        double weightedCosineSum(int h, int k, int l, const double* amplitude);

    private:
        const StructureFactorKernel& kernel_;
        std::vector<double> re_, im_; // exp(2πi(hx + ky + lz)) of every atom
        int h_ = 0, k_ = 0, l_ = 0;
        bool placed_ = false;
    };

private:
    std::vector<AtomPosition> positions_;
    int hMax_, kMax_, lMax_;
    bool usesTables_ = false;
    // exp(2πi n u) of atom a at [n · atoms + a], n = 0 .. max, for u = x, y, z.
    std::vector<double> xRe_, xIm_, yRe_, yIm_, zRe_, zIm_;
    // Without tables: exp(2πi x), exp(2πi y) and exp(2πi z) of atom a at
    // [a], [atoms + a] and [2·atoms + a], the steps of a walk.
    std::vector<double> stepRe_, stepIm_;
};
