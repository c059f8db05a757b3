#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "support/CrystalFixtures.h"
#include "platform/Dispatch.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <tuple>

namespace {

using HKL = std::tuple<int, int, int>;

std::shared_ptr<VLCrystal> crystal(const char* symbol, double a, double b, double c, double al, double be,
                                   double ga, int originChoice = 0) {
    auto x = velmora::test::makeCrystal(symbol, {a, b, c, al, be, ga}, originChoice);
    x->generateGepsFromSpacegroup();
    x->setIsCentrosymmetric(x->hasCentreOfSymmetry());
    x->setHasInversionOperator(x->symmetryIncludesInversion());
    return x;
}

// The reflexions by their indices, with multiplicities.
std::map<HKL, int> listed(VLCrystal& x, double dMin) {
    std::map<HKL, int> out;
    auto refs = x.reflexionsArrayWithMinimumDSpacing(dMin, 0);
    if (!refs) return out;
    for (const VLReflexion& r : *refs) out[{r.h, r.k, r.l}] = r.multiplicity;
    return out;
}

// Multiplicity of a reflexion found by any of the listed equivalent indices;
// 0 when absent.
int multiplicityOf(const std::map<HKL, int>& list, std::initializer_list<HKL> forms) {
    for (const HKL& f : forms) {
        auto it = list.find(f);
        if (it != list.end()) return it->second;
    }
    return 0;
}

} // namespace

TEST(ReflexionGeneration, PrimitiveCubicTriclinicSymmetryKeepsPlanesApart) {
    auto x = crystal("P 1", 4, 4, 4, 90, 90, 90);
    int hMax, kMax, lMax;
    EXPECT_EQ(x->maxNumRefsFor(1.0 / 2.0, hMax, kMax, lMax), 124);
    EXPECT_EQ(hMax, 2);
    auto list = listed(*x, 2.0);
    EXPECT_EQ(list.at({1, 0, 0}), 2);
    EXPECT_EQ(list.at({0, 1, 0}), 2);
    EXPECT_EQ(list.at({0, 0, 1}), 2);
}

// Multiplicities and extinctions from International Tables, one group of each
// crystal system (centring, glide and screw absences among them).
TEST(ReflexionGeneration, MultiplicitiesAndAbsences) {
    struct Case {
        const char* symbol;
        double a, b, c, al, be, ga;
        int origin;
        std::vector<std::pair<std::vector<HKL>, int>> expect; // equivalent forms, multiplicity (0 = absent)
    } cases[] = {
        {"P m -3 m",
         4,
         4,
         4,
         90,
         90,
         90,
         0,
         {{{{1, 0, 0}}, 6},
          {{{1, 1, 0}}, 12},
          {{{1, 1, 1}}, 8},
          {{{2, 1, 0}}, 24},
          {{{2, 2, 1}}, 24},
          {{{3, 0, 0}}, 6}}},
        {"F m -3 m",
         5.64,
         5.64,
         5.64,
         90,
         90,
         90,
         0,
         {{{{1, 0, 0}}, 0},
          {{{1, 1, 0}}, 0},
          {{{2, 1, 0}}, 0},
          {{{1, 1, 1}}, 8},
          {{{2, 0, 0}}, 6},
          {{{2, 2, 0}}, 12}}},
        {"F d -3 m",
         5.43,
         5.43,
         5.43,
         90,
         90,
         90,
         2,
         {{{{1, 1, 1}}, 8},
          {{{2, 0, 0}}, 0},
          {{{2, 2, 0}}, 12},
          {{{3, 1, 1}}, 24},
          {{{2, 2, 2}}, 8},
          {{{4, 0, 0}}, 6}}},
        {"I m -3 m", 3.3, 3.3, 3.3, 90, 90, 90, 0, {{{{1, 1, 0}}, 12}, {{{1, 0, 0}}, 0}, {{{2, 0, 0}}, 6}}},
        {"P 1 21/c 1",
         5,
         6,
         7,
         90,
         100,
         90,
         0,
         {{{{0, 1, 0}}, 0},
          {{{0, 2, 0}}, 2},
          {{{1, 0, 1}, {1, 0, -1}}, 0},
          {{{1, 0, 2}}, 2},
          {{{1, 1, 1}}, 4}}},
        {"P n m a",
         8.48,
         5.398,
         6.958,
         90,
         90,
         90,
         0,
         {{{{0, 1, 0}}, 0},
          {{{0, 1, 1}}, 4},
          {{{0, 1, 2}}, 0},
          {{{1, 1, 0}}, 0},
          {{{2, 1, 0}}, 4},
          {{{1, 0, 0}}, 0},
          {{{2, 0, 0}}, 2},
          {{{1, 1, 1}}, 8}}},
        {"P 4/m m m",
         4,
         4,
         6,
         90,
         90,
         90,
         0,
         {{{{1, 0, 0}}, 4}, {{{0, 0, 1}}, 2}, {{{1, 1, 0}}, 4}, {{{2, 1, 0}}, 8}, {{{2, 1, 1}}, 16}}},
        {"P 63/m m c",
         3.2,
         3.2,
         5.2,
         90,
         90,
         120,
         0,
         {{{{1, 0, 0}}, 6}, {{{0, 0, 1}}, 0}, {{{0, 0, 2}}, 2}, {{{1, 0, 1}}, 12}, {{{1, 1, 0}}, 6}}},
        {"R -3 m",
         4.9,
         4.9,
         13.9,
         90,
         90,
         120,
         0,
         {{{{1, 0, 1}, {0, 1, -1}}, 6}, {{{1, 0, 0}}, 0}, {{{0, 0, 3}}, 2}, {{{0, 0, 1}}, 0}}},
        {"R -3 m", 5.0, 5.0, 5.0, 57.5, 57.5, 57.5, 0, {{{{1, 0, 0}}, 6}, {{{1, 1, 1}}, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        auto x = crystal(c.symbol, c.a, c.b, c.c, c.al, c.be, c.ga, c.origin);
        auto list = listed(*x, 1.0);
        for (const auto& [forms, mult] : c.expect) {
            std::vector<HKL> all = forms;
            for (const HKL& f : forms) all.push_back({-std::get<0>(f), -std::get<1>(f), -std::get<2>(f)});
            int found = 0;
            for (const HKL& f : all)
                if (list.count(f)) found = list.at(f);
            EXPECT_EQ(found, mult) << std::get<0>(forms[0]) << std::get<1>(forms[0]) << std::get<2>(forms[0]);
        }
        // Multiplicities of the whole list add up to the lattice points of the
        // sphere, counted in a box twice as large as any bound needs.
        long total = 0;
        for (const auto& [hkl, m] : list) total += m;
        long points = 0;
        const int n = static_cast<int>(2.0 * std::max({c.a, c.b, c.c})) + 2;
        for (int h = -n; h <= n; ++h)
            for (int k = -n; k <= n; ++k)
                for (int l = -n; l <= n; ++l)
                    if ((h || k || l) && x->dSpacingForH(h, k, l) > 1.0 && !x->latticeAbsenceAtH(h, k, l) &&
                        x->allowedReflexionAtH(h, k, l))
                        ++points;
        EXPECT_EQ(total, points);
    }
}

TEST(ReflexionGeneration, EqualSpacingButNotEquivalentStayApart) {
    // In a cube (3 0 0) and (2 2 1) share d = a/3 but are different reflexions.
    auto x = crystal("P m -3 m", 4, 4, 4, 90, 90, 90);
    auto list = listed(*x, 1.3);
    EXPECT_EQ(multiplicityOf(list, {{3, 0, 0}}), 6);
    EXPECT_EQ(multiplicityOf(list, {{2, 2, 1}}), 24);
}

TEST(ReflexionGeneration, CountLimitKeepsTheLargestSpacings) {
    auto x = crystal("P 1", 7, 8, 9, 90, 90, 90);
    auto all = x->reflexionsArrayWithMinimumDSpacing(1.0, 0);
    auto ten = x->reflexionsArrayWithMinimumDSpacing(1.0, 10);
    ASSERT_TRUE(all && ten);
    ASSERT_LE(ten->size(), 10u);
    ASSERT_GE(ten->size(), 5u);
    for (std::size_t i = 0; i < ten->size(); ++i) EXPECT_EQ((*ten)[i].dSpacing, (*all)[i].dSpacing);
    for (std::size_t i = 1; i < all->size(); ++i) ASSERT_GE((*all)[i - 1].dSpacing, (*all)[i].dSpacing);
}

TEST(ReflexionGeneration, LimitsAndDegenerateBoxes) {
    auto x = crystal("P 1", 4, 4, 4, 90, 90, 90);
    // Below 0.01 Å the limit is raised: the box is that of 0.01 Å.
    int h1, k1, l1, h2, k2, l2;
    x->maxNumRefsFor(1.0 / 0.01, h1, k1, l1);
    EXPECT_EQ(h1, 400);
    // Each index stops at 32000 however large the cell.
    auto huge = crystal("P 1", 1e6, 1e6, 1e6, 90, 90, 90);
    EXPECT_EQ(huge->maxNumRefsFor(100.0, h2, k2, l2), 64001L * 64001L * 64001L - 1);
    EXPECT_EQ(h2, 32000);
    // Nothing above a d-spacing larger than the cell.
    EXPECT_FALSE(x->reflexionsArrayWithMinimumDSpacing(10.0, 0));
}

// The question comes before the work and is obeyed; its answer is kept for
// the crystal's later lists, which ask nothing more (a recalculation does not
// ask again).
TEST(ReflexionGeneration, LargeListQuestionComesFirstAndIsObeyed) {
    auto& backend = velmora::test::headlessBackend();
    for (int answer : {0, 1}) {
        auto x = crystal("P -1", 30, 31, 32, 90, 90, 90);
        velmora::test::clearLog();
        backend.setChoiceHandler([answer](const VLHeadlessBackend::Alert&) { return answer; });
        auto list = x->reflexionsArrayWithMinimumDSpacing(0.7, 0);
        backend.setChoiceHandler(nullptr);
        ASSERT_TRUE(list);
        auto alerts = backend.alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Truncate", "Continue"}));
        EXPECT_NE(alerts[0].message.find("million reflexions"), std::string::npos);
        if (answer == 0)
            EXPECT_EQ(list->size(), 100000u);
        else
            EXPECT_GT(list->size(), 100000u);
        // Again: the same answer, without a question.
        backend.setChoiceHandler([answer](const VLHeadlessBackend::Alert&) { return 1 - answer; });
        const std::size_t first = list->size();
        list = x->reflexionsArrayWithMinimumDSpacing(0.7, 0);
        backend.setChoiceHandler(nullptr);
        ASSERT_TRUE(list);
        EXPECT_EQ(backend.alerts().size(), 1u);
        EXPECT_EQ(list->size(), first);
    }
    velmora::test::clearLog();
}

// From a worker the question is queued and the worker truncates without
// waiting for the main thread; the answer, once given, decides the crystal's
// next lists, which ask nothing more.
TEST(ReflexionGeneration, LargeListQuestionFromAWorkerDoesNotWaitForTheAnswer) {
    auto x = crystal("P -1", 30, 31, 32, 90, 90, 90);
    auto& backend = velmora::test::headlessBackend();
    velmora::test::clearLog();
    auto onWorker = [&] {
        std::optional<std::vector<VLReflexion>> list;
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            list = x->reflexionsArrayWithMinimumDSpacing(0.7, 0);
            returned = true;
        });
        // The main thread does not pump its queue meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!returned && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool finished = returned.load();
        if (!finished) platform::MainQueue::runUntil([&] { return returned.load(); }); // set it free
        worker.join();
        EXPECT_TRUE(finished) << "the worker waited for the main thread";
        return list;
    };
    backend.setChoiceHandler([](const VLHeadlessBackend::Alert&) { return 1; });
    auto first = onWorker();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 100000u) << "truncated: the safe answer while none came";
    auto second = onWorker(); // asked once only, while the answer is still to come
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 100000u);
    EXPECT_TRUE(backend.alerts().empty());

    platform::MainQueue::drain(); // the user answers "Continue"
    auto alerts = backend.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"Truncate", "Continue"}));
    auto third = onWorker();
    ASSERT_TRUE(third);
    EXPECT_GT(third->size(), 100000u);
    platform::MainQueue::drain();
    EXPECT_EQ(backend.alerts().size(), 1u);
    backend.setChoiceHandler(nullptr);
    velmora::test::clearLog();
}

TEST(ReflexionGeneration, RelatedPlanesAndLatticeMultiplicity) {
    auto cubic = crystal("P m -3 m", 4, 4, 4, 90, 90, 90);
    EXPECT_EQ(cubic->planesRelatedBySymmetryTo(makeIntVectorRec(1, 0, 0), false).size(), 6u);
    EXPECT_EQ(cubic->planesRelatedBySymmetryTo(makeIntVectorRec(1, 2, 3), false).size(), 48u);
    auto polar = crystal("P 4 m m", 4, 4, 6, 90, 90, 90);
    // Without inversion the Friedel mates join when asked.
    EXPECT_EQ(polar->planesRelatedBySymmetryTo(makeIntVectorRec(0, 0, 1), false).size(), 1u);
    EXPECT_EQ(polar->planesRelatedBySymmetryTo(makeIntVectorRec(0, 0, 1), true).size(), 2u);
    EXPECT_EQ(crystal("F m -3 m", 5, 5, 5, 90, 90, 90)->latticeMultiplicity(), 4);
    EXPECT_EQ(crystal("R -3 m", 5, 5, 13, 90, 90, 120)->latticeMultiplicity(), 3);
    EXPECT_EQ(crystal("R -3 m", 5, 5, 5, 60, 60, 60)->latticeMultiplicity(), 1);
}

// The list follows the cell as it is now, without a call to recompute the reciprocal cell.
TEST(ReflexionGeneration, ListFollowsTheCurrentCell) {
    auto x = crystal("P m -3 m", 4, 4, 4, 90, 90, 90);
    ASSERT_NEAR(x->reflexionsArrayWithMinimumDSpacing(1.0, 0)->front().dSpacing, 4.0, 1e-12);
    x->setA(5.0);
    x->setB(5.0);
    x->setC(5.0);
    ASSERT_NEAR(x->reflexionsArrayWithMinimumDSpacing(1.0, 0)->front().dSpacing, 5.0, 1e-12);
}
