/*
 * Turns a phase, given as a cell, symmetry operators and sites, into a list of reflexions with
 * intensities and peak positions. The central path derives the reciprocal cell and metric tensors,
 * lists the planes, builds a structure model from the sites, computes structure factors and then
 * filters, scales and places the reflexions. The crystal record carries the shared state: later
 * steps read tensors, volume, atoms and model that earlier ones stored there. Sites must therefore
 * be expanded into atoms before the model is built, and the model must exist before a single
 * intensity is recomputed.
 */
#include "refinement/engine/VLRefinementCrystal.h"

#include "core/Constants.h"
#include "core/Elements.h"
#include "core/MarchDollase.h"
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

using velmora::kEngineTolerance;
using velmora::kPi;
using velmora::kTwoPi;

namespace {

constexpr double kAtomTolerance = 1.1e-4;     // between generated positions
constexpr double kRelatingTolerance = 1.0e-4; // between an atom and a site's image
constexpr double kRelatedTolerance = 1.1e-4;  // between related plane normals and their d
// Upper limit handed to the reflexion generator, so that a large cell with a small d limit cannot
// grow the list without bound.
constexpr long kMaxReflexions = 100000;
// This is 2π², not (2π)².
constexpr double kTwoPiSquared = 19.739208802178716;

// An empty sink discards the text, so callers need not test it themselves.
void say(const velmora::EngineDiagnosticSink& sink, const std::string& text) {
    if (sink) sink(text);
}

VectorRec wrapped(const VectorRec& v) {
    VectorRec out;
    wrapVectorRecIntoCell(out, v);
    return out;
}

// Element ij is the dot product of cell edges i and j, with angles in degrees; α lies between b
// and c, hence its place in m23. For a = b = 2 and γ = 120°, m12 = 2 · 2 · (−0.5) = −2. The same
// formula serves the direct and the reciprocal cell.
MatrixRec metricFromCell(double a, double b, double c, double alpha, double beta, double gamma) {
    const double ca = std::cos(alpha * kDegreesToRadians), cb = std::cos(beta * kDegreesToRadians),
                 cg = std::cos(gamma * kDegreesToRadians);
    MatrixRec g{};
    g.m11 = a * a;
    g.m22 = b * b;
    g.m33 = c * c;
    g.m12 = g.m21 = a * b * cg;
    g.m13 = g.m31 = a * c * cb;
    g.m23 = g.m32 = b * c * ca;
    return g;
}

// The comparison is exact, without a tolerance: two factors share one entry only when their flags
// and numbers agree, so sharing cannot change a result.
bool sameCoefficients(const velmora::ScatteringCoefficients& a, const velmora::ScatteringCoefficients& b) {
    return a.hasXLo == b.hasXLo && a.hasXHi == b.hasXHi && a.hasB == b.hasB && a.b == b.b &&
           std::equal(std::begin(a.xLo), std::end(a.xLo), std::begin(b.xLo)) &&
           std::equal(std::begin(a.xHi), std::end(a.xHi), std::begin(b.xHi));
}

// The index of the coefficients among the model's factors, added when new:
// each distinct factor is evaluated once per reflexion.
int factorIndex(velmora::StructureModel& m, const velmora::ScatteringCoefficients& c) {
    for (std::size_t i = 0; i < m.factors.size(); ++i)
        if (sameCoefficients(m.factors[i], c)) return static_cast<int>(i);
    // Entries are appended and not reordered, so indices handed out earlier stay valid.
    m.factors.push_back(c);
    return static_cast<int>(m.factors.size() - 1);
}

} // namespace

// ---- operators ----------------------------------------------------------------------------------

VectorRec refinementOperatorRotate(const VLRefinementSymmetryOperator& op, const VectorRec& v) {
    VectorRec r;
    multiplyIntMatrixRecVector(r, op.rotation, v);
    return r;
}

// The result is not brought back into the cell; callers that compare positions wrap it first.
VectorRec refinementOperatorTransform(const VLRefinementSymmetryOperator& op, const VectorRec& v) {
    VectorRec r = refinementOperatorRotate(op, v);
    for (int i = 0; i < 3; ++i) r.xyz[i] += op.translation.xyz[i];
    return r;
}

// Computes R(v + s) + t − s: the point moves to the origin the operators are written for, is
// transformed there and moves back. For an inversion with t = 0, s = 0.25 and v = 0.1 along x this
// gives −0.35 − 0.25 = −0.6, which is 0.4 inside the cell.
VectorRec refinementOperatorTransformWithShiftedOrigin(const VLRefinementSymmetryOperator& op, const VectorRec& v,
                                                       const VectorRec& s) {
    VectorRec r = refinementOperatorRotate(op, makeVectorRec(v.x + s.x, v.y + s.y, v.z + s.z));
    for (int i = 0; i < 3; ++i) r.xyz[i] += op.translation.xyz[i] - s.xyz[i];
    return r;
}

// ---- scattering ---------------------------------------------------------------------------------

velmora::ScatteringCoefficients VLRefinementAtomicScatteringFactor::coefficients() const {
    velmora::ScatteringCoefficients c;
    c.hasB = hasB;
    c.hasXHi = hasXHi;
    c.hasXLo = hasXLo;
    c.b = b;
    std::copy(std::begin(xHi), std::end(xHi), c.xHi);
    std::copy(std::begin(xLo), std::end(xLo), c.xLo);
    return c;
}

double refinementNeutronScatteringLength(const VLRefinementAtomicScatteringFactor& f) {
    return velmora::neutronScatteringLength(f.coefficients());
}

double refinementXRayScatteringFactor(const VLRefinementAtomicScatteringFactor& f, double dSpacing) {
    return velmora::xrayScatteringFactor(f.coefficients(), dSpacing);
}

// Occupancies are compared exactly, and the scattering factors are left out of the comparison.
bool refinementSiteOccupantsEqual(const VLRefinementSiteOccupant& a, const VLRefinementSiteOccupant& b) {
    return a.symbol == b.symbol && a.occupancy == b.occupancy;
}

double refinementSiteOccupantAmplitude(const VLRefinementSiteOccupant& o, int radiationType, double dSpacing) {
    // Written as a negated comparison so that a NaN occupancy also gives 0.
    if (!(o.occupancy > 0.0) || !o.asf) return 0.0;
    if (radiationType != VLRadiationType::XRays && radiationType != VLRadiationType::Neutrons) return 0.0;
    return o.occupancy * velmora::scatteringAmplitude(o.asf->coefficients(), dSpacing, radiationType);
}

// The eigenvalues are the mean-square displacements along the principal axes of uAni. Their sum
// equals the trace, so the result is a third of the trace.
double refinementThermalEllipsoidUeq(const VLRefinementThermalEllipsoidUij& e) {
    std::array<double, 3> values{};
    MatrixRec vectors{};
    symmetricMatrixEigenSystem(e.uAni, values, vectors);
    return (values[0] + values[1] + values[2]) / 3.0;
}

// The isotropic branch is exp(−2π²U/d²): U = 0.01 Å² at d = 1 Å gives exp(−0.197) = 0.82. The
// anisotropic branch ignores d and takes the length of the scattering vector from the indices and
// reciprocal edges instead, so those must belong to the current cell.
double refinementDisplacementFactor(const VLRefinementThermalEllipsoidUij& e, int h, int k, int l, double d,
                                    double aStar, double bStar, double cStar) {
    if (!e.isAnisotropic) return std::exp(-kTwoPiSquared * e.uIso / (d * d));
    const MatrixRec& u = e.uAni;
    // The tensor is symmetric, so each off-diagonal element is read once and counted twice.
    const double q = h * h * aStar * aStar * u.m11 + k * k * bStar * bStar * u.m22 + l * l * cStar * cStar * u.m33 +
                     2.0 * h * k * aStar * bStar * u.m12 + 2.0 * h * l * aStar * cStar * u.m13 +
                     2.0 * k * l * bStar * cStar * u.m23;
    return std::exp(-kTwoPiSquared * q);
}

// ---- sites --------------------------------------------------------------------------------------

void wrapRefinementSiteCoordinates(VLRefinementSite& site) {
    site.x = wrapFraction(site.x);
    site.y = wrapFraction(site.y);
    site.z = wrapFraction(site.z);
}

// Order does not matter, and two sites without occupants are equal. A null occupant matches
// nothing, so a site that holds one differs even from itself.
bool refinementSitesHaveSameOccupants(const VLRefinementSite& a, const VLRefinementSite& b) {
    if (a.occupants.size() != b.occupants.size()) return false;
    for (const auto& o : a.occupants) {
        const bool found = std::any_of(b.occupants.begin(), b.occupants.end(), [&](const auto& p) {
            return o && p && refinementSiteOccupantsEqual(*o, *p);
        });
        if (!found) return false;
    }
    return true;
}

std::optional<std::string> describeRefinementSiteConstraints(const VLRefinementSite& site) {
    if (site.label.empty()) return std::nullopt;
    return platform::format("Atomic coordinate constraints for site %-4s: [x = %2d, y = %2d, z = %2d]",
                            site.label.c_str(), site.constraints.x, site.constraints.y, site.constraints.z);
}

// The occupancy is already in each occupant's amplitude, so it must not be applied again to the
// sum.
double refinementSiteScatteringAmplitude(const VLRefinementSite& site, int radiationType, double dSpacing) {
    double sum = 0.0;
    for (const auto& o : site.occupants)
        if (o) sum += refinementSiteOccupantAmplitude(*o, radiationType, dSpacing);
    return sum;
}

double elementMassForSymbol(const std::string& symbol) {
    // Water goes by "Wa" in site occupants.
    return velmora::elementMass(symbol == "Wa" ? std::string_view("HO") : std::string_view(symbol));
}

// The mass at one atom position, weighted by occupancy; refinementCrystalDensity multiplies it by
// the number of positions.
double refinementSiteMass(const VLRefinementSite& site) {
    double mass = 0.0;
    for (const auto& o : site.occupants)
        if (o) mass += elementMassForSymbol(o->symbol) * o->occupancy;
    return mass;
}

// ---- the phase ----------------------------------------------------------------------------------

std::unique_ptr<VLRefinementCrystal> allocRefinementCrystal() {
    // Returns null when the memory for the object itself cannot be had, instead of throwing.
    return std::unique_ptr<VLRefinementCrystal>(new (std::nothrow) VLRefinementCrystal());
}

// Refreshes the derived reciprocal cell and volume from the six direct parameters; call it after a
// change to any of them. Lengths follow the convention without a factor 2π, so a* is in 1/Å.
void refinementReciprocalCell(VLRefinementCrystal& x) {
    const double ra = x.alpha * kDegreesToRadians, rb = x.beta * kDegreesToRadians, rg = x.gamma * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const double sg = std::sin(rg), cg = std::cos(rg);
    // The angles come first because the lengths below read them. With α = β = 90° and γ = 120°,
    // cos γ* = (0 + 0.5)/1, so γ* = 60°. Angles that cannot close a cell push the acos argument
    // beyond ±1, and the resulting NaN spreads to the lengths and the volume.
    x.alphaStar = std::acos((cb * cg - ca) / (sb * sg)) * kRadiansToDegrees;
    x.betaStar = std::acos((cg * ca - cb) / (sg * sa)) * kRadiansToDegrees;
    x.gammaStar = std::acos((ca * cb - cg) / (sa * sb)) * kRadiansToDegrees;
    x.aStar = 1.0 / (x.a * sg * std::sin(x.betaStar * kDegreesToRadians));
    x.bStar = 1.0 / (x.b * sa * std::sin(x.gammaStar * kDegreesToRadians));
    x.cStar = 1.0 / (x.c * sb * std::sin(x.alphaStar * kDegreesToRadians));
    x.volume = x.a * x.b * sg / x.cStar;
}

// Must follow refinementReciprocalCell, since the second tensor is built from the starred values.
void refinementMetricTensors(VLRefinementCrystal& x) {
    x.directMetricTensor = metricFromCell(x.a, x.b, x.c, x.alpha, x.beta, x.gamma);
    x.reciprocalMetricTensor = metricFromCell(x.aStar, x.bStar, x.cStar, x.alphaStar, x.betaStar, x.gammaStar);
}

// The quadratic form is 1/d². A cubic cell of 4 Å with indices 1 1 0 gives q = 2/16 = 0.125 and d
// = 2.83 Å. Indices 0 0 0 make q zero and d infinite.
double refinementDSpacingForIndices(const VLRefinementCrystal& x, int h, int k, int l) {
    const MatrixRec& g = x.reciprocalMetricTensor;
    const double q = h * h * g.m11 + k * k * g.m22 + l * l * g.m33 + 2.0 * h * k * g.m12 + 2.0 * h * l * g.m13 +
                     2.0 * k * l * g.m23;
    return 1.0 / std::sqrt(q);
}

// Counts the atoms stored in each site, so expandRefinementSites must have run; a site not yet
// expanded adds no mass. The cell volume is worked out here from cStar, which must be current.
double refinementCrystalDensity(const VLRefinementCrystal& x) {
    if (x.sites.empty()) return 0.0;
    double mass = 0.0;
    for (const auto& s : x.sites)
        if (s) mass += refinementSiteMass(*s) * static_cast<double>(s->atoms.size());
    const double sg = std::sin(x.gamma * kDegreesToRadians);
    return 1660.56 * mass / (x.a * x.b * sg / x.cStar);
}

// Replaces each site's atom list with the distinct images of its position under the operators.
// Without operators the lists stay as they were.
void expandRefinementSites(VLRefinementCrystal& x) {
    if (x.operators.empty()) return;
    for (const auto& site : x.sites) {
        if (!site) continue;
        // The site itself is changed: its coordinates are brought into the cell before the images
        // are made.
        wrapRefinementSiteCoordinates(*site);
        const VectorRec v = makeVectorRec(site->x, site->y, site->z);
        std::vector<VLRefinementAtomPosition> atoms;
        atoms.reserve(x.operators.size());
        for (const auto& op : x.operators) {
            const VectorRec p = wrapped(refinementOperatorTransformWithShiftedOrigin(*op, v, x.originShift));
            // A site on a symmetry element is mapped onto itself by several operators and so gets
            // fewer atoms than there are operators. At the origin, the identity and an inversion
            // through it give one atom, not two.
            const bool seen = std::any_of(atoms.begin(), atoms.end(), [&](const VLRefinementAtomPosition& a) {
                return samePositionInLattice(makeVectorRec(a.x, a.y, a.z), p, kAtomTolerance);
            });
            // The atom keeps a plain pointer to the first operator that produced it. The operator
            // list must outlive the atoms, and the sites must be expanded again after it changes.
            if (!seen) atoms.push_back({p.x, p.y, p.z, op.get()});
        }
        site->atoms = std::move(atoms);
    }
}

// Gives neighbouring sites with equal occupants the index of the first of their run. A site is
// compared with the current leader alone, so occupants A, A, B, A give 0, 0, 2, 3: the last A
// starts a new run. Null sites do not break a run.
void groupRefinementSitesByOccupancy(VLRefinementCrystal& x) {
    const VLRefinementSite* leader = nullptr;
    unsigned int leaderIndex = 0;
    for (std::size_t i = 0; i < x.sites.size(); ++i) {
        VLRefinementSite* site = x.sites[i].get();
        if (!site) continue;
        if (!leader || !refinementSitesHaveSameOccupants(*leader, *site)) {
            leader = site;
            leaderIndex = static_cast<unsigned int>(i);
        }
        site->simIndex = leaderIndex;
    }
}

const VLRefinementSymmetryOperator* refinementOperatorForAtom(const VLRefinementCrystal& x,
                                                              const VLRefinementAtomPosition& position,
                                                              const VLRefinementSite& site,
                                                              const velmora::EngineDiagnosticSink& sink) {
    if (x.operators.empty()) return nullptr;
    // A single operator is returned without checking that it really maps the site onto the atom.
    if (x.operators.size() == 1) return x.operators.front().get();
    const VectorRec atom = wrapped(makeVectorRec(position.x, position.y, position.z));
    const VectorRec v = makeVectorRec(site.x, site.y, site.z);
    for (const auto& op : x.operators) {
        // Uses the same transform as expandRefinementSites, shift included; the two must stay
        // alike or generated atoms would no longer be traced to an operator. The first match wins,
        // so on a special position it is the earliest of several that would do.
        const VectorRec p = wrapped(refinementOperatorTransformWithShiftedOrigin(*op, v, x.originShift));
        if (samePositionInLattice(p, atom, kRelatingTolerance)) return op.get();
    }
    say(sink, platform::format("unable to find symmetry operator for atom %s at {%.4f, %.4f, %.4f}\n",
                               site.label.c_str(), position.x, position.y, position.z));
    return nullptr;
}

// Groups sites by the symbol of their first occupant alone, so a mixed site appears once, under
// that symbol. The pointers belong to the crystal and hold until its site list changes.
std::map<std::string, std::vector<VLRefinementSite*>> refinementSitesByElement(
    const VLRefinementCrystal& x, const velmora::EngineDiagnosticSink& sink) {
    std::map<std::string, std::vector<VLRefinementSite*>> groups;
    bool empty = false;
    for (const auto& site : x.sites) {
        if (!site || site->occupants.empty() || !site->occupants.front()) {
            empty = true;
            continue;
        }
        groups[site->occupants.front()->symbol].push_back(site.get());
    }
    // Reported once, however many empty sites were met.
    if (empty) say(sink, "Error: empty site detected!\n");
    return groups;
}

// ---- reflexions ---------------------------------------------------------------------------------

velmora::ReflexionLattice refinementReflexionLattice(const VLRefinementCrystal& x) {
    velmora::ReflexionLattice lattice;
    lattice.a = x.a;
    lattice.b = x.b;
    lattice.c = x.c;
    lattice.beta = x.beta;
    lattice.gamma = x.gamma;
    lattice.volume = x.volume;
    lattice.reciprocalMetric = x.reciprocalMetricTensor;
    lattice.centring = x.ltyp;
    lattice.operators.reserve(x.operators.size());
    for (const auto& op : x.operators) {
        SymmetryOperatorRec rec;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) rec.rotation[i][j] = op->rotation.m[i][j];
            rec.translation[i] = op->translation.xyz[i];
        }
        lattice.operators.push_back(rec);
    }
    lattice.centrosymmetric = x.isCentrosymmetric;
    return lattice;
}

velmora::Instrument refinementInstrument(const VLRefinementProfile& p, bool secondWavelength) {
    velmora::Instrument ins;
    if (p.simulationType == VLSimulationType::TimeOfFlightNeutron) {
        ins.simulationType = VLSimulationType::TimeOfFlightNeutron;
        ins.axisType = VLAxisType::TimeOfFlight;
        // The detector angle is given as 2θ in degrees and stored as θ in radians: 90° becomes
        // 0.785.
        ins.thetaTOF = p.twoTheta * kDegreesToRadians * 0.5;
    } else {
        ins.simulationType = p.radiationType == VLRadiationType::Neutrons ? VLSimulationType::ConstantWavelengthNeutron
                                                                          : VLSimulationType::ConstantWavelengthXRay;
        ins.axisType = VLAxisType::TwoTheta;
    }
    // lambda is the wavelength used for the calculation, while lambda2 and the ratio are passed on
    // whichever one is chosen.
    ins.lambda = secondWavelength ? p.lambda2 : p.lambda;
    ins.lambda2 = p.lambda2;
    ins.lambdaRatio = p.lambdaRatio;
    ins.monochromatic = !p.isDualWavelength;
    return ins;
}

// By Bragg's law no plane with d below λ/2 can diffract. The small margin keeps sinθ below 1 at
// the limit: λ = 1.54 Å gives 0.77001 Å. Time of flight has no single wavelength and takes a fixed
// floor.
double refinementMinimumDSpacing(const VLRefinementProfile& p) {
    if (p.simulationType == VLSimulationType::TimeOfFlightNeutron) return 0.1;
    return p.lambda / 2.0 + 1e-5;
}

bool isRefinementLatticeAbsence(const VLRefinementCrystal& x, int h, int k, int l) {
    return velmora::latticeAbsent(x.ltyp, x.beta, x.gamma, h, k, l);
}

bool isRefinementReflexionAllowed(const VLRefinementCrystal& x, int h, int k, int l) {
    const std::size_t n = x.operators.size();
    // The identity alone, or with an inversion, causes no systematic absences. Other cases copy
    // the whole operator list on each call, which is costly inside a loop.
    if (n < 2 || (n == 2 && x.isCentrosymmetric)) return true;
    return velmora::spaceGroupAllows(refinementReflexionLattice(x).operators, h, k, l);
}

std::vector<IntVectorRec> refinementRelatedPlanes(const VLRefinementCrystal& x, const IntVectorRec& hkl) {
    return refinementRelatedPlanes(x, hkl, x.includeFriedelPairs);
}

std::vector<IntVectorRec> refinementRelatedPlanes(const VLRefinementCrystal& x, const IntVectorRec& hkl,
                                                  bool friedelOpposites) {
    std::vector<IntVectorRec> planes;
    std::vector<VectorRec> normals;
    // The normals are scratch space here; callers in a loop can use the overload below and reuse
    // both vectors.
    refinementRelatedPlanes(x, hkl, friedelOpposites, planes, normals);
    return planes;
}

// Finds the planes equivalent to hkl by rotating its normal with each operator, dropping repeats
// and turning the remaining vectors back into indices. Both output vectors are cleared first but
// keep their capacity. The tensors must match the cell.
void refinementRelatedPlanes(const VLRefinementCrystal& x, const IntVectorRec& hkl, bool friedelOpposites,
                             std::vector<IntVectorRec>& planes, std::vector<VectorRec>& distinct) {
    planes.clear();
    distinct.clear();
    const double d0 = refinementDSpacingForIndices(x, hkl.h, hkl.k, hkl.l);
    VectorRec n;
    planeNormalForIndices(n, hkl.h, hkl.k, hkl.l, x.directMetricTensor);
    const VectorRec minusN = makeVectorRec(-n.x, -n.y, -n.z);
    distinct.reserve(2 * x.operators.size());
    auto add = [&](const VectorRec& r) {
        for (const VectorRec& e : distinct)
            if (vectorRecsEqualWithTolerance(e, r, kRelatedTolerance)) return;
        distinct.push_back(r);
    };
    // With an inversion among the operators, −n already turns up as an image of n, so adding it
    // here would be wasted work.
    const bool friedel = friedelOpposites && !x.hasInversionOperator;
    for (const auto& op : x.operators) {
        add(refinementOperatorRotate(*op, n));
        if (friedel) add(refinementOperatorRotate(*op, minusN));
    }
    for (const VectorRec& v : distinct) {
        VectorRec w;
        planeNormalForVector(w, v, x.reciprocalMetricTensor);
        // A rotated normal that does not come back as whole indices is no lattice plane and is
        // dropped; rounding then removes the small numerical error.
        if (!isIntegralVectorRec(w)) continue;
        const IntVectorRec p = makeIntVectorRec(static_cast<std::int32_t>(std::round(w.x)),
                                                static_cast<std::int32_t>(std::round(w.y)),
                                                static_cast<std::int32_t>(std::round(w.z)));
        // Equivalent planes share one spacing, so an image whose d differs from the original is
        // rejected.
        if (std::fabs(refinementDSpacingForIndices(x, p.h, p.k, p.l) - d0) < kRelatedTolerance) planes.push_back(p);
    }
}

// Builds the structure model that the intensity code reads, together with the tables linking it to
// the sites. Needs expanded sites and a current volume and reciprocal cell. The three maxima must
// cover the indices that will be looked up in the kernel.
void prepareRefinementStructure(VLRefinementCrystal& x, int hMax, int kMax, int lMax,
                                const velmora::EngineDiagnosticSink& sink) {
    groupRefinementSitesByOccupancy(x);
    velmora::StructureModel m;
    m.volume = x.volume;
    x.modelSite.clear();
    // Excluded and null sites are not in the model, so model indices and site indices differ.
    // siteModelIndex leads from site to model, with −1 for none, and modelSite leads back.
    x.siteModelIndex.assign(x.sites.size(), -1);
    x.occupantFactor.assign(x.sites.size(), {});
    // Symbols already reported, so that an element missing from many sites gives one message.
    std::vector<std::string> reported;
    for (std::size_t i = 0; i < x.sites.size(); ++i) {
        const VLRefinementSite* site = x.sites[i].get();
        if (!site) continue;
        std::vector<int>& factors = x.occupantFactor[i];
        factors.assign(site->occupants.size(), -1);
        for (std::size_t o = 0; o < site->occupants.size(); ++o) {
            const VLRefinementSiteOccupant* occ = site->occupants[o].get();
            if (!occ) continue;
            if (!occ->asf) {
                // Left out: an occupant without a factor scatters nothing rather than a made-up amount.
                if (std::find(reported.begin(), reported.end(), occ->symbol) == reported.end()) {
                    reported.push_back(occ->symbol);
                    say(sink, "Undefined atomic scattering factor for site occupant " + occ->symbol + "\n");
                }
                continue;
            }
            // Done before the include test, so excluded sites have their factor indices recorded
            // too.
            factors[o] = factorIndex(m, occ->asf->coefficients());
        }
        if (!site->include) continue;

        velmora::StructureModel::Site s;
        for (std::size_t o = 0; o < site->occupants.size(); ++o)
            if (factors[o] >= 0) s.occupants.push_back({site->occupants[o]->occupancy, factors[o]});
        const VLRefinementThermalEllipsoidUij* e = site->thermalEllipsoid.get();
        if (x.useEllipsoids && e) {
            if (e->isAnisotropic) {
                s.displacement.kind = velmora::Displacement::Kind::Anisotropic;
                // Each element of U is scaled by 2π² and its two reciprocal edges, so that the
                // exponent can be formed from the bare indices. This ties the model to the current
                // cell: after a cell change it must be rebuilt.
                const double as[3] = {x.aStar, x.bStar, x.cStar};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) s.displacement.beta.m[r][c] = kTwoPiSquared * as[r] * as[c] * e->uAni.m[r][c];
            } else {
                s.displacement.kind = velmora::Displacement::Kind::Isotropic;
                // B = 8π²U, written as 4 · 2π²: U = 0.01 Å² gives B = 0.79 Å².
                s.displacement.bIso = 4.0 * kTwoPiSquared * e->uIso;
            }
        }
        // Taken before the push, so it is the place the new site will have; its atoms carry the
        // same index.
        const auto index = static_cast<std::uint32_t>(m.sites.size());
        x.siteModelIndex[i] = static_cast<int>(index);
        x.modelSite.push_back(i);
        m.sites.push_back(std::move(s));
        for (const VLRefinementAtomPosition& a : site->atoms) {
            // Starts with the identity, which remains for an atom without an operator. The nine
            // entries are stored row by row: entry 5 is row 1, column 2.
            velmora::StructureModel::Atom atom{a.x, a.y, a.z, index, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
            if (a.op)
                for (int r = 0; r < 9; ++r) atom.rotation[static_cast<std::size_t>(r)] = a.op->rotation.m[r / 3][r % 3];
            m.atoms.push_back(atom);
        }
    }
    // Runs after the loop because it needs the complete set of sites.
    velmora::linkSharedDisplacementFactors(m);
    x.model = std::move(m);
    // Built from the stored model, so the move above must come first. A new object replaces the
    // old one, and a holder of the earlier shared pointer keeps a valid, unchanged kernel.
    x.kernel = std::make_shared<const StructureFactorKernel>(velmora::makeStructureFactorKernel(x.model, hMax, kMax, lMax));
}

// ---- March–Dollase ------------------------------------------------------------------------------

double marchDollaseR(const VLRefinementCrystal& x) {
    return velmora::marchDollaseR(x.preferredOrientationType, x.preferredOrientationAmount);
}

// Stores a factor that marchDollaseCorrection multiplies by; call it again when the orientation
// type or amount changes, or the corrections use the old one.
void computeMarchDollaseNormalisation(VLRefinementCrystal& x) {
    x.normalizationForMarchEquation = velmora::marchDollaseNormalisation(marchDollaseR(x));
}

// The result takes the place of the multiplicity and is not a factor on top of it: the sum already
// runs over the equivalent planes. With the correction off or an axis of almost no length, the
// plain multiplicity is returned.
double marchDollaseCorrection(const VLRefinementCrystal& x, const VLRefinementReflexion& refl) {
    const VectorRec axis = x.preferredOrientationVector;
    if (!x.usePreferredOrientation || vectorRecLength(axis) < 1e-5) return refl.multiplicity;
    // Opposite planes are asked for here whatever includeFriedelPairs says.
    const std::vector<IntVectorRec> planes =
        refinementRelatedPlanes(x, makeIntVectorRec(refl.h, refl.k, refl.l), true);
    return velmora::marchDollaseSum(planes, refl.dSpacing, marchDollaseR(x), axis,
                                    x.preferredOrientationVectorType == 2, x.directMetricTensor,
                                    x.reciprocalMetricTensor) *
           x.normalizationForMarchEquation;
}

// ---- intensities --------------------------------------------------------------------------------

namespace {

// The weight a reflexion carries in its intensity. Testing the switch here spares the search for
// related planes when orientation is off.
double weightOf(const VLRefinementCrystal& x, const VLRefinementReflexion& r) {
    return x.usePreferredOrientation ? marchDollaseCorrection(x, r) : static_cast<double>(r.multiplicity);
}

velmora::ReflexionRec recOf(const VLRefinementReflexion& r) {
    return {makeIntVectorRec(r.h, r.k, r.l), r.multiplicity, r.dSpacing};
}

} // namespace

// Recomputes one reflexion in place from the prepared model; its relative intensity and position
// are left for the list-wide passes.
void refinementReflexionIntensity(const VLRefinementCrystal& x, VLRefinementReflexion& r,
                                  const VLRefinementProfile& profile, const velmora::EngineDiagnosticSink& sink) {
    const velmora::Instrument ins = refinementInstrument(profile, r.isSecondWavelength);
    const velmora::StructureFactorRec f = velmora::structureFactorDirect(x.model, ins, recOf(r), weightOf(x, r));
    if (!f.inReach)
        say(sink, platform::format("Reflexion %d %d %d is out-of-bounds (theta >= 90 degrees)\n", r.h, r.k, r.l));
    // The values are stored even when the reflexion is out of reach; that case is reported but
    // does not stop the calculation.
    r.fReal = f.fReal;
    r.fImaginary = f.fImag;
    r.lpFactor = f.lorentzPol;
    r.intensity = f.intensity;
    // The ratio is first to second wavelength, so a ratio of 2 halves the intensity. A ratio near
    // zero gives 0 instead of a division by it.
    if (r.isSecondWavelength)
        r.intensity = std::fabs(profile.lambdaRatio) < kEngineTolerance ? 0.0 : r.intensity / profile.lambdaRatio;
}

std::optional<VLRefinementReflexion> secondWavelengthReflexion(const VLRefinementCrystal& x,
                                                               const VLRefinementReflexion& r,
                                                               const VLRefinementProfile& profile) {
    // Only X-ray profiles with two wavelengths have a second line.
    if (!profile.isDualWavelength || profile.radiationType != VLRadiationType::XRays) return std::nullopt;
    // The structure factor is carried over from the first wavelength. Only the angle-dependent
    // factors are evaluated again, which makes the copy much cheaper than a full calculation; r
    // must therefore have its fReal and fImaginary set.
    VLRefinementReflexion copy = r;
    copy.isSecondWavelength = true;
    // Cleared because they belong to the first wavelength; updateReflexionPositions and
    // refinementRelativeIntensities fill them later.
    copy.position = 0.0;
    copy.relativeIntensity = 0.0;
    const velmora::IntensityFactors f = velmora::intensityFactors(refinementInstrument(profile, true), r.dSpacing);
    copy.lpFactor = f.lorentzPol;
    if (std::fabs(profile.lambdaRatio) < kEngineTolerance) {
        copy.intensity = 0.0;
        return copy;
    }
    copy.intensity = (r.fReal * r.fReal + r.fImaginary * r.fImaginary) * f.scale * f.lorentzPol /
                     (profile.lambdaRatio * x.volume * x.volume) * weightOf(x, r);
    return copy;
}

void dropWeakRefinementReflexions(VLRefinementCrystal& x) {
    // Zero relative to the strongest reflexion, as in the simulation: a large
    // cell of light atoms has small intensities that are not zero.
    double largest = 0.0;
    for (const VLRefinementReflexion& r : x.reflexions) largest = std::max(largest, std::fabs(r.intensity));
    const double zero = kEngineTolerance * largest;
    // The negated comparison also removes NaN intensities, which the maximum above passes over. If
    // the largest is 0, the threshold is 0 too and the list ends up empty.
    std::erase_if(x.reflexions, [zero](const VLRefinementReflexion& r) { return !(std::fabs(r.intensity) > zero); });
    x.reflexions.shrink_to_fit();
}

bool refinementRelativeIntensities(VLRefinementCrystal& x, const velmora::EngineDiagnosticSink& sink) {
    double largest = 0.0;
    for (const VLRefinementReflexion& r : x.reflexions) largest = std::max(largest, r.intensity);
    x.maxIntensity = largest;
    // Also true for an empty list. The relative intensities then keep their old values, while
    // maxIntensity is already 0.
    if (!(largest > 0.0)) {
        say(sink, "error calculating relative intensities - all intensities are zero\n");
        return false;
    }
    for (VLRefinementReflexion& r : x.reflexions) r.relativeIntensity = r.intensity / largest;
    return true;
}

// Moves the peaks only; dSpacing is used as stored, so after a cell change it has to be refreshed
// first.
void updateReflexionPositions(VLRefinementCrystal& x, const VLRefinementProfile& profile) {
    for (VLRefinementReflexion& r : x.reflexions) r.position = refinementProfilePeakPosition(profile, r);
}

// Rebuilds the list from the cell, sites and profile. On an early failure the list is left empty
// and the model is not touched.
bool generateRefinementReflexions(VLRefinementCrystal& x, const VLRefinementProfile& profile,
                                  const velmora::EngineDiagnosticSink& sink) {
    x.reflexions.clear();
    // The order matters: the tensors need the starred cell, and the generator below needs both.
    refinementReciprocalCell(x);
    refinementMetricTensors(x);
    double dMin = std::max(velmora::kSmallestDSpacing, refinementMinimumDSpacing(profile));
    // Time of flight has no diffraction limit of its own: the list stops a
    // little below the fitting range (a peak just outside still reaches in).
    double rangeMin = 0.0, rangeMax = 0.0;
    // A range starting at 0.5 Å moves the limit to 0.425 Å, unless the floor above is already
    // higher. Without a valid range the floor stands.
    if (profile.simulationType == VLSimulationType::TimeOfFlightNeutron &&
        refinementProfileDSpacingRange(profile, &rangeMin, &rangeMax))
        dMin = std::max(dMin, 0.85 * rangeMin);
    const velmora::ReflexionListResult list =
        velmora::generateReflexions(refinementReflexionLattice(x), dMin, kMaxReflexions);
    if (!list.ok() || list.reflexions.empty()) return false;

    // Largest index magnitudes in the list, taken without sign because the planes include negative
    // indices.
    int hMax = 0, kMax = 0, lMax = 0;
    for (const velmora::ReflexionRec& r : list.reflexions) {
        hMax = std::max(hMax, std::abs(r.hkl.h));
        kMax = std::max(kMax, std::abs(r.hkl.k));
        lMax = std::max(lMax, std::abs(r.hkl.l));
    }
    prepareRefinementStructure(x, hMax, kMax, lMax, sink);
    // Must come before the weights below, which multiply by this normalisation.
    if (x.usePreferredOrientation) computeMarchDollaseNormalisation(x);

    std::vector<VLRefinementReflexion> primary(list.reflexions.size());
    std::vector<double> weights(list.reflexions.size());
    for (std::size_t i = 0; i < primary.size(); ++i) {
        const velmora::ReflexionRec& r = list.reflexions[i];
        primary[i].h = r.hkl.h;
        primary[i].k = r.hkl.k;
        primary[i].l = r.hkl.l;
        primary[i].multiplicity = r.multiplicity;
        primary[i].dSpacing = r.dSpacing;
    }
    // Rounded up so that a short last block is included: 130 reflexions make 3 blocks, the last
    // holding 128 and 129.
    const std::size_t chunk = 64;
    // The threads read the crystal and write separate elements of a vector sized beforehand, so no
    // lock is needed. The crystal must not change until the call returns.
    platform::concurrentPerform((primary.size() + chunk - 1) / chunk, [&](std::size_t c) {
        const std::size_t end = std::min(primary.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) weights[i] = weightOf(x, primary[i]);
    });
    // Weights and results go by position in list.reflexions, so primary has to keep that order.
    const std::vector<velmora::StructureFactorRec> values =
        velmora::computeStructureFactors(x.model, refinementInstrument(profile), list.reflexions, weights);
    for (std::size_t i = 0; i < primary.size(); ++i) {
        VLRefinementReflexion& r = primary[i];
        r.fReal = values[i].fReal;
        r.fImaginary = values[i].fImag;
        r.lpFactor = values[i].lorentzPol;
        r.intensity = values[i].intensity;
        if (!values[i].inReach)
            say(sink, platform::format("Reflexion %d %d %d is out-of-bounds (theta >= 90 degrees)\n", r.h, r.k, r.l));
    }

    // Each second-wavelength copy directly follows its first-wavelength reflexion. The copies are
    // made after the loop above because they read the structure factors it stored.
    if (profile.isDualWavelength && profile.radiationType == VLRadiationType::XRays) {
        x.reflexions.reserve(2 * primary.size());
        for (const VLRefinementReflexion& r : primary) {
            x.reflexions.push_back(r);
            if (auto copy = secondWavelengthReflexion(x, r, profile)) x.reflexions.push_back(*copy);
        }
    } else {
        x.reflexions = std::move(primary);
    }
    // Weak reflexions go before scaling and placing, so neither pass spends time on them. Dropping
    // is decided singly: a copy can go while its partner stays.
    dropWeakRefinementReflexions(x);
    const bool result = refinementRelativeIntensities(x, sink);
    updateReflexionPositions(x, profile);
    // Positions are set even when scaling failed; the caller still gets false in that case.
    if (x.reflexions.empty()) return false;
    return result;
}
