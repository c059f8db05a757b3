// One Levenberg–Marquardt iteration of a Rietveld refinement, composed from
// the engine's pieces as the refinement controller drives them: the
// calculated pattern (Chebyshev background and every peak), the Jacobian of
// 40 parameters, the normal equations Jᵀ W J and Jᵀ W Δ, and the damped
// solve (unit-diagonal scaling, Gauss-Jordan inverse, shift, predicted
// residuals). The crystal is lead sulphate (anglesite, P n m a) on a
// laboratory X-ray pattern: Cu Kα1/Kα2, 2θ 10–160° in steps of 0.025°
// (6,001 points), pseudo-Voigt peaks with asymmetry.
//
// Each part is measured as it was composed before the per-peak passes and
// the normal-matrix routine ("before") and with them ("after"), on one
// thread and on all cores of the shared pool:
// - pattern before: one profile-function call per point, peak by peak, as the
//   intensity pass of the controller is written;
// - Jacobian before, "per point": one derivative-table call per point and
//   parameter and one intensity-derivative call per reflexion and parameter;
//   "window": the window routines (all profile derivatives of a point at
//   once, all intensity derivatives of a reflexion from one structure factor)
//   added column by column;
// - normal equations before: the weighted transpose, then the general
//   products (multiplyDynamicMatrices) for Jᵀ W J and Jᵀ W Δ;
// - the solve is the same in both ("unchanged").
// The reflexion intensities that a step recomputes (structure factors, not
// changed here) are measured on their own and left out of the totals. The
// rows "after" of the three changed parts report as `difference` the largest
// relative difference of their result from the one before.
#include "core/DynamicMatrix.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "platform/Dispatch.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/CalculatedPattern.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/ProfileDerivatives.h"
#include "refinement/engine/ProfileFunctions.h"
#include "refinement/engine/VLRefinementMatrices.h"

#include "HeadlessServices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

using velmora::JacobianSource;
using velmora::JacobianTerm;
using velmora::ProfileParameter;

constexpr int kPoints = 6001;

// What a parameter of the controller is, for the composition of today's pieces.
enum class Kind { Scale, Background, Cell, Instrument, Coordinate, Uiso };
struct Parameter {
    Kind kind;
    std::string name; // its name in the derivative tables
    int site = 0;
    int axis = 0;
};

struct Scene {
    std::shared_ptr<VLCrystal> crystal;
    std::unique_ptr<VLRefinementCrystal> phase;
    std::vector<VLRefinementCrystal*> phases;
    std::unique_ptr<VLRefinementProfile> profile;
    std::vector<double> xs, yobs, weights, background, ycalc;
    std::vector<Parameter> parameters;
    std::vector<JacobianTerm> terms;
    std::unique_ptr<VLRefinementMatrices> matrices;
    velmora::RefinementPatternWorkspace workspace;
};

std::shared_ptr<VLSite> site(const char* label, const char* element, double x, double y, double z, double uIso) {
    auto s = std::make_shared<VLSite>(x, y, z, label,
                                      VLSite::OccupantList{std::make_shared<VLSiteOccupant>(element, 1.0)});
    s->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
    return s;
}

int siteIndex(const VLRefinementCrystal& x, const std::string& label) {
    for (std::size_t i = 0; i < x.sites.size(); ++i)
        if (x.sites[i]->label == label) return static_cast<int>(i);
    return -1;
}

Scene& scene() {
    static Scene s = [] {
        setUpHeadlessServices();
        Scene t;
        // Anglesite in P n m a: the cell and atomic positions of the
        // round-robin model, R. J. Hill, J. Appl. Cryst. 25 (1992) 589–610.
        t.crystal = std::make_shared<VLCrystal>();
        t.crystal->setSpaceGroupSymbol("P n m a");
        t.crystal->setA(8.48);
        t.crystal->setB(5.398);
        t.crystal->setC(6.958);
        t.crystal->setAlpha(90.0);
        t.crystal->setBeta(90.0);
        t.crystal->setGamma(90.0);
        t.crystal->setSites({site("Pb", "Pb", 0.1882, 0.25, 0.1670, 0.015),
                             site("S", "S", 0.0630, 0.25, 0.6860, 0.010),
                             site("O1", "O", -0.0950, 0.25, 0.6000, 0.020),
                             site("O2", "O", 0.1810, 0.25, 0.5430, 0.020),
                             site("O3", "O", 0.0850, 0.0260, 0.8060, 0.020)});
        t.crystal->calculateReciprocalCell();
        t.crystal->calculateMetricTensor();
        t.phase = createRefinementCrystal(t.crystal.get());
        t.phases = {t.phase.get()};

        t.profile = createRefinementProfile(1, VLRadiationType::XRays, VLRefinementProfileType::PseudoVoigt, 1.5405,
                                            10.0, 160.0);
        VLRefinementProfile& p = *t.profile;
        p.isDualWavelength = true;
        p.lambda2 = 1.5443;
        p.lambdaRatio = 2.0;
        p.GU = 0.004;
        p.GV = -0.003;
        p.GW = 0.004;
        p.LX = 0.02;
        p.LY = 0.01;
        p.Asymmetry = 0.05;
        p.Zero = 0.01;
        p.background = {150.0, -40.0, 20.0, -8.0, 4.0, -2.0, 1.0, 0.5, -0.3, 0.2, -0.1, 0.05, -0.02};
        expandRefinementSites(*t.phase);
        generateRefinementReflexions(*t.phase, p);

        t.xs.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) t.xs[static_cast<std::size_t>(i)] = 10.0 + 0.025 * i;
        t.background.resize(kPoints);
        t.ycalc.resize(kPoints);
        // A scale that makes the strongest peak some 10,000 counts.
        t.phase->scale = 1.0;
        velmora::calculateRefinementPattern(t.phases, p, t.xs.data(), kPoints, nullptr, t.ycalc.data(), t.workspace);
        t.phase->scale = 1.0e4 / *std::max_element(t.ycalc.begin(), t.ycalc.end());
        velmora::calculateRefinementBackground(p, p.minX, p.maxX, t.xs.data(), kPoints, t.background.data());
        velmora::calculateRefinementPattern(t.phases, p, t.xs.data(), kPoints, t.background.data(), t.ycalc.data(),
                                            t.workspace);
        // "Measured" counts: the pattern with a smooth misfit; weights 1/y.
        t.yobs.resize(kPoints);
        t.weights.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            const auto k = static_cast<std::size_t>(i);
            t.yobs[k] = std::round(t.ycalc[k] * (1.0 + 0.05 * std::sin(0.013 * i)) + 3.0 * std::cos(0.7 * i));
            t.weights[k] = t.yobs[k] > 1.0 ? 1.0 / t.yobs[k] : 0.0;
        }

        // The 40 parameters: scale, 13 background terms, a, b, c, zero, U, V,
        // W, the Lorentzian widths and the asymmetry, the 11 free coordinates
        // and the 5 Uiso.
        const VLRefinementCrystal& x = *t.phase;
        t.parameters.push_back({Kind::Scale, "Scale"});
        for (int n = 0; n < kChebyshevTermCount; ++n) t.parameters.push_back({Kind::Background, "B" + std::to_string(n)});
        for (const char* name : {"a", "b", "c"}) t.parameters.push_back({Kind::Cell, name});
        for (const char* name : {"Zero", "GU", "GV", "GW", "LX", "LY", "Asymmetry"})
            t.parameters.push_back({Kind::Instrument, name});
        const std::pair<const char*, int> coordinates[] = {{"Pb", 0}, {"Pb", 2}, {"S", 0},  {"S", 2},
                                                           {"O1", 0}, {"O1", 2}, {"O2", 0}, {"O2", 2},
                                                           {"O3", 0}, {"O3", 1}, {"O3", 2}};
        for (const auto& [label, axis] : coordinates)
            t.parameters.push_back({Kind::Coordinate, std::string(1, "xyz"[axis]), siteIndex(x, label), axis});
        for (const char* label : {"Pb", "S", "O1", "O2", "O3"})
            t.parameters.push_back({Kind::Uiso, label, siteIndex(x, label)});

        // The same parameters as Jacobian terms.
        for (std::size_t j = 0; j < t.parameters.size(); ++j) {
            const Parameter& q = t.parameters[j];
            const int column = static_cast<int>(j);
            auto profileIndex = [](const std::string& name) {
                for (int i = 0; i < velmora::kProfileParameterCount; ++i)
                    if (velmora::profileParameterName(static_cast<ProfileParameter>(i)) == name) return i;
                return -1;
            };
            switch (q.kind) {
            case Kind::Scale:
                t.terms.push_back({column, JacobianSource::Profile, static_cast<int>(ProfileParameter::Scale), 0});
                break;
            case Kind::Background: t.terms.push_back({column, JacobianSource::Background, column - 1}); break;
            case Kind::Cell:
                t.terms.push_back({column, JacobianSource::Profile, profileIndex(q.name), 0});
                t.terms.push_back({column, JacobianSource::CellIntensity, profileIndex(q.name) - profileIndex("a"), 0});
                break;
            case Kind::Instrument: t.terms.push_back({column, JacobianSource::Profile, profileIndex(q.name)}); break;
            case Kind::Coordinate:
                t.terms.push_back({column, JacobianSource::Coordinate, q.axis, 0, q.site});
                break;
            case Kind::Uiso: t.terms.push_back({column, JacobianSource::Uiso, 0, 0, q.site}); break;
            }
        }
        t.matrices = createRefinementMatrices();
        resizeRefinementMatrices(t.matrices.get(), kPoints, static_cast<int>(t.parameters.size()));
        computeResiduals(t.matrices->residuals.get(), t.yobs.data(), t.ycalc.data());
        return t;
    }();
    return s;
}

// ---- before: today's pieces as the controller's loops are written ---------------------------------

// The span rule of both passes from the window's centre outwards.
template <class Above>
void spanFromCentre(const velmora::FittingWindow& w, Above&& above, int& low, int& high) {
    int k = w.centre;
    while (above(k) && k > w.first) --k;
    low = k;
    high = w.centre;
    if (w.centre < w.last) {
        k = w.centre + 1;
        while (above(k) && k < w.last) ++k;
        high = k;
    }
}

// The pattern with one profile-function call per point.
void patternPerPoint(Scene& s, bool parallel) {
    const VLRefinementProfile& p = *s.profile;
    const VLRefinementCrystal& x = *s.phase;
    for (int i = 0; i < kPoints; ++i)
        s.background[static_cast<std::size_t>(i)] = chebyshevBackground(p.background.data(), s.xs[static_cast<std::size_t>(i)], p.minX, p.maxX);
    std::copy(s.background.begin(), s.background.end(), s.ycalc.begin());
    const velmora::RefinementProfileFunction f = profileFunctionForType(p.profileType);
    std::mutex add;
    auto peak = [&](std::size_t r) {
        const VLRefinementReflexion& R = x.reflexions[r];
        velmora::FittingWindow w;
        if (!fittingWindowForReflexion(R, s.xs.data(), kPoints, velmora::kPatternWindowSize, &w)) return;
        thread_local std::vector<double> buffer;
        buffer.resize(static_cast<std::size_t>(w.count));
        const double threshold = 0.001 * f(R, p, R.position);
        auto above = [&](int k) {
            double y = f(R, p, s.xs[static_cast<std::size_t>(k)]);
            if (std::isnan(y)) y = 0.0;
            buffer[static_cast<std::size_t>(k - w.first)] = x.scale * R.intensity * y;
            return y > threshold;
        };
        int low = 0, high = 0;
        spanFromCentre(w, above, low, high);
        std::lock_guard<std::mutex> lock(add);
        for (int k = low; k <= high; ++k) s.ycalc[static_cast<std::size_t>(k)] += buffer[static_cast<std::size_t>(k - w.first)];
    };
    if (parallel)
        platform::concurrentPerform(x.reflexions.size(), peak);
    else
        for (std::size_t r = 0; r < x.reflexions.size(); ++r) peak(r);
}

// The Jacobian column by column: `perPoint` calls the table functions once
// per point and parameter; otherwise the window routines give every entry.
void jacobianColumns(Scene& s, bool parallel, bool perPoint) {
    const VLRefinementProfile& p = *s.profile;
    VLRefinementCrystal& x = *s.phase;
    VLDynamicMatrixRec& J = *s.matrices->jacobian;
    const int np = static_cast<int>(s.parameters.size());
    static const auto backgroundTable = createBackgroundDerivativeTable();
    static const auto cellTable = createUnitCellDerivativeTable();
    static const auto profileTable = createProfileDerivativeTable(VLRefinementProfileType::PseudoVoigt);
    for (int i = 0; i < kPoints; ++i) std::fill(J.row[i], J.row[i] + np, 0.0);
    for (int j = 0; j < np; ++j) {
        const Parameter& q = s.parameters[static_cast<std::size_t>(j)];
        if (q.kind != Kind::Background) continue;
        const auto fn = hashTableLookup(backgroundTable.get(), q.name);
        for (int i = 0; i < kPoints; ++i) J.row[i][j] += fn(s.xs[static_cast<std::size_t>(i)], p.minX, p.maxX);
    }
    std::vector<velmora::ProfileDerivativeFunction> profileFns(static_cast<std::size_t>(np));
    std::vector<velmora::IntensityDerivativeFunction> cellFns(static_cast<std::size_t>(np));
    std::vector<int> slots(static_cast<std::size_t>(np), -1);
    for (int j = 0; j < np; ++j) {
        const Parameter& q = s.parameters[static_cast<std::size_t>(j)];
        if (q.kind == Kind::Scale || q.kind == Kind::Cell || q.kind == Kind::Instrument) {
            profileFns[static_cast<std::size_t>(j)] = hashTableLookup(profileTable.get(), q.name);
            for (int i = 0; i < velmora::kProfileParameterCount; ++i)
                if (velmora::profileParameterName(static_cast<ProfileParameter>(i)) == q.name) slots[static_cast<std::size_t>(j)] = i;
        }
        if (q.kind == Kind::Cell || q.kind == Kind::Instrument) cellFns[static_cast<std::size_t>(j)] = hashTableLookup(cellTable.get(), q.name);
    }
    const velmora::RefinementProfileFunction f = profileFunctionForType(p.profileType);
    const velmora::RefinementPhaseCell cell = velmora::refinementPhaseCell(x);
    std::mutex add;
    auto peak = [&](std::size_t r) {
        const VLRefinementReflexion& R = x.reflexions[r];
        velmora::FittingWindow w;
        if (!fittingWindowForReflexion(R, s.xs.data(), kPoints, velmora::kJacobianWindowSize, &w)) return;
        thread_local std::vector<double> dI, E, values, derivatives, scratch;
        thread_local std::vector<velmora::SiteFactorTerms> factorTerms;
        thread_local std::vector<SiteIntensityDerivatives> rows;
        dI.assign(static_cast<std::size_t>(np), 0.0);
        E.assign(static_cast<std::size_t>(w.count * np), 0.0);
        if (perPoint) {
            for (int j = 0; j < np; ++j) {
                const Parameter& q = s.parameters[static_cast<std::size_t>(j)];
                double& d = dI[static_cast<std::size_t>(j)];
                const VLRefinementSite* site = q.site >= 0 ? x.sites[static_cast<std::size_t>(q.site)].get() : nullptr;
                switch (q.kind) {
                case Kind::Cell:
                case Kind::Instrument:
                    if (auto fn = cellFns[static_cast<std::size_t>(j)]) d = fn(x, R, p);
                    break;
                case Kind::Coordinate: d = intensityDerivativeWrtCoordinate(x, R, p, *site, q.axis); break;
                case Kind::Uiso: d = intensityDerivativeWrtUiso(x, R, p, *site, site->thermalEllipsoid->uIso); break;
                default: break;
                }
            }
            for (int k = 0; k < w.count; ++k) {
                const double xk = s.xs[static_cast<std::size_t>(w.first + k)];
                const double y = f(R, p, xk);
                for (int j = 0; j < np; ++j) {
                    const auto fn = profileFns[static_cast<std::size_t>(j)];
                    const double D = fn ? fn(x, R, p, xk) : 0.0;
                    E[static_cast<std::size_t>(k * np + j)] = x.scale * (dI[static_cast<std::size_t>(j)] * y + R.intensity * D);
                }
            }
        } else {
            values.resize(static_cast<std::size_t>(w.count));
            derivatives.resize(static_cast<std::size_t>(w.count * velmora::kProfileParameterCount));
            velmora::profileValuesOverWindow(p.profileType, R, p, s.xs.data(), w, values.data());
            velmora::profileDerivativesOverWindow(p.profileType, cell, R, p, s.xs.data(), w, derivatives.data());
            rows.resize(x.sites.size());
            std::array<double, velmora::kIntensityParameterCount> cellDerivatives{};
            intensityDerivativesForReflexion(x, R, p, scratch, factorTerms, rows, cellDerivatives);
            for (int j = 0; j < np; ++j) {
                const Parameter& q = s.parameters[static_cast<std::size_t>(j)];
                double d = 0.0;
                if (q.kind == Kind::Cell) d = cellDerivatives[static_cast<std::size_t>(slots[static_cast<std::size_t>(j)] - static_cast<int>(ProfileParameter::A))];
                if (q.kind == Kind::Coordinate) d = rows[static_cast<std::size_t>(q.site)].coordinate[q.axis];
                if (q.kind == Kind::Uiso) d = rows[static_cast<std::size_t>(q.site)].uIso;
                const int slot = slots[static_cast<std::size_t>(j)];
                for (int k = 0; k < w.count; ++k) {
                    const double D = slot >= 0 ? derivatives[static_cast<std::size_t>(k * velmora::kProfileParameterCount + slot)] : 0.0;
                    E[static_cast<std::size_t>(k * np + j)] = x.scale * (d * values[static_cast<std::size_t>(k)] + R.intensity * D);
                }
            }
        }
        auto above = [&](int k) {
            double largest = 0.0;
            for (int j = 0; j < np; ++j) largest = std::max(largest, std::fabs(E[static_cast<std::size_t>((k - w.first) * np + j)]));
            return largest > 0.001;
        };
        int low = 0, high = 0;
        spanFromCentre(w, above, low, high);
        std::lock_guard<std::mutex> lock(add);
        for (int j = 0; j < np; ++j)
            for (int k = low; k <= high; ++k) J.row[k][j] += E[static_cast<std::size_t>((k - w.first) * np + j)];
    };
    if (parallel)
        platform::concurrentPerform(x.reflexions.size(), peak);
    else
        for (std::size_t r = 0; r < x.reflexions.size(); ++r) peak(r);
}

// The weighted transpose and the general products.
void normalEquationsByProducts(Scene& s) {
    VLRefinementMatrices& m = *s.matrices;
    const VLDynamicMatrixRec& J = *m.jacobian;
    VLDynamicMatrixRec& wt = *m.weightedJacobianT;
    for (int i = 0; i < J.rows; ++i)
        for (int j = 0; j < J.cols; ++j) wt.row[j][i] = J.row[i][j] * s.weights[static_cast<std::size_t>(i)];
    multiplyDynamicMatrices(m.normalMatrix.get(), &wt, &J);
    multiplyDynamicMatrices(m.gradient.get(), &wt, m.residuals.get());
}

// ---- the parts after ----------------------------------------------------------------------------

void patternByPeaks(Scene& s) {
    const VLRefinementProfile& p = *s.profile;
    velmora::calculateRefinementBackground(p, p.minX, p.maxX, s.xs.data(), kPoints, s.background.data());
    velmora::calculateRefinementPattern(s.phases, p, s.xs.data(), kPoints, s.background.data(), s.ycalc.data(),
                                        s.workspace);
}

void jacobianByPeaks(Scene& s) {
    velmora::calculateRefinementJacobian(s.phases, *s.profile, s.xs.data(), kPoints, s.terms,
                                         s.matrices->jacobian.get(), s.workspace);
}

// The damped step: A := (1 + λ) on the diagonal, scaled to unit diagonal,
// inverted; the scaled gradient times the inverse, unscaled; the predicted
// residuals r − J δ and their χ².
double solve(Scene& s) {
    VLRefinementMatrices& m = *s.matrices;
    const int np = m.numParameters;
    VLDynamicMatrixRec& A = *m.normalMatrix;
    std::vector<double> d(static_cast<std::size_t>(np));
    const double lambda = 0.01;
    for (int i = 0; i < np; ++i) {
        A.row[i][i] *= 1.0 + lambda;
        d[static_cast<std::size_t>(i)] = A.row[i][i];
    }
    for (int j = 0; j < np; ++j)
        for (int k = 0; k < np; ++k)
            A.row[j][k] = j == k ? 1.0 : A.row[j][k] / std::sqrt(d[static_cast<std::size_t>(j)] * d[static_cast<std::size_t>(k)]);
    if (!invertDynamicMatrix(m.covariance.get(), &A)) return 0.0;
    for (int i = 0; i < np; ++i) m.gradient->data[i] /= std::sqrt(d[static_cast<std::size_t>(i)]);
    multiplyDynamicMatrices(m.shift.get(), m.covariance.get(), m.gradient.get());
    for (int i = 0; i < np; ++i) m.shift->data[i] /= std::sqrt(d[static_cast<std::size_t>(i)]);
    multiplyDynamicMatrices(m.predictedChange.get(), m.jacobian.get(), m.shift.get());
    for (int i = 0; i < kPoints; ++i) m.predictedResiduals->data[i] = m.residuals->data[i] - m.predictedChange->data[i];
    return weightedChiSquared(m.predictedResiduals.get(), s.weights.data());
}

// ---- rows ---------------------------------------------------------------------------------------

enum Part { PatternPart, JacobianPart, NormalPart, SolvePart, IterationPart, IntensitiesPart };
enum Way { Before, BeforeWindow, After };

void runPart(Scene& s, Part part, Way way, bool parallel) {
    auto pattern = [&] { way == After ? patternByPeaks(s) : patternPerPoint(s, parallel); };
    auto jacobian = [&] { way == After ? jacobianByPeaks(s) : jacobianColumns(s, parallel, way == Before); };
    auto normal = [&] {
        if (way == After)
            computeNormalEquations(s.matrices.get(), s.weights.data());
        else
            normalEquationsByProducts(s);
    };
    switch (part) {
    case PatternPart: pattern(); break;
    case JacobianPart: jacobian(); break;
    case NormalPart: normal(); break;
    case SolvePart: benchmark::DoNotOptimize(solve(s)); break;
    case IterationPart:
        jacobian();
        normal();
        benchmark::DoNotOptimize(solve(s));
        pattern();
        break;
    case IntensitiesPart: generateRefinementReflexions(*s.phase, *s.profile); break;
    }
}

// The one-minute load average of the machine.
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

// The largest difference of the part's result after from before, relative
// to its value (pattern), to the largest magnitude of its column (Jacobian) or to
// √(AᵢᵢAⱼⱼ) (normal matrix): a check that the results are unchanged.
double differenceFromBefore(Scene& s, Part part) {
    VLRefinementMatrices& m = *s.matrices;
    double largest = 0.0;
    if (part == PatternPart) {
        patternPerPoint(s, false);
        const std::vector<double> before = s.ycalc;
        patternByPeaks(s);
        for (std::size_t i = 0; i < before.size(); ++i)
            largest = std::max(largest, std::fabs(s.ycalc[i] - before[i]) / std::max(std::fabs(before[i]), 1e-300));
    } else if (part == JacobianPart) {
        jacobianColumns(s, false, true);
        const VLDynamicMatrix before = duplicateDynamicMatrix(m.jacobian.get());
        jacobianByPeaks(s);
        for (int j = 0; j < before->cols; ++j) {
            double size = 0.0, difference = 0.0;
            for (int i = 0; i < before->rows; ++i) {
                size = std::max(size, std::fabs(before->row[i][j]));
                difference = std::max(difference, std::fabs(m.jacobian->row[i][j] - before->row[i][j]));
            }
            if (size > 0.0) largest = std::max(largest, difference / size);
        }
    } else if (part == NormalPart) {
        jacobianByPeaks(s);
        normalEquationsByProducts(s);
        const VLDynamicMatrix before = duplicateDynamicMatrix(m.normalMatrix.get());
        computeNormalEquations(&m, s.weights.data());
        for (int a = 0; a < before->rows; ++a)
            for (int b = 0; b < before->cols; ++b)
                largest = std::max(largest, std::fabs(m.normalMatrix->row[a][b] - before->row[a][b]) /
                                                std::sqrt(before->row[a][a] * before->row[b][b]));
    }
    return largest;
}

void BM_Cycle(benchmark::State& state, Part part, Way way, bool parallel) {
    Scene& s = scene();
    platform::setParallelLoopWidth(parallel ? 0 : 1);
    // The Jacobian, normal matrix and gradient that the solve starts from.
    jacobianByPeaks(s);
    computeNormalEquations(s.matrices.get(), s.weights.data());
    const VLDynamicMatrix normal = duplicateDynamicMatrix(s.matrices->normalMatrix.get());
    const VLDynamicMatrix gradient = duplicateDynamicMatrix(s.matrices->gradient.get());
    const double loadBefore = loadAverage();
    for (auto _ : state) {
        if (part == SolvePart) {
            state.PauseTiming();
            copyDynamicMatrix(s.matrices->normalMatrix.get(), normal.get());
            copyDynamicMatrix(s.matrices->gradient.get(), gradient.get());
            state.ResumeTiming();
        }
        runPart(s, part, way, parallel);
        benchmark::ClobberMemory();
    }
    platform::setParallelLoopWidth(0);
    state.counters["load"] = 0.5 * (loadBefore + loadAverage());
    state.counters["reflexions"] = static_cast<double>(s.phase->reflexions.size());
    state.counters["parameters"] = static_cast<double>(s.parameters.size());
    if (way == After && (part == PatternPart || part == JacobianPart || part == NormalPart))
        state.counters["difference"] = differenceFromBefore(s, part);
}

void registerRows() {
    const std::pair<Part, const char*> parts[] = {{PatternPart, "pattern"},
                                                  {JacobianPart, "Jacobian"},
                                                  {NormalPart, "normal equations"},
                                                  {SolvePart, "solve"},
                                                  {IterationPart, "iteration"},
                                                  {IntensitiesPart, "reflexion intensities"}};
    const std::pair<Way, const char*> ways[] = {{Before, "before"}, {BeforeWindow, "before (window routines)"},
                                                {After, "after"}};
    for (const auto& [part, partName] : parts)
        for (const auto& [way, wayName] : ways) {
            if (way == BeforeWindow && part != JacobianPart && part != IterationPart) continue;
            const bool unchanged = part == IntensitiesPart || part == SolvePart;
            if (unchanged && way != After) continue;
            for (bool parallel : {false, true}) {
                const std::string name = std::string("Cycle/") + partName + "/" +
                                         (unchanged ? "unchanged" : wayName) + "/" +
                                         (parallel ? "all cores" : "one thread");
                benchmark::RegisterBenchmark(name.c_str(), [part = part, way = way, parallel](benchmark::State& st) {
                    BM_Cycle(st, part, way, parallel);
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
}

[[maybe_unused]] const bool registered = (registerRows(), true);

} // namespace

BENCHMARK_MAIN();
