// The stages of the phase search on the packed d-spacings of a snapshot,
// against a plain reference written here that decodes every entry and
// compares its reflexions with d ± tolerance in double precision: on a
// synthetic database with reflexions one single-precision step either side of
// the window's bounds, lists of every length in one block, neutron lists,
// damaged records and formulae for the element filter.
#include "crystal/VLCrystal.h"
#include "phaseid/VLDatabaseController.h"
#include "platform/Files.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "support/ScratchDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using velmora::DSpacingWindow;
using Numbers = std::vector<std::uint32_t>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Query {
    double d, tolerance;
};

// Windows whose bounds fall between singles, on singles, at zero width, empty,
// beyond the range of singles and not a number.
const Query kQueries[] = {
    {3.0, 0.01}, {2.25, 0.25}, {1.1, 1e-7}, {4.0, 0.0}, {0.3, 0.0}, {2.0, -0.01},
    {5.0, 1e300}, {static_cast<double>(kInf), 1.0}, {1e39, 1e38}, {kNaN, 0.1}, {3.0, kNaN},
};

// The singles around x: a few steps below and above the nearest one.
std::vector<double> singlesAround(double x) {
    std::vector<double> v;
    if (std::isnan(x) || std::fabs(x) > 3.4e38) return v;
    float f = static_cast<float>(x);
    for (int i = 0; i < 3; ++i) f = std::nextafter(f, -kInf);
    for (int i = 0; i < 7; ++i, f = std::nextafter(f, kInf)) v.push_back(f);
    return v;
}

// d-spacings at the bounds of every query, and a few special values.
std::vector<double> boundaryValues() {
    std::vector<double> v;
    for (const Query& q : kQueries)
        for (double x : {q.d - q.tolerance, q.d + q.tolerance, q.d})
            for (double s : singlesAround(x)) v.push_back(s);
    for (double s : {0.0, 1e-45, static_cast<double>(kInf), kNaN, 3.4028234663852886e38, 1e30}) v.push_back(s);
    return v;
}

std::shared_ptr<VLDatabaseObject> entry(int n, VLDatabaseObject::Reflexions x,
                                        std::optional<VLDatabaseObject::Reflexions> neutrons = {}) {
    static const char* const kFormulae[] = {"SiO2", "Al2O3", "NaCl", "Fe2O3", "", "Na2SiO3", "Q7"};
    auto e = std::make_shared<VLDatabaseObject>();
    e->title = platform::format("Entry %05d", n);
    if (const char* f = kFormulae[n % 7]; *f) e->formula = f;
    e->a = e->b = e->c = 5.0;
    e->alpha = e->beta = e->gamma = 90.0;
    if (!x.empty()) e->xRayRefs = std::move(x);
    e->neutronRefs = std::move(neutrons);
    return e;
}

// n little-endian bytes of v.
void put(std::uint32_t v, std::size_t n, platform::Bytes& data) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    data.insert(data.end(), bytes, bytes + n);
}

// A record with a field list of its own: a title, then the raw fields.
void appendRecord(const std::string& title, const platform::Bytes& fields, platform::Bytes& list) {
    platform::Bytes record{'T'};
    put(static_cast<std::uint32_t>(title.size()), 2, record);
    record.insert(record.end(), title.begin(), title.end());
    record.insert(record.end(), fields.begin(), fields.end());
    put(static_cast<std::uint32_t>(record.size()), 4, list);
    list.insert(list.end(), record.begin(), record.end());
}

// A reflexion list field of `count` records at d (the count may claim more than there are).
platform::Bytes listField(char tag, std::uint16_t count, const std::vector<float>& d) {
    platform::Bytes f{static_cast<std::uint8_t>(tag)};
    put(static_cast<std::uint32_t>(2 + 9 * d.size()), 2, f);
    put(count, 2, f);
    for (float v : d) {
        f.insert(f.end(), {1, 0, 0});
        put(std::bit_cast<std::uint32_t>(v), 4, f);
        f.insert(f.end(), {0xFF, 0xFF});
    }
    return f;
}

// The synthetic database: `count` entries (not a whole number of blocks), the
// reflexions drawn from the boundary values and from random d-spacings, lists
// of 0 to 40 reflexions, every fifth entry with a neutron list of its own when
// `neutrons`; then four hand-made records: a list whose count claims more
// records than it holds, two X lists (the last counts), an empty N list (X
// counts) and an N list before the X list.
std::shared_ptr<const VLDatabaseSnapshot> syntheticSnapshot(int count, bool neutrons) {
    const std::vector<double> boundary = boundaryValues();
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, boundary.size() - 1);
    std::uniform_real_distribution<double> anywhere(0.5, 6.0), unit(0.0, 1.0);
    std::uniform_int_distribution<int> length(0, 40);
    auto list = [&](int n) {
        VLDatabaseObject::Reflexions refs;
        for (int r = 0; r < n; ++r)
            refs.emplace_back(1, 0, 0, unit(rng) < 0.3 ? boundary[pick(rng)] : anywhere(rng), unit(rng));
        return refs;
    };
    VLDatabaseController::EntryList entries;
    for (int n = 0; n < count; ++n) {
        // Mostly the usual 20; some blocks mix empty, short and long lists.
        const int size = n % 3 == 0 ? length(rng) : 20;
        std::optional<VLDatabaseObject::Reflexions> own;
        if (neutrons && n % 5 == 0) own = list(length(rng));
        entries.push_back(entry(n, list(size), std::move(own)));
    }
    platform::Bytes file = VLDatabaseController::headerForCount(static_cast<std::uint32_t>(count + 4));
    platform::Bytes records = VLDatabaseController::dataForArray(entries);
    appendRecord("Claims too many", listField('X', 3, {3.0f, 2.25f}), records);
    platform::Bytes two = listField('X', 1, {3.0f});
    const platform::Bytes second = listField('X', 1, {2.0f});
    two.insert(two.end(), second.begin(), second.end());
    appendRecord("Two lists", two, records);
    platform::Bytes emptyNeutrons = listField('X', 1, {3.0f});
    const platform::Bytes none = listField('N', 0, {});
    emptyNeutrons.insert(emptyNeutrons.end(), none.begin(), none.end());
    appendRecord("Empty neutron list", emptyNeutrons, records);
    platform::Bytes neutronFirst = listField('N', 1, {2.0f});
    const platform::Bytes x = listField('X', 1, {3.0f});
    neutronFirst.insert(neutronFirst.end(), x.begin(), x.end());
    appendRecord("Neutron list first", neutronFirst, records);
    file.insert(file.end(), records.begin(), records.end());
    auto snapshot = VLDatabaseSnapshot::fromBytes(std::move(file));
    EXPECT_TRUE(snapshot);
    EXPECT_EQ(snapshot->count(), static_cast<std::uint64_t>(count + 4));
    return snapshot;
}

// The plain reference: decode the entry, take the list of the radiation and
// compare each d-spacing with d ± tolerance in double precision.
bool referenceHasReflexionNear(const VLDatabaseObject& e, double d, double tolerance, bool xRays) {
    const std::optional<VLDatabaseObject::Reflexions>& list = (!xRays && e.neutronRefs) ? e.neutronRefs : e.xRayRefs;
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [&](const VLDatabaseReflexion& r) {
        return r.dSpacing() >= d - tolerance && r.dSpacing() <= d + tolerance;
    });
}

bool referenceHasElements(const VLDatabaseObject& e, const std::vector<std::string>& elements) {
    if (elements.empty()) return true;
    if (!e.formula) return false;
    const auto table = VLCrystal::dictionaryWithArbitraryFormulaString(*e.formula);
    return table && std::all_of(elements.begin(), elements.end(), [&](const std::string& s) { return table->count(s) > 0; });
}

// The entries of the list that pass; the test of the decoded entry must agree
// with the first stage as it was, on the raw record (its reflexion list found
// in the fields and each d-spacing compared as a double).
Numbers referenceStage(const VLDatabaseSnapshot& s, const Numbers& list, double d, double tolerance, bool xRays,
                       const std::vector<std::string>& elements = {}) {
    Numbers passed;
    for (std::uint32_t i : list) {
        auto e = s.databaseObjectAtIndex(i);
        const std::span<const std::uint8_t> r = s.record(i);
        const bool raw = VLDatabaseObject::recordsHaveReflexionNear(
            VLDatabaseObject::reflexionRecordsInRecord(r.data(), r.size(), xRays), d, tolerance);
        EXPECT_EQ(raw, e && referenceHasReflexionNear(*e, d, tolerance, xRays)) << "entry " << i;
        if (raw && referenceHasElements(*e, elements)) passed.push_back(i);
    }
    return passed;
}

Numbers allEntries(const VLDatabaseSnapshot& s) {
    Numbers all(s.count());
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    return all;
}

std::string describe(const Query& q, bool xRays) {
    return platform::format("d %.17g, tolerance %.17g, %s", q.d, q.tolerance, xRays ? "X-rays" : "neutrons");
}

} // namespace

// A single lies in the window exactly when its double value lies in [d − tolerance, d + tolerance].
TEST(SearchStages, WindowOfSinglesIsTheClosedWindowOfDoubles) {
    std::vector<double> values = boundaryValues();
    for (double v : std::vector<double>(values)) values.push_back(-v);
    for (const Query& q : kQueries) {
        const DSpacingWindow w = DSpacingWindow::around(q.d, q.tolerance);
        for (double v : values) {
            const auto f = static_cast<float>(v); // every value is a single already
            const double x = f;
            EXPECT_EQ(w.contains(f), x >= q.d - q.tolerance && x <= q.d + q.tolerance)
                << describe(q, true) << ", value " << platform::format("%.17g", x);
        }
    }
}

// Stage 1 over more than one task's share of entries, with and without neutron lists of their own.
TEST(SearchStages, FirstStageSelectsWhatTheReferenceSelects) {
    for (bool neutrons : {false, true}) {
        const auto s = syntheticSnapshot(5003, neutrons);
        EXPECT_NE(&s->dSpacingIndex(false), &s->dSpacingIndex(true)); // a hand-made record has an N list
        const Numbers all = allEntries(*s);
        std::size_t selected = 0;
        for (const Query& q : kQueries)
            for (bool xRays : {true, false}) {
                const Numbers expected = referenceStage(*s, all, q.d, q.tolerance, xRays);
                EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, q.d, std::nullopt, q.tolerance, xRays),
                          expected)
                    << describe(q, xRays) << (neutrons ? ", own neutron lists" : "");
                selected += expected.size();
            }
        EXPECT_GT(selected, 0u);
        // The required elements: the formula read from the record for the entries that pass.
        for (const std::vector<std::string>& elements :
             {std::vector<std::string>{"Na"}, {"Si", "O"}, {"Fe", "Na"}, {"Q"}, {}}) {
            const Numbers expected = referenceStage(*s, all, 3.0, 0.01, true, elements);
            EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 3.0, elements, 0.01, true), expected)
                << elements.size() << " elements";
            // The entries themselves, decoded, in file order (told apart by
            // title: a reflexion at not-a-number is unequal to itself).
            const VLDatabaseController::EntryList found =
                VLDatabaseController::phasesInDatabaseMatchingPeakAt(*s, 3.0, elements, 0.01, true);
            ASSERT_EQ(found.size(), expected.size());
            for (std::size_t i = 0; i < found.size(); ++i)
                EXPECT_EQ(found[i]->title, s->databaseObjectAtIndex(expected[i])->title);
        }
    }
    // The hand-made records alone: a list that claims too much has no
    // reflexion, the last X list counts, an empty N list leaves the X list,
    // an N list before the X list still counts.
    const auto s = syntheticSnapshot(0, false);
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 2.25, std::nullopt, 0.0, true), Numbers{});
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 3.0, std::nullopt, 0.0, true), (Numbers{2, 3}));
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 2.0, std::nullopt, 0.0, true), Numbers{1});
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 3.0, std::nullopt, 0.0, false), Numbers{2});
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 2.0, std::nullopt, 0.0, false), (Numbers{1, 3}));
}

// No entries: a header alone, a header that promises entries the file does not
// hold, and entries (more than a block) none of which has a reflexion.
TEST(SearchStages, DatabasesWithoutReflexions) {
    VLDatabaseController::EntryList bare;
    for (int n = 0; n < 11; ++n) bare.push_back(entry(n, {}));
    platform::Bytes withEntries = VLDatabaseController::headerForCount(11);
    const platform::Bytes list = VLDatabaseController::dataForArray(bare);
    withEntries.insert(withEntries.end(), list.begin(), list.end());
    const platform::Bytes files[] = {VLDatabaseController::headerForCount(0), VLDatabaseController::headerForCount(3),
                                     withEntries};
    for (const platform::Bytes& file : files) {
        const auto s = VLDatabaseSnapshot::fromBytes(file);
        ASSERT_TRUE(s);
        EXPECT_EQ(&s->dSpacingIndex(false), &s->dSpacingIndex(true)); // no N list: one index serves both
        const Numbers all = allEntries(*s);
        for (bool xRays : {true, false}) {
            EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, 3.0, std::nullopt, 1e300, xRays), Numbers{});
            EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, all, 3.0, 1e300, xRays), Numbers{});
        }
        EXPECT_TRUE(VLDatabaseController::phasesInDatabaseMatchingPeakAt(*s, 3.0, std::nullopt, 1e300, true).empty());
    }
}

// A later stage keeps the entries of its list, in the list's order, that the reference keeps.
TEST(SearchStages, LaterStagesKeepWhatTheReferenceKeeps) {
    const auto s = syntheticSnapshot(1001, true);
    Numbers list = allEntries(*s);
    std::mt19937 rng(9);
    std::shuffle(list.begin(), list.end(), rng);
    list.insert(list.end(), {7, 7, 3, 2000000}); // repeated numbers, and one past the end that never passes
    for (const Query& q : kQueries)
        for (bool xRays : {true, false}) {
            Numbers expected;
            for (std::uint32_t i : list)
                if (i < s->count() && !referenceStage(*s, {i}, q.d, q.tolerance, xRays).empty()) expected.push_back(i);
            EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, list, q.d, q.tolerance, xRays), expected)
                << describe(q, xRays);
        }
    EXPECT_EQ(VLDatabaseController::entryNumbersMatchingPeakAt(*s, Numbers{}, 3.0, 0.01, true), Numbers{});
}

// The whole search on the synthetic database: the candidates of a chain of
// reference stages, scored and ranked, are those the search answers.
TEST(SearchStages, SearchAnswersTheCandidatesOfTheReferenceStages) {
    const auto s = syntheticSnapshot(5003, false);
    // The measured peaks: the reflexions of one entry, a few of them moved just outside the window.
    const auto source = s->databaseObjectAtIndex(42);
    ASSERT_TRUE(source && source->xRayRefs && source->xRayRefs->size() >= 4);
    for (double tolerance : {0.01, 0.05, 0.2}) {
        std::vector<VLPhasePeak> peaks;
        for (const VLDatabaseReflexion& r : *source->xRayRefs)
            peaks.push_back({r.dSpacing() + (peaks.size() % 4 == 3 ? tolerance * 1.5 : 0.0), r.relativeIntensity()});
        std::stable_sort(peaks.begin(), peaks.end(),
                         [](const VLPhasePeak& a, const VLPhasePeak& b) { return a.relativeIntensity > b.relativeIntensity; });
        Numbers candidates = referenceStage(*s, allEntries(*s), peaks[0].dSpacing, tolerance, true);
        for (std::size_t n = 1; n < std::min<std::size_t>(20, peaks.size()); ++n) {
            const Numbers next = referenceStage(*s, candidates, peaks[n].dSpacing, tolerance, true);
            if (next.empty()) break;
            candidates = next;
            if (candidates.size() == 1) break;
        }
        VLDatabaseController::FitList expected;
        for (std::uint32_t i : candidates) {
            const auto e = s->databaseObjectAtIndex(i);
            std::vector<VLPhasePeak> mine = VLDatabaseController::peakPositionsInRange({0.5, 20.0}, *e, true);
            std::stable_sort(mine.begin(), mine.end(),
                             [](const VLPhasePeak& a, const VLPhasePeak& b) { return a.relativeIntensity > b.relativeIntensity; });
            expected.emplace_back(e, VLDatabaseController::compareCandidatePeaks(mine, peaks, tolerance, false, false));
        }
        std::stable_sort(expected.begin(), expected.end(), VLDatabaseFitObject::ranksBefore);

        // The search through a controller over the same file.
        velmora::test::ScratchDir dir("search-stages");
        platform::Bytes file = VLDatabaseController::headerForCount(static_cast<std::uint32_t>(s->headerCount()));
        file.insert(file.end(), s->entryList().begin(), s->entryList().end());
        platform::writeFileAtomically(dir.path("PhaseID.data"), file);
        platform::UserDefaults::standard().removeObject(VLDatabaseController::kFilePathKey);
        VLDatabaseController controller({dir.path("user/PhaseID.data"), dir.path("PhaseID.data"), ""});
        const auto fits = controller.matchPeaks(peaks, {0.5, 20.0}, std::nullopt, tolerance, true, false, false);
        ASSERT_TRUE(fits);
        ASSERT_EQ(fits->size(), expected.size()) << "tolerance " << tolerance;
        for (std::size_t i = 0; i < fits->size(); ++i) {
            EXPECT_EQ((*fits)[i].databaseObject->title, expected[i].databaseObject->title);
            EXPECT_EQ((*fits)[i].score, expected[i].score);
        }
    }
}
