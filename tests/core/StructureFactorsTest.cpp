// Structure factors and intensities computed by the core alone: no service
// object, defaults store or notification centre exists in this program.
#include "core/StructureFactors.h"
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr double kPi = 3.14159265358979323846;

// X-ray form factors, International Tables Vol. C Table 6.1.1.4 (a1 b1 ... a4 b4 c).
velmora::ScatteringCoefficients xray(std::initializer_list<double> c) {
    velmora::ScatteringCoefficients s;
    s.hasXLo = true;
    int i = 0;
    for (double v : c) s.xLo[i++] = v;
    return s;
}
const velmora::ScatteringCoefficients kNa = xray({4.7626, 3.285, 3.1736, 8.8422, 1.2674, 0.3136, 1.1128, 129.424, 0.676});
const velmora::ScatteringCoefficients kCl =
    xray({11.4604, 0.0104, 7.1964, 1.1662, 6.2556, 18.5194, 1.6455, 47.7784, -9.5574});

double f(const velmora::ScatteringCoefficients& c, double d) {
    const double s2 = 0.25 / (d * d);
    double v = c.xLo[8];
    for (int i = 0; i < 8; i += 2) v += c.xLo[i] * std::exp(-c.xLo[i + 1] * s2);
    return v;
}

// The operators of a symbol as the table gives them.
std::vector<TWSymmetryOperator> operatorsOf(const char* symbol) {
    std::string text = symbol;
    char letter = 'P';
    int count = 0;
    std::vector<std::string> texts;
    symmetryOperatorTextsForSpacegroupSymbol(text, 0, letter, count, texts, 90, 90, 90);
    std::vector<TWSymmetryOperator> ops;
    for (int i = 0; i < count; ++i) ops.emplace_back(std::string_view(texts[static_cast<std::size_t>(i)]));
    return ops;
}

} // namespace

// Rock salt, F m -3 m with Na at 0 0 0 and Cl at ½ ½ ½ written out as its eight
// atoms: F = 4(f_Na + f_Cl) for h, k, l all even and 4(f_Na − f_Cl) for all odd.
TEST(StructureFactors, RockSaltWithoutAnyServiceObject) {
    velmora::StructureModel m;
    m.factors = {kNa, kCl};
    m.sites = {{{{1.0, 0}}, {}}, {{{1.0, 1}}, {}}};
    const std::array<std::int32_t, 9> id{1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double fcc[4][3] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    for (const auto& t : fcc) {
        m.atoms.push_back({t[0], t[1], t[2], 0, id});
        m.atoms.push_back({t[0] + 0.5, t[1] + 0.5, t[2] + 0.5, 1, id});
    }
    const double a = 5.6402;
    m.volume = a * a * a;
    velmora::Instrument ins; // Cu Kα1, constant-wavelength X-rays
    ins.lambda = 1.5406;
    std::vector<velmora::ReflexionRec> refs = {
        {makeIntVectorRec(1, 1, 1), 8, a / std::sqrt(3.0)},
        {makeIntVectorRec(2, 0, 0), 6, a / 2.0},
        {makeIntVectorRec(2, 2, 0), 12, a / std::sqrt(8.0)},
    };
    std::vector<double> weights = {8, 6, 12};
    const auto out = velmora::computeStructureFactors(m, ins, refs, weights);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const double d = refs[i].dSpacing;
        const bool odd = refs[i].hkl.h & 1;
        const double F = 4.0 * (f(kNa, d) + (odd ? -f(kCl, d) : f(kCl, d)));
        EXPECT_NEAR(out[i].fReal, F, 1e-9);
        EXPECT_NEAR(out[i].fImag, 0.0, 1e-9);
        const double theta = std::asin(ins.lambda / (2 * d)), c2 = std::cos(2 * theta);
        const double lp = (1 + c2 * c2) / 2 / (std::sin(2 * theta) * std::sin(theta));
        const double expected = F * F * std::pow(ins.lambda, 3) * lp * weights[i] / (m.volume * m.volume);
        EXPECT_NEAR(out[i].intensity / expected, 1.0, 1e-12);
        EXPECT_EQ(out[i].phaseAngle, odd ? kPi : 0.0);
        EXPECT_TRUE(out[i].inReach);
    }
}

// Anisotropic displacement in P 21 3: each atom of the orbit carries R β Rᵀ,
// so |F|² is the same for every plane equivalent under the point group, and
// the table kernel agrees with the direct sum.
TEST(StructureFactors, AnisotropicDisplacementFollowsTheSymmetryCopies) {
    const auto ops = operatorsOf("P 21 3");
    ASSERT_EQ(ops.size(), 12u);
    velmora::StructureModel m;
    m.factors = {kCl};
    velmora::Displacement disp;
    disp.kind = velmora::Displacement::Kind::Anisotropic;
    disp.beta = {{{{0.012, 0.002, -0.003}}, {{0.002, 0.020, 0.004}}, {{-0.003, 0.004, 0.009}}}};
    m.sites = {{{{1.0, 0}}, disp}};
    const VectorRec p = makeVectorRec(0.137, 0.291, 0.413);
    for (const auto& op : ops) {
        const VectorRec q = op.transformVector(p);
        std::array<std::int32_t, 9> r{};
        for (int i = 0; i < 9; ++i) r[static_cast<std::size_t>(i)] = op.rot().m[i / 3][i % 3];
        m.atoms.push_back({q.x - std::floor(q.x), q.y - std::floor(q.y), q.z - std::floor(q.z), 0, r});
    }
    m.volume = 6.5 * 6.5 * 6.5;
    velmora::Instrument ins;
    const double d = 6.5 / std::sqrt(14.0);
    // (1 2 3) and its images under the point group 23 (cyclic permutations and sign pairs).
    std::vector<velmora::ReflexionRec> refs;
    for (auto [h, k, l] : {std::array{1, 2, 3}, {2, 3, 1}, {3, 1, 2}, {-1, -2, 3}, {1, -2, -3}, {-2, 3, -1}})
        refs.push_back({makeIntVectorRec(h, k, l), 1, d});
    const std::vector<double> weights(refs.size(), 1.0);
    const auto out = velmora::computeStructureFactors(m, ins, refs, weights);
    const double f2 = out[0].fReal * out[0].fReal + out[0].fImag * out[0].fImag;
    ASSERT_GT(f2, 1.0);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].fReal * out[i].fReal + out[i].fImag * out[i].fImag, f2, 1e-9 * f2);
        const auto direct = velmora::structureFactorDirect(m, ins, refs[i], 1.0);
        EXPECT_NEAR(direct.fReal, out[i].fReal, 1e-9);
        EXPECT_NEAR(direct.fImag, out[i].fImag, 1e-9);
    }
}

// The instrument refuses numbers that describe no experiment.
TEST(StructureFactors, NonPhysicalInstrumentsAreRefused) {
    struct Case {
        int simulation;
        double lambda, lambdaTEM, thetaEDX, thetaTOF, distanceTOF;
        bool physical;
    } cases[] = {
        {1, 1.5406, 0.037, 0.07, 1.57, 100, true},   {1, -1.5406, 0.037, 0.07, 1.57, 100, false},
        {2, 0.0, 0.037, 0.07, 1.57, 100, false},      {5, 1.5406, -0.037, 0.07, 1.57, 100, false},
        {5, 1.5406, NAN, 0.07, 1.57, 100, false},     {3, 1.5406, 0.037, 0.0, 1.57, 100, false},
        {4, 1.5406, 0.037, 0.07, 1.57, -100, false},  {4, 1.5406, 0.037, 0.07, 1.57, 100, true},
    };
    for (const Case& c : cases) {
        velmora::Instrument ins;
        ins.simulationType = c.simulation;
        ins.lambda = c.lambda;
        ins.lambdaTEM = c.lambdaTEM;
        ins.thetaEDX = c.thetaEDX;
        ins.thetaTOF = c.thetaTOF;
        ins.distanceTOF = c.distanceTOF;
        std::string message;
        EXPECT_EQ(ins.isPhysical(&message), c.physical) << c.simulation << " " << c.lambda;
        EXPECT_EQ(message.empty(), c.physical);
    }
}

TEST(StructureFactors, FactorsWithoutANeutronLengthAreReported) {
    using velmora::StructureModel;
    StructureModel m;
    m.factors.resize(4);
    m.factors[0].hasB = true;
    m.factors[0].b = 5.803;
    // 1 and 3 have no length; 2 has none either but only an empty occupant uses it.
    m.sites.push_back({{{1.0, 0}, {0.5, 3}, {0.5, 1}}, {}});
    m.sites.push_back({{{1.0, 1}, {0.0, 2}, {1.0, -1}}, {}});
    EXPECT_EQ(velmora::factorsWithoutNeutronLength(m), (std::vector<int>{1, 3}));
    m.factors[1].hasB = m.factors[3].hasB = true;
    EXPECT_TRUE(velmora::factorsWithoutNeutronLength(m).empty());
}

TEST(ScatteringFactors, SlopesAreTheChangeWithDSpacing) {
    // Each set against central differences of its own amplitude, on both
    // sides of sin θ/λ = 2 Å⁻¹ (d = 0.25 Å), where the X-ray and electron
    // amplitudes change set; the value is the amplitude's own.
    velmora::ScatteringCoefficients c = kCl;
    c.hasXHi = true;
    const double xHi[4] = {2.6, -0.41, -0.12, 0.009};
    std::copy(std::begin(xHi), std::end(xHi), c.xHi);
    c.hasELo = c.hasEHi = true;
    const double eLo[10] = {0.3, 0.2, 0.9, 1.4, 1.2, 6.1, 1.6, 23.0, 0.7, 67.0};
    const double eHi[10] = {0.2, 0.1, 0.6, 0.9, 1.0, 3.3, 0.5, 12.0, 0.1, 40.0};
    std::copy(std::begin(eLo), std::end(eLo), c.eLo);
    std::copy(std::begin(eHi), std::end(eHi), c.eHi);
    c.hasB = true;
    c.b = 9.577;
    for (const int radiation : {1, 2, 3})
        for (const double d : {0.12, 0.2, 0.3, 0.8, 1.7, 4.5}) {
            SCOPED_TRACE(testing::Message() << "radiation " << radiation << " d " << d);
            const velmora::ScatteringAmplitudeSlope got =
                velmora::scatteringAmplitudeWithSlope(c, d, radiation);
            EXPECT_EQ(got.value, velmora::scatteringAmplitude(c, d, radiation));
            const double h = 1e-6 * d;
            const double numeric = (velmora::scatteringAmplitude(c, d + h, radiation) -
                                    velmora::scatteringAmplitude(c, d - h, radiation)) /
                                   (2.0 * h);
            EXPECT_NEAR(got.perD, numeric, 1e-7 * std::fabs(got.value / d));
            if (radiation != 3) {
                EXPECT_GT(std::fabs(got.perD), 1e-3);
            }
        }
    EXPECT_EQ(velmora::scatteringAmplitudeWithSlope(c, 1.0, 4).value, 0.0);
}
