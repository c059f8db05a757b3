// Structure factors and intensities computed by the core alone: no service
// object, defaults store or notification centre exists in this program.
#include "core/StructureFactors.h"
#include "core/SpacegroupTables.h"
#include "core/StructureFactorKernel.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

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
std::vector<TWSymmetryOperator> operatorsOf(const char* symbol, int originChoice = 0) {
    std::string text = symbol;
    char letter = 'P';
    int count = 0;
    std::vector<std::string> texts;
    symmetryOperatorTextsForSpacegroupSymbol(text, originChoice, letter, count, texts, 90, 90, 90);
    std::vector<TWSymmetryOperator> ops;
    for (int i = 0; i < count; ++i) ops.emplace_back(std::string_view(texts[static_cast<std::size_t>(i)]));
    return ops;
}

const velmora::ScatteringCoefficients kO =
    xray({3.0485, 13.2771, 2.2868, 5.7011, 1.5463, 0.3239, 0.867, 32.9089, 0.2508});

struct TestSite {
    double x, y, z;
    velmora::StructureModel::Site site;
};

velmora::Displacement isotropic(double b) {
    velmora::Displacement d;
    d.kind = velmora::Displacement::Kind::Isotropic;
    d.bIso = b;
    return d;
}

velmora::Displacement anisotropic(double b11, double b22, double b33, double b12, double b13, double b23) {
    velmora::Displacement d;
    d.kind = velmora::Displacement::Kind::Anisotropic;
    d.beta = makeMatrixRec(b11, b12, b13, b12, b22, b23, b13, b23, b33);
    return d;
}

// The cell's atoms: each site's images under the operators, an image that
// falls on an earlier one of its site (a special position) kept once, with
// the rotation that carries the site onto it.
velmora::StructureModel modelOf(const std::vector<TWSymmetryOperator>& ops, const std::vector<TestSite>& sites) {
    velmora::StructureModel m;
    m.factors = {kNa, kCl, kO};
    for (std::size_t s = 0; s < sites.size(); ++s) {
        m.sites.push_back(sites[s].site);
        const std::size_t first = m.atoms.size();
        for (const auto& op : ops) {
            const VectorRec q = op.transformVector(makeVectorRec(sites[s].x, sites[s].y, sites[s].z));
            const double x = q.x - std::floor(q.x), y = q.y - std::floor(q.y), z = q.z - std::floor(q.z);
            bool seen = false;
            for (std::size_t a = first; a < m.atoms.size(); ++a) {
                auto near = [](double u, double v) { return std::fabs(u - v - std::nearbyint(u - v)) < 1e-9; };
                seen = seen || (near(x, m.atoms[a].x) && near(y, m.atoms[a].y) && near(z, m.atoms[a].z));
            }
            if (seen) continue;
            std::array<std::int32_t, 9> r{};
            for (int i = 0; i < 9; ++i) r[static_cast<std::size_t>(i)] = op.rot().m[i / 3][i % 3];
            m.atoms.push_back({x, y, z, static_cast<std::uint32_t>(s), r});
        }
    }
    return m;
}

// F summed atom by atom with the library's sines, cosines and exponentials,
// and the sum of the terms' magnitudes (the scale of the rounding).
struct PlainSum {
    double re = 0.0, im = 0.0, magnitude = 0.0;
};
PlainSum plainStructureFactor(const velmora::StructureModel& m, int h, int k, int l, double d) {
    PlainSum out;
    for (const auto& atom : m.atoms) {
        const auto& site = m.sites[atom.site];
        double amplitude = 0.0;
        for (const auto& o : site.occupants)
            if (o.occupancy > 0.0) amplitude += o.occupancy * (o.factor >= 0 ? f(m.factors[o.factor], d) : 1.0);
        if (site.displacement.kind == velmora::Displacement::Kind::Isotropic)
            amplitude *= std::exp(-site.displacement.bIso / (4.0 * d * d));
        if (site.displacement.kind == velmora::Displacement::Kind::Anisotropic) {
            // The plane seen from the site, hᵀR, in the site's tensor.
            double hs[3] = {};
            const int hkl[3] = {h, k, l};
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) hs[j] += hkl[i] * atom.rotation[static_cast<std::size_t>(i * 3 + j)];
            double q = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) q += hs[i] * site.displacement.beta.m[i][j] * hs[j];
            amplitude *= std::exp(-q);
        }
        const double phase = 2.0 * kPi * (h * atom.x + k * atom.y + l * atom.z);
        out.re += amplitude * std::cos(phase);
        out.im += amplitude * std::sin(phase);
        out.magnitude += std::fabs(amplitude);
    }
    return out;
}

// The list computation against the plain sum of every reflexion, within
// 1e-13 of the sum of the terms' magnitudes.
void expectPlainSums(const velmora::StructureModel& m, const std::vector<velmora::ReflexionRec>& refs) {
    const std::vector<double> weights(refs.size(), 1.0);
    velmora::Instrument ins;
    ins.lambda = 0.3;
    const auto out = velmora::computeStructureFactors(m, ins, refs, weights);
    ASSERT_EQ(out.size(), refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) {
        const auto& r = refs[i];
        const PlainSum plain = plainStructureFactor(m, r.hkl.h, r.hkl.k, r.hkl.l, r.dSpacing);
        const double tolerance = 1e-13 * plain.magnitude;
        ASSERT_NEAR(out[i].fReal, plain.re, tolerance) << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
        ASSERT_NEAR(out[i].fImag, plain.im, tolerance) << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
    }
}

// Every plane of the box |h|, |k|, |l| ≤ n but the origin, with d from the
// reciprocal metric g.
std::vector<velmora::ReflexionRec> planesOfBox(int n, const double g[3][3]) {
    std::vector<velmora::ReflexionRec> out;
    for (int h = -n; h <= n; ++h)
        for (int k = -n; k <= n; ++k)
            for (int l = -n; l <= n; ++l) {
                if (h == 0 && k == 0 && l == 0) continue;
                const double v[3] = {double(h), double(k), double(l)};
                double q = 0.0;
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) q += v[i] * g[i][j] * v[j];
                out.push_back({makeIntVectorRec(h, k, l), 2, 1.0 / std::sqrt(q)});
            }
    return out;
}

MatrixRec metricOf(const double g[3][3]) {
    MatrixRec m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = g[i][j];
    return m;
}

// Sites of every displacement kind, a mixed site, an occupant without a
// factor and atoms on special positions.
std::vector<TestSite> mixedSites() {
    using Site = velmora::StructureModel::Site;
    return {
        {0.1370, 0.2910, 0.4130, Site{{{1.0, 1}}, anisotropic(0.012, 0.020, 0.009, 0.002, -0.003, 0.004)}},
        {0.6210, 0.0730, 0.8420,
         Site{{{0.7, 0}, {0.3, 1}}, anisotropic(0.008, 0.006, 0.011, -0.001, 0.002, 0.0)}},
        {0.3050, 0.8810, 0.1570, Site{{{1.0, 2}}, isotropic(1.7)}},
        {0.0, 0.0, 0.0, Site{{{1.0, 0}}, anisotropic(0.010, 0.015, 0.007, 0.001, 0.0, -0.002)}},
        {0.5, 0.5, 0.0, Site{{{0.5, 2}, {0.25, -1}}, isotropic(0.9)}},
        {0.4440, 0.1980, 0.7310, Site{{{1.0, 2}}, {}}},
        {0.2220, 0.6660, 0.5550, Site{{{1.0, 2}, {0.0, 1}}, isotropic(-0.4)}},
    };
}

} // namespace

// The list computation (shared displacement factors, vector exponentials,
// pairs of atoms at x and −x summed as cosines) against the plain sum over
// every atom, in groups with and without a centre of symmetry at the origin
// and with one away from it, with the mixed sites.
TEST(StructureFactors, ListComputationIsThePlainSumOverTheAtoms) {
    const std::vector<TestSite> sites = mixedSites();
    // Cells of the groups' systems, as reciprocal metrics.
    const double a = 7.1, b = 9.3, c = 8.2, beta = 104.0 * kPi / 180.0;
    const double s = std::sin(beta), cs = std::cos(beta);
    const double monoclinic[3][3] = {{1 / (a * a * s * s), 0, -cs / (a * c * s * s)},
                                     {0, 1 / (b * b), 0},
                                     {-cs / (a * c * s * s), 0, 1 / (c * c * s * s)}};
    const double orthorhombic[3][3] = {{1 / (a * a), 0, 0}, {0, 1 / (b * b), 0}, {0, 0, 1 / (c * c)}};
    struct Group {
        const char* symbol;
        int originChoice;
        const double (*metric)[3];
    } groups[] = {{"P 21/c", 0, monoclinic},       {"P -1", 0, monoclinic},
                  {"P 21 21 21", 0, orthorhombic}, {"P n n n", 1, orthorhombic},
                  {"P n n n", 2, orthorhombic},    {"P 1", 0, monoclinic}};
    for (const Group& group : groups) {
        SCOPED_TRACE(testing::Message() << group.symbol << " origin " << group.originChoice);
        velmora::StructureModel m = modelOf(operatorsOf(group.symbol, group.originChoice), sites);
        m.volume = 500.0;
        expectPlainSums(m, planesOfBox(6, group.metric));
        // With the metric the isotropic factors go along rows.
        m.reciprocalMetric = metricOf(group.metric);
        expectPlainSums(m, planesOfBox(6, group.metric));
    }
}

// Anisotropic factors are carried along rows of reflexions (h k l), (h k l+s)
// …: long rows (more steps than a row takes before starting afresh), rows with
// steps of 2 and 3 and gaps, a row of one reflexion, indices given in no order,
// a repeated plane, and tensors whose factors fall below any bound a row can
// go on from (with and without symmetry copies that share a tensor), against
// the plain sum over the atoms.
TEST(StructureFactors, AnisotropicFactorsAlongRowsAreThePlainSum) {
    using Site = velmora::StructureModel::Site;
    const double metric[3][3] = {{1.0 / 400.0, 0, 0}, {0, 1.0 / 441.0, 0}, {0, 0, 1.0 / 484.0}};
    auto planes = [&](int h, int k, std::initializer_list<int> ls) {
        std::vector<velmora::ReflexionRec> out;
        for (int l : ls) {
            const double q = h * h * metric[0][0] + k * k * metric[1][1] + l * l * metric[2][2];
            out.push_back({makeIntVectorRec(h, k, l), 2, 1.0 / std::sqrt(q)});
        }
        return out;
    };
    std::vector<velmora::ReflexionRec> refs;
    auto add = [&](std::vector<velmora::ReflexionRec> more) {
        refs.insert(refs.end(), more.begin(), more.end());
    };
    std::vector<int> longRow;
    for (int l = -40; l <= 40; ++l) longRow.push_back(l);
    for (int l : longRow) add(planes(3, -2, {l}));
    add(planes(1, 5, {-8, -6, -4, -2, 0, 2, 4, 6, 8, 11, 14, 17, 18}));
    for (int l = -45; l <= 45; l += 3) add(planes(2, 1, {l}));
    add(planes(0, 1, {-30, -27, -24, 3, 3, 4}));
    add(planes(7, 0, {1}));
    add(planes(-20, 21, {-22, -21, -20, -19}));
    // No order: the list reversed in part and interleaved.
    std::reverse(refs.begin() + 20, refs.begin() + 60);
    for (std::size_t i = 0; i + 7 < refs.size(); i += 7) std::swap(refs[i], refs[i + 7]);

    const std::vector<TestSite> sites = {
        {0.1370, 0.2910, 0.4130,
         Site{{{1.0, 1}}, anisotropic(0.0012, 0.0020, 0.0009, 0.0002, -0.0003, 0.0004)}},
        {0.6210, 0.0730, 0.8420, Site{{{1.0, 0}}, anisotropic(0.0008, 0.0006, 0.0011, -0.0001, 0.0002, 0.0)}},
        // Factors that vanish (below the smallest double) at the ends of the long
        // row and are near 1 in its middle, and ratios
        // beyond any bound: these are not carried along.
        {0.3050, 0.8810, 0.1570, Site{{{1.0, 2}}, anisotropic(0.02, 0.03, 0.5, 0.001, 0.002, -0.003)}},
        {0.4440, 0.1980, 0.7310, Site{{{1.0, 2}}, isotropic(1.1)}},
    };
    for (const char* symbol : {"P 1", "P 21/c"}) {
        SCOPED_TRACE(symbol);
        velmora::StructureModel m = modelOf(operatorsOf(symbol), sites);
        m.volume = 20.0 * 21.0 * 22.0;
        expectPlainSums(m, refs);
    }
    // Isotropic factors along the same rows, from the metric: with a factor
    // that vanishes along the long row, one that grows (B < 0), and a metric
    // that does not fit the d-spacings (the plain factors then stand).
    std::vector<TestSite> isotropicSites = sites;
    isotropicSites.push_back({0.7770, 0.5120, 0.0310, Site{{{1.0, 1}}, isotropic(400.0)}});
    isotropicSites.push_back({0.9130, 0.3380, 0.6060, Site{{{1.0, 0}}, isotropic(-0.6)}});
    const double wrong[3][3] = {{1.0 / 400.0, 0, 0}, {0, 1.0 / 441.0, 0}, {0, 0, 1.0 / 480.0}};
    for (const char* symbol : {"P 1", "P 21/c"})
        for (const auto* g : {metric, wrong}) {
            SCOPED_TRACE(testing::Message() << symbol << (g == metric ? " metric" : " wrong metric"));
            velmora::StructureModel m = modelOf(operatorsOf(symbol), isotropicSites);
            m.volume = 20.0 * 21.0 * 22.0;
            m.reciprocalMetric = metricOf(g);
            expectPlainSums(m, refs);
        }
}

// A walk by steps of one to sixteen index units either way on every axis,
// longer steps starting anew and a reflexion repeated gives the sums of the
// tables.
TEST(StructureFactorKernel, AWalkGivesTheSumsOfTheTables) {
    std::vector<StructureFactorKernel::AtomPosition> atoms;
    std::vector<double> amplitude;
    for (int a = 0; a < 37; ++a) {
        atoms.push_back({std::fmod(0.137 * a + 0.011, 1.0), std::fmod(0.291 * a + 0.05, 1.0),
                         std::fmod(0.413 * a + 0.3, 1.0)});
        amplitude.push_back(1.0 + 0.1 * a);
    }
    const StructureFactorKernel tables(atoms, 9, 9, 40);
    const StructureFactorKernel untabled(atoms, 9, 9, 40, 0);
    ASSERT_TRUE(tables.usesTables());
    ASSERT_FALSE(untabled.usesTables());
    const int path[][3] = {{1, 2, -3}, {1, 2, -2},  {1, 2, 0},    {1, 2, 4},    {1, 2, 4},   {1, 2, 1},
                           {1, 2, -3}, {1, 2, 13},  {1, 2, 37},   {1, 3, 37},   {1, 3, 40},  {0, 0, 1},
                           {1, -1, 3}, {-1, -1, 3}, {-9, 9, -40}, {-9, 9, -36}, {-8, 5, -33}};
    StructureFactorKernel::Walk walk(untabled), cosines(untabled);
    for (const auto& p : path) {
        SCOPED_TRACE(testing::Message() << p[0] << " " << p[1] << " " << p[2]);
        double re = 0.0, im = 0.0, walkRe = 0.0, walkIm = 0.0;
        tables.weightedSum(p[0], p[1], p[2], amplitude.data(), re, im);
        walk.weightedSum(p[0], p[1], p[2], amplitude.data(), walkRe, walkIm);
        EXPECT_NEAR(walkRe, re, 1e-12 * 100.0);
        EXPECT_NEAR(walkIm, im, 1e-12 * 100.0);
        EXPECT_NEAR(cosines.weightedCosineSum(p[0], p[1], p[2], amplitude.data()), re, 1e-12 * 100.0);
    }
}

// The list computation without tables, forced by a limit of 0, walks a
// shuffled list with gaps in its lines: each reflexion keeps its own values.
TEST(StructureFactors, ListComputationWithoutTablesGivesTheTabledValues) {
    const double g[3][3] = {{1 / (7.1 * 7.1), 0, 0}, {0, 1 / (9.3 * 9.3), 0}, {0, 0, 1 / (8.2 * 8.2)}};
    std::vector<velmora::ReflexionRec> refs;
    for (const velmora::ReflexionRec& r : planesOfBox(7, g))
        if ((r.hkl.l * 7 + r.hkl.k * 3) % 5 != 0) refs.push_back(r);
    std::mt19937 rng(5);
    std::shuffle(refs.begin(), refs.end(), rng);
    std::vector<double> weights(refs.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 + 0.5 * static_cast<double>(i % 4);
    velmora::Instrument ins;
    ins.lambda = 0.3;
    for (const char* symbol : {"P 21/c", "P 21 21 21"}) {
        SCOPED_TRACE(symbol);
        velmora::StructureModel m = modelOf(operatorsOf(symbol), mixedSites());
        m.volume = 500.0;
        const auto tabled = velmora::computeStructureFactors(m, ins, refs, weights);
        const auto walked = velmora::computeStructureFactors(m, ins, refs, weights, 0);
        ASSERT_EQ(walked.size(), refs.size());
        double strongest = 0.0;
        for (const auto& v : tabled) strongest = std::max(strongest, v.intensity);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const auto& r = refs[i];
            const double scale = plainStructureFactor(m, r.hkl.h, r.hkl.k, r.hkl.l, r.dSpacing).magnitude;
            ASSERT_NEAR(walked[i].fReal, tabled[i].fReal, 1e-12 * scale)
                << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
            ASSERT_NEAR(walked[i].fImag, tabled[i].fImag, 1e-12 * scale)
                << r.hkl.h << " " << r.hkl.k << " " << r.hkl.l;
            ASSERT_NEAR(walked[i].intensity, tabled[i].intensity, 1e-12 * strongest);
        }
    }
}

// Anisotropic and isotropic sites in a centric and an acentric group against
// values computed at development time with python3-gemmi 0.5.7 (its form
// factors, U in the reciprocal-axes convention of a CIF, values exact in
// single precision, which it keeps them in): a = 7.1, b = 9.3, c = 8.2 Å,
// β = 104° for P 21/c and 90° for P 21 21 21; O1 and S1 anisotropic, O2
// with U = 0.015625 Å².
TEST(StructureFactors, AnisotropicSitesAgreeWithAnIndependentProgram) {
    using Site = velmora::StructureModel::Site;
    const double U[2][6] = {{0.015625, 0.01171875, 0.009765625, 0.001953125, -0.0029296875, 0.00390625},
                            {0.01953125, 0.0078125, 0.0107421875, -0.0009765625, 0.0048828125, 0.0}};
    struct Row {
        int h, k, l;
        double d, re, im;
    };
    struct Case {
        const char* symbol;
        double beta;
        std::vector<Row> rows;
    } cases[] = {
        {"P 21/c",
         104.0,
         {{1, 1, 0, 5.5357255780022498, 14.716037824609465, 0.0},
          {2, 1, -3, 2.3246373914570531, -3.2324432556088905, 0.0},
          {0, 2, 1, 4.0146484895388657, 64.61096259560307, 0.0},
          {-3, 4, 2, 1.6119597034460462, 1.1816414564391877, 0.0},
          {5, -2, 6, 0.84319725359826481, 2.0683047730004138, 0.0},
          {1, 7, -4, 1.1145239550003956, 7.5849375458308597, 0.0},
          {-6, 3, -5, 0.81048637766265874, 8.1463350411361457, 0.0}}},
        {"P 21 21 21",
         90.0,
         {{1, 2, 3, 2.236435037379378, -39.43556873270127, -8.7363658096630168},
          {-2, 3, 1, 2.2457471884664035, 7.0992947775150652, 5.7271326869844508},
          {4, 1, -5, 1.1945787044108591, -4.4198127230975324, -11.056952214832474},
          {3, -6, 2, 1.2363050599565704, 15.930950788973261, 1.9449980716976101},
          {0, 2, 5, 1.5466269170162548, -34.595963823981776, 0.0},
          {7, -3, -4, 0.8723595178952539, 0.9593856080510732, 0.50643833539191907},
          {-5, 5, 6, 0.87026312195537459, -3.5476321135331959, 11.065572651158973}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        // β_ij = 2π² U_ij a*_i a*_j, with the reciprocal lengths of the monoclinic cell.
        const double sinBeta = std::sin(c.beta * kPi / 180.0);
        const double rl[3] = {1.0 / (7.1 * sinBeta), 1.0 / 9.3, 1.0 / (8.2 * sinBeta)};
        auto beta = [&](const double* u) {
            const double t = 2.0 * kPi * kPi;
            return anisotropic(t * u[0] * rl[0] * rl[0], t * u[1] * rl[1] * rl[1], t * u[2] * rl[2] * rl[2],
                               t * u[3] * rl[0] * rl[1], t * u[4] * rl[0] * rl[2], t * u[5] * rl[1] * rl[2]);
        };
        const std::vector<TestSite> sites = {{0.1370, 0.2910, 0.4130, Site{{{1.0, 0}}, beta(U[0])}},
                                             {0.6210, 0.0730, 0.8420, Site{{{1.0, 1}}, beta(U[1])}},
                                             {0.3050, 0.8810, 0.1570, Site{{{1.0, 0}}, isotropic(8.0 * kPi * kPi * 0.015625)}}};
        velmora::StructureModel m = modelOf(operatorsOf(c.symbol), sites);
        m.factors = {kO, xray({6.9053, 1.4679, 5.2034, 22.2151, 1.4379, 0.2536, 1.5863, 56.172, 0.8669})};
        m.volume = 1.0;
        std::vector<velmora::ReflexionRec> refs;
        for (const Row& r : c.rows) refs.push_back({makeIntVectorRec(r.h, r.k, r.l), 2, r.d});
        const std::vector<double> weights(refs.size(), 1.0);
        velmora::Instrument ins;
        ins.lambda = 0.3;
        const auto out = velmora::computeStructureFactors(m, ins, refs, weights);
        ASSERT_EQ(out.size(), refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const Row& r = c.rows[i];
            EXPECT_NEAR(out[i].fReal, r.re, 1e-6 * (1.0 + std::fabs(r.re))) << r.h << " " << r.k << " " << r.l;
            EXPECT_NEAR(out[i].fImag, r.im, 1e-6 * (1.0 + std::fabs(r.im))) << r.h << " " << r.k << " " << r.l;
        }
    }
}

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
    disp.beta = makeMatrixRec(0.012, 0.002, -0.003, 0.002, 0.020, 0.004, -0.003, 0.004, 0.009);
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
