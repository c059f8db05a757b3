/*
 * Evaluates normalised peak shapes for constant-wavelength and time-of-flight reflexions, at one
 * point, over a fitting window, or outwards from the centre until the value drops to a given
 * fraction of the peak. Each shape is a small struct whose constructor does the work that depends
 * on the reflexion and profile alone, leaving its operator() with what varies with x. The
 * single-point functions build a shape for one call, while the window and span functions build one
 * and reuse it for many points. A shape is a snapshot, so it has to be built again after its
 * reflexion, profile or the asymmetry cutoff changes. The window passed to those functions is the
 * kind fittingWindowForReflexion fills, and is usable only when that returned true.
 */
#include "refinement/engine/ProfileFunctions.h"

#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/ExponentialIntegral.h"
#include "refinement/engine/PeakWidths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// In degrees 2θ and inclusive: a peak at exactly the cutoff is still asymmetric. This is a mutable
// global read while a shape is constructed, so it must not be written while another thread
// evaluates profiles.
double asymmetryCutoffTwoTheta = 50.0;

using velmora::kEngineTolerance;
using velmora::kPi;
using velmora::kRadiansPerDegree;

namespace {

using Complex = std::complex<double>;

// Makes e^(−4 ln 2 Δ²/H²) equal one half at Δ = H/2, so that H is the full width at half maximum.
constexpr double kFourLn2 = 2.772588722239781;
constexpr double kGaussianNorm = 0.9394372786996513; // 2√(ln 2/π)
// Height at the centre of a Lorentzian of unit area and unit full width; dividing by the width
// gives the real height.
constexpr double kTwoOverPi = 2.0 / kPi;
// Bound for the bare exponentials and integrals stored by tofPseudoVoigtSetup, which can overflow;
// the profile values themselves are not clamped.
constexpr double kLargest = 1e99;

// e^−a, skipping the call where it is exactly 0 (a beyond 745.2 underflows).
double expOfNegative(double a) { return a > 746.0 ? 0.0 : std::exp(-a); }

// Boole's rule on five nodes, 7, 32, 12, 32, 7 over 90.
constexpr double kBooleEnds = 7.0 / 90.0;
// The five weights sum to one (14/90 + 64/90 + 12/90), so averaging shifted peaks with them keeps
// the area.
constexpr double kBooleQuarters = 32.0 / 90.0;
constexpr double kBooleMiddle = 12.0 / 90.0;

// ---------------------------------------------------------------------------
// Constant wavelength: each shape holds what depends on the reflexion alone.

struct BraggAngle {
    double tanTheta;
    double cosTheta;
};

BraggAngle braggAngle(double twoTheta) {
    const double theta = 0.5 * twoTheta * kRadiansPerDegree;
    return {std::tan(theta), std::cos(theta)};
}

// H² is quadratic in t = tan θ, and GV may be negative as long as the sum stays positive; a
// negative sum gives NaN. With GU = 0.04, GV = −0.02, GW = 0.01 and t = 0.5, H² = 0.01 + 0.01 −
// 0.01 and H = 0.1.
double gaussianFwhm(const VLRefinementProfile& p, double t) { return std::sqrt(p.GW + p.GU * t * t + p.GV * t); }
// The Lorentzian width is linear in its parameters, not a square root: LY goes with tan θ and LX
// with 1/cos θ.
double lorentzianFwhm(const VLRefinementProfile& p, const BraggAngle& a) {
    return p.LY * a.tanTheta + p.LX / a.cosTheta;
}

bool isBelowAsymmetryCutoff(const VLRefinementReflexion& r) { return r.position <= asymmetryCutoffTwoTheta; }

// The shift of the asymmetric form, Asymmetry / tan 2θ; 0 where the peak is
// symmetric (above the cutoff, or Asymmetry below the tolerance, which
// includes every negative value).
double asymmetricShift(const VLRefinementReflexion& r, const VLRefinementProfile& p) {
    if (p.Asymmetry < kEngineTolerance || !isBelowAsymmetryCutoff(r)) return 0.0;
    // The tangent is of the full angle 2θ, whereas GaussianShape divides by tan θ. Asymmetry 0.02
    // at 2θ = 45° gives a shift of 0.02°.
    return p.Asymmetry / std::tan(r.position * kRadiansPerDegree);
}

// The peak averaged over shifts δ s² for s from 0 to 1 (Boole's rule).
template <class Shape>
double asymmetricValue(const Shape& shape, double x, double shift) {
    // The nodes s = 0, ¼, ½, ¾, 1 enter squared, hence the factors 0.0625, 0.25 and 0.5625. Adding
    // a positive shift to x moves the copies of the peak to lower angles, so the tail lies on the
    // low side. Each point costs five symmetric evaluations.
    return kBooleEnds * (shape.symmetric(x) + shape.symmetric(x + shift)) +
           kBooleQuarters * (shape.symmetric(x + shift * 0.0625) + shape.symmetric(x + shift * 0.5625)) +
           kBooleMiddle * shape.symmetric(x + shift * 0.25);
}

// Gaussian peak whose asymmetry is a factor on the symmetric value, not the average over shifts
// that the Lorentzian and pseudo-Voigt shapes use.
struct GaussianShape {
    double centre = 0.0;
    double norm = 0.0;
    double k = 0.0;         // 4 ln 2 / H²
    double asymmetry = 0.0; // Asymmetry / tanθ where the peak is asymmetric, else 0

    GaussianShape(const VLRefinementReflexion& r, const VLRefinementProfile& p) : centre(r.position) {
        const double t = std::tan(0.5 * r.position * kRadiansPerDegree);
        const double h = gaussianFwhm(p, t);
        norm = kGaussianNorm / h;
        k = kFourLn2 / (h * h);
        // Same two conditions as in asymmetricShift; leaving the member at 0 is what marks the
        // peak as symmetric.
        if (p.Asymmetry >= kEngineTolerance && isBelowAsymmetryCutoff(r)) asymmetry = p.Asymmetry / t;
    }
    double operator()(double x) const {
        const double delta = x - centre;
        const double value = norm * expOfNegative(k * delta * delta);
        if (asymmetry == 0.0) return value;
        // Δ|Δ| keeps the sign of Δ, so the factor raises the low-angle side and lowers the
        // high-angle side. With asymmetry 2, Δ = −0.5 gives 1.5 and Δ = 0.5 gives 0.5; at Δ = 1 it
        // would be −1, and the clamp returns 0 so the profile never turns negative there.
        return value * std::max(1.0 - asymmetry * delta * std::fabs(delta), 0.0);
    }
};

// Lorentzian peak; a shift of exactly 0 selects the single symmetric evaluation instead of the
// five-node average.
struct LorentzianShape {
    double centre = 0.0;
    double norm = 0.0; // (2/π)/Γ
    double k = 0.0;    // 4/Γ²
    double shift = 0.0;

    LorentzianShape(const VLRefinementReflexion& r, const VLRefinementProfile& p)
        : centre(r.position), shift(asymmetricShift(r, p)) {
        // The width must not be zero, since both constants below divide by it.
        const double gamma = lorentzianFwhm(p, braggAngle(r.position));
        norm = kTwoOverPi / gamma;
        k = 4.0 / (gamma * gamma);
    }
    double symmetric(double x) const {
        const double delta = x - centre;
        // At Δ = Γ/2 the term k Δ² is 1, which halves the height.
        return norm / (1.0 + k * delta * delta);
    }
    double operator()(double x) const { return shift == 0.0 ? symmetric(x) : asymmetricValue(*this, x, shift); }
};

// Weighted sum of a Lorentzian and a Gaussian that share one width H, with η the Lorentzian
// fraction.
struct PseudoVoigtShape {
    double centre = 0.0;
    double lorentzNorm = 0.0; // η (2/π)/H
    double lorentzK = 0.0;    // 4/H²
    double gaussNorm = 0.0;   // (1 − η) 2√(ln 2/π)/H
    double gaussK = 0.0;      // 4 ln 2/H²
    double shift = 0.0;
    // Far out the Gaussian part falls below half an ulp of the Lorentzian
    // part and the sum is the Lorentzian part alone: with ln(1 + y) ≤ √y this
    // holds wherever 4 ln 2 (Δ/H)² ≥ ln(gaussNorm/lorentzNorm) + 60 ln 2 + 2|Δ|/H
    // (a margin of 2⁵ over the 2⁻⁵⁵ needed), and there the exponential is
    // not evaluated.
    double negligibleFrom = 0.0; // ln(gaussNorm/lorentzNorm) + 60 ln 2
    double slope = 0.0;          // 2/H

    PseudoVoigtShape(const VLRefinementReflexion& r, const VLRefinementProfile& p)
        : centre(r.position), shift(asymmetricShift(r, p)) {
        const BraggAngle a = braggAngle(r.position);
        // The separate Gaussian and Lorentzian widths are combined into the common H and η here;
        // after this neither original width is used.
        const velmora::PseudoVoigtMix mix =
            velmora::thompsonCoxHastings(gaussianFwhm(p, a.tanTheta), lorentzianFwhm(p, a));
        lorentzNorm = mix.eta * kTwoOverPi / mix.H;
        lorentzK = 4.0 / (mix.H * mix.H);
        gaussNorm = (1.0 - mix.eta) * kGaussianNorm / mix.H;
        gaussK = kFourLn2 / (mix.H * mix.H);
        // The limits work through the infinities: η = 0 makes the ratio infinite, so the Gaussian
        // is evaluated at every finite distance, and η = 1 makes the logarithm −∞, so it is
        // skipped.
        negligibleFrom = std::log(gaussNorm / lorentzNorm) + 60.0 * std::numbers::ln2;
        slope = 2.0 / mix.H;
    }
    double symmetric(double x) const {
        const double delta = x - centre;
        const double d2 = delta * delta;
        const double lorentzian = lorentzNorm / (1.0 + lorentzK * d2);
        const double a = gaussK * d2;
        // With H = 1 and equal norms the bound is 41.6 + 2|Δ|, so the exponential is skipped
        // beyond about 4.25 widths. A NaN fails the comparison and carries on into the sum.
        if (a > negligibleFrom + slope * std::fabs(delta)) return lorentzian;
        return lorentzian + gaussNorm * expOfNegative(a);
    }
    double operator()(double x) const { return shift == 0.0 ? symmetric(x) : asymmetricValue(*this, x, shift); }
};

// ---------------------------------------------------------------------------
// Time of flight

double clampLargest(double v) { return std::clamp(v, -kLargest, kLargest); }
// Real and imaginary parts are bounded separately, so clamping can change the direction of the
// complex number as well as its size.
Complex clampLargest(Complex v) { return {clampLargest(v.real()), clampLargest(v.imag())}; }

// What the two time-of-flight types share: the Gaussian variance, the two
// decay constants and the normalisation.
struct TofPeak {
    double centre = 0.0; // ms
    double d = 0.0;
    double sigma2 = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    double N = 0.0;
    // √(2σ²), the divisor of both erfc arguments; it is zero for σ² = 0, so hasSigma has to be
    // checked before exponentials is called.
    double rootTwoSigma2 = 0.0;

    // Does not reject unusable parameters; the users of the peak test isValid, or its two halves,
    // before relying on the terms. The type matters because it decides whether alpha0 counts.
    TofPeak(const VLRefinementReflexion& r, const VLRefinementProfile& p, int type)
        : centre(r.position), d(r.dSpacing) {
        const velmora::TofPeakTerms terms = velmora::tofPeakTerms(type, d, p);
        sigma2 = terms.sigma2;
        alpha = terms.alpha;
        beta = terms.beta;
        N = terms.N;
        rootTwoSigma2 = std::sqrt(2.0 * sigma2);
    }
    // Negative and vanishing variances are refused. Written as a negated comparison so that NaN is
    // not mistaken for a missing width.
    bool hasSigma() const { return !(sigma2 < kEngineTolerance); }
    // N is also zero when either decay constant is zero, so such a peak is refused here too.
    bool hasNormalisation() const { return !(N < kEngineTolerance); }
    bool isValid() const { return hasSigma() && hasNormalisation(); }

    // The Gaussian convolution at Δt (µs); fills u, y, v, z.
    struct Exponentials {
        // u and y belong to the rising side, governed by alpha; v and z to the decaying side,
        // governed by beta.
        double u, y, v, z;
    };
    // With α = 2, β = 1, σ² = 0.5 and Δt = 1 this gives u = 3, y = 2, v = −0.75 and z = −0.5. Both
    // u − y² and v − z² equal −Δt²/2σ² = −1, the relation expTimesErfc depends on.
    Exponentials exponentials(double deltaT) const {
        return {0.5 * alpha * (alpha * sigma2 + 2.0 * deltaT), (alpha * sigma2 + deltaT) / rootTwoSigma2,
                0.5 * beta * (beta * sigma2 - 2.0 * deltaT), (beta * sigma2 - deltaT) / rootTwoSigma2};
    }
    // Each product goes through expTimesErfc because the exponential can overflow at the very
    // points where its erfc vanishes.
    double gaussianPart(const Exponentials& e) const {
        return velmora::expTimesErfc(e.u, e.y) + velmora::expTimesErfc(e.v, e.z);
    }
    // Positive after the peak. Positions are in ms and Δt in µs, so x = 10.002 with the centre at
    // 10 gives 2.
    double deltaT(double x) const { return 1000.0 * (x - centre); }
};

struct TofGaussianShape {
    TofPeak peak;
    TofGaussianShape(const VLRefinementReflexion& r, const VLRefinementProfile& p) : peak(r, p, VLRefinementProfileType::TOFExponentialGaussian) {}
    double operator()(double x) const {
        // An unusable peak contributes 0 everywhere instead of dividing by a zero width.
        if (!peak.isValid()) return 0.0;
        return peak.N * peak.gaussianPart(peak.exponentials(peak.deltaT(x)));
    }
};

// Back-to-back exponentials convolved with a pseudo-Voigt: the Gaussian part is shared with the
// type above through TofPeak, and the Lorentzian part comes from complex exponential integrals.
struct TofPseudoVoigtShape {
    TofPeak peak;
    double gamma = 0.0;
    double H = 0.0;
    double eta = 0.0;
    double cosP = 0.0, sinP = 0.0; // of Im p = αγ/2, the same at every x
    double cosQ = 0.0, sinQ = 0.0; // of Im q = βγ/2

    TofPseudoVoigtShape(const VLRefinementReflexion& r, const VLRefinementProfile& profile)
        : peak(r, profile, VLRefinementProfileType::TOFExponentialPseudoVoigt) {
        const double d = peak.d;
        gamma = profile.gamma0 + profile.gamma1 * d + profile.gamma2 * d * d;
        // σ is converted to a full width first, because the mixing takes both widths in that form.
        // This also runs for a peak that isValid refuses; the evaluators then never use the
        // result.
        const velmora::PseudoVoigtMix mix =
            velmora::thompsonCoxHastings(velmora::kFwhmPerSigma * std::sqrt(peak.sigma2), gamma);
        H = mix.H;
        eta = mix.eta;
        // p and q read gamma, so these lines must follow its assignment. Δt only enters the real
        // parts, which is why 0 serves as the argument.
        cosP = std::cos(p(0.0).imag());
        sinP = std::sin(p(0.0).imag());
        cosQ = std::cos(q(0.0).imag());
        sinQ = std::sin(q(0.0).imag());
    }
    // The real parts of p and q have opposite signs on either side of the peak, mirroring the rise
    // and the decay; the imaginary parts carry the Lorentzian width.
    Complex p(double deltaT) const { return {peak.alpha * deltaT, 0.5 * peak.alpha * gamma}; }
    Complex q(double deltaT) const { return {-peak.beta * deltaT, 0.5 * peak.beta * gamma}; }
    // For positive decay constants and γ, the imaginary part of e^z E1(z) is negative, so
    // subtracting the two adds a positive Lorentzian contribution.
    double value(double gaussianPart, Complex expE1p, Complex expE1q) const {
        return peak.N * ((1.0 - eta) * gaussianPart - (2.0 * eta / kPi) * (expE1p.imag() + expE1q.imag()));
    }
    double valueAt(double deltaT, Complex sp, Complex sq) const {
        // A failed integral makes this one point 0, so it does not spread NaN into sums over the
        // pattern.
        if (std::isnan(sp.real()) || std::isnan(sp.imag()) || std::isnan(sq.real()) || std::isnan(sq.imag()))
            return 0.0;
        return value(peak.gaussianPart(peak.exponentials(deltaT)), sp, sq);
    }
    double operator()(double x) const {
        if (!peak.isValid()) return 0.0;
        const double deltaT = peak.deltaT(x);
        return valueAt(deltaT, velmora::scaledComplexExponentialIntegral(p(deltaT), cosP, sinP),
                       velmora::scaledComplexExponentialIntegral(q(deltaT), cosQ, sinQ));
    }
    // Points four at a time, then two: their exponential integrals side by side.
    void evaluate(const double* xs, int count, double* out) const {
        // The index runs on through all three loops: 7 points are done as 4, 2 and 1. For an
        // invalid peak the first two are skipped and the last one writes 0 to every slot.
        int i = 0;
        if (peak.isValid()) {
            for (; i + 3 < count; i += 4) {
                double t[4];
                Complex ps[4], qs[4], sp[4], sq[4];
                for (int k = 0; k < 4; ++k) {
                    t[k] = peak.deltaT(xs[i + k]);
                    ps[k] = p(t[k]);
                    qs[k] = q(t[k]);
                }
                velmora::scaledComplexExponentialIntegralOfFour(ps, cosP, sinP, sp);
                velmora::scaledComplexExponentialIntegralOfFour(qs, cosQ, sinQ, sq);
                for (int k = 0; k < 4; ++k) out[i + k] = valueAt(t[k], sp[k], sq[k]);
            }
            for (; i + 1 < count; i += 2) {
                const double t0 = peak.deltaT(xs[i]), t1 = peak.deltaT(xs[i + 1]);
                Complex sp0, sp1, sq0, sq1;
                velmora::scaledComplexExponentialIntegralOfTwo(p(t0), p(t1), cosP, sinP, &sp0, &sp1);
                velmora::scaledComplexExponentialIntegralOfTwo(q(t0), q(t1), cosQ, sinQ, &sq0, &sq1);
                out[i] = valueAt(t0, sp0, sq0);
                out[i + 1] = valueAt(t1, sp1, sq1);
            }
        }
        for (; i < count; ++i) out[i] = (*this)(xs[i]);
    }
};

// xs is indexed from the start of the pattern but out from the start of the window, so out needs
// window.count elements.
template <class Shape>
void evaluateOver(const Shape& shape, const double* xs, const velmora::FittingWindow& window, double* out) {
    for (int i = 0; i < window.count; ++i) out[i] = shape(xs[window.first + i]);
}

// Overload resolution prefers this non-template to the generic one, which is what routes this
// shape to its batched evaluation.
void evaluateOver(const TofPseudoVoigtShape& shape, const double* xs, const velmora::FittingWindow& window,
                  double* out) {
    shape.evaluate(xs + window.first, window.count, out);
}

bool hasNaN(Complex v) { return std::isnan(v.real()) || std::isnan(v.imag()); }

// The span of the intensity pass (see profileValuesOverSpan).
template <class Shape>
void spanOver(const Shape& shape, double position, const double* xs, const velmora::FittingWindow& window,
              double fraction, double* out, velmora::PeakSpan& span) {
    // The reference is the value at the exact peak position, not at the nearest data point, so it
    // does not depend on how the samples fall. A fraction of 0.01 and a height of 5 stop the walk
    // at 0.05.
    const double threshold = fraction * shape(position);
    span.sawNaN = false;
    // Stores the value at k and answers whether it lies above the threshold.
    auto evaluate = [&](int k) {
        double y = shape(xs[k]);
        // NaN is stored as 0 and flagged; against a threshold of zero or more it also ends the
        // walk on that side.
        if (std::isnan(y)) {
            y = 0.0;
            span.sawNaN = true;
        }
        out[k - window.first] = y;
        return y > threshold;
    };
    // Walks down from the centre and includes the first point that fails the test. With first = 5
    // and centre = 10, if 10, 9 and 8 lie above the threshold and 7 does not, low is 7 and slots 2
    // to 5 of out are written. Slots outside low to high keep their old contents.
    int k = window.centre;
    while (evaluate(k) && k > window.first) --k;
    span.low = k;
    span.high = window.centre;
    // The centre is already stored, so the upward walk starts one beyond it. It runs whatever the
    // centre's own value was, so at least one point above the centre is written when the window
    // has one.
    if (window.centre < window.last) {
        k = window.centre + 1;
        while (evaluate(k) && k < window.last) ++k;
        span.high = k;
    }
}

} // namespace

// Like the four functions after it, builds the whole shape for a single x; for many points of one
// reflexion profileValuesOverWindow avoids repeating that setup.
double gaussianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x) {
    return GaussianShape(reflexion, profile)(x);
}

double lorentzianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x) {
    return LorentzianShape(reflexion, profile)(x);
}

double pseudoVoigtProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile, double x) {
    return PseudoVoigtShape(reflexion, profile)(x);
}

double tofExponentialGaussianProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                     double x) {
    return TofGaussianShape(reflexion, profile)(x);
}

double tofExponentialPseudoVoigtProfile(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                        double x) {
    return TofPseudoVoigtShape(reflexion, profile)(x);
}

// An unknown type yields a null pointer, so the result must be tested before it is called.
velmora::RefinementProfileFunction profileFunctionForType(int type) {
    switch (type) {
    case VLRefinementProfileType::Gaussian: return gaussianProfile;
    case VLRefinementProfileType::Lorentzian: return lorentzianProfile;
    case VLRefinementProfileType::PseudoVoigt: return pseudoVoigtProfile;
    case VLRefinementProfileType::TOFExponentialGaussian: return tofExponentialGaussianProfile;
    case VLRefinementProfileType::TOFExponentialPseudoVoigt: return tofExponentialPseudoVoigtProfile;
    default: return nullptr;
    }
}

// Exposes the intermediate terms of the time-of-flight pseudo-Voigt at x. Except for null terms,
// the output is cleared first and filled as far as the parameters allow, so after false the later
// members may hold their defaults.
bool tofPseudoVoigtSetup(const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                         tofPseudoVoigtTerms* terms, double x) {
    if (!terms) return false;
    const TofPseudoVoigtShape shape(reflexion, profile);
    const TofPeak& peak = shape.peak;
    *terms = tofPseudoVoigtTerms{};
    terms->d = peak.d;
    terms->deltaT = peak.deltaT(x);
    terms->sigma2 = peak.sigma2;
    // From here a false result leaves only d, deltaT and sigma2 set.
    if (!peak.hasSigma()) return false;
    terms->alpha = peak.alpha;
    terms->beta = peak.beta;
    terms->N = peak.N;
    if (!peak.hasNormalisation()) return false;

    const TofPeak::Exponentials e = peak.exponentials(terms->deltaT);
    terms->u = e.u;
    terms->y = e.y;
    terms->v = e.v;
    terms->z = e.z;
    // The bare exponentials are clamped, while the products below come from expTimesErfc; far from
    // the peak, EuErfcY therefore need not equal Eu × erfcY.
    terms->Eu = clampLargest(std::exp(e.u));
    terms->Ev = clampLargest(std::exp(e.v));
    terms->erfcY = std::erfc(e.y);
    terms->erfcZ = std::erfc(e.z);
    terms->EuErfcY = velmora::expTimesErfc(e.u, e.y);
    terms->EvErfcZ = velmora::expTimesErfc(e.v, e.z);

    terms->gamma = shape.gamma;
    terms->H = shape.H;
    terms->eta = shape.eta;
    terms->p = shape.p(terms->deltaT);
    terms->q = shape.q(terms->deltaT);
    Complex e1;
    // One call yields both E1 and its product with the exponential; only the bare E1 is clamped.
    velmora::complexExponentialIntegralPair(terms->p, &e1, &terms->expE1p);
    terms->E1p = clampLargest(e1);
    velmora::complexExponentialIntegralPair(terms->q, &e1, &terms->expE1q);
    terms->E1q = clampLargest(e1);
    // A NaN integral gives false although every member has been filled by then.
    return !hasNaN(terms->E1p) && !hasNaN(terms->E1q);
}

namespace velmora {

// e^w erfc(s), finite where e^w overflows and erfc(s) underflows. With
// w ≤ s² (true of both exponential terms: w − s² = −Δt²/2σ²) the plain
// product is safe up to s = 26; beyond, erfc(s) = e^−s² K(s)/√π with
// K(s) = 1/(s + ½/(s + 1/(s + 3/2/(s + …)))), which converges in a few terms there.
double expTimesErfc(double w, double s) {
    // At s = 26 erfc is still about 1e−295 and w is at most 676, below the overflow of exp near
    // 709. The negated test sends NaN through the plain product.
    if (!(s > 26.0)) return std::exp(w) * std::erfc(s);
    double t = s;
    // Evaluates the continued fraction from its innermost term outwards, so K(s) is 1/t after the
    // loop.
    for (int k = 12; k >= 1; --k) t = s + 0.5 * k / t;
    // The exponents are combined before exp is called: w = 899 and s = 30 give e^−1/(√π × 30.017)
    // ≈ 0.0069, although e^899 alone would overflow.
    return std::exp(w - s * s) / (std::sqrt(kPi) * t);
}

// Turns the profile parameters into peak terms at one d-spacing, which must not be zero. At d = 2,
// sigma1 is weighted by 4 and sigma2 by 16, while alpha1 is divided by 2 and beta1 by 16.
TofPeakTerms tofPeakTerms(int type, double d, const VLRefinementProfile& p) {
    TofPeakTerms terms;
    const double d2 = d * d;
    terms.sigma2 = p.sigma0 + p.sigma1 * d2 + p.sigma2 * d2 * d2;
    // alpha0 does not enter type 4.
    terms.alpha = (type == VLRefinementProfileType::TOFExponentialPseudoVoigt ? 0.0 : p.alpha0) + p.alpha1 / d;
    terms.beta = p.beta0 + p.beta1 / (d2 * d2);
    // N = αβ/(2(α + β)) gives the double exponential unit area; α = 2 and β = 1 give 1/3. A
    // vanishing sum sets N to 0, which TofPeak::hasNormalisation then refuses.
    const double denominator = 2.0 * (terms.alpha + terms.beta);
    terms.N = std::fabs(denominator) < kEngineTolerance ? 0.0 : terms.alpha * terms.beta / denominator;
    return terms;
}

// Builds the shape once and writes out[0] for xs[window.first] onwards. Null arrays and unknown
// types return false with nothing written; the window itself is not checked against the length of
// xs.
bool profileValuesOverWindow(int type, const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                             const double* xs, const FittingWindow& window, double* out) {
    if (!xs || !out) return false;
    switch (type) {
    case VLRefinementProfileType::Gaussian: evaluateOver(GaussianShape(reflexion, profile), xs, window, out); break;
    case VLRefinementProfileType::Lorentzian:
        evaluateOver(LorentzianShape(reflexion, profile), xs, window, out);
        break;
    case VLRefinementProfileType::PseudoVoigt:
        evaluateOver(PseudoVoigtShape(reflexion, profile), xs, window, out);
        break;
    case VLRefinementProfileType::TOFExponentialGaussian:
        evaluateOver(TofGaussianShape(reflexion, profile), xs, window, out);
        break;
    case VLRefinementProfileType::TOFExponentialPseudoVoigt:
        evaluateOver(TofPseudoVoigtShape(reflexion, profile), xs, window, out);
        break;
    default: return false;
    }
    return true;
}

// Same indexing of out as profileValuesOverWindow, but only the slots from span->low to span->high
// are written, and these bounds are indices into xs. The window's centre must lie within first to
// last.
bool profileValuesOverSpan(int type, const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                           const double* xs, const FittingWindow& window, double fraction, double* out,
                           PeakSpan* span) {
    if (!xs || !out || !span) return false;
    const double position = reflexion.position;
    switch (type) {
    case VLRefinementProfileType::Gaussian:
        spanOver(GaussianShape(reflexion, profile), position, xs, window, fraction, out, *span);
        break;
    case VLRefinementProfileType::Lorentzian:
        spanOver(LorentzianShape(reflexion, profile), position, xs, window, fraction, out, *span);
        break;
    case VLRefinementProfileType::PseudoVoigt:
        spanOver(PseudoVoigtShape(reflexion, profile), position, xs, window, fraction, out, *span);
        break;
    case VLRefinementProfileType::TOFExponentialGaussian:
        spanOver(TofGaussianShape(reflexion, profile), position, xs, window, fraction, out, *span);
        break;
    case VLRefinementProfileType::TOFExponentialPseudoVoigt:
        spanOver(TofPseudoVoigtShape(reflexion, profile), position, xs, window, fraction, out, *span);
        break;
    default: return false;
    }
    return true;
}

} // namespace velmora

// Finds the data points around a reflexion, at most size of them; xs must be in ascending order.
// On false the window is left untouched.
bool fittingWindowForReflexion(const VLRefinementReflexion& reflexion, const double* xs, int n, int size,
                               velmora::FittingWindow* window) {
    if (size <= 0 || n <= 0 || !xs || !window) return false;
    // Points on each side of the centre; an even size loses one, so 5 and 6 both give 2 and a
    // window of five points.
    const int half = (size - 1) / 2;
    const double peak = reflexion.position;
    const double first = xs[0];
    const double last = xs[n - 1];
    const double step = (last - first) / n;
    // A peak outside the data is kept if its half window still reaches the edge. With data from 0
    // to 100, a step of 1 and half = 2, a peak at 101.5 is accepted and one at 103 is not.
    if (peak > last && half * step < peak - last) return false;
    if (peak < first && half * step < first - peak) return false;

    int i = static_cast<int>(std::lower_bound(xs, xs + n, peak) - xs);
    // A peak beyond the last point makes the search return n, which must be pulled back before
    // xs[i] is read below.
    if (i == n) i = n - 1;
    // The search gives the first point at or above the peak, so the one before may be nearer. A
    // tie goes to the lower point: a peak at 10.5 between 10 and 11 takes 10.
    if (i > 0 && std::fabs(peak - xs[i - 1]) <= std::fabs(peak - xs[i])) --i;
    const int centre = std::min(i, n - 1);
    window->centre = centre;
    // Each end is trimmed separately at the edges of the data, so the window may be lopsided and
    // shorter than size, but it always holds the centre.
    window->first = std::max(centre - half, 0);
    window->last = std::min(centre + half, n - 1);
    window->count = window->last - window->first + 1;
    return true;
}
