/*
 * Computes the analytic gradient of a reflexion's peak profile at a point, for three
 * constant-wavelength and two time-of-flight shapes. withEvaluator picks an evaluator by profile
 * type; its constructor works out what depends on the reflexion alone, and its at or overWindow
 * then turns abscissae into rows of kProfileParameterCount doubles indexed by ProfileParameter. A
 * row gets the slots of the evaluator's own shape and the others keep what the caller left in
 * them. A cell parameter acts through d, so the cell slots are one derivative times the results of
 * dSpacingDerivatives. profileDerivative, the function tables and profileDerivativesOverWindow all
 * go through these same evaluators.
 */
#include "refinement/engine/ProfileDerivatives.h"

#include "core/VectorClones.h"
#include "core/VectorExp.h"
#include "refinement/engine/EngineBasics.h"
#include "refinement/engine/ExponentialIntegral.h"
#include "refinement/engine/PeakWidths.h"
#include "refinement/engine/VLRefinementCrystal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

namespace velmora {

namespace {

using Complex = std::complex<double>;
using P = ProfileParameter;
using Gradient = double[kProfileParameterCount];

// The Gaussian of FWHM H is exp(−4 ln 2·Δ²/H²): at Δ = H/2 the exponent is −ln 2, half the height.
// kEightLn2 is the doubled factor that differentiating the square brings down.
constexpr double kFourLn2 = 2.772588722239781;
constexpr double kEightLn2 = 5.545177444479562;
constexpr double kGaussianNorm = 0.9394372786996513; // 2√(ln 2/π)
constexpr double kTwoOverPi = 2.0 / kPi;
constexpr double kFourPi = 4.0 * kPi;
// From d erfc(y)/dy = −(2/√π)·e^(−y²), used by the time-of-flight terms.
constexpr double kTwoOverRootPi = 1.1283791670955126;

// Boole's rule on five nodes at shifts δ s² (s² = 0, 1/16, 1/4, 9/16, 1), as
// the asymmetric peak is evaluated.
constexpr double kNodeSquares[5] = {0.0, 0.0625, 0.25, 0.5625, 1.0};
// The weights sum to 90/90 = 1, so averaging over the nodes keeps the area of the peak. With the
// squares above they give (2 + 3 + 18 + 7)/90 = 1/3, the value of kNodeSquareSum; nodes, weights
// and that sum must change together.
constexpr double kNodeWeights[5] = {7.0 / 90.0, 32.0 / 90.0, 12.0 / 90.0, 32.0 / 90.0, 7.0 / 90.0};
// Σ w s² of the nodes: the weight of the change of a peak at its unshifted
// node when the shift starts from 0.
constexpr double kNodeSquareSum = 1.0 / 3.0;

// Beyond 746 the exponential is under the smallest subnormal double and would round to 0 anyway,
// so far tails skip the call without changing a value.
double expOfNegative(double a) {
    return a > 746.0 ? 0.0 : std::exp(-a);
}

// The factor and dd must chain together: constant wavelength passes the change per degree of
// position with ∂2θk/∂p, time of flight the change per Å of d with ∂d/∂p. The three angle slots
// come out per radian, as dSpacingDerivatives gives them.
void setCell(Gradient out, double positionDerivative, const std::array<double, 6>& dd) {
    out[static_cast<int>(P::A)] = positionDerivative * dd[0];
    out[static_cast<int>(P::B)] = positionDerivative * dd[1];
    out[static_cast<int>(P::C)] = positionDerivative * dd[2];
    out[static_cast<int>(P::Alpha)] = positionDerivative * dd[3];
    out[static_cast<int>(P::Beta)] = positionDerivative * dd[4];
    out[static_cast<int>(P::Gamma)] = positionDerivative * dd[5];
}

// The evaluators have members named at that hide this function, hence the qualified calls
// velmora::at inside them.
double& at(Gradient out, P parameter) {
    return out[static_cast<int>(parameter)];
}

// ---------------------------------------------------------------------------
// Constant wavelength

// What the three constant-wavelength types share for one reflexion.
struct CwPeak {
    double centre = 0.0;   // 2θk, degrees
    double t = 0.0;        // tan θ
    double cosTheta = 0.0; // cos θ
    double C = 0.0;        // cos² θ
    // 1/scale, or 0 for a scale too near 0 to divide by. The Scale slot is the peak value times
    // this, the form for a scale that enters as a plain factor.
    double invScale = 0.0;
    bool belowCutoff = false;
    // ∂2θk/∂d (degrees per Å) times ∂d/∂p of the cell: the change of the
    // peak position with each cell parameter.
    std::array<double, 6> positionPerCell{};

    // Bragg's law 2θ = 2 asin(λ/2d) gives ∂2θ/∂d = −λ/(d²√(1 − s²)) radians, with s = λ/2d. For λ
    // = d = 1.5, s is 0.5 and the slope is about −44.1 degrees per Å: a larger d moves the peak to
    // lower angle.
    CwPeak(const RefinementPhaseCell& cell, const VLRefinementReflexion& r, const VLRefinementProfile& p)
        : centre(r.position) {
        // θ is half of the reflexion's stored position, so the widths and the asymmetry vary with
        // the position itself. This is why the evaluators add their change with 2θk to the plain
        // shift of the peak.
        const double theta = 0.5 * centre * kRadiansPerDegree;
        t = std::tan(theta);
        cosTheta = std::cos(theta);
        C = cosTheta * cosTheta;
        invScale = std::fabs(cell.scale) < kEngineTolerance ? 0.0 : 1.0 / cell.scale;
        belowCutoff = centre <= asymmetryCutoffTwoTheta;
        const double lambda = r.isSecondWavelength ? p.lambda2 : p.lambda;
        const double d = r.dSpacing;
        // A d of 0 or less gets s = 1, which takes the branch with slope 0 below and avoids
        // dividing by d.
        const double s = d > 0.0 ? 0.5 * lambda / d : 1.0;
        // Beyond the wavelength's reach the position is 180 + Zero whatever d is.
        const double perD = s < 1.0 ? -kDegreesPerRadian * lambda / (d * d * std::sqrt(1.0 - s * s)) : 0.0;
        const std::array<double, 6> dd = dSpacingDerivatives(cell, r.h, r.k, r.l);
        for (std::size_t i = 0; i < 6; ++i) positionPerCell[i] = perD * dd[i];
    }
    // ∂t/∂2θk and ∂(1/cos θ)/∂2θk, per degree.
    double tanPerDegree() const { return 0.5 * kRadiansPerDegree / C; }
    // d(1/cos θ) = tan θ/cos θ·dθ; the 0.5, here and in tanPerDegree, comes from θ being half of
    // 2θ.
    double secPerDegree() const { return 0.5 * kRadiansPerDegree * t / cosTheta; }

    // D is the total change of the peak per degree of its position, the widths and asymmetry that
    // follow 2θ included. Zero moves the position one for one and takes D as it is.
    void setPosition(Gradient out, double D) const {
        at(out, P::Zero) = D;
        setCell(out, D, positionPerCell);
    }
};

// One Gaussian G0 with H² = GU·t² + GV·t + GW, times an asymmetry factor A; the peak is G0·A, so
// its derivatives follow the product rule.
struct GaussianDerivatives {
    CwPeak peak;
    double H = 0.0;
    double norm = 0.0; // 2√(ln 2/π)/H
    double k = 0.0;    // 4 ln 2/H²
    double HPerPosition = 0.0;
    double As = 0.0;
    double asymmetry = 0.0;       // As/t where the factor A applies, else 0
    // Stays true for an Asymmetry of exactly 0, where the factor A is 1 but its slope with As is
    // not 0. Without this a refinement starting from 0 would see no gradient and could not leave
    // it.
    bool asymmetryCounts = false; // Asymmetry has a derivative here (below the cutoff, As ≥ 0)

    GaussianDerivatives(const RefinementPhaseCell& cell, const VLRefinementReflexion& r,
                        const VLRefinementProfile& p)
        : peak(cell, r, p), As(p.Asymmetry) {
        const double t = peak.t;
        // A negative sum under the root makes H NaN. The test !(H >= kEngineTolerance) in at() is
        // also true for NaN, so such a peak gives zeros; H < kEngineTolerance would let NaN
        // through.
        H = std::sqrt(p.GW + p.GU * t * t + p.GV * t);
        norm = kGaussianNorm / H;
        k = kFourLn2 / (H * H);
        // From H² = GU·t² + GV·t + GW: dH = (2·GU·t + GV)·dt/2H, with dt per degree of 2θk.
        HPerPosition = (2.0 * p.GU * t + p.GV) / (2.0 * H) * peak.tanPerDegree();
        if (As >= kEngineTolerance && peak.belowCutoff) asymmetry = As / t;
        asymmetryCounts = peak.belowCutoff && As >= 0.0;
    }

    void at(double x, Gradient out) const {
        const double t = peak.t;
        const double delta = x - peak.centre;
        const double G0 = norm * expOfNegative(k * delta * delta);
        // Δ|Δ| is a square that keeps its sign, so one flank rises as the other falls. With As/t =
        // 0.2, A is 0.95 at Δ = 0.5 and 1.05 at Δ = −0.5; at Δ = 3 it would be −0.8, and the peak
        // counts as 0 there.
        const double A = asymmetry == 0.0 ? 1.0 : 1.0 - asymmetry * delta * std::fabs(delta);
        for (P q : {P::GU, P::GV, P::GW, P::Zero, P::A, P::B, P::C, P::Alpha, P::Beta, P::Gamma, P::Scale,
                    P::Asymmetry})
            velmora::at(out, q) = 0.0;
        // Where the factor is cut at 0 the peak is 0 and stays so nearby.
        if (A <= 0.0 || !(H >= kEngineTolerance)) return;
        // H acts on the exponent and on the 1/H of the norm. At the centre the result is −G0/H; it
        // changes sign at |Δ| = H/2.355, one standard deviation, beyond which a wider peak is
        // higher.
        const double dG0dH = G0 * (kEightLn2 * delta * delta / (H * H) - 1.0) / H;
        const double dPdH = A * dG0dH;
        // The width parameters enter through H², so each slot is dP/dH times ∂H²/∂p (t², t or 1)
        // over 2H. The return above keeps H away from 0.
        velmora::at(out, P::GU) = dPdH * t * t / (2.0 * H);
        velmora::at(out, P::GV) = dPdH * t / (2.0 * H);
        velmora::at(out, P::GW) = dPdH / (2.0 * H);
        // A = 1 − (As/t) Δ|Δ|: the peak moves (Δ falls) and t grows with it.
        const double dAdPosition = asymmetry == 0.0
                                       ? 0.0
                                       : As * delta * std::fabs(delta) / (t * t) * peak.tanPerDegree() +
                                             2.0 * asymmetry * std::fabs(delta);
        // Moving the position changes H and lowers Δ by the same amount, hence the plus sign of
        // the second term although G0 falls with growing |Δ|.
        const double dG0dPosition = dG0dH * HPerPosition + kEightLn2 * delta * G0 / (H * H);
        peak.setPosition(out, G0 * dAdPosition + A * dG0dPosition);
        velmora::at(out, P::Scale) = G0 * A * peak.invScale;
        if (asymmetryCounts) velmora::at(out, P::Asymmetry) = -G0 * delta * std::fabs(delta) / t;
    }
};

// What the nodes of a Lorentzian or pseudo-Voigt peak need; gaussNorm is 0
// for the Lorentzian alone (η = 1 there), which makes its Gaussian part 0.
struct VoigtNodes {
    // The defaults describe one symmetric node. With count = 1 that node sits at shift 0 and takes
    // weight 1, not the 7/90 of the first of five.
    double centre = 0.0, shift = 0.0, H = 0.0, eta = 1.0;
    double lorentzNorm = 0.0, gaussNorm = 0.0;
    int count = 1; // 5 where asymmetric
};

// Points are taken this many at a time, their sums kept on the stack.
constexpr int kNodeChunk = 64;

// Sums over the nodes, per point, of the value, ∂/∂H at fixed η, L − G, the
// change with u and that change weighted by s².
struct VoigtNodeSums {
    // One array per sum, not one record per point, so that the loop over the points writes
    // consecutive elements. Entries from count on are left unset.
    double value[kNodeChunk], perH[kNodeChunk], lorentzMinusGauss[kNodeChunk], perU[kNodeChunk],
        perUSquares[kNodeChunk];
};

// The node sums at xs[0] ... xs[count − 1] (count ≤ kNodeChunk), node by node
// over all the points, so that the loop over the points is vector code, the
// exponential included. A single point goes through here too and gets the
// same bits as in a window.
VELMORA_VECTOR_CLONES("arch=x86-64-v4", "arch=x86-64-v3", "default")
void voigtNodeSums(const VoigtNodes& n, const double* __restrict xs, int count, VoigtNodeSums& s) {
    // The restrict-qualified locals tell the compiler that these arrays and xs do not overlap,
    // which it needs to know to turn the inner loop into vector code.
    double* __restrict value = s.value;
    double* __restrict perH = s.perH;
    double* __restrict lorentzMinusGauss = s.lorentzMinusGauss;
    double* __restrict perU = s.perU;
    double* __restrict perUSquares = s.perUSquares;
    // The sums are accumulated and the caller reuses the struct from chunk to chunk, so they must
    // start from 0 here.
    for (int i = 0; i < count; ++i)
        value[i] = perH[i] = lorentzMinusGauss[i] = perU[i] = perUSquares[i] = 0.0;
    const double H = n.H, eta = n.eta, lorentzNorm = n.lorentzNorm, gaussNorm = n.gaussNorm;
    for (int j = 0; j < n.count; ++j) {
        const double w = n.count == 5 ? kNodeWeights[j] : 1.0;
        // 0 for the first node, since its s² is 0. With a single node perUSquares therefore ends
        // as 0, and overWindow supplies that sum itself.
        const double squareWeight = w * kNodeSquares[j];
        const double offset = n.shift * kNodeSquares[j];
        for (int i = 0; i < count; ++i) {
            // u = x + δ·s² is the shifted abscissa. A change of δ moves it by s², which is why
            // perU is also summed with the weight w·s².
            const double delta = xs[i] + offset - n.centre;
            const double z = delta / H;
            const double L = lorentzNorm / (1.0 + 4.0 * z * z);
            // Both slopes are written with L²: as L = (2/π)/(H(1 + 4z²)), 8z²L/(H(1 + 4z²)) is
            // 4πz²L². At z = 1/2, half height, L = 1/(πH) and the two terms cancel, so a small
            // change of width leaves that point where it is.
            const double lorentzPerH = kFourPi * z * z * L * L - L / H;
            const double lorentzPerU = -kFourPi * z * L * L;
            // vectorExp stands here in place of std::exp so that the loop stays vector code; for
            // the Lorentzian gaussNorm is 0 and G drops out.
            const double G = gaussNorm * vectorExp(-(kFourLn2 * z * z));
            const double nodeValue = eta * L + (1.0 - eta) * G;
            const double nodePerH = eta * lorentzPerH + (1.0 - eta) * G * (kEightLn2 * z * z - 1.0) / H;
            // −8 ln 2·Δ·G/H² is ∂G/∂u. Both parts are taken with respect to u, so a shift of the
            // centre enters later with the opposite sign.
            const double nodePerU = eta * lorentzPerU - (1.0 - eta) * kEightLn2 * delta * G / (H * H);
            value[i] += w * nodeValue;
            perH[i] += w * nodePerH;
            lorentzMinusGauss[i] += w * (L - G);
            perU[i] += w * nodePerU;
            perUSquares[i] += squareWeight * nodePerU;
        }
    }
}

// The Lorentzian (type 1) and the pseudo-Voigt (type 2): η L + (1 − η) G of
// one FWHM H, averaged over the shifted nodes where the peak is asymmetric.
struct VoigtDerivatives {
    CwPeak peak;
    bool lorentzianOnly = false;
    double HG = 0.0, HL = 0.0, H = 0.0, eta = 1.0;
    double lorentzNorm = 0.0, gaussNorm = 0.0; // (2/π)/H and 2√(ln 2/π)/H
    // These starting values are the Lorentzian's own: there H is HL and η is fixed at 1. The
    // constructor leaves them alone for that type, and fromSums needs no separate formula for HL.
    double dHdHG = 0.0, dHdHL = 1.0, detadHG = 0.0, detadHL = 0.0;
    double HGPerPosition = 0.0, HLPerPosition = 0.0;
    double shift = 0.0;             // δ = As/tan 2θk where asymmetric, else 0
    double shiftPerPosition = 0.0;  // ∂δ/∂2θk
    double shiftPerAsymmetry = 0.0; // ∂δ/∂As, where Asymmetry has a derivative
    bool asymmetric = false;
    // False where HG is 0, tiny or NaN. fromSums divides by 2·HG for GU, GV and GW and skips them
    // in that case.
    bool hasGaussianWidth = false;

    VoigtDerivatives(const RefinementPhaseCell& cell, const VLRefinementReflexion& r,
                     const VLRefinementProfile& p, bool lorentzian)
        : peak(cell, r, p), lorentzianOnly(lorentzian) {
        const double t = peak.t;
        HL = p.LY * t + p.LX / peak.cosTheta;
        // HL depends on the position through tan θ and through 1/cos θ, so both slopes of CwPeak
        // appear.
        HLPerPosition = p.LY * peak.tanPerDegree() + p.LX * peak.secPerDegree();
        if (lorentzian) {
            H = HL;
        } else {
            HG = std::sqrt(p.GU * t * t + p.GV * t + p.GW);
            hasGaussianWidth = HG >= kEngineTolerance;
            if (hasGaussianWidth) HGPerPosition = (2.0 * p.GU * t + p.GV) / (2.0 * HG) * peak.tanPerDegree();
            const PseudoVoigtMix mix = thompsonCoxHastings(HG, HL);
            H = mix.H;
            eta = mix.eta;
            const double g2 = HG * HG, l2 = HL * HL;
            const double h4 = (H * H) * (H * H);
            // H⁵ is the polynomial of thompsonCoxHastings, so dH is the polynomial's derivative
            // over 5H⁴, and 0.2/h4 is that division. The coefficients are repeated from there and
            // must stay equal, or gradient and profile drift apart. Check: with HL = 0, H = HG and
            // the slope is 0.2·5 = 1.
            dHdHG = 0.2 / h4 *
                    (5.0 * g2 * g2 + 4.0 * 2.69269 * g2 * HG * HL + 3.0 * 2.42843 * g2 * l2 +
                     2.0 * 4.47163 * HG * l2 * HL + 0.07842 * l2 * l2);
            dHdHL = 0.2 / h4 *
                    (2.69269 * g2 * g2 + 2.0 * 2.42843 * g2 * HG * HL + 3.0 * 4.47163 * g2 * l2 +
                     4.0 * 0.07842 * HG * l2 * HL + 5.0 * l2 * l2);
            const double q = HL / H;
            const double etaPrime = 1.36603 - 2.0 * 0.47719 * q + 3.0 * 0.11116 * q * q;
            // η depends on q = HL/H alone, and H itself grows with both widths. With HG = 0, q = 1
            // and η = 1.36603 − 0.47719 + 0.11116 = 1, and detadHL is 1/H − 1/H = 0: a pure
            // Lorentzian stays one.
            detadHG = -etaPrime * HL / (H * H) * dHdHG;
            detadHL = etaPrime * (1.0 / H - HL / (H * H) * dHdHL);
        }
        lorentzNorm = kTwoOverPi / H;
        gaussNorm = kGaussianNorm / H;
        if (peak.belowCutoff && p.Asymmetry >= 0.0) {
            const double angle = peak.centre * kRadiansPerDegree;
            // Set even when Asymmetry is 0 and the peak is symmetric, so that the parameter still
            // has a slope to start from. Above the cutoff it stays 0, and the Asymmetry slot with
            // it.
            shiftPerAsymmetry = 1.0 / std::tan(angle);
            if (p.Asymmetry >= kEngineTolerance) {
                asymmetric = true;
                shift = p.Asymmetry * shiftPerAsymmetry;
                const double sine = std::sin(angle);
                // d(cot x)/dx = −1/sin² x, per degree. With Asymmetry 0.05 at 2θk = 30, δ is
                // 0.05·1.732 = 0.0866 and falls by about 0.0035 per degree.
                shiftPerPosition = -p.Asymmetry * kRadiansPerDegree / (sine * sine);
            }
        }
    }

    void at(double x, Gradient out) const { overWindow(&x, 1, out); }

    // Writes count consecutive rows to out, the row of xs[i] starting at i·kProfileParameterCount.
    void overWindow(const double* xs, int count, double* out) const {
        // True for NaN as well as for a vanishing width, so no row is filled from a division by
        // such an H; the rows are cleared instead.
        if (!(H >= kEngineTolerance)) {
            for (int i = 0; i < count; ++i)
                clear(out + static_cast<std::ptrdiff_t>(i) * kProfileParameterCount);
            return;
        }
        const VoigtNodes nodes{
            peak.centre, shift, H, eta, lorentzNorm, lorentzianOnly ? 0.0 : gaussNorm, asymmetric ? 5 : 1};
        VoigtNodeSums sums;
        for (int first = 0; first < count; first += kNodeChunk) {
            const int m = std::min(kNodeChunk, count - first);
            voigtNodeSums(nodes, xs + first, m, sums);
            // For a symmetric peak the five nodes would all lie at the same point, and Σ w·s²·f′
            // becomes f′/3. That gives the slope at δ = 0 from the one node already computed,
            // continuous with the asymmetric case.
            for (int k = 0; k < m; ++k)
                fromSums(sums.value[k], sums.perH[k], sums.lorentzMinusGauss[k], sums.perU[k],
                         asymmetric ? sums.perUSquares[k] : kNodeSquareSum * sums.perU[k],
                         out + static_cast<std::ptrdiff_t>(first + k) * kProfileParameterCount);
        }
    }

    // Also clears GU, GV and GW for the Lorentzian, although its parameter list has none of them,
    // so both types leave the same slots defined.
    static void clear(Gradient out) {
        const P keys[] = {P::GU, P::GV, P::GW,    P::LX,   P::LY,    P::Zero,  P::A,
                          P::B,  P::C,  P::Alpha, P::Beta, P::Gamma, P::Scale, P::Asymmetry};
        for (P q : keys) velmora::at(out, q) = 0.0;
    }

    // The gradient at a point from its node sums.
    void fromSums(double value, double perH, double lorentzMinusGauss, double perU, double perUSquares,
                  Gradient out) const {
        // Must come first: the Gaussian width slots are written below under a condition and would
        // otherwise keep old values.
        clear(out);
        // A width acts through H at fixed η and through η; as the peak is ηL + (1 − η)G, its slope
        // with η is L − G.
        const double perHL = perH * dHdHL + lorentzMinusGauss * detadHL;
        velmora::at(out, P::LX) = perHL / peak.cosTheta;
        velmora::at(out, P::LY) = perHL * peak.t;
        // Three effects of moving the peak: HL changes with θ, the centre moves against u (hence
        // −perU), and the shift δ changes. The effect of HG is added below where there is a
        // Gaussian width.
        double D = perHL * HLPerPosition - perU + perUSquares * shiftPerPosition;
        if (!lorentzianOnly && hasGaussianWidth) {
            const double perHG = perH * dHdHG + lorentzMinusGauss * detadHG;
            velmora::at(out, P::GU) = perHG * peak.t * peak.t / (2.0 * HG);
            velmora::at(out, P::GV) = perHG * peak.t / (2.0 * HG);
            velmora::at(out, P::GW) = perHG / (2.0 * HG);
            D += perHG * HGPerPosition;
        }
        peak.setPosition(out, D);
        velmora::at(out, P::Scale) = value * peak.invScale;
        // The chain Asymmetry → δ → u: a node moves by s²·∂δ/∂As.
        velmora::at(out, P::Asymmetry) = perUSquares * shiftPerAsymmetry;
    }
};

// ---------------------------------------------------------------------------
// Time of flight

struct TofDerivatives {
    // A Gaussian convolved with a rising and a falling exponential (α and β); for the pseudo-Voigt
    // form a Lorentzian part of width γ is mixed in with weight η. Everything here is fixed for
    // the reflexion, while Δt comes with the point.
    int type = 0;
    double centre = 0.0; // ms
    double d = 0.0;
    double sigma2 = 0.0, alpha = 0.0, beta = 0.0, N = 0.0, S = 0.0;
    double NperAlpha = 0.0, NperBeta = 0.0; // ∂N/∂α, ∂N/∂β
    double invScale = 0.0;
    bool valid = false;
    // Changes with d: of α, β, σ², γ and of Δt.
    double alphaPerD = 0.0, betaPerD = 0.0, sigma2PerD = 0.0, gammaPerD = 0.0, deltaTPerD = 0.0;
    std::array<double, 6> dd{};
    // Type 4.
    double gamma = 0.0, eta = 0.0, etaPerSigma2 = 0.0, etaPerGamma = 0.0;
    // Cosine and sine of the imaginary parts αγ/2 and βγ/2 of p and q. Δt enters the real parts
    // alone, so these serve for every point of the reflexion.
    double cosP = 0.0, sinP = 0.0, cosQ = 0.0, sinQ = 0.0;

    TofDerivatives(const RefinementPhaseCell& cell, const VLRefinementReflexion& r,
                   const VLRefinementProfile& p, int profileType)
        : type(profileType), centre(r.position), d(r.dSpacing) {
        const TofPeakTerms terms = tofPeakTerms(type, d, p);
        sigma2 = terms.sigma2;
        alpha = terms.alpha;
        beta = terms.beta;
        N = terms.N;
        valid = sigma2 >= kEngineTolerance && N >= kEngineTolerance;
        // The remaining members keep their zeros; at() checks valid before it uses them and gives
        // a zero row.
        if (!valid) return;
        S = std::sqrt(2.0 * sigma2);
        const double sum = alpha + beta;
        // Derivatives of N = αβ/(2(α + β)). For α = 1 and β = 3 they are 9/32 and 1/32: the
        // smaller constant governs N.
        NperAlpha = beta * beta / (2.0 * sum * sum);
        NperBeta = alpha * alpha / (2.0 * sum * sum);
        invScale = std::fabs(cell.scale) < kEngineTolerance ? 0.0 : 1.0 / cell.scale;
        const double d2 = d * d;
        // α varies as α1/d, β as β1/d⁴, σ² as σ1d² + σ2d⁴ and γ as γ1d + γ2d². Δt falls as the
        // peak moves to longer times, hence the minus sign of deltaTPerD. A change in one of these
        // laws must be made here too.
        alphaPerD = -p.alpha1 / d2;
        betaPerD = -4.0 * p.beta1 / (d2 * d2 * d);
        sigma2PerD = 2.0 * p.sigma1 * d + 4.0 * p.sigma2 * d2 * d;
        gammaPerD = p.gamma1 + 2.0 * p.gamma2 * d;
        deltaTPerD = -(p.dtt1 + 2.0 * p.dtt2 * d);
        dd = dSpacingDerivatives(cell, r.h, r.k, r.l);
        // The exponential-Gaussian type ends here with γ and η at 0.
        if (type != VLRefinementProfileType::TOFExponentialPseudoVoigt) return;
        gamma = p.gamma0 + p.gamma1 * d + p.gamma2 * d2;
        const double rootSigma2 = std::sqrt(sigma2);
        const double HG = kFwhmPerSigma * rootSigma2;
        const PseudoVoigtMix mix = thompsonCoxHastings(HG, gamma);
        const double H = mix.H;
        eta = mix.eta;
        const double g2 = HG * HG, l2 = gamma * gamma, h4 = (H * H) * (H * H);
        // Same derivatives of the width polynomial as in VoigtDerivatives, with γ as the
        // Lorentzian width; the coefficients must agree with thompsonCoxHastings here too.
        const double dHdHG = 0.2 / h4 *
                             (5.0 * g2 * g2 + 4.0 * 2.69269 * g2 * HG * gamma + 3.0 * 2.42843 * g2 * l2 +
                              2.0 * 4.47163 * HG * l2 * gamma + 0.07842 * l2 * l2);
        const double dHdHL = 0.2 / h4 *
                             (2.69269 * g2 * g2 + 2.0 * 2.42843 * g2 * HG * gamma + 3.0 * 4.47163 * g2 * l2 +
                              4.0 * 0.07842 * HG * l2 * gamma + 5.0 * l2 * l2);
        const double q = gamma / H;
        const double etaPrime = 1.36603 - 2.0 * 0.47719 * q + 3.0 * 0.11116 * q * q;
        // The last factor is dHG/dσ² = 2.3548/(2σ), since HG is proportional to σ while the peak's
        // parameter is σ².
        etaPerSigma2 = -etaPrime * gamma / (H * H) * dHdHG * (0.5 * kFwhmPerSigma / rootSigma2);
        etaPerGamma = etaPrime * (1.0 / H - gamma / (H * H) * dHdHL);
        const double imP = 0.5 * alpha * gamma, imQ = 0.5 * beta * gamma;
        cosP = std::cos(imP);
        sinP = std::sin(imP);
        cosQ = std::cos(imQ);
        sinQ = std::sin(imQ);
    }

    Complex p(double deltaT) const { return {alpha * deltaT, 0.5 * alpha * gamma}; }
    Complex q(double deltaT) const { return {-beta * deltaT, 0.5 * beta * gamma}; }
    // Positions are in milliseconds and the width laws in microseconds: x = 10.002 with a centre
    // at 10 gives Δt = 2.
    double deltaTAt(double x) const { return 1000.0 * (x - centre); }

    // The two integrals are computed for the pseudo-Voigt form alone; otherwise they stay 0 and
    // the overload below does not read them.
    void at(double x, Gradient out) const {
        const double deltaT = deltaTAt(x);
        Complex Fp, Fq;
        if (valid && type == VLRefinementProfileType::TOFExponentialPseudoVoigt) {
            Fp = scaledComplexExponentialIntegral(p(deltaT), cosP, sinP);
            Fq = scaledComplexExponentialIntegral(q(deltaT), cosQ, sinQ);
        }
        at(x, Fp, Fq, out);
    }

    // Points four at a time, their exponential integrals side by side (the
    // same values as one at a time).
    void overWindow(const double* xs, int count, double* out) const {
        int i = 0;
        if (valid && type == VLRefinementProfileType::TOFExponentialPseudoVoigt) {
            // With 10 points this loop takes 0–3 and 4–7, and the last loop takes the remaining
            // two singly. The other time-of-flight type, or an invalid peak, goes through the last
            // loop entirely.
            for (; i + 3 < count; i += 4) {
                Complex ps[4], qs[4], Fp[4], Fq[4];
                for (int k = 0; k < 4; ++k) {
                    ps[k] = p(deltaTAt(xs[i + k]));
                    qs[k] = q(deltaTAt(xs[i + k]));
                }
                scaledComplexExponentialIntegralOfFour(ps, cosP, sinP, Fp);
                scaledComplexExponentialIntegralOfFour(qs, cosQ, sinQ, Fq);
                for (int k = 0; k < 4; ++k)
                    at(xs[i + k], Fp[k], Fq[k],
                       out + static_cast<std::ptrdiff_t>(i + k) * kProfileParameterCount);
            }
        }
        for (; i < count; ++i) at(xs[i], out + static_cast<std::ptrdiff_t>(i) * kProfileParameterCount);
    }

    // With F(p) and F(q) of type 4 given.
    void at(double x, Complex Fp, Complex Fq, Gradient out) const {
        const P keys[] = {P::Dtt2,  P::A,      P::B,      P::C,      P::Alpha,  P::Beta,
                          P::Gamma, P::Sigma1, P::Sigma2, P::Gamma1, P::Gamma2, P::Scale};
        // Done before any return below, so that a point that cannot be evaluated leaves a row of
        // zeros and not the caller's old contents.
        for (P k : keys) velmora::at(out, k) = 0.0;
        if (!valid) return;
        const double deltaT = deltaTAt(x);
        const double u = 0.5 * alpha * (alpha * sigma2 + 2.0 * deltaT);
        const double y = (alpha * sigma2 + deltaT) / S;
        const double v = 0.5 * beta * (beta * sigma2 - 2.0 * deltaT);
        const double z = (beta * sigma2 - deltaT) / S;
        // A is e^u·erfc(y) and B is e^v·erfc(z). Each product comes from one call because far from
        // the peak e^u can overflow while erfc(y) goes to 0, and their product is still finite.
        const double A = expTimesErfc(u, y);
        const double B = expTimesErfc(v, z);
        // e^u e^−y² = e^v e^−z² = e^(−Δt²/2σ²): finite where e^u alone is not.
        const double g = kTwoOverRootPi * std::exp(-deltaT * deltaT / (2.0 * sigma2));
        const double Sg = A + B;
        // The two Gaussian terms of the change with Δt cancel.
        const double SgPerDeltaT = alpha * A - beta * B;
        // The first part comes from ∂u/∂σ² = α²/2 and ∂v/∂σ² = β²/2. In the Gaussian part the
        // changes of y and z add up to (α + β)/(2S), as y + z = (α + β)σ²/S.
        const double SgPerSigma2 =
            0.5 * (alpha * alpha * A + beta * beta * B) - g * (alpha + beta) / (2.0 * S);
        // √(σ²/2) is ∂y/∂α and ∂z/∂β, since σ²/S = σ²/√(2σ²).
        const double halfRoot = std::sqrt(0.5 * sigma2);
        const double SgPerAlpha = (alpha * sigma2 + deltaT) * A - g * halfRoot;
        const double SgPerBeta = (beta * sigma2 - deltaT) * B - g * halfRoot;

        // perGamma starts at 0 so that the sum for perD below serves both types.
        double value, perDeltaT, perSigma2, perAlpha, perBeta, perGamma = 0.0;
        if (type != VLRefinementProfileType::TOFExponentialPseudoVoigt) {
            value = N * Sg;
            perDeltaT = N * SgPerDeltaT;
            perSigma2 = N * SgPerSigma2;
            perAlpha = NperAlpha * Sg + N * SgPerAlpha;
            perBeta = NperBeta * Sg + N * SgPerBeta;
        } else {
            // P = N [(1 − η) Sg − (2η/π) Im(F(p) + F(q))], F(w) = e^w E1(w),
            // F′(w) = F(w) − 1/w; p = αΔt + iαγ/2, q = −βΔt + iβγ/2.
            const Complex pw = p(deltaT), qw = q(deltaT);
            // E1 is infinite at 0, which is reached with Δt = 0 and γ = 0, for example; the row
            // stays 0 there.
            if (std::abs(pw) == 0.0 || std::abs(qw) == 0.0) return;
            if (std::isnan(Fp.real()) || std::isnan(Fp.imag()) || std::isnan(Fq.real()) ||
                std::isnan(Fq.imag()))
                return;
            const Complex dFp = Fp - 1.0 / pw;
            const Complex dFq = Fq - 1.0 / qw;
            const double lorentzian = Fp.imag() + Fq.imag();
            const double c = 2.0 * N * eta / kPi;
            value = N * ((1.0 - eta) * Sg - (2.0 * eta / kPi) * lorentzian);
            // The slope of the value with η at fixed widths. σ² and γ reach the peak through η as
            // well, by etaPerSigma2 and etaPerGamma.
            const double perEta = -N * Sg - (2.0 * N / kPi) * lorentzian;
            perDeltaT = N * (1.0 - eta) * SgPerDeltaT - c * (alpha * dFp - beta * dFq).imag();
            perSigma2 = N * (1.0 - eta) * SgPerSigma2 + etaPerSigma2 * perEta;
            // value is proportional to N, so its change through N is NperAlpha·value/N. The last
            // term is F′(p) times ∂p/∂α = Δt + iγ/2; for β the real part of the factor is −Δt.
            perAlpha = NperAlpha * value / N + N * (1.0 - eta) * SgPerAlpha -
                       c * (dFp * Complex(deltaT, 0.5 * gamma)).imag();
            perBeta = NperBeta * value / N + N * (1.0 - eta) * SgPerBeta -
                      c * (dFq * Complex(-deltaT, 0.5 * gamma)).imag();
            // Im(F′(p) iα/2 + F′(q) iβ/2) = (α Re F′(p) + β Re F′(q))/2.
            perGamma = etaPerGamma * perEta - c * 0.5 * (alpha * dFp.real() + beta * dFq.real());
        }
        // d reaches the peak by five ways, and all must be in this sum: the two exponential
        // constants, σ², γ and the position. The cell parameters get their gradient from here
        // alone.
        const double perD = perBeta * betaPerD + perAlpha * alphaPerD + perSigma2 * sigma2PerD +
                            perGamma * gammaPerD + perDeltaT * deltaTPerD;
        const double d2 = d * d;
        // The position grows by d² per unit of dtt2 and Δt falls by as much, hence the sign.
        velmora::at(out, P::Dtt2) = -d2 * perDeltaT;
        setCell(out, perD, dd);
        velmora::at(out, P::Sigma1) = d2 * perSigma2;
        velmora::at(out, P::Sigma2) = d2 * d2 * perSigma2;
        if (type == VLRefinementProfileType::TOFExponentialPseudoVoigt) {
            velmora::at(out, P::Gamma1) = d * perGamma;
            velmora::at(out, P::Gamma2) = d2 * perGamma;
        }
        velmora::at(out, P::Scale) = value * invScale;
    }
};

// Serves the Gaussian. The two overloads below are better matches for the other evaluators and
// lead to their chunked loops. In all three, xs is indexed from window.first while the rows of out
// start at 0.
template <class Evaluator>
void evaluateWindow(const Evaluator& evaluator, const double* xs, const FittingWindow& window, double* out) {
    for (int i = 0; i < window.count; ++i)
        evaluator.at(xs[window.first + i], out + static_cast<std::ptrdiff_t>(i) * kProfileParameterCount);
}

void evaluateWindow(const TofDerivatives& evaluator, const double* xs, const FittingWindow& window,
                    double* out) {
    evaluator.overWindow(xs + window.first, window.count, out);
}

void evaluateWindow(const VoigtDerivatives& evaluator, const double* xs, const FittingWindow& window,
                    double* out) {
    evaluator.overWindow(xs + window.first, window.count, out);
}

// Builds the evaluator for the type and hands it to visit, so the choice is made once per
// reflexion and not per point. The evaluator is a temporary and must not be kept after visit
// returns. An unknown type is treated as the time-of-flight pseudo-Voigt.
template <class Visit>
void withEvaluator(int type, const RefinementPhaseCell& cell, const VLRefinementReflexion& r,
                   const VLRefinementProfile& p, Visit&& visit) {
    switch (type) {
    case VLRefinementProfileType::Gaussian:
        visit(GaussianDerivatives(cell, r, p));
        break;
    case VLRefinementProfileType::Lorentzian:
        visit(VoigtDerivatives(cell, r, p, true));
        break;
    case VLRefinementProfileType::PseudoVoigt:
        visit(VoigtDerivatives(cell, r, p, false));
        break;
    case VLRefinementProfileType::TOFExponentialGaussian:
        visit(TofDerivatives(cell, r, p, type));
        break;
    default:
        visit(TofDerivatives(cell, r, p, VLRefinementProfileType::TOFExponentialPseudoVoigt));
        break;
    }
}

// Turns type and parameter into template arguments so that every pair has a plain function whose
// address fits a table. Each call sets up the whole evaluator for one point, so a window is
// cheaper through profileDerivativesOverWindow.
template <int Type, ProfileParameter Parameter>
double profileDerivativeEntry(const VLRefinementCrystal& crystal, const VLRefinementReflexion& reflexion,
                              const VLRefinementProfile& profile, double x) {
    return profileDerivative(Type, Parameter, refinementPhaseCell(crystal), reflexion, profile, x);
}

template <int Type, std::size_t... I>
constexpr std::array<ProfileDerivativeFunction, sizeof...(I)> profileEntries(std::index_sequence<I...>) {
    return {&profileDerivativeEntry<Type, static_cast<ProfileParameter>(I)>...};
}

// The functions of every parameter, for each profile type.
constexpr std::array<std::array<ProfileDerivativeFunction, kProfileParameterCount>, 5> kProfileEntries = {
    profileEntries<0>(std::make_index_sequence<kProfileParameterCount>()),
    profileEntries<1>(std::make_index_sequence<kProfileParameterCount>()),
    profileEntries<2>(std::make_index_sequence<kProfileParameterCount>()),
    profileEntries<3>(std::make_index_sequence<kProfileParameterCount>()),
    profileEntries<4>(std::make_index_sequence<kProfileParameterCount>())};

} // namespace

RefinementPhaseCell refinementPhaseCell(const VLRefinementCrystal& crystal) {
    return {crystal.scale, crystal.a, crystal.b, crystal.c, crystal.alpha, crystal.beta, crystal.gamma};
}

std::string_view profileParameterName(ProfileParameter parameter) {
    // Indexed by the enumerator's value: the names must stay in the order of ProfileParameter. A
    // value out of range gets an empty view.
    static constexpr std::string_view names[kProfileParameterCount] = {
        "GU",   "GV",    "GW",    "LX",        "LY",   "Zero",   "a",      "b",      "c",     "alpha",
        "beta", "gamma", "Scale", "Asymmetry", "dtt2", "sigma1", "sigma2", "gamma1", "gamma2"};
    const int i = static_cast<int>(parameter);
    return i >= 0 && i < kProfileParameterCount ? names[i] : std::string_view();
}

// Lists the parameters the evaluator of a type has derivatives for; the order is also that of
// profileDerivativeEntries. A parameter added to an evaluator must be added here to be found by
// name.
ProfileParameterList profileParametersForType(int type) {
    ProfileParameterList list;
    auto add = [&list](std::initializer_list<P> items) {
        for (P q : items) list.items[static_cast<std::size_t>(list.count++)] = q;
    };
    const auto cellAndScale = {P::Zero, P::A,     P::B,     P::C,        P::Alpha,
                               P::Beta, P::Gamma, P::Scale, P::Asymmetry};
    switch (type) {
    case VLRefinementProfileType::Gaussian:
        add({P::GU, P::GV, P::GW});
        add(cellAndScale);
        break;
    case VLRefinementProfileType::Lorentzian:
        add({P::LX, P::LY});
        add(cellAndScale);
        break;
    case VLRefinementProfileType::PseudoVoigt:
        add({P::LX, P::LY, P::GU, P::GV, P::GW});
        add(cellAndScale);
        break;
    case VLRefinementProfileType::TOFExponentialGaussian:
        add({P::Dtt2, P::A, P::B, P::C, P::Alpha, P::Beta, P::Gamma, P::Sigma1, P::Sigma2, P::Scale});
        break;
    default:
        add({P::Dtt2, P::A, P::B, P::C, P::Alpha, P::Beta, P::Gamma, P::Sigma1, P::Sigma2, P::Gamma1,
             P::Gamma2, P::Scale});
        break;
    }
    return list;
}

// Takes the cell angles in degrees but returns the angle derivatives per radian. The result is in
// the order a, b, c, α, β, γ.
std::array<double, 6> dSpacingDerivatives(const RefinementPhaseCell& cell, int h, int k, int l) {
    // d = 1/√(hᵀ G⁻¹ h) with G the direct metric tensor; with v = G⁻¹h,
    // ∂d/∂p = (d³/2) vᵀ (∂G/∂p) v.
    const double ca = std::cos(cell.alpha * kRadiansPerDegree), sa = std::sin(cell.alpha * kRadiansPerDegree);
    const double cb = std::cos(cell.beta * kRadiansPerDegree), sb = std::sin(cell.beta * kRadiansPerDegree);
    const double cg = std::cos(cell.gamma * kRadiansPerDegree), sg = std::sin(cell.gamma * kRadiansPerDegree);
    const double a = cell.a, b = cell.b, c = cell.c;
    const double g11 = a * a, g22 = b * b, g33 = c * c;
    const double g12 = a * b * cg, g13 = a * c * cb, g23 = b * c * ca;
    // Inverse by cofactors.
    const double c11 = g22 * g33 - g23 * g23, c22 = g11 * g33 - g13 * g13, c33 = g11 * g22 - g12 * g12;
    const double c12 = g13 * g23 - g12 * g33, c13 = g12 * g23 - g13 * g22, c23 = g12 * g13 - g11 * g23;
    const double det = g11 * c11 + g12 * c12 + g13 * c13;
    std::array<double, 6> dd{};
    // A cell without volume gives six zeros; written as a negated comparison, the test catches a
    // NaN determinant too.
    if (!(std::fabs(det) > 0.0)) return dd;
    const double H = h, K = k, L = l;
    const double v1 = (c11 * H + c12 * K + c13 * L) / det;
    const double v2 = (c12 * H + c22 * K + c23 * L) / det;
    const double v3 = (c13 * H + c23 * K + c33 * L) / det;
    const double inverseD2 = H * v1 + K * v2 + L * v3;
    // Also stops h = k = l = 0, which has no spacing, before the root and the division.
    if (!(inverseD2 > 0.0)) return dd;
    const double d = 1.0 / std::sqrt(inverseD2);
    const double d3 = d * d * d;
    // The 1/2 of the formula is gone because each length enters vᵀ(∂G/∂p)v twice. For a cubic cell
    // with a = 4 and reflexion 1 0 0: v1 = 1/16, d³ = 64, and the result is 64·(1/16)·(4/16) = 1,
    // as d = a requires.
    dd[0] = d3 * v1 * (a * v1 + b * cg * v2 + c * cb * v3);
    dd[1] = d3 * v2 * (b * v2 + a * cg * v1 + c * ca * v3);
    dd[2] = d3 * v3 * (c * v3 + a * cb * v1 + b * ca * v2);
    // An angle changes one off-diagonal pair of G, by −bc·sin α for α, so the result is 0 when
    // either index component of v is 0.
    dd[3] = -d3 * b * c * sa * v2 * v3;
    dd[4] = -d3 * a * c * sb * v1 * v3;
    dd[5] = -d3 * a * b * sg * v1 * v2;
    return dd;
}

double profileDerivative(int type, ProfileParameter parameter, const RefinementPhaseCell& cell,
                         const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                         double x) {
    const int index = static_cast<int>(parameter);
    if (index < 0 || index >= kProfileParameterCount) return 0.0;
    // Starts from zeros because the evaluator fills its own slots alone: a parameter the type does
    // not have gives 0. The whole gradient is computed to return one entry.
    Gradient out{};
    withEvaluator(type, cell, reflexion, profile, [&](const auto& evaluator) { evaluator.at(x, out); });
    return out[index];
}

std::span<const HashTableEntry<ProfileDerivativeFunction>> profileDerivativeEntries(int type) {
    struct List {
        std::array<HashTableEntry<ProfileDerivativeFunction>, kProfileParameterCount> items{};
        std::size_t count = 0;
    };
    // Each type's parameters in the table's order, made once.
    static const std::array<List, 5> lists = [] {
        std::array<List, 5> out{};
        for (int t = 0; t < 5; ++t) {
            const ProfileParameterList parameters = profileParametersForType(t);
            List& list = out[static_cast<std::size_t>(t)];
            for (int i = 0; i < parameters.count; ++i) {
                const ProfileParameter parameter = parameters.items[static_cast<std::size_t>(i)];
                list.items[list.count++] = {
                    profileParameterName(parameter),
                    kProfileEntries[static_cast<std::size_t>(t)][static_cast<std::size_t>(parameter)]};
            }
        }
        return out;
    }();
    // Maps unknown types to the same default as withEvaluator, so that names and derivatives
    // belong to one shape.
    const int known = type >= 0 && type <= 3 ? type : VLRefinementProfileType::TOFExponentialPseudoVoigt;
    const List& list = lists[static_cast<std::size_t>(known)];
    return {list.items.data(), list.count};
}

// out must hold window.count rows of kProfileParameterCount doubles. Slots of parameters the type
// lacks may be left unwritten, so a caller that reads them has to clear the buffer first. False,
// with nothing written, for a null xs or out.
bool profileDerivativesOverWindow(int type, const RefinementPhaseCell& cell,
                                  const VLRefinementReflexion& reflexion, const VLRefinementProfile& profile,
                                  const double* xs, const FittingWindow& window, double* out) {
    if (!xs || !out) return false;
    withEvaluator(type, cell, reflexion, profile,
                  [&](const auto& evaluator) { evaluateWindow(evaluator, xs, window, out); });
    return true;
}

} // namespace velmora
