#include "core/StructureFactors.h"

#include "core/Constants.h"
#include "core/StructureFactorKernel.h"
#include "core/VectorClones.h"
#include "core/VectorExp.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

namespace velmora {

namespace {

// The amplitude of every site for one reflexion: the occupancy-weighted
// factors (each distinct factor evaluated once) and the isotropic
// displacement; anisotropic displacement is the atoms' own.
void siteAmplitudes(const StructureModel& m, double d, int radiation, double* values, double* amplitudes) {
    for (std::size_t j = 0; j < m.factors.size(); ++j) values[j] = scatteringAmplitude(m.factors[j], d, radiation);
    for (std::size_t s = 0; s < m.sites.size(); ++s) {
        const StructureModel::Site& site = m.sites[s];
        double f = 0.0;
        for (const StructureModel::Occupant& o : site.occupants)
            if (o.occupancy > 0.0) f += o.occupancy * (o.factor >= 0 ? values[o.factor] : 1.0);
        if (site.displacement.kind == Displacement::Kind::Isotropic)
            f *= std::exp(-0.25 * site.displacement.bIso / (d * d));
        amplitudes[s] = f;
    }
}

// R β Rᵀ as its six distinct entries b11 b22 b33 2b12 2b13 2b23.
std::array<double, 6> rotatedBeta(const MatrixRec& b, const std::array<std::int32_t, 9>& r) {
    double t[3][3] = {}, out[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) t[i][j] += r[static_cast<std::size_t>(i * 3 + k)] * b.m[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[i][j] += t[i][k] * r[static_cast<std::size_t>(j * 3 + k)];
    return {out[0][0], out[1][1], out[2][2], 2.0 * out[0][1], 2.0 * out[0][2], 2.0 * out[1][2]};
}

double phaseAngleOf(double fr, double fi) {
    if (fr != 0.0) {
        if (std::fabs(fi) < 1e-4) return fr > 0.0 ? 0.0 : kPi;
        const double a = std::atan(std::fabs(fi / fr));
        if (fr > 0.0) return fi >= 0.0 ? a : kTwoPi - a;
        return fi > 0.0 ? kPi - a : kPi + a;
    }
    return std::fabs(fi) < 1e-4 ? 0.0 : fi > 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
}

// Phase and intensity from the structure factor.
StructureFactorRec finish(double d, double fr, double fi, const Instrument& ins, double volume, double weight) {
    const IntensityFactors factors = intensityFactors(ins, d);
    StructureFactorRec out;
    out.inReach = factors.inReach;
    out.lorentzPol = factors.lorentzPol;
    out.fReal = fr;
    out.fImag = fi;
    out.phaseAngle = phaseAngleOf(fr, fi);
    out.intensity = (fr * fr + fi * fi) * factors.scale * out.lorentzPol / (volume * volume) * weight;
    return out;
}

// The model arranged for the list computation. Atoms of sites with the same
// occupants (a species) share one amplitude per reflexion. An isotropic
// factor exp(−B/4d²) is one per run of atoms of one species and one B; an
// anisotropic factor exp(−hᵀ(RβRᵀ)h) is one exponential per distinct rotated
// tensor of a site (rotations R and −R and centring copies share it).
struct ListPlan {
    // The occupants of non-zero occupancy of species g are [occupantStart[g],
    // occupantStart[g + 1]); a factor index of factors.size() stands for amplitude 1.
    std::vector<std::uint32_t> occupantStart;
    std::vector<double> occupancy;
    std::vector<std::uint32_t> occupantFactor;
    // The atoms summed, by their index in the model: all of them, or, with a
    // centre of symmetry at the origin, one of each pair at x and −x, which
    // then stands for both (weight 2; 1 for an atom on the centre). The
    // anisotropic ones come first.
    bool centric = false;
    std::vector<std::uint32_t> atoms;
    std::vector<double> weight;
    std::size_t anisoCount = 0;
    // The distinct rotated tensors: row c of b11 b22 b33 2b12 2b13 2b23 at
    // tensors[c * tensorCount]; tensorOf[i] is that of the anisotropic atom i.
    // Without shared tensors, tensor i is that of atom i.
    std::size_t tensorCount = 0;
    bool sharedTensors = false;
    std::vector<double> tensors;
    std::vector<std::uint32_t> tensorOf;
    // Runs of consecutive atoms of one species (and one B), none across the
    // end of the anisotropic atoms; a run after them has the factor
    // exp(−quarterB[isotropic]/d²) (B/4, 0 for no displacement).
    struct Run {
        std::uint32_t species, begin, end, isotropic;
    };
    std::vector<Run> runs;
    std::vector<double> quarterB;
    // Of each run after the anisotropic atoms its species, and of each atom
    // there (from anisoCount on) its run, by their isotropic index.
    std::vector<std::uint32_t> isotropicSpecies, isotropicRunOf;
    // With the reciprocal metric: the isotropic runs' tensors B/4·G*, laid out
    // as the anisotropic ones (row c at isotropicTensors[c · runs]).
    std::vector<double> isotropicTensors;
};

// Whether a + b is a whole number up to the rounding of fractional coordinates.
bool oppositeCoordinate(double a, double b) {
    const double s = a + b;
    return std::fabs(s - std::nearbyint(s)) < 1e-13;
}

// The exponent's coefficients of a site's atom: B/4, then the rotated tensor.
using ExponentCoefficients = std::array<double, 7>;

// Pairs each atom with one of its own site and displacement at −x (an atom
// on the centre with itself): the atoms kept and their weights, or false
// when an atom has no partner.
bool inversionPairs(const StructureModel& m, const std::vector<ExponentCoefficients>& exponent,
                    std::vector<std::pair<std::uint32_t, double>>& kept) {
    const std::size_t n = m.atoms.size();
    std::vector<std::uint32_t> order(n);
    for (std::size_t a = 0; a < n; ++a) order[a] = static_cast<std::uint32_t>(a);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return m.atoms[x].site < m.atoms[y].site; });
    std::vector<std::uint8_t> paired(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = order[i];
        if (paired[a]) continue;
        const StructureModel::Atom& p = m.atoms[a];
        bool found = false;
        for (std::size_t j = i; j < n && m.atoms[order[j]].site == p.site; ++j) {
            const std::uint32_t b = order[j];
            const StructureModel::Atom& q = m.atoms[b];
            if (paired[b] || exponent[b] != exponent[a] || !oppositeCoordinate(p.x, q.x) ||
                !oppositeCoordinate(p.y, q.y) || !oppositeCoordinate(p.z, q.z))
                continue;
            paired[a] = paired[b] = 1;
            kept.emplace_back(a, a == b ? 1.0 : 2.0);
            found = true;
            break;
        }
        if (!found) return false;
    }
    return n > 0;
}

ListPlan makeListPlan(const StructureModel& m) {
    ListPlan plan;
    // Species: the distinct occupant lists.
    std::vector<std::vector<std::pair<double, std::uint32_t>>> species;
    std::map<std::vector<std::pair<double, std::uint32_t>>, std::uint32_t> speciesIndex;
    std::vector<std::uint32_t> speciesOfSite(m.sites.size());
    const auto unit = static_cast<std::uint32_t>(m.factors.size());
    for (std::size_t s = 0; s < m.sites.size(); ++s) {
        std::vector<std::pair<double, std::uint32_t>> occupants;
        for (const StructureModel::Occupant& o : m.sites[s].occupants)
            if (o.occupancy > 0.0)
                occupants.emplace_back(o.occupancy, o.factor >= 0 ? static_cast<std::uint32_t>(o.factor) : unit);
        const auto [it, added] = speciesIndex.try_emplace(occupants, static_cast<std::uint32_t>(species.size()));
        if (added) species.push_back(std::move(occupants));
        speciesOfSite[s] = it->second;
    }
    plan.occupantStart.push_back(0);
    for (const auto& occupants : species) {
        for (const auto& [occupancy, factor] : occupants) {
            plan.occupancy.push_back(occupancy);
            plan.occupantFactor.push_back(factor);
        }
        plan.occupantStart.push_back(static_cast<std::uint32_t>(plan.occupancy.size()));
    }

    // Each atom's exponent: B/4 (of 1/d²), then its rotated tensor.
    const std::size_t n = m.atoms.size();
    std::vector<ExponentCoefficients> exponent(n, ExponentCoefficients{});
    std::vector<std::uint8_t> aniso(n, 0);
    for (std::size_t a = 0; a < n; ++a) {
        const StructureModel::Atom& atom = m.atoms[a];
        const Displacement& disp = m.sites[atom.site].displacement;
        if (disp.kind == Displacement::Kind::Isotropic) {
            exponent[a][0] = 0.25 * disp.bIso;
        } else if (disp.kind == Displacement::Kind::Anisotropic) {
            const std::array<double, 6> b = rotatedBeta(disp.beta, atom.rotation);
            std::copy(b.begin(), b.end(), exponent[a].begin() + 1);
            aniso[a] = 1;
        }
    }

    std::vector<std::pair<std::uint32_t, double>> kept;
    plan.centric = inversionPairs(m, exponent, kept);
    if (!plan.centric) {
        kept.clear();
        for (std::size_t a = 0; a < n; ++a) kept.emplace_back(static_cast<std::uint32_t>(a), 1.0);
    }
    // Anisotropic atoms first, each part by species (the rest also by B),
    // then in model order.
    std::sort(kept.begin(), kept.end(), [&](const auto& x, const auto& y) {
        const std::uint32_t a = x.first, b = y.first;
        if (aniso[a] != aniso[b]) return aniso[a] > aniso[b];
        const std::uint32_t ga = speciesOfSite[m.atoms[a].site], gb = speciesOfSite[m.atoms[b].site];
        if (ga != gb) return ga < gb;
        // B by its bits: a strict order even for a B that is not a number.
        const auto ba = std::bit_cast<std::uint64_t>(exponent[a][0]), bb = std::bit_cast<std::uint64_t>(exponent[b][0]);
        if (ba != bb) return ba < bb;
        return a < b;
    });
    // The distinct tensors of each site.
    std::vector<std::vector<std::uint32_t>> siteTensors(m.sites.size());
    std::vector<std::array<double, 6>> tensors;
    for (const auto& [a, weight] : kept) {
        plan.atoms.push_back(a);
        plan.weight.push_back(weight);
        if (!aniso[a]) continue;
        ++plan.anisoCount;
        std::array<double, 6> t;
        std::copy(exponent[a].begin() + 1, exponent[a].end(), t.begin());
        std::vector<std::uint32_t>& own = siteTensors[m.atoms[a].site];
        const auto same = std::find_if(own.begin(), own.end(), [&](std::uint32_t j) { return tensors[j] == t; });
        if (same != own.end()) {
            plan.tensorOf.push_back(*same);
        } else {
            own.push_back(static_cast<std::uint32_t>(tensors.size()));
            plan.tensorOf.push_back(own.back());
            tensors.push_back(t);
        }
    }
    plan.tensorCount = tensors.size();
    plan.sharedTensors = plan.tensorCount < plan.anisoCount;
    plan.tensors.resize(6 * plan.tensorCount);
    for (std::size_t j = 0; j < plan.tensorCount; ++j)
        for (std::size_t c = 0; c < 6; ++c) plan.tensors[c * plan.tensorCount + j] = tensors[j][c];
    for (std::size_t i = 0; i < plan.atoms.size(); ++i) {
        const std::uint32_t a = plan.atoms[i];
        const std::uint32_t g = speciesOfSite[m.atoms[a].site];
        const double quarterB = exponent[a][0];
        const bool starts =
            plan.runs.empty() || plan.runs.back().species != g || i == plan.anisoCount ||
            (!aniso[a] && std::bit_cast<std::uint64_t>(plan.quarterB.back()) != std::bit_cast<std::uint64_t>(quarterB));
        if (starts) {
            const auto isotropic = static_cast<std::uint32_t>(plan.quarterB.size());
            if (!aniso[a]) {
                plan.quarterB.push_back(quarterB);
                plan.isotropicSpecies.push_back(g);
            }
            plan.runs.push_back({g, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), isotropic});
        }
        plan.runs.back().end = static_cast<std::uint32_t>(i + 1);
        if (!aniso[a]) plan.isotropicRunOf.push_back(plan.runs.back().isotropic);
    }
    const MatrixRec& g = m.reciprocalMetric;
    const double metric[6] = {g.m11, g.m22, g.m33, 2.0 * g.m12, 2.0 * g.m13, 2.0 * g.m23};
    if (std::any_of(std::begin(metric), std::end(metric), [](double v) { return v != 0.0; })) {
        const std::size_t runs = plan.quarterB.size();
        plan.isotropicTensors.resize(6 * runs);
        for (std::size_t c = 0; c < 6; ++c)
            for (std::size_t j = 0; j < runs; ++j)
                plan.isotropicTensors[c * runs + j] = plan.quarterB[j] * metric[c];
    }
    return plan;
}

// Whether hᵀG*h is 1/d² of every reflexion (to rounding), so that factors
// from the metric are those of the d-spacings.
bool metricFitsList(const MatrixRec& g, std::span<const ReflexionRec> list) {
    for (const ReflexionRec& r : list) {
        const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
        const double u = g.m11 * h * h + g.m22 * k * k + g.m33 * l * l +
                         2.0 * (g.m12 * h * k + g.m13 * h * l + g.m23 * k * l);
        const double expected = 1.0 / (r.dSpacing * r.dSpacing);
        if (!(std::fabs(u - expected) <= 1e-9 * expected)) return false;
    }
    return true;
}

// exp(−hᵀβh) of each of n tensors (rows of `stride` values, see ListPlan).
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void anisotropicFactors(const double* __restrict b11, std::size_t stride, std::size_t n, double h, double k,
                        double l, double* __restrict out) {
    const double hh = h * h, kk = k * k, ll = l * l, hk = h * k, hl = h * l, kl = k * l;
    const double *b22 = b11 + stride, *b33 = b11 + 2 * stride;
    const double *b12 = b11 + 3 * stride, *b13 = b11 + 4 * stride, *b23 = b11 + 5 * stride;
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j)
        out[j] =
            vectorExp(-(b11[j] * hh + b22[j] * kk + b33[j] * ll + b12[j] * hk + b13[j] * hl + b23[j] * kl));
}

// Anisotropic factors along a row of reflexions (h k l), (h k l+s), (h k l+2s) …
// The exponent is quadratic in l, q(l) = q0 + q1·l + b33·l², so each factor is
// the last one times a ratio R = exp(−(q(l+s) − q(l))), and R itself changes by
// the constant Q = exp(−2·b33·s²) from step to step: two products per tensor
// instead of an exponential. The rounding grows by a few units in the last
// place per step, so a row restarts from exponentials after kRowSteps steps,
// and wherever a factor or ratio leaves [kRowLow, 1/kRowLow] (products of
// such values stay normal numbers).
constexpr int kRowSteps = 32;
constexpr double kRowLow = 1e-100;

// The start of a row at l with step s: each factor exp(−q(l)) into t, its
// ratio to the next one into r. Gives how many factors or ratios lie outside
// the bounds (or are not numbers), so that the row cannot go on from them.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
std::size_t anisotropicRowStart(const double* __restrict b11, std::size_t stride, std::size_t n, double h,
                                double k, double l, double s, double* __restrict t, double* __restrict r) {
    const double hh = h * h, kk = k * k, ll = l * l, hk = h * k, hl = h * l, kl = k * l;
    const double *b22 = b11 + stride, *b33 = b11 + 2 * stride;
    const double *b12 = b11 + 3 * stride, *b13 = b11 + 4 * stride, *b23 = b11 + 5 * stride;
    const double sh = s * h, sk = s * k, sl = s * (2.0 * l + s);
    int outside = 0;
#pragma omp simd reduction(+ : outside)
    for (std::size_t j = 0; j < n; ++j) {
        const double f =
            vectorExp(-(b11[j] * hh + b22[j] * kk + b33[j] * ll + b12[j] * hk + b13[j] * hl + b23[j] * kl));
        const double g = vectorExp(-(b13[j] * sh + b23[j] * sk + b33[j] * sl));
        t[j] = f;
        r[j] = g;
        outside +=
            1 - (int(f >= kRowLow) & int(f <= 1.0 / kRowLow) & int(g >= kRowLow) & int(g <= 1.0 / kRowLow));
    }
    return static_cast<std::size_t>(outside);
}

// exp(−2·b33·s²) of each tensor: the change of the ratio along a row of step s.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void anisotropicRowRatioChange(const double* __restrict b33, std::size_t n, double s,
                               double* __restrict out) {
    const double ss = 2.0 * s * s;
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) out[j] = vectorExp(-b33[j] * ss);
}

// One step along the row: t·r and r·q; gives how many of them leave the bounds.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
std::size_t anisotropicRowStep(std::size_t n, double* __restrict t, double* __restrict r,
                               const double* __restrict q) {
    int outside = 0;
#pragma omp simd reduction(+ : outside)
    for (std::size_t j = 0; j < n; ++j) {
        const double f = t[j] * r[j], g = r[j] * q[j];
        t[j] = f;
        r[j] = g;
        outside +=
            1 - (int(f >= kRowLow) & int(f <= 1.0 / kRowLow) & int(g >= kRowLow) & int(g <= 1.0 / kRowLow));
    }
    return static_cast<std::size_t>(outside);
}

// Where a chunk of reflexions stands along the rows of its anisotropic factors.
struct AnisotropicRow {
    int h = 0, k = 0, l = 0;
    int step = 0, ratioStep = 0; // the row's step; the step of the ratio changes held
    int stepsLeft = 0;           // steps the row may still take; 0: restart
    bool plain = false;          // the row's factors leave the bounds: exponentials throughout
};

// The anisotropic factors of the tensors for reflexion (h k l), into t: along
// the row when the reflexion follows the last one at its row's step, else
// from exponentials, then set up for the next reflexion (hN kN lN) when it
// lies on the same row (`hasNext`).
void anisotropicRowFactors(const double* tensors, std::size_t count, AnisotropicRow& row, int h, int k, int l,
                           bool hasNext, int hN, int kN, int lN, double* t, double* r, double* q) {
    const bool sameRow = row.stepsLeft > 0 && h == row.h && k == row.k && !row.plain;
    if (sameRow && l - row.l == row.step && anisotropicRowStep(count, t, r, q) == 0) {
        --row.stepsLeft;
        row.l = l;
        return;
    }
    const bool stillPlain = row.plain && h == row.h && k == row.k;
    row = AnisotropicRow{h, k, l, 0, row.ratioStep, 0, stillPlain};
    const bool next = hasNext && hN == h && kN == k;
    if (row.plain || !next) {
        anisotropicFactors(tensors, count, count, h, k, l, t);
        return;
    }
    row.step = lN - l;
    if (anisotropicRowStart(tensors, count, count, h, k, l, row.step, t, r) != 0) {
        row.plain = true;
        return;
    }
    if (row.ratioStep != row.step) {
        anisotropicRowRatioChange(tensors + 2 * count, count, row.step, q);
        row.ratioStep = row.step;
    }
    row.stepsLeft = kRowSteps;
}

// The reflexions in the order of their rows: by h, then k, then l.
std::vector<std::uint32_t> rowOrder(std::span<const ReflexionRec> list, int hMax, int kMax, int lMax) {
    const std::size_t n = list.size();
    std::vector<std::uint32_t> order(n), other(n);
    const std::size_t rows =
        (2 * static_cast<std::size_t>(hMax) + 1) * (2 * static_cast<std::size_t>(kMax) + 1);
    const std::size_t columns = 2 * static_cast<std::size_t>(lMax) + 1;
    auto rowOf = [&](const ReflexionRec& r) {
        return static_cast<std::size_t>(r.hkl.h + hMax) * (2 * static_cast<std::size_t>(kMax) + 1) +
               static_cast<std::size_t>(r.hkl.k + kMax);
    };
    if (rows > 4 * n + 4096 || columns > 4 * n + 4096) {
        for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const IntVectorRec &x = list[a].hkl, &y = list[b].hkl;
            return std::tie(x.h, x.k, x.l, a) < std::tie(y.h, y.k, y.l, b);
        });
        return order;
    }
    // Two stable counting passes: by l, then by row.
    std::vector<std::uint32_t> count(std::max(rows, columns) + 1);
    auto pass = [&](const std::uint32_t* from, std::uint32_t* to, std::size_t buckets, auto key) {
        std::fill(count.begin(), count.begin() + static_cast<std::ptrdiff_t>(buckets) + 1, 0u);
        for (std::size_t i = 0; i < n; ++i) ++count[key(list[from ? from[i] : i]) + 1];
        for (std::size_t b = 0; b < buckets; ++b) count[b + 1] += count[b];
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t item = from ? from[i] : static_cast<std::uint32_t>(i);
            to[count[key(list[item])]++] = item;
        }
    };
    pass(nullptr, other.data(), columns,
         [&](const ReflexionRec& r) { return static_cast<std::size_t>(r.hkl.l + lMax); });
    pass(other.data(), order.data(), rows, rowOf);
    return order;
}

// amplitude·a[j]·b[j] of each j.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void scaledProducts(const double* __restrict a, const double* __restrict b, std::size_t n, double amplitude,
                    double* __restrict out) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) out[j] = amplitude * a[j] * b[j];
}

// exp(−q[j]·s) of each of n exponents.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void isotropicFactors(const double* __restrict q, std::size_t n, double s, double* __restrict out) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) out[j] = vectorExp(-q[j] * s);
}

// The amplitude of each isotropic run's species times its factor.
void scaledSpeciesFactors(const double* speciesAmplitude, const std::uint32_t* species, const double* factor,
                          std::size_t n, double* out) {
    for (std::size_t j = 0; j < n; ++j) out[j] = speciesAmplitude[species[j]] * factor[j];
}

static_assert(StructureFactorKernel::kTableLimit == std::size_t{1} << 24,
              "computeStructureFactors' default table limit is the kernel's");

// The reflexions in serpentine order: by h, then k (falling for odd h), then l
// (falling when h + k is odd), so that each line of one h and k starts next to
// where the one before it ended.
std::vector<std::uint32_t> walkOrder(std::span<const ReflexionRec> list) {
    auto key = [](const IntVectorRec& p) {
        return std::array<int, 3>{p.h, (p.h & 1) ? -p.k : p.k, ((p.h + p.k) & 1) ? -p.l : p.l};
    };
    std::vector<std::uint32_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return key(list[a].hkl) < key(list[b].hkl); });
    return order;
}

} // namespace

IntensityFactors intensityFactors(const Instrument& ins, double d) {
    IntensityFactors out;
    double lorentz = 1.0, theta = 0.0;
    switch (ins.simulationType) {
    case VLSimulationType::EnergyDispersiveXRay: {
        const double t = ins.thetaEDX, st = std::sin(t);
        out.scale = 16.0 * d * d * d * st * st * st;
        lorentz = 1.0 / (std::sin(2.0 * t) * st);
        theta = t;
        break;
    }
    case VLSimulationType::TimeOfFlightNeutron:
        lorentz = d * d * d * d * std::sin(ins.thetaTOF);
        theta = ins.thetaTOF;
        break;
    default: {
        // Constant wavelength; electrons at small angles (sin θ ≈ θ, no polarisation term of note).
        const bool electrons = ins.simulationType == VLSimulationType::ConstantWavelengthElectron;
        const double lambda = ins.wavelength(), s = lambda / (2.0 * d);
        out.scale = lambda * lambda * lambda;
        if (s < 1.0) {
            theta = electrons ? 0.0 : std::asin(s);
            lorentz = electrons ? 1.0 / s : 1.0 / (std::sin(2.0 * theta) * s);
        } else {
            out.inReach = false;
            theta = kPi / 2.0;
        }
        break;
    }
    }
    const double c2 = std::cos(2.0 * theta);
    const double polarisation = ins.radiationType() == VLRadiationType::Neutrons ? 1.0 : (1.0 + c2 * c2) / 2.0;
    out.lorentzPol = lorentz * polarisation;
    return out;
}

void linkSharedDisplacementFactors(StructureModel& model) {
    std::vector<std::array<double, 6>> rotated(model.atoms.size());
    for (std::size_t a = 0; a < model.atoms.size(); ++a) {
        StructureModel::Atom& atom = model.atoms[a];
        atom.sharesFactorWith = -1;
        const Displacement& disp = model.sites[atom.site].displacement;
        if (disp.kind != Displacement::Kind::Anisotropic) continue;
        rotated[a] = rotatedBeta(disp.beta, atom.rotation);
        for (std::size_t e = a; e-- > 0;) {
            if (model.atoms[e].site != atom.site) break;
            if (rotated[e] == rotated[a]) {
                const std::int32_t first = model.atoms[e].sharesFactorWith;
                atom.sharesFactorWith = first >= 0 ? first : static_cast<std::int32_t>(e);
                break;
            }
        }
    }
}

StructureFactorKernel makeStructureFactorKernel(const StructureModel& model, int hMax, int kMax, int lMax) {
    std::vector<StructureFactorKernel::AtomPosition> positions;
    positions.reserve(model.atoms.size());
    for (const StructureModel::Atom& atom : model.atoms) positions.push_back({atom.x, atom.y, atom.z});
    return StructureFactorKernel(std::move(positions), hMax, kMax, lMax);
}

void structureFactorTerms(const StructureModel& model, const StructureFactorKernel& kernel, int radiationType,
                          const ReflexionRec& r, std::span<SiteFactorTerms> sites, std::vector<double>& scratch,
                          double& fReal, double& fImag) {
    const std::size_t factorCount = model.factors.size(), siteCount = model.sites.size();
    const std::size_t atomCount = model.atoms.size();
    const std::size_t need = 2 * factorCount + siteCount + 3 * atomCount;
    if (scratch.size() < need) scratch.resize(need);
    double* values = scratch.data();
    double* amplitude = values + factorCount;
    double* phaseRe = amplitude + siteCount;
    double* phaseIm = phaseRe + atomCount;
    double* factor = phaseIm + atomCount;
    double* slopes = factor + atomCount;
    const double d = r.dSpacing;
    for (std::size_t j = 0; j < factorCount; ++j) {
        const ScatteringAmplitudeSlope f = scatteringAmplitudeWithSlope(model.factors[j], d, radiationType);
        values[j] = f.value;
        slopes[j] = f.perD;
    }
    kernel.phaseFactors(r.hkl.h, r.hkl.k, r.hkl.l, phaseRe, phaseIm);

    for (std::size_t s = 0; s < siteCount && s < sites.size(); ++s) {
        SiteFactorTerms& t = sites[s];
        t = SiteFactorTerms{};
        double f = 0.0, slope = 0.0;
        for (const StructureModel::Occupant& o : model.sites[s].occupants)
            if (o.occupancy > 0.0) {
                f += o.occupancy * (o.factor >= 0 ? values[o.factor] : 1.0);
                if (o.factor >= 0) slope += o.occupancy * slopes[o.factor];
            }
        const Displacement& disp = model.sites[s].displacement;
        if (disp.kind == Displacement::Kind::Isotropic) {
            // exp(−B/4d²) changes by B/2d³ of itself per Å of d.
            t.isotropicFactor = std::exp(-0.25 * disp.bIso / (d * d));
            f *= t.isotropicFactor;
            slope = slope * t.isotropicFactor + f * 0.5 * disp.bIso / (d * d * d);
        }
        t.amplitude = f;
        t.amplitudePerD = slope;
    }
    const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
    for (std::size_t a = 0; a < atomCount; ++a) {
        const StructureModel::Atom& atom = model.atoms[a];
        if (atom.site >= sites.size()) continue;
        SiteFactorTerms& t = sites[atom.site];
        const auto& R = atom.rotation;
        const double hs[3] = {h * R[0] + k * R[3] + l * R[6], h * R[1] + k * R[4] + l * R[7],
                              h * R[2] + k * R[5] + l * R[8]};
        const Displacement& disp = model.sites[atom.site].displacement;
        double T = 1.0;
        if (disp.kind == Displacement::Kind::Anisotropic)
            T = atom.sharesFactorWith >= 0 && static_cast<std::size_t>(atom.sharesFactorWith) < a
                    ? factor[atom.sharesFactorWith]
                    : anisotropicTemperatureFactor(disp.beta, hs[0], hs[1], hs[2]);
        factor[a] = T;
        const double cr = phaseRe[a], ci = phaseIm[a];
        const double tr = T * cr, ti = T * ci;
        t.plainRe += cr;
        t.plainIm += ci;
        t.re += tr;
        t.im += ti;
        for (int j = 0; j < 3; ++j) {
            t.coordRe[j] += kTwoPi * hs[j] * tr;
            t.coordIm[j] += kTwoPi * hs[j] * ti;
        }
        const double g[6] = {hs[0] * hs[0],       hs[1] * hs[1],       hs[2] * hs[2],
                             2.0 * hs[1] * hs[2], 2.0 * hs[0] * hs[2], 2.0 * hs[0] * hs[1]};
        for (int c = 0; c < 6; ++c) {
            t.betaRe[c] -= g[c] * tr;
            t.betaIm[c] -= g[c] * ti;
        }
    }
    double fr = 0.0, fi = 0.0;
    for (std::size_t s = 0; s < siteCount && s < sites.size(); ++s) {
        fr += sites[s].amplitude * sites[s].re;
        fi += sites[s].amplitude * sites[s].im;
    }
    fReal = fr;
    fImag = fi;
}

double anisotropicTemperatureFactor(const MatrixRec& b, double h, double k, double l) {
    return std::exp(-(b.m11 * h * h + b.m22 * k * k + b.m33 * l * l + 2.0 * b.m12 * h * k + 2.0 * b.m13 * h * l +
                      2.0 * b.m23 * k * l));
}

std::vector<StructureFactorRec> computeStructureFactors(const StructureModel& model,
                                                        const Instrument& instrument,
                                                        std::span<const ReflexionRec> list,
                                                        std::span<const double> weights,
                                                        std::size_t tableLimit) {
    std::vector<StructureFactorRec> out(list.size());
    if (list.empty()) return out;

    ListPlan plan = makeListPlan(model);
    if (!plan.isotropicTensors.empty() && !metricFitsList(model.reciprocalMetric, list))
        plan.isotropicTensors.clear();
    const std::size_t isotropicRuns = plan.quarterB.size();
    const bool isotropicRows = !plan.isotropicTensors.empty();
    int hMax = 0, kMax = 0, lMax = 0;
    for (const ReflexionRec& r : list) {
        hMax = std::max(hMax, std::abs(r.hkl.h));
        kMax = std::max(kMax, std::abs(r.hkl.k));
        lMax = std::max(lMax, std::abs(r.hkl.l));
    }
    std::vector<StructureFactorKernel::AtomPosition> positions;
    positions.reserve(plan.atoms.size());
    for (const std::uint32_t a : plan.atoms) positions.push_back({model.atoms[a].x, model.atoms[a].y, model.atoms[a].z});
    const StructureFactorKernel kernel(std::move(positions), hMax, kMax, lMax, tableLimit);

    const int radiation = instrument.radiationType();
    const std::size_t factorCount = model.factors.size();
    const std::size_t speciesCount = plan.occupantStart.size() - 1;
    const std::size_t atomCount = plan.atoms.size(), anisoCount = plan.anisoCount, tensorCount = plan.tensorCount;
    const std::size_t chunk = 64;
    // Anisotropic factors go along the rows of the reflexions: taken in row
    // order, in chunks of whole rows where a row is shorter than a chunk.
    // Without phase tables they are walked in the order of their indices
    // (rows in turn, each row's l running back and forth), which keeps rows whole too.
    std::vector<std::uint32_t> order, chunkStart;
    if (!kernel.usesTables())
        order = walkOrder(list);
    else if (tensorCount > 0 || isotropicRows)
        order = rowOrder(list, hMax, kMax, lMax);
    if (!order.empty()) {
        chunkStart.push_back(0);
        for (std::size_t p = 1; p < order.size(); ++p) {
            const std::size_t size = p - chunkStart.back();
            const IntVectorRec &a = list[order[p]].hkl, &b = list[order[p - 1]].hkl;
            if (size >= 4 * chunk || (size >= chunk && (a.h != b.h || a.k != b.k)))
                chunkStart.push_back(static_cast<std::uint32_t>(p));
        }
    }
    const std::size_t chunks = order.empty() ? (list.size() + chunk - 1) / chunk : chunkStart.size();
    auto at = [&](std::size_t p) { return order.empty() ? p : static_cast<std::size_t>(order[p]); };
    // Each task writes only its own reflexions and works in scratch space of its own.
    platform::concurrentPerform(chunks, [&](std::size_t c) {
        StructureFactorKernel::Walk walk(kernel);
        std::vector<double> scratch(factorCount + 1 + speciesCount + 3 * tensorCount + isotropicRuns +
                                    (isotropicRows ? 3 * isotropicRuns : 0) + atomCount);
        double* values = scratch.data();
        double* speciesAmplitude = values + factorCount + 1;
        double* tensorFactor = speciesAmplitude + speciesCount;
        double* tensorRatio = tensorFactor + tensorCount;
        double* tensorRatioChange = tensorRatio + tensorCount;
        double* isotropicFactor = tensorRatioChange + tensorCount;
        double* atomAmplitude = isotropicFactor + isotropicRuns;
        double* isotropicRowFactor = atomAmplitude + atomCount;
        double* isotropicRatio = isotropicRowFactor + isotropicRuns;
        double* isotropicRatioChange = isotropicRatio + isotropicRuns;
        values[factorCount] = 1.0;
        AnisotropicRow row, isotropicRow;
        const std::size_t begin = order.empty() ? c * chunk : chunkStart[c];
        const std::size_t end = order.empty()               ? std::min(list.size(), (c + 1) * chunk)
                                : c + 1 < chunkStart.size() ? chunkStart[c + 1]
                                                            : list.size();
        for (std::size_t p = begin; p < end; ++p) {
            const std::size_t i = at(p);
            const ReflexionRec& r = list[i];
            const double d = r.dSpacing;
            for (std::size_t j = 0; j < factorCount; ++j)
                values[j] = scatteringAmplitude(model.factors[j], d, radiation);
            for (std::size_t g = 0; g < speciesCount; ++g) {
                double f = 0.0;
                for (std::uint32_t o = plan.occupantStart[g]; o < plan.occupantStart[g + 1]; ++o)
                    f += plan.occupancy[o] * values[plan.occupantFactor[o]];
                speciesAmplitude[g] = f;
            }
            const bool hasNext = p + 1 < end;
            const IntVectorRec& next = list[hasNext ? at(p + 1) : i].hkl;
            if (tensorCount > 0)
                anisotropicRowFactors(plan.tensors.data(), tensorCount, row, r.hkl.h, r.hkl.k, r.hkl.l,
                                      hasNext, next.h, next.k, next.l, tensorFactor, tensorRatio,
                                      tensorRatioChange);
            // The amplitude of each isotropic run, then of its atoms.
            if (isotropicRows) {
                anisotropicRowFactors(plan.isotropicTensors.data(), isotropicRuns, isotropicRow, r.hkl.h,
                                      r.hkl.k, r.hkl.l, hasNext, next.h, next.k, next.l, isotropicRowFactor,
                                      isotropicRatio, isotropicRatioChange);
                scaledSpeciesFactors(speciesAmplitude, plan.isotropicSpecies.data(), isotropicRowFactor,
                                     isotropicRuns, isotropicFactor);
            } else {
                isotropicFactors(plan.quarterB.data(), isotropicRuns, 1.0 / (d * d), isotropicFactor);
                scaledSpeciesFactors(speciesAmplitude, plan.isotropicSpecies.data(), isotropicFactor,
                                     isotropicRuns, isotropicFactor);
            }
            for (std::size_t j = anisoCount; j < atomCount; ++j)
                atomAmplitude[j] = isotropicFactor[plan.isotropicRunOf[j - anisoCount]] * plan.weight[j];
            for (const ListPlan::Run& run : plan.runs) {
                if (run.begin >= anisoCount) break;
                const double amplitude = speciesAmplitude[run.species];
                if (plan.sharedTensors) {
                    for (std::uint32_t j = run.begin; j < run.end; ++j)
                        atomAmplitude[j] = amplitude * plan.weight[j] * tensorFactor[plan.tensorOf[j]];
                } else {
                    // Tensor j is that of atom j.
                    scaledProducts(plan.weight.data() + run.begin, tensorFactor + run.begin,
                                   run.end - run.begin, amplitude, atomAmplitude + run.begin);
                }
            }
            double fr = 0.0, fi = 0.0;
            if (plan.centric)
                fr = walk.weightedCosineSum(r.hkl.h, r.hkl.k, r.hkl.l, atomAmplitude);
            else
                walk.weightedSum(r.hkl.h, r.hkl.k, r.hkl.l, atomAmplitude, fr, fi);
            out[i] = finish(d, fr, fi, instrument, model.volume, weights[i]);
        }
    });
    return out;
}

StructureFactorRec structureFactorDirect(const StructureModel& model, const Instrument& instrument,
                                         const ReflexionRec& r, double weight) {
    std::vector<double> values(model.factors.size()), amplitude(model.sites.size());
    siteAmplitudes(model, r.dSpacing, instrument.radiationType(), values.data(), amplitude.data());
    const double h = r.hkl.h, k = r.hkl.k, l = r.hkl.l;
    double fr = 0.0, fi = 0.0;
    for (const StructureModel::Atom& a : model.atoms) {
        double f = amplitude[a.site];
        const Displacement& disp = model.sites[a.site].displacement;
        if (disp.kind == Displacement::Kind::Anisotropic) {
            // The plane seen from the site: hᵀR.
            const auto& R = a.rotation;
            const double hs = h * R[0] + k * R[3] + l * R[6];
            const double ks = h * R[1] + k * R[4] + l * R[7];
            const double ls = h * R[2] + k * R[5] + l * R[8];
            f *= anisotropicTemperatureFactor(disp.beta, hs, ks, ls);
        }
        const double phi = kTwoPi * (h * a.x + k * a.y + l * a.z);
        fr += f * std::cos(phi);
        fi += f * std::sin(phi);
    }
    return finish(r.dSpacing, fr, fi, instrument, model.volume, weight);
}

std::vector<int> factorsWithoutNeutronLength(const StructureModel& model) {
    std::vector<bool> missing(model.factors.size(), false);
    for (const StructureModel::Site& site : model.sites)
        for (const StructureModel::Occupant& o : site.occupants)
            if (o.factor >= 0 && static_cast<std::size_t>(o.factor) < model.factors.size() &&
                o.occupancy != 0.0 && !model.factors[static_cast<std::size_t>(o.factor)].hasB)
                missing[static_cast<std::size_t>(o.factor)] = true;
    std::vector<int> indices;
    for (std::size_t i = 0; i < missing.size(); ++i)
        if (missing[i]) indices.push_back(static_cast<int>(i));
    return indices;
}

} // namespace velmora
