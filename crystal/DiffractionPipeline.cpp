// From a crystal to its reflexions for one set of plot and instrument
// settings: structure factors with temperature factors, the Lorentz and
// polarisation factors of the instrument, multiplicity or preferred
// orientation, relative intensities, positions and widths.
#include "services/VLAppController.h"
#include "core/Constants.h"
#include "core/MarchDollase.h"
#include "core/VectorRoutines.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Serves twice in diffractForPlot: a fast run narrows its list only above this size, and the
// narrowed list stops growing at it.
constexpr std::size_t kFastModeLimit = 1000;
using velmora::kPi;
using velmora::kTwoPi;

// The displacement of a site's ellipsoid as the core takes it: Uiso as B, or
// the tensor beta of the anisotropic forms.
velmora::Displacement displacementOf(const TWThermalEllipsoid* e, double aStar, double bStar, double cStar) {
    // A site without an ellipsoid returns the default displacement, so callers may pass null.
    velmora::Displacement d;
    if (!e) return d;
    if (!e->isAnisotropic()) {
        d.kind = velmora::Displacement::Kind::Isotropic;
        d.bIso = e->bIso();
        return d;
    }
    d.kind = velmora::Displacement::Kind::Anisotropic;
    // The Uij form needs the reciprocal axis lengths to become beta, so it is told apart by its
    // dynamic type. The other anisotropic forms supply their tensor through matrixRec without
    // them.
    if (auto* u = dynamic_cast<const TWThermalEllipsoidUij*>(e))
        d.beta = u->betaijWithAStar(aStar, bStar, cStar);
    else
        d.beta = e->matrixRec();
    return d;
}

// Fills in only what the structure factor calculation yields. The relative intensity and the peak
// position are set by later steps and keep their old values here.
void copyStructureFactor(VLReflexion& r, const velmora::StructureFactorRec& f) {
    r.fReal = f.fReal;
    r.fImag = f.fImag;
    r.phaseAngle = f.phaseAngle;
    r.lorentzPol = f.lorentzPol;
    r.intensity = f.intensity;
}

velmora::ReflexionRec reflexionRec(const VLReflexion& r) {
    return {makeIntVectorRec(r.h, r.k, r.l), r.multiplicity, r.dSpacing};
}

} // namespace

// ---- derived state ----------------------------------------------------------------------------

VLCrystal::OperatorSource VLCrystal::currentOperatorSource() const {
    // The three settings that decide whether the held symmetry operators are still current. A
    // further setting that affects the operators would have to join them, or updateDerivedState
    // would keep stale operators after it changes.
    return {spaceGroupSymbol_, originChoice_, axesAreRhombohedral()};
}

// Call this only when the operators held really belong to the present settings: from then on
// updateDerivedState leaves them alone until one of the three settings changes.
void VLCrystal::noteOperatorsMatchSymbol() {
    operatorSource_ = currentOperatorSource();
}

// An empty operator list never matches, even when the recorded source is equal, so a crystal
// without operators gets them generated.
bool VLCrystal::operatorsMatchSymbol() const {
    return !geps_.empty() && operatorSource_ == currentOperatorSource();
}

// Brings cell quantities, operators and atoms up to date before a calculation. The reciprocal cell
// and metric tensor are recomputed on each call, while operators and atoms are remade only on
// need.
void VLCrystal::updateDerivedState() {
    calculateReciprocalCell();
    calculateMetricTensor();
    bool remade = false;
    if (!operatorsMatchSymbol()) {
        generateGepsFromSpacegroup();
        remade = true;
    }
    // An included site without atoms forces the unit cell to be generated even if the operators
    // were current. A site that still has atoms does not, so a mere change of its coordinates goes
    // unnoticed here.
    bool missingAtoms = false;
    for (const auto& site : sites())
        if (site && site->include && site->atoms().empty()) missingAtoms = true;
    if (remade || missingAtoms) generateUnitCell();
}

// Flattens the crystal into plain arrays for the core: atoms refer to sites by index, and
// occupants to scattering factors by index. If factorSymbols is given, it is filled in step with
// m.factors, so one index serves both. The occupants must have had their factors assigned
// beforehand, which indexScatteringFactorsInSilentMode does.
velmora::StructureModel VLCrystal::structureModel(std::vector<std::string>* factorSymbols) const {
    velmora::StructureModel m;
    m.volume = volume();
    m.reciprocalMetric = reciprocalMetricTensor();
    std::vector<const VLAtomicScatteringFactor*> factors;
    // Gives each distinct factor object one slot, compared by pointer and not by symbol. Occupants
    // using factors P, Q, P get the indices 0, 1, 0, and m.factors holds two entries. A missing
    // factor gives -1 and adds no entry.
    auto factorIndex = [&](const VLAtomicScatteringFactor* f) -> int {
        if (!f) return -1;
        auto it = std::find(factors.begin(), factors.end(), f);
        if (it != factors.end()) return static_cast<int>(it - factors.begin());
        factors.push_back(f);
        m.factors.push_back(f->coefficients());
        if (factorSymbols) factorSymbols->push_back(f->symbol());
        return static_cast<int>(factors.size() - 1);
    };
    // The rotation an atom keeps when its site is not anisotropic, or when no operator relating it
    // to the site is found.
    const std::array<std::int32_t, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const auto& site : sites()) {
        if (!site || !site->include) continue;
        velmora::StructureModel::Site s;
        for (const auto& o : site->occupants()) {
            auto factor = o->asf();
            // The occupant is still added after this message, with factor index -1, so the
            // occupants stay in step with those of the site.
            if (!factor)
                std::fprintf(stderr, "Undefined atomic scattering factor for site occupant '%s'\n",
                             o->symbol().c_str());
            s.occupants.push_back({o->occupancy(), factorIndex(factor.get())});
        }
        if (useEllipsoids())
            s.displacement = displacementOf(site->thermalEllipsoid().get(), aStar(), bStar(), cStar());
        // Read before s is moved into the model, since s must not be relied on afterwards. The
        // site index is likewise taken before the push, when the size equals the slot the site is
        // about to get.
        const bool anisotropic = s.displacement.kind == velmora::Displacement::Kind::Anisotropic;
        const auto siteIndex = static_cast<std::uint32_t>(m.sites.size());
        m.sites.push_back(std::move(s));
        for (const VLAtom& a : site->atoms()) {
            velmora::StructureModel::Atom atom{a.x, a.y, a.z, siteIndex, identity};
            // The tensor describes the ellipsoid at the site's own position. A symmetry-related
            // atom has it turned, so the atom carries the rotation of the operator that produced
            // it.
            if (anisotropic)
                if (auto op = symmetryOperatorRelatingAtom(a, *site)) {
                    const IntMatrixRec r = op->rot();
                    // Flattens the matrix row by row: i = 5 reads row 1, column 2.
                    for (int i = 0; i < 9; ++i) atom.rotation[static_cast<std::size_t>(i)] = r.m[i / 3][i % 3];
                }
            m.atoms.push_back(atom);
        }
    }
    return m;
}

// ---- the pipeline -------------------------------------------------------------------------

bool VLCrystal::diffractForPlot(const VLPlotSpecs& plot, bool fastMode, bool showErrors,
                                const std::optional<std::string>& outputFile,
                                const std::function<bool(double)>& step) {
    // The order of the steps below matters: the instrument and lattice are checked before any list
    // is made, scattering factors are assigned before intensities, and zero reflexions go before
    // scaling. An early return leaves the crystal with whatever the finished steps have set.
    const velmora::Instrument instrument = plot.instrument();
    std::string problem;
    if (!instrument.isPhysical(&problem)) {
        VLAppController::writeErrorToLog(problem);
        return false;
    }
    verifyHasEllipsoids();
    updateDerivedState();
    if (!velmora::isPhysicalLattice(reflexionLattice(), &problem)) {
        VLAppController::writeErrorToLog(problem);
        return false;
    }
    setIsCentrosymmetric(hasCentreOfSymmetry());
    setHasInversionOperator(symmetryIncludesInversion());
    // Must precede the intensities, because structureModel reads the factor that this call
    // attaches to each occupant.
    indexScatteringFactorsInSilentMode(!showErrors);

    const double dMin = minDSpacingForPlot(plot);
    const long maxCount = plot.restrictNumRefs() ? static_cast<long>(plot.maxNumRefs()) : 0;
    auto list = reflexionsArrayWithMinimumDSpacing(dMin, maxCount);
    // Without a list the old reflexions are cleared too, so results of earlier settings do not
    // remain.
    if (!list) {
        setRefs({}, false);
        return false;
    }
    setRefs(std::move(*list), false);
    // A false answer from step ends the run. At this point the new reflexions are already in place
    // but have no intensities yet.
    if (step && !step(0.3)) return false;

    if (fastMode && refs().size() > kFastModeLimit) {
        double low = plot.xMin() - 4.0 * plot.instrumentalBroadeningAtX(plot.xMax());
        double high = plot.xMax() + 4.0 * plot.instrumentalBroadeningAtX(plot.xMin());
        low = std::max(low, plot.xMinLimit());
        high = std::min(high, plot.xMaxLimit());
        // Whether d rises or falls along x depends on the axis; for two-theta it falls. The two
        // ends are therefore sorted before they serve as bounds.
        double d1 = plot.dSpacingForX(low), d2 = plot.dSpacingForX(high);
        const double dLow = std::min(d1, d2), dHigh = std::max(d1, d2);
        std::vector<VLReflexion> window;
        for (const VLReflexion& r : refs()) {
            // The cap applies in list order, so when more reflexions fall in the window, the ones
            // kept are the first in the list and not the strongest.
            if (window.size() >= kFastModeLimit) break;
            if (r.dSpacing > dLow && r.dSpacing < dHigh) window.push_back(r);
        }
        setRefs(std::move(window), false);
    }

    calculateIntensitiesForPlot(plot);
    if (step && !step(0.9)) return false;
    removeZeroIntensityReflexions();
    if (outputFile) writeStructureFactorsToURL(*outputFile);
    // The result is kept while the remaining steps run: positions are still computed and the list
    // is still handed over when no intensity is left, and only then is false returned.
    const bool result = calculateRelativeIntensities();
    calculatePeakPositionsForPlot(plot);
    // The list is moved out into a local first, so that setRefs receives a separate vector and not
    // the crystal's own list while replacing it.
    std::vector<VLReflexion> finished = std::move(mutableRefs());
    setRefs(std::move(finished), true);
    return result;
}

// Estimates the cost of a run without making the reflexion list, though it does refresh the
// derived state. An unphysical instrument or lattice counts as no work.
double VLCrystal::diffractionWorkForPlot(const VLPlotSpecs& plot) {
    if (!plot.instrument().isPhysical(nullptr)) return 0.0;
    updateDerivedState();
    const velmora::ReflexionLattice lattice = reflexionLattice();
    if (!velmora::isPhysicalLattice(lattice, nullptr)) return 0.0;
    // The lower bound keeps a tiny minimum spacing from driving the expected count up without
    // limit.
    const double dMin = std::max(minDSpacingForPlot(plot), velmora::kSmallestDSpacing);
    double count = velmora::expectedReflexionCount(lattice, dMin);
    const long limit = plot.restrictNumRefs() ? static_cast<long>(plot.maxNumRefs()) : largeListLimit(count);
    // A limit of zero or less means no cap here.
    if (limit > 0) count = std::min(count, static_cast<double>(limit));
    // Work grows with reflexions times atoms, and the constant keeps it above zero for a cell
    // without atoms. For example, 2000 reflexions and 100 atoms give 2000 * 150 = 300000; a limit
    // of 500 reflexions lowers that to 75000.
    return count * (static_cast<double>(numAtomsInCell()) + 50.0);
}

std::shared_ptr<VLCrystal> VLCrystal::copyForComputation() const {
    std::shared_ptr<VLCrystal> c = copy();
    c->largeListAnswer_ = largeListAnswer_;
    return c;
}

// Takes over the results of a run made on another crystal object. Sites and occupants are paired
// by position, so both crystals must hold them in the same order. The reflexions are moved, not
// copied: worked should not be used for its list afterwards.
void VLCrystal::takeDiffractionFrom(VLCrystal& worked) {
    setIsCentrosymmetric(worked.isCentrosymmetric());
    setHasInversionOperator(worked.hasInversionOperator());
    normalizationForMarchEquation = worked.normalizationForMarchEquation;
    symmetryPoints = worked.symmetryPoints;
    // Only the positions both crystals have are visited, so differing counts cannot index past the
    // end of either.
    const std::size_t siteCount = std::min(sites().size(), worked.sites().size());
    for (std::size_t i = 0; i < siteCount; ++i) {
        if (!sites()[i] || !worked.sites()[i]) continue;
        VLSite& site = *sites()[i];
        const VLSite& other = *worked.sites()[i];
        site.simIndex = other.simIndex;
        const std::size_t occupants = std::min(site.occupants().size(), other.occupants().size());
        for (std::size_t j = 0; j < occupants; ++j) site.occupants()[j]->setAsf(other.occupants()[j]->asf());
    }
    setMaxIntensity(worked.maxIntensity());
    setRefs(std::move(worked.mutableRefs()), true);
}

// Attaches to each occupant the first list entry whose symbol is exactly equal, or else the carbon
// entry. With no list, or no carbon in it, the fallback is null, and structureModel then gives
// that occupant the index -1.
void VLCrystal::indexScatteringFactorsInSilentMode(bool silent) {
    VLAppController* app = VLAppController::appController();
    VLScatteringFactorList* list = app ? app->scatteringFactors() : nullptr;
    std::shared_ptr<VLAtomicScatteringFactor> fallback;
    if (list)
        for (const auto& f : *list)
            if (f && f->symbol() == "C") {
                fallback = f;
                break;
            }
    std::vector<std::string> missing;
    for (const auto& site : sites()) {
        for (const auto& occupant : site->occupants()) {
            std::shared_ptr<VLAtomicScatteringFactor> match;
            if (list)
                for (const auto& f : *list)
                    if (f && f->symbol() == occupant->symbol()) {
                        match = f;
                        break;
                    }
            if (match) {
                occupant->setAsf(match);
                continue;
            }
            occupant->setAsf(fallback);
            // An occupant with zero occupancy gets the fallback as well but is not reported, and a
            // symbol that occurs on several sites is named once.
            if (occupant->occupancy() > 0.0 &&
                std::find(missing.begin(), missing.end(), occupant->symbol()) == missing.end())
                missing.push_back(occupant->symbol());
        }
    }
    if (missing.empty()) return;
    std::string text = "No atomic scattering factor data for element symbol";
    if (missing.size() >= 2) text += "s";
    text += ": ";
    // Two missing symbols Xa and Xb give "symbols: 'Xa', 'Xb'".
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", '" : "'") + missing[i] + "'";
    if (silent)
        VLAppController::writeErrorToLog(
            platform::format("%s (%s)", "Error matching atomic scattering factors!", text.c_str()));
    else
        VLAppController::showAlertOnMainThreadWithMessage("Error matching atomic scattering factors!", text);
}

// Numbers runs of neighbouring sites with the same occupancy by the index of the run's first site.
// Each site is compared with the current reference only, not with earlier runs: occupancies A, A,
// B, A give 0, 0, 2, 3.
void VLCrystal::calculateSimilarityIndices() {
    const VLSite* reference = nullptr;
    std::uint64_t referenceIndex = 0;
    for (std::size_t i = 0; i < sites().size(); ++i) {
        VLSite* site = sites()[i].get();
        if (!reference || !site->hasSameOccupancyAsSite(reference)) {
            reference = site;
            referenceIndex = i;
        }
        site->simIndex = referenceIndex;
    }
}

void VLCrystal::calculateIntensitiesForPlot(const VLPlotSpecs& plot) {
    calculateSimilarityIndices();
    // Must come before the weights: the parallel tasks below read the normalisation that this call
    // stores.
    if (usePreferredOrientation()) normalizeMarchEquation();
    std::vector<VLReflexion>& list = mutableRefs();
    if (list.empty()) return;

    std::vector<velmora::ReflexionRec> recs(list.size());
    std::vector<double> weights(list.size());
    const bool orientation = usePreferredOrientation();
    for (std::size_t i = 0; i < list.size(); ++i) recs[i] = reflexionRec(list[i]);
    // The orientation correction searches the equivalent planes: in parallel, each task its own slots.
    const std::size_t chunk = 64;
    // The chunk count is rounded up so that a partial last chunk is included: 130 reflexions give
    // (130 + 63) / 64 = 3 chunks, covering 0 to 63, 64 to 127 and 128 to 129.
    platform::concurrentPerform((list.size() + chunk - 1) / chunk, [&](std::size_t c) {
        const std::size_t end = std::min(list.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i)
            weights[i] = orientation ? preferredOrientationCorrectionForReflexion(list[i]) : list[i].multiplicity;
    });
    std::vector<std::string> factorSymbols;
    const velmora::StructureModel model = structureModel(&factorSymbols);
    const velmora::Instrument instrument = plot.instrument();
    if (instrument.radiationType() == VLRadiationType::Neutrons) {
        // One line per element, however many sites it occupies.
        std::vector<std::string> named;
        // The returned numbers index the model's factors, and factorSymbols was filled in the same
        // order, so they can look up the names directly.
        for (int i : velmora::factorsWithoutNeutronLength(model)) {
            const std::string& symbol = factorSymbols[static_cast<std::size_t>(i)];
            if (std::find(named.begin(), named.end(), symbol) != named.end()) continue;
            named.push_back(symbol);
            VLAppController::writeToLog(platform::format(
                "No neutron scattering length for %s: it scatters with b = 0.", symbol.c_str()));
        }
    }
    const std::vector<velmora::StructureFactorRec> values =
        velmora::computeStructureFactors(model, instrument, recs, weights);
    // recs, weights and values all follow the order of the list, so the list must not be sorted or
    // filtered between building them and this copy.
    for (std::size_t i = 0; i < list.size(); ++i) copyStructureFactor(list[i], values[i]);
    // Reported by the pipeline's own thread: no task waits for the main thread.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!values[i].inReach)
            VLAppController::writeToLog(
                platform::format("Reflexion %d %d %d is out-of-bounds (theta >= 90 degrees)", list[i].h,
                                 list[i].k, list[i].l));
}

// Computes one reflexion with the same weighting as the full run, but being const it prepares
// nothing: scattering factors, atoms and, with preferred orientation, the March normalisation must
// already be current. It builds the whole structure model on each call, so a long list is better
// served by calculateIntensitiesForPlot. Returns false when the reflexion is out of reach.
bool VLCrystal::calculateIntensityForReflexion(VLReflexion& r, const VLPlotSpecs& plot) const {
    const double weight =
        usePreferredOrientation() ? preferredOrientationCorrectionForReflexion(r) : r.multiplicity;
    const velmora::StructureFactorRec f =
        velmora::structureFactorDirect(structureModel(), plot.instrument(), reflexionRec(r), weight);
    copyStructureFactor(r, f);
    return f.inReach;
}

// ---- preferred orientation (March-Dollase) --------------------------------------------------

// The functions and their normalisation are the refinement engine's (core/MarchDollase.h).
void VLCrystal::normalizeMarchEquation() {
    // The stored value belongs to the present orientation type and amount, and has to be
    // recomputed when either changes.
    normalizationForMarchEquation = velmora::marchDollaseNormalisation(
        velmora::marchDollaseR(preferredOrientationType(), preferredOrientationAmount()));
}

double VLCrystal::preferredOrientationCorrectionForReflexion(const VLReflexion& refl) const {
    const VectorRec axis = preferredOrientationVector();
    // An axis of almost no length has no direction to correct for, so the plain multiplicity is
    // returned, as when the correction is off.
    if (!usePreferredOrientation() || vectorRecLength(axis) < 1e-5) return refl.multiplicity;
    const std::vector<IntVectorRec> planes =
        planesRelatedBySymmetryTo(makeIntVectorRec(refl.h, refl.k, refl.l), true);
    // The sum runs over the equivalent planes, so it takes the place of the multiplicity as the
    // weight and must not be multiplied by it again.
    return velmora::marchDollaseSum(
               planes, refl.dSpacing,
               velmora::marchDollaseR(preferredOrientationType(), preferredOrientationAmount()), axis,
               preferredOrientationVectorType() == 2, directMetricTensor(), reciprocalMetricTensor()) *
           normalizationForMarchEquation;
}

// ---- after the intensities -----------------------------------------------------------------

void VLCrystal::removeZeroIntensityReflexions() {
    std::vector<VLReflexion>& list = mutableRefs();
    if (list.empty()) {
        std::fprintf(stderr, "NULL reflexions array detected at removeZeroIntensityReflexions\n");
        return;
    }
    // Zero relative to the strongest reflexion: a large cell of light atoms
    // has small intensities that are not zero.
    double largest = 0.0;
    for (const VLReflexion& r : list) largest = std::max(largest, std::fabs(r.intensity));
    const double zero = 512.0 * machineEpsilon * largest;
    // The negated comparison also removes an intensity that is not a number, since any comparison
    // with it is false. If all intensities are zero the threshold is zero as well, and the list
    // ends up empty.
    std::erase_if(list, [zero](const VLReflexion& r) { return !(std::fabs(r.intensity) > zero); });
}

// Scales intensities so that the strongest becomes 1: with a maximum of 1000, an intensity of 250
// gets 0.25. An empty list or one without positive intensities stores a maximum of zero, leaves
// the relative values as they were and returns false.
bool VLCrystal::calculateRelativeIntensities() {
    double largest = 0.0;
    for (const VLReflexion& r : refs()) largest = std::max(largest, r.intensity);
    setMaxIntensity(largest);
    if (!(largest > 0.0)) {
        VLAppController::writeErrorToLog("error calculating relative intensities - all intensities are zero");
        return false;
    }
    for (VLReflexion& r : mutableRefs()) r.relativeIntensity = r.intensity / largest;
    return true;
}

void VLCrystal::calculatePeakPositionsForPlot(const VLPlotSpecs& plot) {
    const velmora::Instrument instrument = plot.instrument();
    // Relies on the declared order of the axis types. For a type outside this range the positions
    // stay unchanged.
    if (instrument.axisType < VLAxisType::TwoTheta || instrument.axisType > VLAxisType::Q) return;
    // Despite its name, twoTheta holds the position in the units of the plot's axis, which need
    // not be an angle.
    for (VLReflexion& r : mutableRefs()) r.twoTheta = instrument.xForDSpacing(r.dSpacing);
}

// The width depends on the position in twoTheta, so calculatePeakPositionsForPlot has to run first
// for the same plot.
void VLCrystal::calculatePeakWidthsForPlot(const VLPlotSpecs& plot) {
    const velmora::Instrument instrument = plot.instrument();
    for (VLReflexion& r : mutableRefs())
        r.halfWidth = velmora::peakHalfWidth(instrument, particleSize(), strain(), r.twoTheta);
}

// Gives the same width as for a reflexion at position x, with x in the plot's axis units, and
// needs no reflexion list.
double VLCrystal::peakBroadeningForPlot(const VLPlotSpecs& plot, double x) const {
    return velmora::peakHalfWidth(plot.instrument(), particleSize(), strain(), x);
}
