// The Jacobian of the calculated pattern, evaluated peak by peak with every
// derivative of a peak at once, against two references: the controller's
// Jacobian pass written out term by term (one derivative-table call per point
// and parameter, one intensity-derivative call per reflexion and parameter,
// the span from the window's centre), and central differences of the
// calculated pattern recomputed from the records (intensities regenerated)
// at shifted parameter values.
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "platform/Dispatch.h"
#include "refinement/conversion/RefinementCrystalConversion.h"
#include "refinement/engine/BackgroundAndCellDerivatives.h"
#include "refinement/engine/CalculatedPattern.h"
#include "refinement/engine/IntensityDerivatives.h"
#include "refinement/engine/ProfileDerivatives.h"
#include "support/CrystalFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using velmora::JacobianSource;
using velmora::JacobianTerm;
using velmora::ProfileParameter;
using velmora::test::makeSite;
using velmora::test::makeStructure;

// Kept as a plain int because JacobianTerm carries its index as an int whatever the source is.
constexpr int kScale = static_cast<int>(ProfileParameter::Scale);

// Changes the site it is given and hands the same pointer back, so a site can be dressed inside
// the initialiser list of makeStructure.
std::shared_ptr<VLSite> withU(std::shared_ptr<VLSite> site, const MatrixRec& u) {
    site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(u));
    return site;
}

std::shared_ptr<VLSite> withUiso(std::shared_ptr<VLSite> site, double u) {
    site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(u));
    return site;
}

// phases borrows the objects that records owns. They live on the heap, so returning a Scene by
// move leaves these pointers valid. A const Scene still lets a caller change the phases and the
// profile through the pointers, which the finite-difference test needs.
struct Scene {
    std::vector<std::shared_ptr<VLCrystal>> crystals;
    std::vector<std::unique_ptr<VLRefinementCrystal>> records;
    std::vector<VLRefinementCrystal*> phases;
    std::unique_ptr<VLRefinementProfile> profile;
    std::vector<double> xs;
};

// A missing label is recorded as a non-fatal failure and index 0 is returned, so the test goes on
// with the first site but is already marked as failed.
int siteIndex(const VLRefinementCrystal& x, const std::string& label) {
    for (std::size_t i = 0; i < x.sites.size(); ++i)
        if (x.sites[i]->label == label) return static_cast<int>(i);
    ADD_FAILURE() << "no site " << label;
    return 0;
}

// P 21/m: M on the mirror with Fe and Ni and an anisotropic displacement, O1
// general, O2 on a centre; and, as a second phase, rock salt.
Scene makeScene(int profileType, bool tof) {
    Scene s;
    // M sits at y = 1/4, on the mirror, and its tensor has zero 12 and 23 entries as that mirror
    // demands. The columns in termsFor shift only its z, its 11 and 13 entries and its
    // occupancies, so the site keeps its symmetry throughout.
    auto m = makeSite("M", 0.13, 0.25, 0.71, "Fe", 0.6);
    m->addOccupant(std::make_shared<VLSiteOccupant>("Ni", 0.4));
    s.crystals.push_back(makeStructure(
        "P 1 21/m 1", {6.1, 7.2, 5.3, 90, 103, 90},
        {withU(m, makeMatrixRec(0.012, 0.0, -0.003, 0.0, 0.015, 0.0, -0.003, 0.0, 0.009)),
         withUiso(makeSite("O1", 0.31, 0.07, 0.22, "O"), 0.011), withUiso(makeSite("O2", 0.0, 0.0, 0.5, "O", 0.9), 0.02)}));
    s.crystals.push_back(makeStructure("F m -3 m", {5.64, 5.64, 5.64, 90, 90, 90},
                                       {withUiso(makeSite("Na", 0, 0, 0, "Na"), 0.01),
                                        withUiso(makeSite("Cl", 0.5, 0.5, 0.5, "Cl"), 0.012)}));
    for (const auto& c : s.crystals) {
        s.records.push_back(createRefinementCrystal(c.get()));
        s.phases.push_back(s.records.back().get());
    }
    // A second phase with its own scale makes a scale taken from the wrong phase show up in the
    // comparisons.
    s.phases[1]->scale = 0.4;
    if (tof) {
        s.profile = createRefinementProfile(4, VLRadiationType::Neutrons, profileType, 0.0, 3.0, 9.0);
        VLRefinementProfile& p = *s.profile;
        p.twoTheta = 145.0;
        p.dtt1 = 5000.0;
        p.sigma0 = 10.0;
        p.sigma1 = 8.0;
        p.alpha0 = 0.1;
        p.alpha1 = 0.3;
        p.beta0 = 0.03;
        p.beta1 = 0.005;
        p.gamma0 = 2.0;
        p.gamma1 = 2.0;
        p.gamma2 = 0.5;
        // Each point is computed from its index rather than by repeated addition, so rounding does
        // not build up: 3.0 + 0.004 * 1500 lands on the upper limit 9.0. The other branch reaches
        // 70.0 in the same way with 2501 points.
        for (int i = 0; i < 1501; ++i) s.xs.push_back(3.0 + 0.004 * i);
    } else {
        s.profile = createRefinementProfile(1, VLRadiationType::XRays, profileType, 1.5406, 20.0, 70.0);
        VLRefinementProfile& p = *s.profile;
        p.isDualWavelength = true;
        p.lambda2 = 1.5444;
        p.lambdaRatio = 2.0;
        p.Zero = 0.01;
        for (int i = 0; i < 2501; ++i) s.xs.push_back(20.0 + 0.02 * i);
    }
    // The last of the thirteen coefficients, index 12, is non-zero too. termsFor gives it a
    // column, and index 13 is the first one that the refusal test expects to be rejected.
    s.profile->background = {100, -20, 5, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, -0.25};
    for (VLRefinementCrystal* x : s.phases) {
        // Expansion comes before generation, the same order that regenerate keeps later. The check
        // below is an EXPECT because gtest's ASSERT macros need a function returning void.
        expandRefinementSites(*x);
        EXPECT_TRUE(generateRefinementReflexions(*x, *s.profile));
    }
    return s;
}

// Columns covering every source, with links: one column holds two Uiso
// terms, another a coordinate with its opposite on a second site.
std::vector<JacobianTerm> termsFor(const Scene& s, bool tof) {
    const VLRefinementCrystal& x = *s.phases[0];
    const int m = siteIndex(x, "M"), o1 = siteIndex(x, "O1"), o2 = siteIndex(x, "O2");
    const int na = siteIndex(*s.phases[1], "Na");
    std::vector<JacobianTerm> t;
    int column = 0;
    // column is captured by reference, so successive calls without a ++column between them put
    // their terms into the same column, which is how parameters are linked. A phase of -1 means
    // the term applies to every phase.
    auto add = [&](JacobianSource source, int index, int phase = -1, int site = 0, double factor = 1.0) {
        t.push_back({column, source, index, phase, site, factor});
    };
    add(JacobianSource::Profile, kScale, 0);
    ++column;
    add(JacobianSource::Profile, kScale, 1);
    ++column;
    for (int b : {0, 3, 12}) {
        add(JacobianSource::Background, b);
        ++column;
    }
    // The profile parameters of the type; the monoclinic phase's b, c and β
    // also change its intensities.
    const velmora::ProfileParameterList list = velmora::profileParametersForType(s.profile->profileType);
    // Scale has its columns already, A belongs to the rock-salt column below, and alpha and gamma
    // are fixed at 90 in a monoclinic cell. What remains is tied to phase 0 if it is a cell
    // parameter and shared by both phases otherwise.
    for (int i = 0; i < list.count; ++i) {
        const ProfileParameter q = list.items[static_cast<std::size_t>(i)];
        if (q == ProfileParameter::Scale || q == ProfileParameter::A || q == ProfileParameter::Alpha ||
            q == ProfileParameter::Gamma)
            continue;
        const int index = static_cast<int>(q);
        const bool cell = q == ProfileParameter::B || q == ProfileParameter::C || q == ProfileParameter::Beta;
        add(JacobianSource::Profile, index, cell ? 0 : -1);
        // A cell parameter needs two terms in one column, one for the profile and one for the
        // intensity. CellIntensity counts its index from A, so B becomes 1 and C becomes 2.
        if (cell) add(JacobianSource::CellIntensity, index - static_cast<int>(ProfileParameter::A), 0);
        ++column;
    }
    // The rock-salt edge, a = b = c as the cubic cell keeps them (moving a
    // alone would split each family of equivalent reflexions): its peaks
    // move, its intensities change.
    for (int edge = 0; edge < 3; ++edge) {
        add(JacobianSource::Profile, static_cast<int>(ProfileParameter::A) + edge, 1);
        add(JacobianSource::CellIntensity, edge, 1);
    }
    ++column;
    if (!tof) {
        add(JacobianSource::CellIntensity, static_cast<int>(velmora::IntensityParameter::Ratio));
        ++column;
    }
    add(JacobianSource::Coordinate, 0, 0, o1);
    ++column;
    // The factor -1 ties the two sites together: when z of M rises by h, z of O1 falls by h.
    add(JacobianSource::Coordinate, 2, 0, m);
    add(JacobianSource::Coordinate, 2, 0, o1, -1.0);
    ++column;
    add(JacobianSource::Uij, 1, 0, m);
    ++column;
    add(JacobianSource::Uij, 5, 0, m);
    ++column;
    // With factors 1 and 0.5, a step of h in this column moves Uiso of O1 by h and that of O2 by
    // h/2.
    add(JacobianSource::Uiso, 0, 0, o1);
    add(JacobianSource::Uiso, 0, 0, o2, 0.5);
    ++column;
    add(JacobianSource::Uiso, 0, 1, na);
    ++column;
    // Occupant 1 is the Ni added in makeScene and occupant 0 the Fe, so the column trades one for
    // the other: 0.4 + h and 0.6 - h still sum to 1.
    add(JacobianSource::Occupancy, 1, 0, m);
    add(JacobianSource::Occupancy, 0, 0, m, -1.0);
    ++column;
    return t;
}

// The count is the highest column number plus one, and 0 for an empty list. A number skipped by
// the terms would still get a column, filled with zeros.
int columnCount(const std::vector<JacobianTerm>& terms) {
    int columns = 0;
    for (const JacobianTerm& t : terms) columns = std::max(columns, t.column + 1);
    return columns;
}

// The controller's pass, term by term, in phase and reflexion order.
VLDynamicMatrix jacobianTermByTerm(const Scene& s, const std::vector<JacobianTerm>& terms) {
    // The background is linear in its coefficients, so its derivative is the basis term itself. It
    // covers the whole grid, outside the peak windows, and is therefore added once before the loop
    // over phases. J is filled with +=, which relies on a new matrix starting at zero.
    const VLRefinementProfile& p = *s.profile;
    const int n = static_cast<int>(s.xs.size()), columns = columnCount(terms);
    VLDynamicMatrix J = createDynamicMatrix(n, columns);
    for (const JacobianTerm& t : terms)
        if (t.source == JacobianSource::Background)
            for (int i = 0; i < n; ++i)
                J->row[i][t.column] += t.factor * chebyshevBasisTerm(t.index, s.xs[static_cast<std::size_t>(i)], p.minX, p.maxX);
    const auto cellTable = createUnitCellDerivativeTable();
    const velmora::RefinementProfileFunction f = profileFunctionForType(p.profileType);
    for (std::size_t c = 0; c < s.phases.size(); ++c) {
        const VLRefinementCrystal& x = *s.phases[c];
        const velmora::RefinementPhaseCell cell = velmora::refinementPhaseCell(x);
        for (const VLRefinementReflexion& r : x.reflexions) {
            velmora::FittingWindow w;
            if (!fittingWindowForReflexion(r, s.xs.data(), n, 30, &w)) continue;
            // Background terms are left out here because they were added above; counting them
            // again for each reflexion would inflate their columns.
            auto applies = [&](const JacobianTerm& t) {
                return t.source != JacobianSource::Background && (t.phase == -1 || t.phase == static_cast<int>(c));
            };
            // The intensity derivatives do not depend on the point, so they are summed once per
            // reflexion and reused across its window. Linked terms add up by the chain rule, each
            // weighted by its factor.
            std::vector<double> dI(static_cast<std::size_t>(columns), 0.0);
            for (const JacobianTerm& t : terms) {
                if (!applies(t)) continue;
                // The pointer is null when the phase has no such site. The site cases below
                // dereference it unchecked, so the terms passed in must name real sites, as those
                // from termsFor do.
                const VLRefinementSite* site =
                    t.site < static_cast<int>(x.sites.size()) ? x.sites[static_cast<std::size_t>(t.site)].get() : nullptr;
                double d = 0.0;
                switch (t.source) {
                case JacobianSource::CellIntensity:
                    d = velmora::unitCellDerivativeEntries()[static_cast<std::size_t>(t.index)].value(x, r, p);
                    break;
                case JacobianSource::Coordinate: d = intensityDerivativeWrtCoordinate(x, r, p, *site, t.index); break;
                case JacobianSource::Uiso: d = intensityDerivativeWrtUiso(x, r, p, *site, site->thermalEllipsoid->uIso); break;
                case JacobianSource::Uij: d = intensityDerivativeWrtUij(x, r, p, *site, t.index); break;
                case JacobianSource::Occupancy:
                    d = intensityDerivativeWrtOccupancy(x, r, p, *site, *site->occupants[static_cast<std::size_t>(t.index)]);
                    break;
                default: break;
                }
                dI[static_cast<std::size_t>(t.column)] += t.factor * d;
            }
            // One row per window point and one entry per column. The rows are held back from J
            // because how far the peak reaches is decided from whole rows, after they have been
            // filled.
            std::vector<double> E(static_cast<std::size_t>(w.count * columns), 0.0);
            for (int k = 0; k < w.count; ++k) {
                const double xk = s.xs[static_cast<std::size_t>(w.first + k)];
                const double y = f(r, p, xk);
                std::vector<double> D(static_cast<std::size_t>(columns), 0.0);
                std::vector<bool> used(static_cast<std::size_t>(columns), false);
                for (const JacobianTerm& t : terms) {
                    if (!applies(t)) continue;
                    used[static_cast<std::size_t>(t.column)] = true;
                    if (t.source == JacobianSource::Profile)
                        D[static_cast<std::size_t>(t.column)] +=
                            t.factor * velmora::profileDerivative(p.profileType, static_cast<ProfileParameter>(t.index),
                                                                  cell, r, p, xk);
                }
                // The product rule for scale * intensity * profile, with the intensity and profile
                // parts of a column already summed. With scale 0.4, dI 5, y 2, intensity 100 and D
                // 0.1, the entry is 0.4 * (10 + 10) = 8. Columns without a term for this phase
                // stay at 0.
                for (int j = 0; j < columns; ++j)
                    if (used[static_cast<std::size_t>(j)])
                        E[static_cast<std::size_t>(k * columns + j)] =
                            x.scale * (dI[static_cast<std::size_t>(j)] * y + r.intensity * D[static_cast<std::size_t>(j)]);
            }
            // Takes a grid index, not a window offset. The largest entry of the row decides for
            // every column together, so a small entry is still added where another column is
            // large, and adding or removing a term can change the span of the others.
            auto above = [&](int k) {
                double largest = 0.0;
                for (int j = 0; j < columns; ++j)
                    largest = std::max(largest, std::fabs(E[static_cast<std::size_t>((k - w.first) * columns + j)]));
                return largest > 0.001;
            };
            // Walks left from the centre and stops at the first row that is not above the
            // threshold, or at the window's edge. That row is included: with centre 114 and rows
            // 110 to 114 above, low is 109. Rows beyond the stop are dropped even if they rise
            // again.
            int k = w.centre;
            while (above(k) && k > w.first) --k;
            const int low = k;
            int high = w.centre;
            // The right side starts one point past the centre without testing the centre itself,
            // so that neighbour is included even when no row is above the threshold. If the centre
            // is the window's last point, the span ends there.
            if (w.centre < w.last) {
                k = w.centre + 1;
                while (above(k) && k < w.last) ++k;
                high = k;
            }
            for (k = low; k <= high; ++k)
                for (int j = 0; j < columns; ++j) J->row[k][j] += E[static_cast<std::size_t>((k - w.first) * columns + j)];
        }
    }
    return J;
}

// Each call uses a fresh workspace, so nothing carries over between runs that are compared. A
// refused call is recorded as a failure, and the matrix is still returned.
VLDynamicMatrix jacobianByPeaks(const Scene& s, const std::vector<JacobianTerm>& terms) {
    VLDynamicMatrix J = createDynamicMatrix(static_cast<int>(s.xs.size()), columnCount(terms));
    velmora::RefinementPatternWorkspace workspace;
    EXPECT_TRUE(velmora::calculateRefinementJacobian(s.phases, *s.profile, s.xs.data(), static_cast<int>(s.xs.size()),
                                                     terms, J.get(), workspace));
    return J;
}

// std::max keeps its first argument when the second is NaN, so a NaN does not show in this result;
// the point-by-point comparisons catch it instead.
double columnLargest(const VLDynamicMatrixRec& J, int j) {
    double largest = 0.0;
    for (int i = 0; i < J.rows; ++i) largest = std::max(largest, std::fabs(J.row[i][j]));
    return largest;
}

} // namespace

TEST(RefinementJacobian, PeakByPeakIsTheControllersPassTermByTerm) {
    struct Case {
        const char* name;
        int type;
        bool tof;
    };
    for (const Case& c : {Case{"pseudo-Voigt, two wavelengths", VLRefinementProfileType::PseudoVoigt, false},
                          Case{"Lorentzian", VLRefinementProfileType::Lorentzian, false},
                          Case{"TOF 2", VLRefinementProfileType::TOFExponentialPseudoVoigt, true}}) {
        SCOPED_TRACE(c.name);
        Scene s = makeScene(c.type, c.tof);
        if (!c.tof) s.profile->Asymmetry = 0.05; // peaks below 50° asymmetric
        const std::vector<JacobianTerm> terms = termsFor(s, c.tof);
        const VLDynamicMatrix expected = jacobianTermByTerm(s, terms);
        const VLDynamicMatrix J = jacobianByPeaks(s, terms);
        for (int j = 0; j < J->cols; ++j) {
            const double largest = columnLargest(*expected, j);
            // A column that is zero in both matrices would agree trivially, so the reference must
            // contain something to compare.
            EXPECT_GT(largest, 0.0) << "column " << j;
            int differing = 0;
            // The tolerance is relative to the column's largest entry, since columns differ widely
            // in size. Writing the test as !(difference <= tolerance) makes a NaN count as a
            // difference, and the counter limits the output to three messages per column.
            for (int i = 0; i < J->rows; ++i)
                if (!(std::fabs(J->row[i][j] - expected->row[i][j]) <= 1e-10 * largest) && ++differing < 4)
                    ADD_FAILURE() << "column " << j << ", point " << i << ": " << J->row[i][j] << " vs "
                                  << expected->row[i][j];
        }
    }
}

TEST(RefinementJacobian, DoesNotDependOnTheThreads) {
    const Scene s = makeScene(VLRefinementProfileType::PseudoVoigt, false);
    const std::vector<JacobianTerm> terms = termsFor(s, false);
    platform::setParallelLoopWidth(1);
    const VLDynamicMatrix one = jacobianByPeaks(s, terms);
    platform::setParallelLoopWidth(0);
    const VLDynamicMatrix all = jacobianByPeaks(s, terms);
    // Equality is exact, so the order in which peaks are summed must not depend on how the work is
    // divided. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int i = 0; i < one->rows; ++i)
        for (int j = 0; j < one->cols; ++j) ASSERT_EQ(one->row[i][j], all->row[i][j]) << i << ", " << j;
}

TEST(RefinementJacobian, ColumnsAreCentralDifferencesOfThePattern) {
    // Narrow Gaussian peaks (FWHM two steps), which the 29 points of the
    // derivative window cover down to nothing, so that the whole change of
    // the pattern is in the Jacobian's window.
    Scene s = makeScene(VLRefinementProfileType::Gaussian, false);
    VLRefinementProfile& p = *s.profile;
    // With GU and GV at zero the squared width is GW alone: the root of 0.0016 is 0.04, two steps
    // of 0.02.
    p.GU = p.GV = 0.0;
    p.GW = 0.0016;
    p.Asymmetry = 0.03; // away from 0, where the asymmetric form switches on
    const int n = static_cast<int>(s.xs.size());
    // The profile has changed since makeScene built the reflexions, so they are generated again
    // before the Jacobian is taken. That Jacobian is computed once, at the unshifted values, and
    // serves every column below.
    for (VLRefinementCrystal* x : s.phases) generateRefinementReflexions(*x, p);
    const std::vector<JacobianTerm> terms = termsFor(s, false);
    const VLDynamicMatrix J = jacobianByPeaks(s, terms);

    // The pattern with every peak over every point within a degree of it.
    auto pattern = [&] {
        std::vector<double> y(static_cast<std::size_t>(n));
        velmora::calculateRefinementBackground(p, p.minX, p.maxX, s.xs.data(), n, y.data());
        for (const VLRefinementCrystal* x : s.phases)
            for (const VLRefinementReflexion& r : x->reflexions)
                for (int i = 0; i < n; ++i)
                    if (std::fabs(s.xs[static_cast<std::size_t>(i)] - r.position) < 1.0)
                        y[static_cast<std::size_t>(i)] += x->scale * r.intensity * gaussianProfile(r, p, s.xs[static_cast<std::size_t>(i)]);
        return y;
    };
    auto regenerate = [&] {
        // Shifted values reach the reflexions through these two calls. A failed ASSERT inside a
        // lambda leaves the lambda only, so the test would carry on with its failure recorded.
        for (VLRefinementCrystal* x : s.phases) {
            expandRefinementSites(*x);
            ASSERT_TRUE(generateRefinementReflexions(*x, p));
        }
    };
    // The value each term's parameter stands for, and the step for it.
    auto valueOf = [&](const JacobianTerm& t) -> double* {
        // Terms for every phase carry -1. They borrow phase 0 here, but their values live in the
        // profile, so the choice has no effect on what is returned.
        VLRefinementCrystal& x = *s.phases[static_cast<std::size_t>(t.phase < 0 ? 0 : t.phase)];
        VLRefinementSite* site = t.phase >= 0 && t.site < static_cast<int>(x.sites.size())
                                     ? x.sites[static_cast<std::size_t>(t.site)].get()
                                     : nullptr;
        switch (t.source) {
        case JacobianSource::Background: return &p.background[static_cast<std::size_t>(t.index)];
        case JacobianSource::Profile:
            // A parameter without a case yields null; its column is then skipped and the count at
            // the end of the test fails, so a new parameter in the list cannot go unchecked
            // unnoticed.
            switch (static_cast<ProfileParameter>(t.index)) {
            case ProfileParameter::Scale: return &x.scale;
            case ProfileParameter::Zero: return &p.Zero;
            case ProfileParameter::GU: return &p.GU;
            case ProfileParameter::GV: return &p.GV;
            case ProfileParameter::GW: return &p.GW;
            case ProfileParameter::Asymmetry: return &p.Asymmetry;
            case ProfileParameter::A: return &x.a;
            case ProfileParameter::B: return &x.b;
            case ProfileParameter::C: return &x.c;
            case ProfileParameter::Beta: return &x.beta;
            default: return nullptr;
            }
        case JacobianSource::CellIntensity:
            return t.index == static_cast<int>(velmora::IntensityParameter::Ratio) ? &p.lambdaRatio : nullptr;
        case JacobianSource::Coordinate: return t.index == 0 ? &site->x : t.index == 1 ? &site->y : &site->z;
        case JacobianSource::Uiso: return &site->thermalEllipsoid->uIso;
        case JacobianSource::Uij: {
            // Index 1 to 6 stands for 11, 22, 33, 23, 13, 12. Index 5 gives {0, 2}, the entry
            // above the diagonal; its twin below is handled through mirror.
            static constexpr int kIndex[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
            return &site->thermalEllipsoid->uAni.m[kIndex[t.index - 1][0]][kIndex[t.index - 1][1]];
        }
        case JacobianSource::Occupancy: return &site->occupants[static_cast<std::size_t>(t.index)]->occupancy;
        }
        return nullptr;
    };
    const int columns = columnCount(terms);
    int checked = 0;
    for (int j = 0; j < columns; ++j) {
        // The column's parameters (a cell term's intensity part moves the same value as its profile part).
        std::vector<std::pair<double*, double>> moved;
        double* mirror = nullptr;
        bool perRadian = false;
        for (const JacobianTerm& t : terms) {
            if (t.column != j) continue;
            double* v = valueOf(t);
            // The same value may be named by two terms of a column. Listing it twice would move it
            // by twice the step and double the difference.
            if (!v || std::any_of(moved.begin(), moved.end(), [v](const auto& m) { return m.first == v; })) continue;
            moved.push_back({v, t.factor});
            perRadian = perRadian || (t.source == JacobianSource::Profile && t.index == static_cast<int>(ProfileParameter::Beta));
            // An off-diagonal entry is stored twice in the matrix. Both copies must move together
            // to keep the tensor symmetric, so shift copies the first moved value into this one.
            // That works as long as such a term is the first in its column.
            if (t.source == JacobianSource::Uij && t.index > 3) {
                static constexpr int kIndex[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
                mirror = &s.phases[0]->sites[static_cast<std::size_t>(t.site)]->thermalEllipsoid->uAni.m[kIndex[t.index - 1][1]][kIndex[t.index - 1][0]];
            }
        }
        if (moved.empty()) continue;
        SCOPED_TRACE("column " + std::to_string(j));
        // The step is relative for large values and has a floor for small ones: a beta of 103
        // gives 1.03e-4, while GW at 0.0016 and GU at 0 both give 1e-6. Linked parameters share
        // the step of the first.
        const double h = std::max(1e-6, 1e-6 * std::fabs(*moved[0].first));
        auto shift = [&](double by) {
            for (auto& [v, factor] : moved) *v += by * factor;
            if (mirror) *mirror = *moved[0].first;
            regenerate();
        };
        // Up by h, down by 2h, then up by h again brings the values back, to within rounding, and
        // regenerates the records, so the next column starts from the same state. The pointers in
        // moved must survive each regeneration.
        shift(h);
        const std::vector<double> up = pattern();
        shift(-2.0 * h);
        const std::vector<double> down = pattern();
        shift(h);
        // Beta is stored in degrees while its Jacobian column is per radian, so a slope of 0.5 per
        // degree is compared as about 28.65.
        const double perUnit = perRadian ? 180.0 / 3.141592653589793 : 1.0;
        double largest = 0.0;
        std::vector<double> numeric(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            numeric[static_cast<std::size_t>(i)] = (up[static_cast<std::size_t>(i)] - down[static_cast<std::size_t>(i)]) / (2.0 * h) * perUnit;
            largest = std::max(largest, std::fabs(numeric[static_cast<std::size_t>(i)]));
        }
        ASSERT_GT(largest, 0.0);
        int differing = 0;
        // The allowance has a relative and a fixed part: for a largest value of 1000 it is 0.02 +
        // 0.002 = 0.022. The fixed part dominates in columns whose values are small.
        for (int i = 0; i < n; ++i)
            if (!(std::fabs(J->row[i][j] - numeric[static_cast<std::size_t>(i)]) <= 2e-5 * largest + 2e-3) && ++differing < 4)
                ADD_FAILURE() << "point " << i << ": " << J->row[i][j] << " vs " << numeric[static_cast<std::size_t>(i)];
        ++checked;
    }
    // Columns without a movable value are passed over in the loop, so this count proves that none
    // was.
    EXPECT_EQ(checked, columns);
}

TEST(RefinementJacobian, RefusesTermsThatNameNothing) {
    const Scene s = makeScene(VLRefinementProfileType::Gaussian, false);
    const int n = static_cast<int>(s.xs.size());
    VLDynamicMatrix J = createDynamicMatrix(n, 2);
    // A marker in column 1, the column that the valid background term of each list below would
    // write to. Finding it unchanged shows that a refused call leaves the matrix untouched, even
    // when the bad term comes after a good one.
    J->row[5][1] = 7.0;
    velmora::RefinementPatternWorkspace workspace;
    const JacobianTerm bad[] = {
        {2, JacobianSource::Profile, kScale, 0},               // no column 2
        {0, JacobianSource::Profile, kScale, 2},               // no phase 2
        {0, JacobianSource::Background, 13},                   // no term 13
        {0, JacobianSource::Coordinate, 3, 0, 0},              // no axis 3
        {0, JacobianSource::Uij, 0, 0, 0},                     // Uij runs 1 … 6
        {0, JacobianSource::Uiso, 0, -1, 0},                   // a site needs its phase
        {0, JacobianSource::Profile, velmora::kProfileParameterCount},
    };
    for (const JacobianTerm& t : bad) {
        const JacobianTerm list[] = {{1, JacobianSource::Background, 0}, t};
        EXPECT_FALSE(velmora::calculateRefinementJacobian(s.phases, *s.profile, s.xs.data(), n, list, J.get(), workspace));
        EXPECT_EQ(J->row[5][1], 7.0);
    }
    // The term itself is valid, so the refusal comes from the matrix having one row fewer than
    // there are points.
    VLDynamicMatrix shortJ = createDynamicMatrix(n - 1, 2);
    const JacobianTerm good[] = {{1, JacobianSource::Background, 0}};
    EXPECT_FALSE(velmora::calculateRefinementJacobian(s.phases, *s.profile, s.xs.data(), n, good, shortJ.get(), workspace));
    // A site or occupant the phase does not have gives 0.
    const JacobianTerm absent[] = {{0, JacobianSource::Uiso, 0, 1, 9}, {1, JacobianSource::Occupancy, 5, 0, 0}};
    // Phase 1 has two sites, so site 9 does not exist, and neither does occupant 5. Unlike the
    // cases above, this call succeeds. J still holds the marker 7.0 in column 1, so the zero
    // expected there also shows that a successful call clears what the matrix held before.
    ASSERT_TRUE(velmora::calculateRefinementJacobian(s.phases, *s.profile, s.xs.data(), n, absent, J.get(), workspace));
    EXPECT_EQ(columnLargest(*J, 0), 0.0);
    EXPECT_EQ(columnLargest(*J, 1), 0.0);
}
