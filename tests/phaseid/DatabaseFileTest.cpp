// The database file's records: reflexions, entries and the file header,
// against the byte layout written out by hand.
#include "phaseid/DatabaseBytes.h"
#include "phaseid/VLDatabaseController.h"
#include "phaseid/VLDatabaseFitObject.h"
#include "phaseid/VLDatabaseObject.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = platform::Bytes;

// The cast lets plain int literals such as 0xFF and characters such as 'T' stand in one list
// without narrowing errors. A value above 255 would wrap silently, so 300 would become 44.
Bytes bytesOf(std::initializer_list<int> list) {
    Bytes b;
    for (int v : list) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// Matches a substring in any captured line, so a line left from an earlier step would match as
// well. Clear the log before the step whose message is being checked.
bool logHas(const std::string& part) {
    const auto lines = velmora::test::logTexts();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The smallest entry: a title, the cell and density, an X field.
VLDatabaseObject quartzEntry() {
    VLDatabaseObject e;
    e.title = "Quartz";
    // The blank is there on purpose: writing the entry removes it, and the byte layout test
    // expects the four characters SiO2.
    e.formula = "Si O2";
    e.spaceGroupSymbol = "P 32 2 1";
    e.a = 4.9134;
    e.b = 4.9134;
    e.c = 5.4052;
    e.alpha = 90;
    e.beta = 90;
    e.gamma = 120;
    // Density is held in kg/m³, so 2648 means 2.648 g/cm³; the report test shows the same factor
    // of 1000 with 3212.
    e.density = 2648;
    // Each reflexion is h, k, l, d-spacing and intensity as a fraction of 1. The second one has a
    // negative index and full intensity, so signed bytes and the top of the intensity range are
    // covered wherever this entry is used.
    e.xRayRefs = VLDatabaseObject::Reflexions{{1, 0, 0, 4.2550, 0.22}, {1, -1, 0, 3.1355, 1.0}};
    return e;
}

} // namespace

TEST(DatabaseFile, ReflexionRecordOfTheWorkedExample) {
    VLDatabaseReflexion r(1, -1, 0, 3.1355, 1.0);
    const auto record = r.dataRepresentation();
    // Nine bytes: three signed index bytes (-1 is 0xFF), the d-spacing as a 32-bit float with the
    // low byte first (0x4048AC08 is 3.1355), then the intensity as 16 bits, where 1.0 is 65535.
    EXPECT_EQ(Bytes(record.begin(), record.end()), bytesOf({0x01, 0xFF, 0x00, 0x08, 0xAC, 0x48, 0x40, 0xFF, 0xFF}));
    const auto back = VLDatabaseReflexion::fromBytes(record.data(), record.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->h(), 1);
    EXPECT_EQ(back->k(), -1);
    EXPECT_EQ(back->l(), 0);
    // The d-spacing passed through 32 bits, so it can only be compared at float precision. The
    // full intensity comes back exactly, as 65535 / 65535.
    EXPECT_FLOAT_EQ(static_cast<float>(back->dSpacing()), 3.1355f);
    EXPECT_EQ(back->relativeIntensity(), 1.0);
}

TEST(DatabaseFile, ReflexionIntensitiesAndIndices) {
    struct Case {
        int h;
        double intensity;
        int storedH;
        // The intensity is scaled by 65535 and truncated, not rounded: 0.5 gives 32767.5 and is
        // stored as 32767.
        unsigned storedIntensity;
        double intensityAfter; // the object's own value after writing
        // Tells of indices only. The intensity 1.2 is cut to 1.0 with the flag still false; in the
        // last row it is the index -300 that sets it.
        bool clamped;
    } cases[] = {
        {-3, 0.5, 0xFD, 32767, 0.5, false},
        {2, 1.2, 0x02, 65535, 1.0, false},
        {200, 0.0, 0x7F, 0, 0.0, true},   // clamped, never wrapped to -56
        {-300, -0.1, 0x80, 0, -0.1, true},
    };
    for (const Case& c : cases) {
        VLDatabaseReflexion r(c.h, 0, 0, 2.0, c.intensity);
        bool clamped = false;
        const auto record = r.dataRepresentation(&clamped);
        EXPECT_EQ(record[0], c.storedH) << c.h;
        // Puts the 16-bit intensity together from bytes 7 and 8, low byte first.
        EXPECT_EQ(record[7] | (record[8] << 8), c.storedIntensity) << c.intensity;
        // Writing can change the object: an intensity above 1 is lowered to 1.0 in place, while
        // -0.1 is stored as 0 but stays -0.1 in the object.
        EXPECT_EQ(r.relativeIntensity(), c.intensityAfter);
        EXPECT_EQ(clamped, c.clamped);
    }
    VLDatabaseReflexion half(1, 1, 1, 2.0, 0.5);
    const auto record = half.dataRepresentation();
    // Because of the truncation 0.5 does not survive the round trip; it comes back as about
    // 0.499992.
    EXPECT_DOUBLE_EQ(VLDatabaseReflexion::fromBytes(record.data(), 9)->relativeIntensity(), 32767.0 / 65535.0);
    // The length is honoured: a truncated record gives nothing.
    EXPECT_FALSE(VLDatabaseReflexion::fromBytes(record.data(), 8));
    EXPECT_FALSE(VLDatabaseReflexion::fromBytes(nullptr, 9));
}

TEST(DatabaseFile, TitleFieldOfTheExample) {
    VLDatabaseObject e;
    e.title = "Quartz";
    const Bytes data = e.dataRepresentation();
    // Must stop the test on failure, since the next line takes nine bytes from the start of the
    // data.
    ASSERT_GE(data.size(), 9u);
    // A field is a tag byte, a 16-bit payload length with the low byte first, then the payload.
    // Here that is 'T', 6 and the six letters, with no closing zero.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 9), bytesOf({0x54, 0x06, 0x00, 0x51, 0x75, 0x61, 0x72, 0x74, 0x7A}));
}

TEST(DatabaseFile, GoldenEntryBytesWrittenAndReadBack) {
    VLDatabaseObject e = quartzEntry();
    const Bytes data = e.dataRepresentation();
    // Written out by hand from the layout: T, F (blanks removed), S, U, D, X.
    Bytes golden = bytesOf({'T', 6, 0, 'Q', 'u', 'a', 'r', 't', 'z', 'F', 4, 0, 'S', 'i', 'O', '2',
                            'S', 8, 0, 'P', ' ', '3', '2', ' ', '2', ' ', '1', 'U', 24, 0});
    // The six cell values in the order a, b, c, alpha, beta, gamma fill the U payload of 24 bytes,
    // four for each float.
    for (float v : {4.9134f, 4.9134f, 5.4052f, 90.0f, 90.0f, 120.0f}) velmora::dbbytes::appendFloat(v, golden);
    golden.insert(golden.end(), {'D', 4, 0});
    velmora::dbbytes::appendFloat(2648.0, golden);
    // The payload length covers the count as well as the records: 2 + 2 * 9 = 20. The second pair
    // of bytes is the count, 2.
    golden.insert(golden.end(), {'X', 20, 0, 2, 0});
    golden.insert(golden.end(), {0x01, 0x00, 0x00});
    velmora::dbbytes::appendFloat(4.2550, golden);
    // 0.22 * 65535 is 14417.7, and the cast drops the fraction to give 14417, as the writer does.
    velmora::dbbytes::appendUInt16(static_cast<std::uint16_t>(0.22 * 65535), golden);
    golden.insert(golden.end(), {0x01, 0xFF, 0x00, 0x08, 0xAC, 0x48, 0x40, 0xFF, 0xFF});
    EXPECT_EQ(data, golden);
    EXPECT_EQ(e.formula, "SiO2"); // the entry keeps the blank-free form

    const auto back = VLDatabaseObject::fromBytes(data.data(), data.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, "Quartz");
    EXPECT_EQ(back->formula, "SiO2");
    EXPECT_EQ(back->spaceGroupSymbol, "P 32 2 1");
    // Fields that were not written come back as no value, which differs from an empty text or an
    // empty list.
    EXPECT_FALSE(back->CODCode);
    EXPECT_FALSE(back->filepath);
    EXPECT_FALSE(back->neutronRefs);
    EXPECT_FLOAT_EQ(static_cast<float>(back->gamma), 120.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(back->density), 2648.0f);
    ASSERT_TRUE(back->xRayRefs);
    ASSERT_EQ(back->xRayRefs->size(), 2u);
    EXPECT_EQ((*back->xRayRefs)[1].k(), -1);
    // Written again, the decoded entry gives the same bytes.
    EXPECT_EQ(back->dataRepresentation(), data);
}

TEST(DatabaseFile, EmptyFieldsAndListsAndUnicodeTitles) {
    VLDatabaseObject e;
    e.title = "";
    const Bytes data = e.dataRepresentation();
    // U, D and an X field with count 0; no T, C or P.
    EXPECT_EQ(data.size(), 27u + 7u + 5u);
    EXPECT_EQ(Bytes(data.end() - 5, data.end()), bytesOf({'X', 2, 0, 0, 0}));
    auto back = VLDatabaseObject::fromBytes(data.data(), data.size());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->title);
    EXPECT_FALSE(back->xRayRefs); // count 0 reads back as no list

    VLDatabaseObject u;
    u.title = "Ångström"; // 8 characters, 10 bytes
    const Bytes ud = u.dataRepresentation();
    // The length counts UTF-8 bytes, not characters: Å and ö take two bytes each. Index 1 is the
    // low length byte of the title, the first field written.
    EXPECT_EQ(ud[1], 10);
    EXPECT_EQ(VLDatabaseObject::fromBytes(ud.data(), ud.size())->title, "Ångström");
}

TEST(DatabaseFile, LongListsAreWrittenAndIndicesClampedWithALogLine) {
    // Starts from an empty log, so the messages looked up below come from the entries written in
    // this test.
    velmora::test::clearLog();
    VLDatabaseObject e;
    e.title = "Long";
    e.xRayRefs = VLDatabaseObject::Reflexions(127, VLDatabaseReflexion(1, 2, 3, 1.5, 0.5));
    (*e.xRayRefs)[5].setL(300);
    const Bytes data = e.dataRepresentation();
    auto back = VLDatabaseObject::fromBytes(data.data(), data.size());
    ASSERT_TRUE(back && back->xRayRefs);
    EXPECT_EQ(back->xRayRefs->size(), 127u);
    // The index 300 was set before writing and is held at the limit 127; plain truncation to a
    // byte would have given 44.
    EXPECT_EQ((*back->xRayRefs)[5].l(), 127);
    EXPECT_TRUE(logHas("outside -128 to 127"));

    // A 126-reflexion list has the payload length 1136.
    VLDatabaseObject f;
    f.xRayRefs = VLDatabaseObject::Reflexions(126, VLDatabaseReflexion(1, 0, 0, 1.5, 0.5));
    const Bytes fd = f.dataRepresentation();
    // Without a title the data starts with U (27 bytes) and D (7 bytes); one more byte skips the X
    // tag and lands on the length. 2 + 126 * 9 = 1136, which needs both length bytes.
    EXPECT_EQ(velmora::dbbytes::shortFromBytes(fd.data() + 27 + 7 + 1), 1136);

    // More than a field holds: the first ones, with a log line.
    VLDatabaseObject g;
    g.title = "Huge";
    g.xRayRefs = VLDatabaseObject::Reflexions(VLDatabaseObject::kMaxReflexionsPerList + 5,
                                              VLDatabaseReflexion(1, 0, 0, 1.5, 0.5));
    const Bytes gd = g.dataRepresentation();
    EXPECT_EQ(VLDatabaseObject::fromBytes(gd.data(), gd.size())->xRayRefs->size(),
              VLDatabaseObject::kMaxReflexionsPerList);
    EXPECT_TRUE(logHas("only the first"));
}

TEST(DatabaseFile, DamagedRecordsReadNothingOutside) {
    VLDatabaseObject e = quartzEntry();
    const Bytes data = e.dataRepresentation();
    // Every truncation decodes without reading past the end (ASan watches the copy).
    for (std::size_t n = 1; n < data.size(); ++n) {
        Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        // Asks for a buffer that ends at the cut. With spare capacity left over, a read just past
        // the end could stay inside the allocation and go unnoticed.
        cut.shrink_to_fit();
        auto back = VLDatabaseObject::fromBytes(cut.data(), cut.size());
        // A cut inside a field still yields an entry; damage costs fields, not the whole object.
        ASSERT_TRUE(back);
    }
    // Short U and D payloads are skipped; a list whose count needs more bytes is ignored.
    Bytes bad = bytesOf({'U', 4, 0, 0, 0, 0x80, 0x3F, 'D', 2, 0, 1, 2, 'X', 11, 0, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    auto back = VLDatabaseObject::fromBytes(bad.data(), bad.size());
    ASSERT_TRUE(back);
    // The four U bytes would read as 1.0, so a value of 0 shows that a short payload is not used
    // in part.
    EXPECT_EQ(back->a, 0.0);
    EXPECT_EQ(back->density, 0.0);
    EXPECT_FALSE(back->xRayRefs);
    EXPECT_FALSE(VLDatabaseObject::fromBytes(bad.data(), 0));
}

TEST(DatabaseFile, TextPayloads) {
    // A zero byte ends a text; bytes that are not UTF-8 give none; unknown tags are skipped;
    // a field that occurs twice replaces the first.
    Bytes data = bytesOf({'T', 4, 0, 'A', 'b', 0, 'c', 'F', 2, 0, 0xC3, 0x28, 'Z', 1, 0, 9, 'T', 1, 0, 'Q', 'S', 1, 0, 'x'});
    auto e = VLDatabaseObject::fromBytes(data.data(), data.size());
    EXPECT_EQ(e->title, "Q");
    EXPECT_FALSE(e->formula);
    EXPECT_EQ(e->spaceGroupSymbol, "x");
    // The first seven bytes are the first T field alone (3 + 4), so its text can be seen before
    // the second T replaces it.
    Bytes first(data.begin(), data.begin() + 7);
    EXPECT_EQ(VLDatabaseObject::fromBytes(first.data(), first.size())->title, "Ab");
}

TEST(DatabaseFile, CODCodeIsAPlainSevenDigitNumber) {
    for (const char* code : {"1234567", "9000000"}) EXPECT_TRUE(VLDatabaseObject::isValidCODCode(code)) << code;
    // Several of these are seven characters long, so length alone is not enough: a letter, a path
    // and full-width digits must fail too. The full-width digits are not ASCII and take three
    // bytes each in UTF-8.
    for (const char* code : {"123456", "12345678", "123456a", "../1234", "1234567 ", "", "１２３４５６７"})
        EXPECT_FALSE(VLDatabaseObject::isValidCODCode(code)) << code;
    // A code read from a file that is not plain digits is dropped.
    VLDatabaseObject e;
    // Seven characters again, so it is the slash that makes this code invalid.
    e.CODCode = "12/4567";
    const Bytes data = e.dataRepresentation();
    EXPECT_FALSE(VLDatabaseObject::fromBytes(data.data(), data.size())->CODCode);
}

TEST(DatabaseFile, HeaderChecks) {
    const Bytes good = VLDatabaseController::headerForCount(2);
    // Sixteen bytes: the mark VERS, the version 3 as 32 bits with the low byte first, the mark
    // DATA and the entry count in the same form.
    EXPECT_EQ(good, bytesOf({'V', 'E', 'R', 'S', 3, 0, 0, 0, 'D', 'A', 'T', 'A', 2, 0, 0, 0}));
    // An empty text means the header is accepted; otherwise the text is the message itself.
    EXPECT_EQ(VLDatabaseSnapshot::headerProblem(good), "");
    struct Case {
        Bytes bytes;
        const char* line;
    } cases[] = {
        {bytesOf({'V', 'E', 'R'}), "Database loading failed: unable to locate version field"},
        {bytesOf({'V', 'E', 'R', 'S', 2, 0, 0, 0, 'D', 'A', 'T', 'A', 0, 0, 0, 0}),
         "Skipping database as its file version (2) is older than expected (3)"},
        {bytesOf({'V', 'E', 'R', 'S', 4, 0, 0, 0, 'D', 'A', 'T', 'A', 0, 0, 0, 0}),
         "Skipping database as its file version (4) is newer than this program reads (3)"},
        {bytesOf({'V', 'E', 'R', 'S', 3, 0, 0, 0, 'D', 'A'}), "Database loading failed: unable to locate size field"},
    };
    // A version on either side of 3 is refused with its own message, and a header cut off inside
    // either mark is reported as that field missing.
    for (const Case& c : cases) EXPECT_EQ(VLDatabaseSnapshot::headerProblem(c.bytes), c.line);
}

TEST(DatabaseFile, IndexHoldsOnlyTheEntriesPresent) {
    VLDatabaseController::EntryList entries;
    for (const char* title : {"One", "Two", "Three"}) {
        auto e = std::make_shared<VLDatabaseObject>(quartzEntry());
        e->title = title;
        entries.push_back(e);
    }
    Bytes file = VLDatabaseController::headerForCount(5); // claims more than present
    const Bytes list = VLDatabaseController::dataForArray(entries);
    file.insert(file.end(), list.begin(), list.end());
    // The header count and the file length now disagree in two ways: five entries are claimed,
    // three were written, and two are complete.
    file.resize(file.size() - 3); // the last entry runs past the end
    auto s = VLDatabaseSnapshot::fromBytes(file);
    ASSERT_TRUE(s);
    // The claimed number stays available next to the real one, so callers must take their index
    // range from count().
    EXPECT_EQ(s->headerCount(), 5u);
    EXPECT_EQ(s->count(), 2u);
    EXPECT_EQ(s->databaseObjectAtIndex(1)->title, "Two");
    // An index past the entries present gives a null result, here for the third entry that was cut
    // short.
    EXPECT_FALSE(s->databaseObjectAtIndex(2));
    // Two decodings of one index are distinct entries of equal content.
    auto a = s->databaseObjectAtIndex(0), b = s->databaseObjectAtIndex(0);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(*a, *b);
}

TEST(DatabaseEntry, ReportAndInformationText) {
    VLDatabaseObject e = quartzEntry();
    e.density = 3212;
    e.CODCode = "1234567";
    // Seventy letters, a tab and three more letters: the first piece takes 60, and the rest
    // becomes ten letters, a blank and "end".
    e.notes = std::string(70, 'n') + "\tend";
    const std::string report = e.description();
    EXPECT_NE(report.find("Density:            3.212 g/cm^3\n"), std::string::npos);
    EXPECT_NE(report.find("                     2.    1 -1  0      3.1355    100%\n"), std::string::npos);
    EXPECT_NE(report.find("\nCOD Database Code:  \n1234567"), std::string::npos);
    // Notes in pieces of 60 characters, tabs made blanks.
    EXPECT_NE(report.find("                    " + std::string(60, 'n') + "\n                    nnnnnnnnnn end\n"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(e.densityGCC(), 3.212);

    const std::string info = e.infoTaggedString(60);
    EXPECT_NE(info.find("<b>Density:</b>\t3.212 g/cm³\n"), std::string::npos);
    // For this cell b equals a and the angles are 90, 90 and 120, so the text leaves them out and
    // shows only a and c, rounded to three decimals.
    EXPECT_NE(info.find("<b>Unit Cell:</b>\ta=4.913; c=5.405 Å\n"), std::string::npos);
    struct Case {
        const char* symbol;
        double a, b, c, alpha, beta, gamma;
        // The text expected in one piece. The cubic case runs on into the volume line to prove
        // that nothing follows a, while the triclinic case lists all six values.
        const char* cellLines;
    } cases[] = {
        {"P 1", 5, 6, 7, 80, 85, 95, "<b>Unit Cell:</b>\ta=5.000; b=6.000 Å; c=7.000 Å\n\tα=80.00; β=85.00; γ=95.00°\n"},
        {"F m -3 m", 5, 5, 5, 90, 90, 90, "<b>Unit Cell:</b>\ta=5.000 Å\n<b>Volume"},
    };
    for (const Case& c : cases) {
        VLDatabaseObject t;
        t.spaceGroupSymbol = c.symbol;
        t.a = c.a, t.b = c.b, t.c = c.c, t.alpha = c.alpha, t.beta = c.beta, t.gamma = c.gamma;
        EXPECT_NE(t.infoTaggedString(60).find(c.cellLines), std::string::npos) << c.symbol;
    }
}

TEST(DatabaseEntry, CandidatesAndCopies) {
    auto e = std::make_shared<VLDatabaseObject>(quartzEntry());
    // An empty title must be treated like a missing one, so the candidate falls back to the same
    // name as one that has no entry.
    e->title = "";
    VLDatabaseFitObject fit(e, 0.5);
    EXPECT_EQ(fit.title(), "Unknown");
    EXPECT_EQ(VLDatabaseFitObject().title(), "Unknown");
    EXPECT_EQ(VLDatabaseFitObject().density(), 0.0);
    // The name is filled with dots to 20 characters, then come the score with three decimals and
    // the number of X-ray reflexions, 47 characters in all.
    EXPECT_EQ(fit.description().substr(0, 47), "Unknown............. score:    0.500 (  2 refs)");
    VLDatabaseFitObject better(e, 0.7);
    // The result is turned round so that sorting puts the best first: 0.7 against 0.5 gives -1.
    EXPECT_EQ(better.compareByScore(&fit), -1);
    EXPECT_EQ(fit.compareByScore(&better), 1);
    // A null candidate gives 1, the same result as comparing with a higher score.
    EXPECT_EQ(fit.compareByScore(nullptr), 1);
    // A copy carries its own reflexions with their indices.
    VLDatabaseObject copy = *e;
    (*e->xRayRefs)[1].setH(5);
    EXPECT_EQ((*copy.xRayRefs)[1].h(), 1);
    EXPECT_EQ((*copy.xRayRefs)[1].k(), -1);
}

TEST(DatabaseEntry, KeyedArchiveRoundTrip) {
    VLDatabaseObject e = quartzEntry();
    e.CODCode = "1234567";
    // The neutron list is set here because quartzEntry leaves it out; the second half of the test
    // covers the entry without one.
    e.neutronRefs = VLDatabaseObject::Reflexions{{2, -1, 3, 2.5, 0.75}};
    const platform::Bytes data = platform::KeyedArchiver::archivedData(e);
    auto back = platform::KeyedUnarchiver::unarchivedObject<VLDatabaseObject>(data, VLDatabaseObject::archiveClasses());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    EXPECT_EQ((*back->neutronRefs)[0].k(), -1);
    // Without a neutron list the key is absent and the list stays none.
    VLDatabaseObject plain = quartzEntry();
    auto again = platform::KeyedUnarchiver::unarchivedObject<VLDatabaseObject>(
        platform::KeyedArchiver::archivedData(plain), VLDatabaseObject::archiveClasses());
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->neutronRefs);
    EXPECT_EQ(*again, plain);
}
