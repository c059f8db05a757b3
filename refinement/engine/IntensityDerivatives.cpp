#include "refinement/engine/IntensityDerivatives.h"

#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <cmath>

namespace {

constexpr double kTwoPiSquared = 19.739208802178716;
// The reciprocal edges that a component of U pairs, in the order of the types.
constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// K·M of I = K·M·|F|².
double intensityScale(const VLRefinementCrystal& x, const VLRefinementReflexion& r, const VLRefinementProfile& p) {
    const velmora::IntensityFactors f = velmora::intensityFactors(refinementInstrument(p, r.isSecondWavelength), r.dSpacing);
    double k = f.scale * f.lorentzPol / (x.volume * x.volume);
    if (r.isSecondWavelength) k /= p.lambdaRatio;
    const double m = x.usePreferredOrientation ? marchDollaseCorrection(x, r) : static_cast<double>(r.multiplicity);
    return k * m;
}

// The terms of every site for the reflexion, and F.
bool evaluate(const VLRefinementCrystal& x, const VLRefinementReflexion& r, const VLRefinementProfile& p,
              std::vector<double>& scratch, std::vector<velmora::SiteFactorTerms>& terms, double& fr, double& fi) {
    if (!x.kernel) return false;
    terms.resize(x.model.sites.size());
    velmora::structureFactorTerms(x.model, *x.kernel, p.radiationType,
                                  {makeIntVectorRec(r.h, r.k, r.l), r.multiplicity, r.dSpacing}, terms, scratch, fr,
                                  fi);
    return true;
}

int modelIndexOf(const VLRefinementCrystal& x, const VLRefinementSite& site) {
    for (std::size_t i = 0; i < x.sites.size(); ++i)
        if (x.sites[i].get() == &site) return i < x.siteModelIndex.size() ? x.siteModelIndex[i] : -1;
    return -1;
}

std::size_t siteIndexOf(const VLRefinementCrystal& x, const VLRefinementSite& site) {
    for (std::size_t i = 0; i < x.sites.size(); ++i)
        if (x.sites[i].get() == &site) return i;
    return x.sites.size();
}

// ∂F for each kind, from a site's terms.
void coordinateDerivative(const velmora::SiteFactorTerms& t, int axis, double& dr, double& di) {
    dr = -t.amplitude * t.coordIm[axis];
    di = t.amplitude * t.coordRe[axis];
}

void uijDerivative(const VLRefinementCrystal& x, const velmora::SiteFactorTerms& t, bool anisotropic, int c,
                   double& dr, double& di) {
    if (!anisotropic) {
        dr = di = 0.0;
        return;
    }
    const double as[3] = {x.aStar, x.bStar, x.cStar};
    const double g = kTwoPiSquared * as[kPair[c][0]] * as[kPair[c][1]];
    dr = t.amplitude * g * t.betaRe[c];
    di = t.amplitude * g * t.betaIm[c];
}

void uisoDerivative(const velmora::SiteFactorTerms& t, double d, double uIso, double& dr, double& di) {
    const double q = -kTwoPiSquared / (d * d);
    const double bare = t.isotropicFactor > 0.0 ? t.amplitude / t.isotropicFactor : 0.0;
    const double g = bare * q * std::exp(q * uIso);
    dr = g * t.plainRe;
    di = g * t.plainIm;
}

// The amplitude of one full occupant, from the factor values the terms left
// at the start of the scratch.
double occupantAmplitude(const VLRefinementCrystal& x, std::size_t siteIndex, std::size_t occupant,
                         const std::vector<double>& factorValues) {
    if (siteIndex >= x.occupantFactor.size() || occupant >= x.occupantFactor[siteIndex].size()) return 0.0;
    const VLRefinementSite& site = *x.sites[siteIndex];
    if (!(site.occupants[occupant]->occupancy > 0.0)) return 0.0;
    const int factor = x.occupantFactor[siteIndex][occupant];
    if (factor < 0 || static_cast<std::size_t>(factor) >= factorValues.size()) return 0.0;
    return factorValues[static_cast<std::size_t>(factor)];
}

bool isAnisotropicInModel(const VLRefinementCrystal& x, int index) {
    return x.model.sites[static_cast<std::size_t>(index)].displacement.kind == velmora::Displacement::Kind::Anisotropic;
}

} // namespace

double intensityDerivativeWrtUij(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                 const VLRefinementProfile& p, const VLRefinementSite& site, int type) {
    const int index = modelIndexOf(x, site);
    if (index < 0 || type < 1 || type > 6) return 0.0;
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    double fr = 0.0, fi = 0.0, dr = 0.0, di = 0.0;
    if (!evaluate(x, r, p, scratch, terms, fr, fi)) return 0.0;
    uijDerivative(x, terms[static_cast<std::size_t>(index)], isAnisotropicInModel(x, index), type - 1, dr, di);
    return 2.0 * intensityScale(x, r, p) * (fr * dr + fi * di);
}

double intensityDerivativeWrtOccupancy(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                       const VLRefinementProfile& p, const VLRefinementSite& site,
                                       const VLRefinementSiteOccupant& occupant) {
    const int index = modelIndexOf(x, site);
    const std::size_t s = siteIndexOf(x, site);
    if (index < 0) return 0.0;
    std::size_t o = 0;
    while (o < site.occupants.size() && site.occupants[o].get() != &occupant) ++o;
    if (o == site.occupants.size()) return 0.0;
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    double fr = 0.0, fi = 0.0;
    if (!evaluate(x, r, p, scratch, terms, fr, fi)) return 0.0;
    const velmora::SiteFactorTerms& t = terms[static_cast<std::size_t>(index)];
    const double g = occupantAmplitude(x, s, o, scratch) * t.isotropicFactor;
    return 2.0 * intensityScale(x, r, p) * (fr * g * t.re + fi * g * t.im);
}

double intensityDerivativeWrtUiso(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                  const VLRefinementProfile& p, const VLRefinementSite& site, double uIso) {
    const int index = modelIndexOf(x, site);
    if (index < 0) return 0.0;
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    double fr = 0.0, fi = 0.0, dr = 0.0, di = 0.0;
    if (!evaluate(x, r, p, scratch, terms, fr, fi)) return 0.0;
    uisoDerivative(terms[static_cast<std::size_t>(index)], r.dSpacing, uIso, dr, di);
    return 2.0 * intensityScale(x, r, p) * (fr * dr + fi * di);
}

double intensityDerivativeWrtCoordinate(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                        const VLRefinementProfile& p, const VLRefinementSite& site, int axis,
                                        const velmora::EngineDiagnosticSink& sink) {
    if (axis < 0 || axis > 2) {
        if (sink) sink("Invalid siteAxis supplied to partial derivative!\n");
        return 0.0;
    }
    const int index = modelIndexOf(x, site);
    if (index < 0) return 0.0;
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    double fr = 0.0, fi = 0.0, dr = 0.0, di = 0.0;
    if (!evaluate(x, r, p, scratch, terms, fr, fi)) return 0.0;
    coordinateDerivative(terms[static_cast<std::size_t>(index)], axis, dr, di);
    return 2.0 * intensityScale(x, r, p) * (fr * dr + fi * di);
}

void intensityDerivativesForReflexion(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                      const VLRefinementProfile& p, std::vector<double>& scratch,
                                      std::vector<velmora::SiteFactorTerms>& terms,
                                      std::span<SiteIntensityDerivatives> out) {
    double fr = 0.0, fi = 0.0;
    const bool ok = evaluate(x, r, p, scratch, terms, fr, fi);
    const double scale = ok ? 2.0 * intensityScale(x, r, p) : 0.0;
    for (std::size_t s = 0; s < out.size() && s < x.sites.size(); ++s) {
        SiteIntensityDerivatives& row = out[s];
        const std::size_t occupants = x.sites[s] ? x.sites[s]->occupants.size() : 0;
        row.occupancy.resize(occupants);
        const int index = ok && s < x.siteModelIndex.size() ? x.siteModelIndex[s] : -1;
        if (index < 0) {
            row = SiteIntensityDerivatives{};
            row.occupancy.assign(occupants, 0.0);
            continue;
        }
        const velmora::SiteFactorTerms& t = terms[static_cast<std::size_t>(index)];
        double dr = 0.0, di = 0.0;
        for (int a = 0; a < 3; ++a) {
            coordinateDerivative(t, a, dr, di);
            row.coordinate[a] = scale * (fr * dr + fi * di);
        }
        const VLRefinementThermalEllipsoidUij* e = x.sites[s]->thermalEllipsoid.get();
        uisoDerivative(t, r.dSpacing, e ? e->uIso : 0.0, dr, di);
        row.uIso = scale * (fr * dr + fi * di);
        const bool anisotropic = isAnisotropicInModel(x, index);
        for (int c = 0; c < 6; ++c) {
            uijDerivative(x, t, anisotropic, c, dr, di);
            row.uij[c] = scale * (fr * dr + fi * di);
        }
        for (std::size_t o = 0; o < occupants; ++o) {
            const double g = occupantAmplitude(x, s, o, scratch) * t.isotropicFactor;
            row.occupancy[o] = scale * g * (fr * t.re + fi * t.im);
        }
    }
}

double unitCellVolumeError(const VLRefinementCrystal& x) {
    const double ra = x.alpha * kDegreesToRadians, rb = x.beta * kDegreesToRadians, rg = x.gamma * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const double sg = std::sin(rg), cg = std::cos(rg);
    const double sas = std::sin(x.alphaStar * kDegreesToRadians), cas = std::cos(x.alphaStar * kDegreesToRadians);
    const double w = (cb * cg - ca) / (sb * sg);
    const double A = -1.0 / std::sqrt(1.0 - w * w);
    const double u0 = x.a * x.b * sg, u1 = x.c * sb * cas;
    const double dA = x.b * sg / x.cStar, dB = x.a * sg / x.cStar, dC = u0 * sb * sas;
    const double dAlpha = A * u0 * u1 * sa / (sb * sg);
    const double dBeta = u0 * (x.c * sas * cb + A * u1 * (-w * sg * cb - sb * cg) / (sb * sg));
    const double dGamma = x.a * x.b * cg / x.cStar + A * u0 * u1 * (-w * sb * cg - sg * cb) / (sb * sg);
    const VLRefinementCrystalErrors& e = x.errors;
    auto sq = [](double v) { return v * v; };
    return std::sqrt(sq(e.a * dA) + sq(e.b * dB) + sq(e.c * dC) + sq(e.alpha * dAlpha) + sq(e.beta * dBeta) +
                     sq(e.gamma * dGamma));
}

bool computePhaseFractions(std::span<VLRefinementCrystal* const> phases) {
    if (phases.empty()) return false;
    if (phases.size() == 1) {
        phases[0]->weightFraction = 1.0;
        phases[0]->errors.weightFraction = 0.0;
        phases[0]->errors.volumeFraction = 0.0;
        return true;
    }
    double P = 0.0, Q = 0.0, Ps = 0.0, Qs = 0.0;
    std::vector<double> density(phases.size());
    for (std::size_t j = 0; j < phases.size(); ++j) {
        const VLRefinementCrystal& x = *phases[j];
        density[j] = refinementCrystalDensity(x);
        P += density[j] * x.scale;
        Q += x.scale;
        Ps += density[j] * x.errors.scale;
        Qs += x.errors.scale;
    }
    for (std::size_t j = 0; j < phases.size(); ++j) {
        VLRefinementCrystal& x = *phases[j];
        const double rho = density[j], s = x.scale, sigma = x.errors.scale;
        x.weightFraction = rho * s / P;
        x.volumeFraction = s / Q;
        x.errors.weightFraction = std::fabs(rho * sigma * P - rho * s * Ps) / (P * P);
        x.errors.volumeFraction = std::fabs(sigma * Q - s * Qs) / (Q * Q);
    }
    return true;
}
