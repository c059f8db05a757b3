// From a crystal to its reflexions for one set of plot and instrument
// settings: structure factors with temperature factors, the Lorentz and
// polarisation factors of the instrument, multiplicity or preferred
// orientation, relative intensities, positions and widths.
#include "app/services/VLAppController.h"
#include "core/StructureFactorKernel.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kScherrer = 0.888;
constexpr double kStrainTwoTheta = 269.8425001872801;
constexpr double kStrainReciprocal = 1.17741002252;
constexpr std::size_t kFastModeLimit = 1000;

// What the amplitudes of the included sites need, read once before the
// parallel loop: the distinct scattering factors (as plain pointers: the
// application's table outlives the computation), each site's occupants as
// (occupancy, factor) and its ellipsoid. A factor's value at d is computed
// once per reflexion and shared by every site that holds it.
class AmplitudeModel {
public:
    AmplitudeModel(const VLCrystal& crystal, std::vector<const VLSite*>& included) {
        for (const auto& site : crystal.sites()) {
            if (!site || !site->include) continue;
            Site s{{}, crystal.useEllipsoids() ? site->thermalEllipsoid().get() : nullptr};
            for (const auto& o : site->occupants()) {
                auto factor = o->asf();
                if (!factor)
                    std::fprintf(stderr, "Undefined atomic scattering factor for site occupant '%s'\n",
                                 o->symbol().c_str());
                s.occupants.emplace_back(o->occupancy(), indexOf(factor.get()));
            }
            sites_.push_back(std::move(s));
            included.push_back(site.get());
        }
    }

    std::size_t siteCount() const { return sites_.size(); }
    std::size_t factorCount() const { return factors_.size(); }

    // The amplitude of every site for the reflexion, temperature factor
    // included; `values` is scratch space of factorCount() doubles.
    void siteAmplitudes(const VLReflexion& r, int radiation, double aStar, double bStar, double cStar,
                        double* values, double* amplitudes) const {
        for (std::size_t j = 0; j < factors_.size(); ++j)
            values[j] = value(factors_[j], r.dSpacing, radiation);
        for (std::size_t s = 0; s < sites_.size(); ++s) {
            double f = 0.0;
            for (const auto& [occupancy, j] : sites_[s].occupants)
                if (occupancy > 0.0) f += occupancy * values[j];
            if (sites_[s].ellipsoid)
                f *= sites_[s].ellipsoid->temperatureFactorWithH(r.h, r.k, r.l, r.dSpacing, aStar, bStar,
                                                                 cStar);
            amplitudes[s] = f;
        }
    }

private:
    struct Site {
        std::vector<std::pair<double, std::size_t>> occupants;
        const TWThermalEllipsoid* ellipsoid;
    };

    std::size_t indexOf(const VLAtomicScatteringFactor* factor) {
        auto it = std::find(factors_.begin(), factors_.end(), factor);
        if (it != factors_.end()) return static_cast<std::size_t>(it - factors_.begin());
        factors_.push_back(factor);
        return factors_.size() - 1;
    }

    // The amplitude of a fully occupying species; without a factor, 1.
    static double value(const VLAtomicScatteringFactor* factor, double d, int radiation) {
        return factor ? factor->scatteringAmplitudeForDSpacing(d, radiation) : 1.0;
    }

    std::vector<const VLAtomicScatteringFactor*> factors_;
    std::vector<Site> sites_;
};

// Scale, Lorentz-polarisation factor, phase and intensity from the structure
// factor; false when the reflexion lies beyond the wavelength's reach.
bool finishReflexion(VLReflexion& r, double fr, double fi, const VLPlotSpecs& plot, double volume,
                     double orientationOrMultiplicity) {
    bool inReach = true;
    const double d = r.dSpacing;
    double scale = 1.0, lorentz = 1.0, theta = 0.0;
    switch (plot.simulationType()) {
    case VLSimulationType::EnergyDispersiveXRay: {
        const double t = plot.thetaEDX(), st = std::sin(t);
        scale = 16.0 * d * d * d * st * st * st;
        lorentz = 1.0 / (std::sin(2.0 * t) * st);
        theta = t;
        break;
    }
    case VLSimulationType::TimeOfFlightNeutron:
        scale = 1.0;
        lorentz = d * d * d * d * std::sin(plot.thetaTOF());
        theta = plot.thetaTOF();
        break;
    case VLSimulationType::ConstantWavelengthElectron: {
        const double lambda = plot.lambdaTEM(), s = lambda / (2.0 * d);
        scale = lambda * lambda * lambda;
        if (s < 1.0) {
            lorentz = 1.0 / s;
            theta = 0.0;
        } else {
            inReach = false;
            lorentz = 1.0;
            theta = kPi / 2.0;
        }
        break;
    }
    default: {
        const double lambda = plot.lambda(), s = lambda / (2.0 * d);
        scale = lambda * lambda * lambda;
        if (s < 1.0) {
            theta = std::asin(s);
            lorentz = 1.0 / (std::sin(2.0 * theta) * s);
        } else {
            inReach = false;
            lorentz = 1.0;
            theta = kPi / 2.0;
        }
        break;
    }
    }
    const double c2 = std::cos(2.0 * theta);
    const double polarisation =
        plot.radiationType() == VLRadiationType::Neutrons ? 1.0 : (1.0 + c2 * c2) / 2.0;
    r.lorentzPol = lorentz * polarisation;
    r.fReal = fr;
    r.fImag = fi;
    if (fr != 0.0) {
        if (std::fabs(fi) < 1e-4) {
            r.phaseAngle = fr > 0.0 ? 0.0 : kPi;
        } else {
            const double a = std::atan(std::fabs(fi / fr));
            if (fr > 0.0)
                r.phaseAngle = fi >= 0.0 ? a : kTwoPi - a;
            else
                r.phaseAngle = fi > 0.0 ? kPi - a : kPi + a;
        }
    } else {
        r.phaseAngle = std::fabs(fi) < 1e-4 ? 0.0 : fi > 0.0 ? kPi / 2.0 : 3.0 * kPi / 2.0;
    }
    r.intensity = (fr * fr + fi * fi) * scale * r.lorentzPol / (volume * volume) * orientationOrMultiplicity;
    return inReach;
}

} // namespace

// ---- the pipeline -------------------------------------------------------------------------

bool VLCrystal::diffractForPlot(const VLPlotSpecs& plot, bool fastMode, bool showErrors,
                                const std::optional<std::string>& outputFile) {
    verifyHasEllipsoids();
    calculateReciprocalCell();
    calculateMetricTensor();
    if (geps().empty()) generateGepsFromSpacegroup();
    setIsCentrosymmetric(hasCentreOfSymmetry());
    setHasInversionOperator(symmetryIncludesInversion());
    indexScatteringFactorsInSilentMode(!showErrors);

    const double dMin = minDSpacingForPlot(plot);
    const long maxCount = plot.restrictNumRefs() ? static_cast<long>(plot.maxNumRefs()) : 0;
    auto list = reflexionsArrayWithMinimumDSpacing(dMin, maxCount);
    if (!list) {
        setRefs({}, false);
        return false;
    }
    setRefs(std::move(*list), false);

    if (fastMode && refs().size() > kFastModeLimit) {
        double low = plot.xMin() - 4.0 * plot.instrumentalBroadeningAtX(plot.xMax());
        double high = plot.xMax() + 4.0 * plot.instrumentalBroadeningAtX(plot.xMin());
        low = std::max(low, plot.xMinLimit());
        high = std::min(high, plot.xMaxLimit());
        double d1 = plot.dSpacingForX(low), d2 = plot.dSpacingForX(high);
        const double dLow = std::min(d1, d2), dHigh = std::max(d1, d2);
        std::vector<VLReflexion> window;
        for (const VLReflexion& r : refs()) {
            if (window.size() >= kFastModeLimit) break;
            if (r.dSpacing > dLow && r.dSpacing < dHigh) window.push_back(r);
        }
        setRefs(std::move(window), false);
    }

    calculateIntensitiesForPlot(plot);
    removeZeroIntensityReflexions();
    if (outputFile) writeStructureFactorsToURL(*outputFile);
    const bool result = calculateRelativeIntensities();
    calculatePeakPositionsForPlot(plot);
    std::vector<VLReflexion> finished = std::move(mutableRefs());
    setRefs(std::move(finished), true);
    return result;
}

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
            if (occupant->occupancy() > 0.0 &&
                std::find(missing.begin(), missing.end(), occupant->symbol()) == missing.end())
                missing.push_back(occupant->symbol());
        }
    }
    if (missing.empty()) return;
    std::string text = "No atomic scattering factor data for element symbol";
    if (missing.size() >= 2) text += "s";
    text += ": ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i ? ", '" : "'") + missing[i] + "'";
    if (silent)
        VLAppController::writeErrorToLog(
            platform::format("%s (%s)", "Error matching atomic scattering factors!", text.c_str()));
    else
        VLAppController::showAlertOnMainThreadWithMessage("Error matching atomic scattering factors!", text);
}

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
    if (usePreferredOrientation()) normalizeMarchEquation();
    std::vector<VLReflexion>& list = mutableRefs();
    if (list.empty()) return;

    std::vector<const VLSite*> included;
    const AmplitudeModel model(*this, included);
    std::vector<StructureFactorKernel::AtomPosition> positions;
    std::vector<std::size_t> atomSite; // spreads the site amplitudes over the atoms
    for (std::size_t s = 0; s < included.size(); ++s)
        for (const VLAtom& a : included[s]->atoms()) {
            positions.push_back({a.x, a.y, a.z});
            atomSite.push_back(s);
        }
    int hMax = 0, kMax = 0, lMax = 0;
    for (const VLReflexion& r : list) {
        hMax = std::max(hMax, std::abs(r.h));
        kMax = std::max(kMax, std::abs(r.k));
        lMax = std::max(lMax, std::abs(r.l));
    }
    const StructureFactorKernel kernel(std::move(positions), hMax, kMax, lMax);

    const int radiation = plot.radiationType();
    const double as = aStar(), bs = bStar(), cs = cStar(), v = volume();
    const bool orientation = usePreferredOrientation();
    const std::size_t siteCount = model.siteCount(), atomCount = kernel.atomCount();
    std::vector<unsigned char> outOfReach(list.size(), 0);
    const std::size_t chunk = 64;
    const std::size_t chunks = (list.size() + chunk - 1) / chunk;
    // Each task writes only its own reflexions and works in scratch space of its own.
    platform::concurrentPerform(chunks, [&](std::size_t c) {
        std::vector<double> scratch(model.factorCount() + siteCount + atomCount);
        double* values = scratch.data();
        double* siteAmplitude = values + model.factorCount();
        double* atomAmplitude = siteAmplitude + siteCount;
        const std::size_t end = std::min(list.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            VLReflexion& r = list[i];
            r.intensity = 0.0;
            r.phaseAngle = 0.0;
            model.siteAmplitudes(r, radiation, as, bs, cs, values, siteAmplitude);
            for (std::size_t a = 0; a < atomCount; ++a) atomAmplitude[a] = siteAmplitude[atomSite[a]];
            double fr, fi;
            kernel.weightedSum(r.h, r.k, r.l, atomAmplitude, fr, fi);
            const double weight =
                orientation ? preferredOrientationCorrectionForReflexion(r) : r.multiplicity;
            if (!finishReflexion(r, fr, fi, plot, v, weight)) outOfReach[i] = 1;
        }
    });
    // Reported by the pipeline's own thread: no task waits for the main thread.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (outOfReach[i])
            VLAppController::writeToLog(
                platform::format("Reflexion %d %d %d is out-of-bounds (theta >= 90 degrees)", list[i].h,
                                 list[i].k, list[i].l));
}

bool VLCrystal::calculateIntensityForReflexion(VLReflexion& r, const VLPlotSpecs& plot) const {
    r.intensity = 0.0;
    r.phaseAngle = 0.0;
    std::vector<const VLSite*> included;
    const AmplitudeModel model(*this, included);
    std::vector<double> values(model.factorCount()), amplitude(model.siteCount());
    model.siteAmplitudes(r, plot.radiationType(), aStar(), bStar(), cStar(), values.data(), amplitude.data());
    double fr = 0.0, fi = 0.0;
    for (std::size_t s = 0; s < included.size(); ++s) {
        double sumRe = 0.0, sumIm = 0.0;
        for (const VLAtom& a : included[s]->atoms()) {
            const double phi = kTwoPi * (r.h * a.x + r.k * a.y + r.l * a.z);
            sumRe += std::cos(phi);
            sumIm += std::sin(phi);
        }
        fr += amplitude[s] * sumRe;
        fi += amplitude[s] * sumIm;
    }
    const double weight =
        usePreferredOrientation() ? preferredOrientationCorrectionForReflexion(r) : r.multiplicity;
    return finishReflexion(r, fr, fi, plot, volume(), weight);
}

// ---- preferred orientation (March-Dollase) --------------------------------------------------

double VLCrystal::integrateMarchEquationWithRValue(double r) {
    const double step = kPi / 2000.0;
    double sum = 0.0;
    for (int i = 0; i < 1000; ++i) {
        const double phi = (i + 0.5) * step;
        const double c = std::cos(phi), s = std::sin(phi);
        sum += std::pow(r * r * c * c + s * s / r, -1.5) * step;
    }
    return 2.0 * sum;
}

void VLCrystal::normalizeMarchEquation() {
    const double r = std::max(1e-4, 1.0 - preferredOrientationAmount());
    normalizationForMarchEquation = kPi / integrateMarchEquationWithRValue(r);
}

double VLCrystal::preferredOrientationCorrectionForReflexion(const VLReflexion& refl) const {
    const VectorRec axis = preferredOrientationVector();
    if (!usePreferredOrientation() || vectorRecLength(axis) < 1e-5) return refl.multiplicity;
    const double r = std::max(1e-4, 1.0 - preferredOrientationAmount());
    const double t = preferredOrientationType() == 1 ? r : 1.0 / r;
    const MatrixRec g = directMetricTensor();
    double sum = 0.0;
    for (const IntVectorRec& p : planesRelatedBySymmetryTo(makeIntVectorRec(refl.h, refl.k, refl.l), true)) {
        if (std::fabs(dSpacingForH(p.h, p.k, p.l) - refl.dSpacing) > 1e-5) continue;
        double alpha;
        if (preferredOrientationVectorType() == 2) {
            VectorRec normal;
            planeNormalForIndices(normal, p.h, p.k, p.l, g);
            alpha = angleBetweenPlaneAndDirection(normal, axis, g);
        } else {
            alpha = angleBetweenPlanes(makeVectorRec(p.h, p.k, p.l), axis, g);
        }
        if (alpha > 90.0) alpha = 180.0 - alpha;
        const double a = alpha * kDegreesToRadians, c = std::cos(a), s = std::sin(a);
        sum += std::pow(t * t * c * c + s * s / t, -1.5);
    }
    return sum * normalizationForMarchEquation;
}

// ---- after the intensities -----------------------------------------------------------------

void VLCrystal::removeZeroIntensityReflexions() {
    std::vector<VLReflexion>& list = mutableRefs();
    if (list.empty()) {
        std::fprintf(stderr, "NULL reflexions array detected at removeZeroIntensityReflexions\n");
        return;
    }
    const double zero = 512.0 * machineEpsilon;
    std::erase_if(list, [zero](const VLReflexion& r) { return std::fabs(r.intensity) < zero; });
}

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
    const int axis = plot.axisType();
    if (axis < VLAxisType::TwoTheta || axis > VLAxisType::Q) return;
    const double lambda = plot.wavelength();
    for (VLReflexion& r : mutableRefs()) {
        const double d = r.dSpacing;
        switch (axis) {
        case VLAxisType::TwoTheta:
            r.twoTheta = VLPlotSpecs::twoThetaForDSpacing(d, lambda);
            break;
        case VLAxisType::DSpacing:
            r.twoTheta = d;
            break;
        case VLAxisType::InverseDSpacing:
            r.twoTheta = 1.0 / d;
            break;
        case VLAxisType::TimeOfFlight:
            r.twoTheta = plot.tofForDSpacing(d);
            break;
        case VLAxisType::Energy:
            r.twoTheta = plot.energyForDSpacing(d);
            break;
        case VLAxisType::Q:
            r.twoTheta = kTwoPi / d;
            break;
        }
    }
}

void VLCrystal::calculatePeakWidthsForPlot(const VLPlotSpecs& plot) {
    for (VLReflexion& r : mutableRefs()) r.halfWidth = peakBroadeningForPlot(plot, r.twoTheta);
}

double VLCrystal::peakBroadeningForPlot(const VLPlotSpecs& plot, double x) const {
    const double w = plot.instrumentalBroadeningAtX(x);
    const double size = particleSize(), eps = strain();
    const bool finiteSize = size < 10000.0;
    double s = 0.0, e = 0.0;
    switch (plot.axisType()) {
    case VLAxisType::TwoTheta: {
        const double theta = x * 0.5 * kDegreesToRadians;
        if (finiteSize) s = kScherrer / size * plot.wavelength() * kRadiansToDegrees / std::cos(theta);
        if (eps > 0.0) e = std::tan(theta) * eps * kStrainTwoTheta;
        break;
    }
    case VLAxisType::DSpacing:
        if (finiteSize) s = kScherrer * x * x / size;
        if (eps > 0.0) e = x * eps;
        break;
    case VLAxisType::InverseDSpacing:
        s = kScherrer / size;
        e = x * eps * kStrainReciprocal;
        break;
    case VLAxisType::TimeOfFlight:
        if (finiteSize) s = kScherrer * x * x / plot.tofForDSpacing(size);
        if (eps > 0.0) e = x * eps;
        break;
    case VLAxisType::Energy:
        s = kScherrer * plot.energyForDSpacing(size);
        e = x * eps * kStrainReciprocal;
        break;
    case VLAxisType::Q:
        s = kScherrer / size * kTwoPi;
        e = x * eps * kStrainReciprocal;
        break;
    default:
        break;
    }
    double full = 0.0;
    switch (plot.profileType()) {
    case VLProfileType::Lorentzian:
        full = w + s + e;
        break;
    case VLProfileType::Gaussian:
        full = std::sqrt(w * w + s * s + e * e);
        break;
    case VLProfileType::PseudoVoigt:
        full = (1.0 - plot.eta()) * std::sqrt(w * w + s * s + e * e) + plot.eta() * (w + s + e);
        break;
    default:
        full = 0.0;
        break;
    }
    return full / 2.0;
}
