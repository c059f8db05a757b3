/*
 * Differentiates the intensity I = K·M·|F|² of a reflexion with respect to site and cell
 * parameters, and also gives the error of the cell volume and the phase fractions. A site
 * derivative evaluates F and the terms of the sites, turns the terms of one site into ∂F, and ends
 * in 2·K·M·(Re F·∂Re F + Im F·∂Im F); the cell derivatives add the changes of K and M. evaluate
 * must run before terms or scratch are read, since both are its output for the current reflexion.
 * The functions for a single site parameter evaluate F anew on each call, while
 * intensityDerivativesForReflexion evaluates it once for all sites.
 */
#include "refinement/engine/IntensityDerivatives.h"

#include "core/MarchDollase.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <cmath>

namespace {

using velmora::kEngineTolerance;

constexpr double kTwoPiSquared = 19.739208802178716;
// The reciprocal edges that a component of U pairs, in the order of the types.
constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// K of I = K·M·|F|².
double instrumentFactor(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                        const VLRefinementProfile& p) {
    const velmora::IntensityFactors f = velmora::intensityFactors(refinementInstrument(p, r.isSecondWavelength), r.dSpacing);
    double k = f.scale * f.lorentzPol / (x.volume * x.volume);
    // This is the only place where the ratio enters K, so intensityDerivativeWrtRatio can be
    // −I/lambdaRatio for the second wavelength and 0 for the first.
    if (r.isSecondWavelength) k /= p.lambdaRatio;
    return k;
}

// M of I = K·M·|F|², as marchDollaseCorrection gives it, with the related
// planes gathered into each thread's own lists. With metric derivatives ∂G/∂p
// it also gives ∂M/∂p into dM (0 without preferred orientation).
double weight(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
              std::span<const MatrixRec> metricDerivatives = {}, std::span<double> dM = {}) {
    // Cleared before the early return, so that a crystal without preferred orientation, or with an
    // axis shorter than 1e-5, leaves zeros and not the caller's old values.
    for (double& v : dM) v = 0.0;
    const VectorRec axis = x.preferredOrientationVector;
    if (!x.usePreferredOrientation || vectorRecLength(axis) < 1e-5) return r.multiplicity;
    thread_local std::vector<IntVectorRec> planes;
    thread_local std::vector<VectorRec> normals;
    refinementRelatedPlanes(x, makeIntVectorRec(r.h, r.k, r.l), true, planes, normals);
    const double rValue = marchDollaseR(x);
    const bool direction = x.preferredOrientationVectorType == 2;
    const double norm = x.normalizationForMarchEquation;
    if (!metricDerivatives.empty()) {
        velmora::marchDollaseSumDerivatives(planes, r.dSpacing, rValue, axis, direction, x.directMetricTensor,
                                            x.reciprocalMetricTensor, metricDerivatives, dM);
        // norm multiplies the sum and its derivatives alike and is held constant, so it cancels
        // from the ratio dM/M in cellDerivatives.
        for (double& v : dM) v *= norm;
    }
    return velmora::marchDollaseSum(planes, r.dSpacing, rValue, axis, direction, x.directMetricTensor,
                                    x.reciprocalMetricTensor) *
           norm;
}

// K·M of I = K·M·|F|².
double intensityScale(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                      const VLRefinementProfile& p) {
    return instrumentFactor(x, r, p) * weight(x, r);
}

// The terms when F was evaluated, none otherwise.
std::span<const velmora::SiteFactorTerms> termsIf(bool evaluated,
                                                  const std::vector<velmora::SiteFactorTerms>& terms) {
    // A failed evaluate leaves terms as they were, perhaps filled for another reflexion. The empty
    // span makes cellDerivatives skip its site loop, so that only the changes of K and M remain.
    return evaluated ? std::span<const velmora::SiteFactorTerms>(terms)
                     : std::span<const velmora::SiteFactorTerms>();
}

// The cell derivatives of I from F and the terms of its sites (none: F held
// fixed), into out[0 … 6]; gives K·M.
double cellDerivatives(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                       const VLRefinementProfile& p, std::span<const velmora::SiteFactorTerms> terms,
                       double fr, double fi, std::span<double> out) {
    const velmora::CellMetricDerivatives metric =
        velmora::cellMetricDerivatives(velmora::refinementPhaseCell(x));
    const std::array<double, 6> dd = velmora::dSpacingDerivatives(metric, r.h, r.k, r.l);
    std::array<double, 6> dM{};
    const double m = weight(x, r, metric.metric, dM);
    const double km = instrumentFactor(x, r, p) * m;
    // ∂F/∂d of the scattering and isotropic displacement factors, and ∂F/∂ln a*ᵢ
    // of the anisotropic factors: β_ij = 2π² a*ᵢ a*ⱼ U_ij changes by β_ij (∂ln a*ᵢ + ∂ln a*ⱼ).
    double perDRe = 0.0, perDIm = 0.0, starRe[3] = {}, starIm[3] = {};
    for (std::size_t s = 0; s < terms.size() && s < x.model.sites.size(); ++s) {
        const velmora::SiteFactorTerms& t = terms[s];
        perDRe += t.amplitudePerD * t.re;
        perDIm += t.amplitudePerD * t.im;
        const velmora::Displacement& disp = x.model.sites[s].displacement;
        if (disp.kind != velmora::Displacement::Kind::Anisotropic) continue;
        // Each component counts for both of its edges. For c = 0 both are edge 0 and the term is
        // added twice, as β₀₀ ∝ a*² needs; for c = 3 edges 1 and 2 take it once each.
        for (int c = 0; c < 6; ++c) {
            const int i = kPair[c][0], j = kPair[c][1];
            const double g = t.amplitude * disp.beta.m[i][j];
            starRe[i] += g * t.betaRe[c];
            starIm[i] += g * t.betaIm[c];
            starRe[j] += g * t.betaRe[c];
            starIm[j] += g * t.betaIm[c];
        }
    }
    const double I = r.intensity;
    const double lp = velmora::lorentzPolarisationLogDerivative(r, p);
    for (std::size_t k = 0; k < 6; ++k) {
        double dRe = perDRe * dd[k], dIm = perDIm * dd[k];
        for (std::size_t i = 0; i < 3; ++i) {
            dRe += starRe[i] * metric.reciprocalEdgeLog[k][i];
            dIm += starIm[i] * metric.reciprocalEdgeLog[k][i];
        }
        // The logarithmic derivative of K·M: the Lorentz-polarisation factor through d, −2 ∂ln V
        // from the 1/V² in K, and ∂M/M, dropped at zero weight to avoid a division by 0. With ∂ln
        // V = 0.01 the volume contributes −0.02 I.
        const double factors = lp * dd[k] - 2.0 * metric.volumeLog[k] + (m > 0.0 ? dM[k] / m : 0.0);
        // The first part scales the stored r.intensity and the second uses the F just evaluated,
        // so both must belong to the same parameter values.
        out[k] = I * factors + 2.0 * km * (fr * dRe + fi * dIm);
    }
    out[6] = intensityDerivativeWrtRatio(r, p);
    return km;
}

// The terms of every site for the reflexion, and F.
bool evaluate(const VLRefinementCrystal& x, const VLRefinementReflexion& r, const VLRefinementProfile& p,
              std::vector<double>& scratch, std::vector<velmora::SiteFactorTerms>& terms, double& fr, double& fi) {
    // Without a kernel nothing is written: fr and fi keep the caller's 0, and terms must not be
    // read.
    if (!x.kernel) return false;
    terms.resize(x.model.sites.size());
    velmora::structureFactorTerms(x.model, *x.kernel, p.radiationType,
                                  {makeIntVectorRec(r.h, r.k, r.l), r.multiplicity, r.dSpacing}, terms, scratch, fr,
                                  fi);
    return true;
}

// Sites are matched by address, so site must be the object held in x.sites and not a copy. The
// result indexes x.model.sites and the terms; −1 stands for a site not found or without a model
// entry, and callers answer it with 0.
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
    // Differentiating a phase factor multiplies it by i, and i(a + ib) = −b + ia, so the imaginary
    // sum enters the real part with a minus sign.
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
    // The terms hold derivatives by β_ij. Since β_ij = 2π² a*ᵢ a*ⱼ U_ij, this factor turns them
    // into derivatives by U_ij.
    const double g = kTwoPiSquared * as[kPair[c][0]] * as[kPair[c][1]];
    dr = t.amplitude * g * t.betaRe[c];
    di = t.amplitude * g * t.betaIm[c];
}

void uisoDerivative(const velmora::SiteFactorTerms& t, double d, double uIso, double& dr, double& di) {
    // The isotropic factor is exp(q·uIso), with derivative q·exp(q·uIso). At d = 2 and uIso =
    // 0.01, q is −4.935, the exponential 0.952 and the product −4.70.
    const double q = -kTwoPiSquared / (d * d);
    // Dividing by isotropicFactor takes the model's own factor out of the amplitude, so that the
    // one at the given uIso can replace it. A factor of 0 gives a derivative of 0 instead of a
    // division by 0.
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
    // An occupancy that is not above 0, NaN included, gives amplitude 0 and with it a zero
    // occupancy derivative.
    if (!(site.occupants[occupant]->occupancy > 0.0)) return 0.0;
    const int factor = x.occupantFactor[siteIndex][occupant];
    if (factor < 0 || static_cast<std::size_t>(factor) >= factorValues.size()) return 0.0;
    return factorValues[static_cast<std::size_t>(factor)];
}

bool isAnisotropicInModel(const VLRefinementCrystal& x, int index) {
    // Callers must have ruled out −1 before, as the cast would turn it into a huge index.
    return x.model.sites[static_cast<std::size_t>(index)].displacement.kind == velmora::Displacement::Kind::Anisotropic;
}

} // namespace

double intensityDerivativeWrtUij(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                 const VLRefinementProfile& p, const VLRefinementSite& site, int type) {
    const int index = modelIndexOf(x, site);
    // type counts from 1 and kPair from 0: type 4 becomes component 3, the pair of edges 1 and 2.
    if (index < 0 || type < 1 || type > 6) return 0.0;
    // Each thread's own scratch, kept between calls: the Jacobian loop allocates nothing.
    thread_local std::vector<double> scratch;
    thread_local std::vector<velmora::SiteFactorTerms> terms;
    double fr = 0.0, fi = 0.0, dr = 0.0, di = 0.0;
    if (!evaluate(x, r, p, scratch, terms, fr, fi)) return 0.0;
    uijDerivative(x, terms[static_cast<std::size_t>(index)], isAnisotropicInModel(x, index), type - 1, dr, di);
    // Follows from |F|² = fr² + fi². With F = 3 + 4i and ∂F = 0.1 + 0.2i the bracket is 0.3 + 0.8
    // = 1.1 and the result 2.2·K·M.
    return 2.0 * intensityScale(x, r, p) * (fr * dr + fi * di);
}

double intensityDerivativeWrtOccupancy(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                                       const VLRefinementProfile& p, const VLRefinementSite& site,
                                       const VLRefinementSiteOccupant& occupant) {
    const int index = modelIndexOf(x, site);
    // Two indices are needed: the model index finds the terms, the position in x.sites finds the
    // occupant's factor.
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
    // F is linear in the occupancy, so its derivative takes the amplitude of the full occupant.
    // scratch can be read only now, after evaluate has put this reflexion's factor values there.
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
        // An empty sink is allowed; the result is then the same 0 without a message.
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
                                      std::span<SiteIntensityDerivatives> out, std::span<double> cell) {
    double fr = 0.0, fi = 0.0;
    const bool ok = evaluate(x, r, p, scratch, terms, fr, fi);
    double scale = 0.0;
    // A cell span too short for all parameters, such as an empty one, asks for site derivatives
    // alone. With a full span K·M comes back from cellDerivatives, which saves a second call of
    // weight.
    if (cell.size() >= static_cast<std::size_t>(velmora::kIntensityParameterCount)) {
        const double km = cellDerivatives(x, r, p, termsIf(ok, terms), fr, fi, cell);
        if (ok) scale = 2.0 * km;
    } else if (ok) {
        scale = 2.0 * intensityScale(x, r, p);
    }
    for (std::size_t s = 0; s < out.size() && s < x.sites.size(); ++s) {
        SiteIntensityDerivatives& row = out[s];
        const std::size_t occupants = x.sites[s] ? x.sites[s]->occupants.size() : 0;
        row.occupancy.resize(occupants);
        const int index = ok && s < x.siteModelIndex.size() ? x.siteModelIndex[s] : -1;
        if (index < 0) {
            // The assignment replaces the whole row, occupancy included, so that vector has to be
            // brought back to its length afterwards.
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
        // Without an ellipsoid the derivative is taken at uIso = 0, where the exponential is 1.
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

std::array<double, velmora::kIntensityParameterCount>
cellIntensityDerivatives(const VLRefinementCrystal& x, const VLRefinementReflexion& r,
                         const VLRefinementProfile& p, std::vector<double>& scratch,
                         std::vector<velmora::SiteFactorTerms>& terms) {
    std::array<double, velmora::kIntensityParameterCount> out{};
    double fr = 0.0, fi = 0.0;
    // If this fails, fr and fi stay 0 and no terms are passed on, so out holds the changes of K
    // and M alone.
    const bool ok = evaluate(x, r, p, scratch, terms, fr, fi);
    cellDerivatives(x, r, p, termsIf(ok, terms), fr, fi, out);
    return out;
}

double intensityDerivativeWrtRatio(const VLRefinementReflexion& r, const VLRefinementProfile& p) {
    // The tolerance keeps a ratio near 0 from being divided by. An intensity of 50 at ratio 2
    // gives −25.
    if (!r.isSecondWavelength || std::fabs(r.intensity) < kEngineTolerance ||
        std::fabs(p.lambdaRatio) < kEngineTolerance)
        return 0.0;
    return -r.intensity / p.lambdaRatio;
}

double unitCellVolumeError(const VLRefinementCrystal& x) {
    const double ra = x.alpha * kDegreesToRadians, rb = x.beta * kDegreesToRadians, rg = x.gamma * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const double sg = std::sin(rg), cg = std::cos(rg);
    const double sas = std::sin(x.alphaStar * kDegreesToRadians), cas = std::cos(x.alphaStar * kDegreesToRadians);
    const double w = (cb * cg - ca) / (sb * sg);
    const double A = -1.0 / std::sqrt(1.0 - w * w);
    const double u0 = x.a * x.b * sg, u1 = x.c * sb * cas;
    // Rests on V = a·b·sin γ/c* = a·b·c·sin α*·sin β·sin γ, so the stored reciprocal cell must
    // match the direct one. Orthogonal edges 4, 5, 6 with cStar = 1/6 give dA = 30, dB = 24 and dC
    // = 20.
    const double dA = x.b * sg / x.cStar, dB = x.a * sg / x.cStar, dC = u0 * sb * sas;
    const double dAlpha = A * u0 * u1 * sa / (sb * sg);
    // Two parts: the sin β of the volume itself and, through w, the change of α*. dGamma is built
    // the same way from sin γ.
    const double dBeta = u0 * (x.c * sas * cb + A * u1 * (-w * sg * cb - sb * cg) / (sb * sg));
    const double dGamma = x.a * x.b * cg / x.cStar + A * u0 * u1 * (-w * sb * cg - sg * cb) / (sb * sg);
    const VLRefinementCrystalErrors& e = x.errors;
    auto sq = [](double v) { return v * v; };
    // Contributions add in quadrature, without covariances. For the orthogonal example with errors
    // of 0.01 on the edges and none on the angles this is √(0.30² + 0.24² + 0.20²) ≈ 0.43.
    return std::sqrt(sq(e.a * dA) + sq(e.b * dB) + sq(e.c * dC) + sq(e.alpha * dAlpha) + sq(e.beta * dBeta) +
                     sq(e.gamma * dGamma));
}

bool computePhaseFractions(std::span<VLRefinementCrystal* const> phases) {
    if (phases.empty()) return false;
    // A lone phase is the whole sample whatever its scale, so no density is needed and the
    // fractions carry no error.
    if (phases.size() == 1) {
        phases[0]->weightFraction = 1.0;
        phases[0]->errors.weightFraction = 0.0;
        phases[0]->errors.volumeFraction = 0.0;
        return true;
    }
    // Totals of density times scale (P) and of scale (Q), with those of their errors (Ps, Qs).
    // They must be complete before the first fraction is formed, hence two loops, and P and Q must
    // not be 0.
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
        // Densities 2 and 4 with scales 3 and 1 give P = 10 and Q = 4: weight fractions 0.6 and
        // 0.4, volume fractions 0.75 and 0.25.
        x.weightFraction = rho * s / P;
        x.volumeFraction = s / Q;
        // The quotient rule with all scale errors acting together, so equal relative errors cancel
        // to 0. In the example, scale errors 0.3 and 0 give Ps = 0.6 and |6 − 3.6|/100 = 0.024 for
        // the first phase.
        x.errors.weightFraction = std::fabs(rho * sigma * P - rho * s * Ps) / (P * P);
        x.errors.volumeFraction = std::fabs(sigma * Q - s * Qs) / (Q * Q);
    }
    return true;
}
