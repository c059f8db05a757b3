// The phase sums of a structure factor, Σ exp(2πi(hx + ky + lz)) over the
// generated atoms of each site, from tables of exp(2πi n x), exp(2πi n y) and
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

    // Sites are given as consecutive runs of positions: site s holds the
    // positions siteStart[s] .. siteStart[s + 1] − 1.
    StructureFactorKernel(std::vector<AtomPosition> positions, std::vector<std::size_t> siteStart, int hMax,
                          int kMax, int lMax);

    std::size_t siteCount() const { return siteStart_.size() - 1; }
    // Whether the tables were made (they are skipped when they would be too
    // large; the sums are then computed term by term).
    bool usesTables() const { return usesTables_; }

    // The phase sum of every site for (h k l): re[s] + i·im[s].
    void siteSums(int h, int k, int l, double* re, double* im) const;

private:
    void directSiteSums(int h, int k, int l, double* re, double* im) const;

    std::vector<AtomPosition> positions_;
    std::vector<std::size_t> siteStart_;
    int hMax_, kMax_, lMax_;
    bool usesTables_ = false;
    // exp(2πi n u) of atom a at [n · atoms + a], n = 0 .. max, for u = x, y, z.
    std::vector<double> xRe_, xIm_, yRe_, yIm_, zRe_, zIm_;
};
