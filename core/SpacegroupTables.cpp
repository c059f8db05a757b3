/*
 * Resolves space-group texts to rows of the settings table, unpacks the coded operators of a row,
 * normalises operator texts and recognises a group from its operators. A row index is the common
 * currency: the look-ups return one, or -1, and the other functions read symbol, system or
 * operators from that row. Rows hold the operators without their centring copies, so detection
 * first finds the lattice letter and divides the operator count by its number of centring vectors.
 * Walks of the table end at the first row numbered above 230 and go in table order, which decides
 * between rows that fit equally well.
 */
#include "core/SpacegroupTables.h"

#include "core/TWSymmetryOperator.h"
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

// Codes 10 to 33 combine the unique axis in the tens with the cell choice in the units, so 21 is
// axis b with choice 1. Codes 111 and 112 are also used as look-up filters for R groups, so they
// cannot be renumbered here alone.
const SettingTextRec spacegroupSettingTexts[20] = {
    {10, "Unique axis a"},
    {11, "Unique axis a; cell choice 1"},
    {12, "Unique axis a; cell choice 2"},
    {13, "Unique axis a; cell choice 3"},
    {20, "Unique axis b"},
    {21, "Unique axis b; cell choice 1"},
    {22, "Unique axis b; cell choice 2"},
    {23, "Unique axis b; cell choice 3"},
    {30, "Unique axis c"},
    {31, "Unique axis c; cell choice 1"},
    {32, "Unique axis c; cell choice 2"},
    {33, "Unique axis c; cell choice 3"},
    {101, "Cell choice [a b c]"},
    {102, "Cell choice [b a c]"},
    {103, "Cell choice [a c b]"},
    {104, "Cell choice [b c a]"},
    {105, "Cell choice [c b a]"},
    {106, "Cell choice [c a b]"},
    {111, "RHOMBOHEDRAL AXES"},
    {112, "HEXAGONAL AXES"},
};

// The closing row carries number 231, and the walk in spacegroupIndexForAlias stops at a number
// above 230, so new rows go before it. Blanks in the alias text do not matter, because the
// comparison strips them; upper and lower case do.
const SpacegroupAliasRec spacegroupAliases[27] = {
    {39, "A b m 2", "A e m 2"},   {41, "A b a 2", "A e a 2"},   {64, "C m c a", "C m c e"},
    {67, "C m m a", "C m m e"},   {68, "C c c a", "C c c e"},   {156, "P 3 m 1", "P 3 m"},
    {158, "P 3 c 1", "P 3 c"},    {164, "P -3 m 1", "P -3 m"},  {165, "P -3 c 1", "P -3 c"},
    {200, "P m -3", "P m 3"},     {201, "P n -3", "P n 3"},     {202, "F m -3", "F m 3"},
    {203, "F d -3", "F d 3"},     {204, "I m -3", "I m 3"},     {205, "P a -3", "P a 3"},
    {206, "I a -3", "I a 3"},     {221, "P m -3 m", "P m 3 m"}, {222, "P n -3 n", "P n 3 n"},
    {223, "P m -3 n", "P m 3 n"}, {224, "P n -3 m", "P n 3 m"}, {225, "F m -3 m", "F m 3 m"},
    {226, "F m -3 c", "F m 3 c"}, {227, "F d -3 m", "F d 3 m"}, {228, "F d -3 c", "F d 3 c"},
    {229, "I m -3 m", "I m 3 m"}, {230, "I a -3 d", "I a 3 d"}, {231, "END", "END"},
};

// The symbol is compared byte for byte with the short symbol of the settings row, blanks included,
// so a row spelt differently would not be found. Rows after the one numbered 231 would not be
// reached.
const OriginShiftRec spacegroupOriginShifts[40] = {
    {48, "P n n n", {0.25, 0.25, 0.25}},        {50, "P b a n", {0.25, 0.25, 0.0}},
    {50, "P c n a", {0.25, 0.25, 0.0}},         {50, "P n c b", {0.25, 0.25, 0.0}},
    {59, "P m m n", {0.25, 0.25, 0.0}},         {59, "P m n m", {0.25, 0.25, 0.0}},
    {59, "P n m m", {0.25, 0.25, 0.0}},         {68, "C c c a", {0.0, 0.25, 0.25}},
    {68, "C c c b", {0.0, 0.25, 0.25}},         {68, "B b a b", {0.0, 0.25, 0.25}},
    {68, "B b c b", {0.0, 0.25, 0.25}},         {68, "A c a a", {0.0, 0.25, 0.25}},
    {68, "A b a a", {0.0, 0.25, 0.25}},         {70, "F d d d", {-0.125, -0.125, -0.125}},
    {85, "P 4/n", {-0.25, 0.25, 0.0}},          {86, "P 42/n", {-0.25, -0.25, -0.25}},
    {88, "I 41/a", {0.0, -0.25, -0.125}},       {125, "P 4/n b m", {-0.25, -0.25, 0.0}},
    {126, "P 4/n n c", {-0.25, -0.25, -0.25}},  {129, "P 4/n m m", {-0.25, 0.25, 0.0}},
    {130, "P 4/n c c", {-0.25, 0.25, 0.0}},     {133, "P 42/n b c", {-0.25, 0.25, -0.25}},
    {134, "P 42/n n m", {-0.25, 0.25, -0.25}},  {137, "P 42/n m c", {-0.25, 0.25, -0.25}},
    {138, "P 42/n c m", {-0.25, 0.25, -0.25}},  {141, "I 41/a m d", {0.0, 0.25, -0.125}},
    {142, "I 41/a c d", {0.0, 0.25, -0.125}},   {201, "P n -3", {-0.25, -0.25, -0.25}},
    {201, "P n 3", {-0.25, -0.25, -0.25}},      {203, "F d -3", {-0.125, -0.125, -0.125}},
    {203, "F d 3", {-0.125, -0.125, -0.125}},   {222, "P n -3 n", {-0.25, -0.25, -0.25}},
    {222, "P n 3 n", {-0.25, -0.25, -0.25}},    {224, "P n -3 m", {-0.25, -0.25, -0.25}},
    {224, "P n 3 m", {-0.25, -0.25, -0.25}},    {227, "F d -3 m", {-0.125, -0.125, -0.125}},
    {227, "F d 3 m", {-0.125, -0.125, -0.125}}, {228, "F d -3 c", {-0.375, -0.375, -0.375}},
    {228, "F d 3 c", {-0.375, -0.375, -0.375}}, {231, "END", {0.0, 0.0, 0.0}},
};

// The position in this list is the upper half of an operator byte. The order has to agree with
// kTranslationValues and with the table in symmetryOperatorRecForCode, or texts and records of one
// code would differ.
const char operatorTranslationTexts[8][4] = {"   ", "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "5/6"};
// The position here is the lower half of an operator byte and has to agree with kTermRows. The
// longest terms, such as +x-y, fill four characters plus the terminator.
const char operatorTermTexts[8][5] = {"+x", "-x", "+y", "-y", "+z", "-z", "+x-y", "-x+y"};

namespace {

// Indexed like operatorTranslationTexts: entry 3 is 1/3 in both.
constexpr double kTranslationValues[8] = {0.0, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 5.0 / 6};
// Indexed like operatorTermTexts: entry 6 is the row (1, -1, 0) of +x-y.
constexpr std::int32_t kTermRows[8][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},  {0, -1, 0},
                                          {0, 0, 1}, {0, 0, -1}, {1, -1, 0}, {-1, 1, 0}};

// A fixed-size text field up to its terminator.
template <std::size_t N>
std::string_view field(const char (&f)[N]) {
    // A field that fills its whole array has no terminator, so the bound N is tested before the
    // byte is read.
    std::size_t n = 0;
    while (n < N && f[n] != '\0') ++n;
    return std::string_view(f, n);
}

// The text up to its first NUL byte.
std::string_view upToNul(std::string_view s) {
    const auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Blanks, tabs and control bytes; every byte from 0x80 up is part of a
// character and kept.
bool keptByStrip(char c) {
    // Where char is signed, a byte from 0x80 up would compare as negative and be dropped; the cast
    // prevents that.
    return static_cast<unsigned char>(c) > 32;
}

// A text's kept bytes, stripped once before the table is walked. No table
// field holds more than 17 bytes, so a text that keeps more is no symbol of
// the tables, whatever its length.
struct StrippedSymbol {
    std::array<char, 17> bytes{};
    std::size_t size = 0;
    // When this is set, the kept bytes are just the first 17 of a longer text, so users test the
    // flag before they trust view().
    bool tooLong = false;

    StrippedSymbol() = default;
    explicit StrippedSymbol(std::string_view text) {
        for (char c : text) {
            if (!keptByStrip(c)) continue;
            if (size == bytes.size()) {
                tooLong = true;
                return;
            }
            bytes[size++] = c;
        }
    }
    std::string_view view() const { return std::string_view(bytes.data(), size); }
};

// Equal once every byte at or below the blank is removed from both; two texts
// without a kept byte are not a match.
bool strippedEqual(const StrippedSymbol& a, std::string_view b) {
    // Case counts in this comparison, blanks do not: "P m -3" and "Pm-3" are equal, "p m -3" is
    // not.
    if (a.tooLong || a.size == 0) return false;
    std::size_t i = 0;
    for (char c : b) {
        if (!keptByStrip(c)) continue;
        // The size test comes first so that bytes beyond the stored text are not compared.
        if (i == a.size || a.bytes[i] != c) return false;
        ++i;
    }
    // The stripped text must be used up as well, otherwise "P 3 m" would match a field holding "P
    // 3".
    return i == a.size;
}

// A filter of 0 accepts any row; another value must equal the one stored in the row. The two
// filters are independent, so a row has to pass both.
bool passesFilters(const SpacegroupSettingRec& row, int originChoice, int settingCode) {
    return (originChoice == 0 || row.originChoice == originChoice) &&
           (settingCode == 0 || row.settingCode == settingCode);
}

// The rows of the settings table by stripped short and full symbol, and by
// number. Rows of one hash stay chained in table order, so a look-up returns
// the first row that a walk of the whole table would. Built once on first
// use and never changed.
class SymbolIndex {
public:
    // Reads the settings table once and relies on its closing row with a number above 230 to end
    // the loops. That limit also keeps the numbers within the 231 entries of firstOfNumber_.
    SymbolIndex() {
        shortChains_.build([](const SpacegroupSettingRec& row) { return field(row.shortSymbol); });
        fullChains_.build([](const SpacegroupSettingRec& row) { return field(row.fullSymbol); });
        // -1 marks a number not seen yet, so the loop below records the first row of a group and
        // leaves it alone when later settings follow.
        firstOfNumber_.fill(-1);
        for (int i = 0; spacegroupSettings[i].number <= 230; ++i)
            if (firstOfNumber_[spacegroupSettings[i].number] < 0)
                firstOfNumber_[spacegroupSettings[i].number] = i;
    }

    // First row passing the filters whose short symbol, else full symbol, strips to the text.
    int rowForSymbol(const StrippedSymbol& text, int originChoice, int settingCode) const {
        // A text that is too long holds a truncated key, which could equal a real 17-byte symbol,
        // so it is turned away before hashing.
        if (text.tooLong || text.size == 0) return -1;
        // The filters take part in the search itself. A short symbol that matches but fails a
        // filter does not end the look-up; the chain goes on, and after it the full symbols are
        // tried.
        const int i = shortChains_.first(text.view(), originChoice, settingCode);
        return i >= 0 ? i : fullChains_.first(text.view(), originChoice, settingCode);
    }

    // First row of the number passing the filters; -1 when none.
    int rowForNumber(long long number, int originChoice, int settingCode) const {
        if (number < 1 || number > 230) return -1;
        // Relies on the settings of one group standing next to each other in the table: the walk
        // begins at the first of them and ends at the first row with another number.
        for (int i = firstOfNumber_[static_cast<std::size_t>(number)];
             i >= 0 && spacegroupSettings[i].number == number; ++i)
            if (passesFilters(spacegroupSettings[i], originChoice, settingCode)) return i;
        return -1;
    }

private:
    static constexpr std::size_t kBuckets = 1024;

    static std::size_t bucketOf(std::string_view key) {
        // This is the 32-bit FNV-1a hash. Masking with kBuckets - 1 picks a bucket evenly only
        // while kBuckets is a power of two.
        std::uint32_t h = 2166136261u;
        for (const char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h & (kBuckets - 1);
    }

    // One field of every row, stripped, chained by the hash of its key.
    struct Chains {
        // Keys share their subscript with the settings table, so a hit in a chain is directly a
        // row index. The links are 16-bit with -1 as the end of a chain, which limits the table to
        // 32767 rows.
        std::array<StrippedSymbol, spacegroupSettingCount> keys{};
        std::array<std::int16_t, kBuckets> head{};
        std::array<std::int16_t, spacegroupSettingCount> next{};

        template <typename Field>
        void build(Field fieldOf) {
            // The last row of each bucket, needed just while building. Appending behind it keeps
            // table order; inserting at the head would reverse the chains and make the last
            // matching row win.
            std::array<std::int16_t, kBuckets> tail;
            head.fill(-1);
            tail.fill(-1);
            next.fill(-1);
            for (int i = 0; spacegroupSettings[i].number <= 230; ++i) {
                const auto r = static_cast<std::size_t>(i);
                keys[r] = StrippedSymbol(fieldOf(spacegroupSettings[i]));
                // A field that strips to nothing matches no text.
                if (keys[r].tooLong || keys[r].size == 0) continue;
                const std::size_t b = bucketOf(keys[r].view());
                if (tail[b] < 0)
                    head[b] = static_cast<std::int16_t>(i);
                else
                    next[static_cast<std::size_t>(tail[b])] = static_cast<std::int16_t>(i);
                tail[b] = static_cast<std::int16_t>(i);
            }
        }

        int first(std::string_view key, int originChoice, int settingCode) const {
            // Different symbols can fall into one bucket, so the key itself is compared as well.
            // Rows with the same symbol but another origin choice or setting are told apart by the
            // filters.
            for (int i = head[bucketOf(key)]; i >= 0; i = next[static_cast<std::size_t>(i)])
                if (keys[static_cast<std::size_t>(i)].view() == key &&
                    passesFilters(spacegroupSettings[i], originChoice, settingCode))
                    return i;
            return -1;
        }
    };

    Chains shortChains_;
    Chains fullChains_;
    std::array<int, 231> firstOfNumber_{};
};

const SymbolIndex& symbolIndex() {
    // Built by the first call; the language guarantees that concurrent first calls construct it
    // once. Afterwards it is only read.
    static const SymbolIndex index;
    return index;
}

int roundedDegrees(double angle) {
    return static_cast<int>(std::lround(angle));
}

// Angles count as equal when they round to the same whole degree: 89.6, 90 and 90.4 are equal,
// while 90.4 and 90.5 are not. This decides whether an R symbol is taken on rhombohedral axes.
bool equalRoundedAngles(double alpha, double beta, double gamma) {
    return roundedDegrees(alpha) == roundedDegrees(beta) && roundedDegrees(beta) == roundedDegrees(gamma);
}

// The count includes the zero vector, so it is 4 for F, 3 for R and 1 for a letter without
// centring, and it can be used as a divisor.
int centringCount(char letter) {
    int count = 0;
    std::array<VectorRec, 4> v;
    latticeCentringVectors(letter, count, v);
    return count;
}

// The row's operator i as a record.
SymmetryOperatorRec recordForCode(std::int32_t code) {
    // A code holds one byte per row, x in the highest of the three, with the translation index in
    // the upper four bits and the term index in the lower four. 0x014205 is -x, 1/2+y, -z: 0x42
    // gives index 4, a half, and term 2, +y. An index above 7 falls back to entry 0, which is no
    // translation or +x.
    SymmetryOperatorRec rec{};
    for (int axis = 0; axis < 3; ++axis) {
        const int byte = (code >> (8 * (2 - axis))) & 0xff;
        const int t = (byte >> 4) & 0xf;
        const int term = byte & 0xf;
        rec.translation[axis] = t < 8 ? kTranslationValues[t] : 0.0;
        const int k = term < 8 ? term : 0;
        for (int c = 0; c < 3; ++c) rec.rotation[axis][c] = kTermRows[k][c];
    }
    return rec;
}

bool sameRotation(const SymmetryOperatorRec& a, const SymmetryOperatorRec& b) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (a.rotation[i][k] != b.rotation[i][k]) return false;
    return true;
}

// |x - nearest integer| <= tolerance.
bool nearInteger(double x, double tolerance) {
    // Applied to differences of fractional coordinates, where whole numbers are lattice
    // translations. With a tolerance of 1e-5, 0.999995 and 0 are the same position, which a plain
    // comparison would miss.
    return std::fabs(x - std::nearbyint(x)) <= tolerance;
}

// Compares modulo whole cells, each component on its own, so neither side needs to be brought into
// [0, 1) first.
bool periodicEqual(const double a[3], const double b[3], double tolerance) {
    for (int i = 0; i < 3; ++i)
        if (!nearInteger(a[i] - b[i], tolerance)) return false;
    return true;
}

// The image R.p + t of a point.
void imageOf(const SymmetryOperatorRec& op, const double p[3], double out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = op.rotation[i][0] * p[0] + op.rotation[i][1] * p[1] + op.rotation[i][2] * p[2] +
                 op.translation[i];
}

// Operators are compared by where they send this point. Its coordinates differ from one another by
// far more than the tolerance, so rows such as +x, +y and +z give distinct images, which a point
// on a symmetry element would not.
constexpr double kGeneralPoint[3] = {0.123, 0.456, 0.789};

void reportTooMany(char lattice) {
    std::fprintf(stderr, "Error - more than %d unique symmetry positions encountered! (ltyp = %c)\n",
                 maximumSymmetryOperators, lattice);
}

// The rewrite of a lookup by number or Schoenflies symbol.
void rewriteToShortSymbol(std::string& text, const SpacegroupSettingRec& row) {
    // A row may lack a short symbol; the full symbol then stands in for it.
    const std::string_view s = field(row.shortSymbol);
    text = s.empty() ? std::string(field(row.fullSymbol)) : std::string(s);
}

} // namespace

// --- symbols -----------------------------------------------------------------------------------

int spacegroupIndexForNumber(std::string_view text, int originChoice, int settingCode) {
    // The leading integer decides and what follows it is not examined. Since
    // lookupSpacegroupSymbol tries this function first, a text that starts with a group number is
    // resolved by that number and not as a symbol.
    text = upToNul(text);
    std::size_t used = 0;
    const long long number = platform::leadingInteger(text, &used);
    if (used == 0) return -1;
    return symbolIndex().rowForNumber(number, originChoice, settingCode);
}

int spacegroupIndexForSchoenfliesSymbol(std::string_view text, int originChoice, int settingCode) {
    text = upToNul(text);
    // The parenthesis separates these symbols from plain ones such as "P n m a" and saves the walk
    // of the table. The match below is exact, including case and blanks, unlike that of the other
    // symbols.
    if (text.find('(') == std::string_view::npos) return -1;
    for (int i = 0; spacegroupSettings[i].number <= 230; ++i) {
        const SpacegroupSettingRec& row = spacegroupSettings[i];
        if (field(row.schoenflies) == text && passesFilters(row, originChoice, settingCode)) return i;
    }
    return -1;
}

// An alias leads to the group number, and the number to its first row with the wanted origin
// choice. There is no setting filter here, so the result is the first listed setting of the group.
int spacegroupIndexForAlias(std::string_view text, int originChoice) {
    const StrippedSymbol stripped(upToNul(text));
    if (stripped.tooLong || stripped.size == 0) return -1;
    for (const SpacegroupAliasRec& alias : spacegroupAliases) {
        // Leaves before the text of the closing row can be compared.
        if (alias.number > 230) break;
        if (!strippedEqual(stripped, field(alias.alias))) continue;
        return symbolIndex().rowForNumber(alias.number, originChoice, 0);
    }
    return -1;
}

int spacegroupIndexForSymbol(std::string_view text, int originChoice, int settingCode) {
    text = upToNul(text);
    const StrippedSymbol stripped(text);
    if (stripped.tooLong || stripped.size == 0) return -1;
    // Short symbols first: where two settings of a group bear the same full
    // symbol (P 2 21 2 in a-cb and in bca), only the one that the symbol names,
    // the first in the order of International Tables, carries it as short symbol.
    const int row = symbolIndex().rowForSymbol(stripped, originChoice, settingCode);
    if (row >= 0) return row;
    // Aliases come last, after the short and the full symbols have both failed, so an alias cannot
    // hide a symbol that the settings table itself carries.
    const int index = spacegroupIndexForAlias(text, originChoice);
    return index > 0 ? index : -1;
}

// Tries number, Schoenflies symbol and then the other symbols, and rewrites the text to the
// spelling of the row found. When it returns 0, text and index are left as they were.
int lookupSpacegroupSymbol(std::string& text, int originChoice, int settingCode, int& index) {
    const std::string_view t = upToNul(text);
    int i = spacegroupIndexForNumber(t, originChoice, settingCode);
    if (i < 0) i = spacegroupIndexForSchoenfliesSymbol(t, originChoice, settingCode);
    if (i >= 0) {
        // The view t points into text, so it must not be used after this rewrite.
        rewriteToShortSymbol(text, spacegroupSettings[i]);
        index = i;
        return 1;
    }
    i = spacegroupIndexForSymbol(t, originChoice, settingCode);
    if (i < 0) return 0;
    const SpacegroupSettingRec& row = spacegroupSettings[i];
    // A text spelt exactly like the short or full symbol stays as it is. Other spellings, such as
    // one without blanks or an alias, are replaced by the full symbol, so the caller gets a text
    // that the table knows.
    if (t != field(row.shortSymbol) && t != field(row.fullSymbol)) text = std::string(field(row.fullSymbol));
    index = i;
    return 1;
}

// Brings typed text to the spelling of the table: it cuts off an origin note, tries a number, then
// a Schoenflies symbol, then a Hermann-Mauguin symbol with case and blanks repaired. The text is
// edited in place, so after a return of 0 it may already be shortened or changed in case.
int normalizeSpacegroupSymbol(std::string& text, int& originChoice) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    const int originAt = findSubstring(text, "[origin");
    if (originAt > 0) {
        // The 7 skips "[origin". In "P n n n [origin 2]" the bracket is at 8, the scan starts at
        // 15 and finds the 2 at 16, and the text is then cut to its first 8 characters.
        for (std::size_t k = static_cast<std::size_t>(originAt) + 7; k < text.size(); ++k) {
            if (text[k] == '1' || text[k] == '2') {
                originChoice = text[k] - '0';
                break;
            }
        }
        text.resize(static_cast<std::size_t>(originAt));
    } else if (originChoice < 0 || originChoice > 2) {
        originChoice = 0;
    }
    if (text.empty()) return 0;

    int index = -1;
    const char first = text[0];
    // A number outside 1 to 230 is not rejected here but falls through; its first character is a
    // digit and no lattice letter, so it ends with 0 below.
    if (first >= '1' && first <= '9') {
        std::size_t used = 0;
        const long long number = platform::leadingInteger(text, &used);
        if (number >= 1 && number <= 230) index = spacegroupIndexForNumber(text, 0, 0);
    }
    if (index < 0) {
        const int open = findSubstring(text, "(");
        const int close = findSubstring(text, ")");
        const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
        // Parentheses also occur in Hermann-Mauguin symbols for screw axes, and C begins symbols
        // of both kinds. A C text with an m, "2 2" or "22" in it, such as "C 2 2 2(1)", is
        // therefore left to the branch for lattice letters.
        const bool schoenflies =
            open > 0 && close > 0 &&
            (upper == 'D' || upper == 'O' || upper == 'S' || upper == 'T' ||
             (upper == 'C' && text.find('m') == std::string::npos && text.find("2 2") == std::string::npos &&
              text.find("22") == std::string::npos));
        if (schoenflies) {
            text[0] = upper;
            index = spacegroupIndexForSchoenfliesSymbol(text, 0, 0);
            // A text taken for a Schoenflies symbol gets no second chance as another kind of
            // symbol.
            if (index < 0) return 0;
        }
    }
    if (index < 0) {
        char letter = text[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        // The other steps rely on a lattice letter in front, so a text without one is refused
        // here.
        if (std::string_view("ABCFIPR").find(letter) == std::string_view::npos) return 0;
        text[0] = letter;
        // Separates the lattice letter from the rest, "Pnma" becoming "P nma", so that the symbol
        // proper begins at position 2 for the loop below.
        if (text.size() > 1 && text[1] != ' ') text.insert(1, 1, ' ');
        if (!(text.size() < 3 || (text.size() == 3 && text[2] == '1'))) {
            std::string rest;
            for (std::size_t k = 2; k < text.size(); ++k) {
                char c = text[k];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c + 32);
                else if (c == '\t' || c == ')')
                    c = ' ';
                else if (c == '(')
                    c = '.';
                // Underscores, full stops and opening parentheses vanish, while a closing one
                // becomes a blank: "P 2_1/c" turns into "P 21/c" and "P 2(1)/c" into "P 21 /c".
                // The extra blank does no harm, because the look-up ignores blanks.
                if (c != '_' && c != '.') rest.push_back(c);
            }
            text.resize(2);
            text += rest;
        }
        // One blank between words and none at the end: a row without a short
        // symbol keeps this text, and it must read back to itself.
        std::size_t kept = 1;
        // Compacts in place: kept is the length of the finished part and cannot overtake k. A
        // blank is dropped when the last kept character is a blank too, so "P  n  m a" becomes "P
        // n m a".
        for (std::size_t k = 1; k < text.size(); ++k)
            if (text[k] != ' ' || text[kept - 1] != ' ') text[kept++] = text[k];
        text.resize(kept);
        if (text.size() > 1 && text.back() == ' ') text.pop_back();
        index = spacegroupIndexForSymbol(text, 0, 0);
    }
    if (index < 0) return 0;
    const std::string_view shortSymbol = field(spacegroupSettings[index].shortSymbol);
    // With no short symbol in the row, the cleaned text itself is the result.
    if (!shortSymbol.empty()) text = std::string(shortSymbol);
    // An origin choice means something only for groups listed with an origin shift. For the others
    // it is reset to 0, which as a filter accepts any row.
    if (originChoice > 0) {
        VectorRec shift;
        if (!originShiftForSpacegroupSymbol(text, shift)) originChoice = 0;
    }
    return 1;
}

int originShiftForSpacegroupSymbol(std::string_view text, VectorRec& shift) {
    text = upToNul(text);
    // Characters below 'A' include the digits, so a group number gets no shift here although the
    // look-up itself would accept it.
    if (text.empty() || static_cast<unsigned char>(text[0]) < 'A') return 0;
    // The look-up may rewrite its text, so it works on a copy and the caller's symbol stays
    // untouched.
    std::string copy(text);
    int index = -1;
    if (!lookupSpacegroupSymbol(copy, 0, 0, index)) return 0;
    const std::string_view shortSymbol = field(spacegroupSettings[index].shortSymbol);
    for (const OriginShiftRec& row : spacegroupOriginShifts) {
        if (row.number > 230) break;
        // The short symbol of the row is what counts, whichever spelling the caller used. A row
        // without one finds no shift, as the table holds no empty symbol. The shift is written
        // only on success.
        if (field(row.symbol) == shortSymbol) {
            shift = makeVectorRec(row.shift[0], row.shift[1], row.shift[2]);
            return 1;
        }
    }
    return 0;
}

int settingTextForCode(int code, std::string& text) {
    for (const SettingTextRec& row : spacegroupSettingTexts) {
        if (row.code == code) {
            text = std::string(field(row.text));
            return 1;
        }
    }
    return 0;
}

// Numbers the systems by the group ranges of International Tables: 1 triclinic, 2 monoclinic, 3
// orthorhombic, 4 tetragonal, 5 trigonal, 6 trigonal on rhombohedral axes, 7 hexagonal, 8 cubic.
// An index outside the table gives 0.
int crystalSystemForSpacegroupIndex(int index) {
    if (index < 0 || index >= spacegroupSettingCount) return 0;
    const SpacegroupSettingRec& row = spacegroupSettings[index];
    const int n = row.number;
    if (n <= 2) return 1;
    if (n <= 15) return 2;
    if (n <= 74) return 3;
    if (n <= 142) return 4;
    if (n <= 167) return row.settingCode == 111 ? 6 : 5;
    if (n <= 194) return 7;
    return 8;
}

int crystalSystemForSpacegroupSymbol(std::string& text, int originChoice, int& system, double alpha,
                                     double beta, double gamma) {
    // Set before the checks, so a caller that ignores the return value still reads triclinic after
    // a failure.
    system = 1;
    if (upToNul(text).empty()) return 0;
    int index = -1;
    if (!lookupSpacegroupSymbol(text, originChoice, 0, index)) return 0;
    system = crystalSystemForSpacegroupIndex(index);
    const int n = spacegroupSettings[index].number;
    // The look-up ran without a setting filter, so its row does not tell which axes the cell uses.
    // The angles do: an R group at 60, 60, 60 gives 6, at 90, 90, 120 it gives 5. The test on R
    // sees the text as the look-up left it.
    if (n >= 143 && n <= 167)
        system = (!text.empty() && text[0] == 'R' && equalRoundedAngles(alpha, beta, gamma)) ? 6 : 5;
    return 1;
}

int spacegroupInfoForSymbol(std::string& text, std::string& schoenflies, std::string& fullSymbol,
                            int originChoice, int settingCode, int& number, int& system, int& operatorCount) {
    system = 1;
    int index = -1;
    if (upToNul(text).empty() || !lookupSpacegroupSymbol(text, originChoice, settingCode, index)) return 0;
    const SpacegroupSettingRec& row = spacegroupSettings[index];
    schoenflies = std::string(field(row.schoenflies));
    fullSymbol = std::string(field(row.fullSymbol));
    number = row.number;
    // No cell angles are known here, so for R groups the axes are those of the row found, steered
    // by settingCode. The remaining outputs are written on success only; system is 1 after a
    // failure.
    system = crystalSystemForSpacegroupIndex(index);
    operatorCount = row.operatorCount;
    return 1;
}

namespace {

// The parts of a text read with "%c %s %s %s": the first character, then up
// to three blank-separated words.
int splitSymbol(std::string_view text, std::array<std::string_view, 3>& words) {
    // The result counts the first character too: "P 1 21/c 1" gives 4 with the words 1, 21/c and
    // 1, and "P 21/c" gives 2. The words are views into the text and live no longer than it does.
    text = upToNul(text);
    if (text.empty()) return 0;
    int count = 1;
    std::size_t i = 1;
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (count < 4) {
        while (i < text.size() && isSpace(text[i])) ++i;
        // Blanks at the end stop the loop here instead of adding an empty word.
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        words[count - 1] = text.substr(start, i - start);
        ++count;
    }
    return count;
}

} // namespace

// The first of the three words that is not "1" names the axis: "P 1 21/c 1" gives b, and "P 1 1 1"
// gives no axis. The group is not tested for being monoclinic, so callers should know that it is;
// "P n m a" would give a.
int uniqueAxisForSpacegroupSymbol(std::string_view text, char& axis) {
    text = upToNul(text);
    if (text.size() > 32) return 0;
    std::array<std::string_view, 3> words;
    // A symbol with fewer than three words does not show its axis, so the full symbol of its row
    // is split instead. Those words point into the settings table and stay valid.
    if (splitSymbol(text, words) < 4) {
        const int index = spacegroupIndexForSymbol(text, 0, 0);
        if (index < 0) return 0;
        if (splitSymbol(field(spacegroupSettings[index].fullSymbol), words) < 4) return 0;
    }
    for (int k = 0; k < 3; ++k) {
        if (words[k] != "1") {
            axis = "abc"[k];
            return 1;
        }
    }
    return 0;
}

// Entry 0 is the zero vector, so a loop from 0 covers the uncentred operator as well and a loop
// from 1 covers just the centring copies. Entries from count on are zero.
void latticeCentringVectors(char letter, int& count, std::span<VectorRec, 4> t) {
    for (VectorRec& v : t) v = zeroVectorRec();
    switch (letter) {
    case 'A':
        count = 2;
        t[1] = makeVectorRec(0.0, 0.5, 0.5);
        break;
    case 'B':
        count = 2;
        t[1] = makeVectorRec(0.5, 0.0, 0.5);
        break;
    case 'C':
        count = 2;
        t[1] = makeVectorRec(0.5, 0.5, 0.0);
        break;
    case 'I':
        count = 2;
        t[1] = makeVectorRec(0.5, 0.5, 0.5);
        break;
    case 'F':
        count = 4;
        t[1] = makeVectorRec(0.0, 0.5, 0.5);
        t[2] = makeVectorRec(0.5, 0.5, 0.0);
        t[3] = makeVectorRec(0.5, 0.0, 0.5);
        break;
    case 'R':
        count = 3;
        // The obverse setting on hexagonal axes. The two vectors are opposite to each other modulo
        // whole cells, since 2/3 + 1/3 = 1 in each component.
        t[1] = makeVectorRec(2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0);
        t[2] = makeVectorRec(1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0);
        break;
    default:
        count = 1;
        break;
    }
}

// --- operators ---------------------------------------------------------------------------------

std::string symmetryOperatorTextForCode(std::int32_t code) {
    std::string out;
    out.reserve(25);
    for (int axis = 0; axis < 3; ++axis) {
        const int byte = (code >> (8 * (2 - axis))) & 0xff;
        const int t = (byte >> 4) & 0xf;
        const int term = byte & 0xf;
        if (axis > 0) out += "  ";
        out += platform::format("%3s%-4s", operatorTranslationTexts[t < 8 ? t : 0],
                                operatorTermTexts[term < 8 ? term : 0]);
    }
    return out;
}

// The inverse of symmetryOperatorTextForCode, for its column layout only: rows begin at 0, 9 and
// 18. Nothing is reported as wrong; an unknown translation counts as none and an unknown term as
// +x.
std::int32_t symmetryOperatorCodeForText(std::string_view text) {
    text = upToNul(text);
    // Reading past the end gives NUL, which equals no table character, so short texts need no
    // separate test.
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    std::int32_t code = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const std::size_t base = 9 * static_cast<std::size_t>(axis);
        int value = 0;
        const char tr[3] = {at(base), at(base + 1), at(base + 2)};
        for (int k = 0; k < 8; ++k) {
            if (std::string_view(tr, 3) == std::string_view(operatorTranslationTexts[k], 3)) {
                // The index goes into the upper four bits: "1/2" is entry 4 and gives 64, and with
                // +y, entry 2, the byte is 66 or 0x42.
                value = k * 16;
                break;
            }
        }
        char term[5] = {0, 0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            const char c = at(base + 3 + k);
            if (c == '\0' || c == ' ') break;
            term[k] = c;
        }
        const std::string_view t(term);
        for (int k = 0; k < 8; ++k) {
            if (t == operatorTermTexts[k]) {
                value += k;
                break;
            }
        }
        // The other way round of writing the two mixed terms; -y+x is +x-y, entry 6. The table
        // loop has found nothing for these, so the sum starts from the bare translation.
        if (t == "-y+x")
            value += 6;
        else if (t == "+y-x")
            value += 7;
        // Shifting before adding leaves the x row in the highest byte, where the decoding
        // functions expect it.
        code = (code << 8) | value;
    }
    return code;
}

namespace {

// The row of a symbol, R symbols on rhombohedral axes when the rounded angles
// are equal; the lattice letter is that of the normalised symbol.
int rowForOperators(std::string& text, int originChoice, char& lattice, double alpha, double beta,
                    double gamma) {
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (text.empty()) {
        // A lattice of 0 tells an empty text from a symbol that was not found, which leaves 'P'.
        lattice = 0;
        return -1;
    }
    int settingCode = 0;
    // One R symbol stands for two settings with different operators, and the cell angles choose
    // between them. Texts that do not start with a capital R, numbers included, are looked up
    // without a setting filter.
    if (text[0] == 'R') settingCode = equalRoundedAngles(alpha, beta, gamma) ? 111 : 112;
    lattice = 'P';
    int index = -1;
    if (!lookupSpacegroupSymbol(text, originChoice, settingCode, index)) return -1;
    lattice = text.empty() ? 'P' : text[0];
    return index;
}

} // namespace

int symmetryOperatorTextsForSpacegroupSymbol(std::string& text, int originChoice, char& lattice, int& count,
                                             std::vector<std::string>& texts, double alpha, double beta,
                                             double gamma) {
    count = 0;
    const int index = rowForOperators(text, originChoice, lattice, alpha, beta, gamma);
    if (index < 0) return 0;
    const SpacegroupSettingRec& row = spacegroupSettings[index];
    // Counts the operators without centring copies; the lattice letter tells which vectors of
    // latticeCentringVectors complete the set. On failure count is 0 and texts keeps its former
    // content.
    count = row.operatorCount;
    texts.clear();
    for (int i = 0; i < row.operatorCount; ++i)
        texts.push_back(symmetryOperatorTextForCode(row.operators[i]));
    return 1;
}

void symmetryOperatorRecForCode(std::int32_t code, SymmetryOperatorRec& rec) {
    // These two tables repeat kTranslationValues and kTermRows. The detections decode with
    // recordForCode and callers with this function, so an order changed in one place would make
    // them disagree about the same code.
    static constexpr double kTranslations[8] = {0.0, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 5.0 / 6.0};
    // +x -x +y -y +z -z +x-y -x+y as rows of the rotation
    static constexpr std::int32_t kTerms[8][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},  {0, -1, 0},
                                                  {0, 0, 1},  {0, 0, -1}, {1, -1, 0}, {-1, 1, 0}};
    rec = SymmetryOperatorRec{};
    for (int axis = 0; axis < 3; ++axis) {
        const int byte = (code >> (8 * (2 - axis))) & 0xff;
        const int t = (byte >> 4) & 0xf, term = byte & 0xf;
        rec.translation[axis] = kTranslations[t < 8 ? t : 0];
        for (int j = 0; j < 3; ++j) rec.rotation[axis][j] = kTerms[term < 8 ? term : 0][j];
    }
}

int symmetryOperatorRecsForSpacegroupSymbol(std::string& text, int originChoice, char& lattice,
                                            std::vector<SymmetryOperatorRec>& operators, double alpha, double beta,
                                            double gamma) {
    // Cleared before the look-up, so after a failure the list is empty and not that of an earlier
    // symbol.
    operators.clear();
    const int index = rowForOperators(text, originChoice, lattice, alpha, beta, gamma);
    if (index < 0) return 0;
    const SpacegroupSettingRec& row = spacegroupSettings[index];
    operators.resize(static_cast<std::size_t>(row.operatorCount));
    for (int i = 0; i < row.operatorCount; ++i)
        symmetryOperatorRecForCode(row.operators[i], operators[static_cast<std::size_t>(i)]);
    return 1;
}

// Splits an operator text into up to three rows at commas or blanks and lets operatorRowFromText
// read them. Rows that are missing keep the defaults of the record, and nothing is reported about
// them.
void symmetryOperatorRecFromText(std::string_view text, SymmetryOperatorRec& rec) {
    rec = SymmetryOperatorRec{};
    text = upToNul(text);
    int axis = 0;
    std::size_t start = 0;
    bool holds = false;
    auto store = [&](std::size_t end) {
        if (axis > 2) return;
        const OperatorRowRec row = operatorRowFromText(text.substr(start, end - start));
        for (int k = 0; k < 3; ++k) rec.rotation[axis][k] = row.coefficient[k];
        rec.translation[axis] = row.translation;
        ++axis;
    };
    for (std::size_t i = 0; i < text.size() && axis < 3; ++i) {
        const char c = text[i];
        // A comma ends a row at once, a blank only after something has been read. That way the
        // blank after the comma in "x, y, z" and the padding of the fixed-column texts do not make
        // empty rows. A row itself can therefore hold no blanks inside.
        if (c == ',' || ((c == ' ' || c == '\t') && holds)) {
            store(i);
            start = i + 1;
            holds = false;
        } else if (c != ' ' && c != '\t') {
            holds = true;
        }
    }
    // The last row usually has no separator behind it and is stored here.
    if (holds && axis < 3) store(text.size());
}

namespace {

// The translation field for a value already in [0, 1): blank for a whole
// number, else the common fraction (halves to twelfths) within the tolerance,
// else the nearest fraction of denominator up to 1000 as the printing routine
// finds it, else the decimal itself. Printing the field and normalising it
// again gives the same field: a fraction that reads as 0 or 1 is blank, and a
// decimal keeps every digit of its value.
// The common field of a value in [0, 1): 0 for blank (a whole number), 1 for
// the reduced fraction numerator/denominator (halves to twelfths) within the
// tolerance, -1 when neither.
int commonTranslation(double v, double tolerance, long& numerator, long& denominator) {
    // Values close to 1 count as whole just like those close to 0, so 0.9999999999 gives a blank
    // field and not a fraction.
    if (nearInteger(v, std::max(tolerance, 1.0e-9))) return 0;
    constexpr int kDenominators[] = {2, 3, 4, 6, 8, 12};
    // Denominators rise, so the simplest fraction within the tolerance wins. For 0.333 with
    // tolerance 0.001, halves give 1/2, which is too far off; thirds give lround(0.999) = 1 and
    // 1/3 is 0.00033 away, which is accepted.
    for (const int d : kDenominators) {
        const long n = std::lround(v * d);
        if (n <= 0 || n >= d || std::fabs(v - static_cast<double>(n) / d) > tolerance) continue;
        const long g = std::gcd(n, static_cast<long>(d));
        numerator = n / g;
        denominator = d / g;
        return 1;
    }
    return -1;
}

std::string translationField(double v, double tolerance) {
    long n = 0, d = 1;
    switch (commonTranslation(v, tolerance, n, d)) {
    case 0:
        return "   ";
    case 1:
        return std::to_string(n) + "/" + std::to_string(d);
    default:
        break;
    }
    std::string text = fractionTextForValue(v);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    std::size_t used = 0;
    const long long numerator = platform::leadingInteger(text, &used);
    // The character behind the numerator is the slash and is skipped. A text that ends with the
    // numerator leaves the denominator at 0, and the test below turns it into a blank field.
    const long long denominator = used < text.size() ? platform::leadingInteger(text.substr(used + 1)) : 0;
    // Rounding such a value to a fraction would alter it, so it is printed as a decimal.
    if (denominator > 1000) return platform::format("%.25f", v);
    if (numerator <= 0 || numerator >= denominator) return "   ";
    return text;
}

// A row of an operator text as normalising reads it: the translation brought
// into [0, 1) and how closely it must meet a common fraction.
struct NormalRow {
    double translation;
    double tolerance;
};

// A row as the checked reader read it: its text of row characters only and
// its translation as written.
NormalRow normalRow(std::string_view s, double translation) {
    // Decimal digits of the first decimal number decide how closely it must
    // meet a common fraction; fractions and whole numbers meet it exactly.
    double tolerance = 1.0e-9;
    // Three or more decimals are read as a rounded fraction: 0.333 may miss 1/3 by 0.001 and
    // becomes 1/3. With 0.33 the strict tolerance stays, so it is not taken for 1/3. The cap at
    // 300 digits keeps the power of ten above zero.
    if (const auto point = s.find('.');
        point != std::string_view::npos && s.find('/') == std::string_view::npos) {
        int digits = 0;
        for (std::size_t k = point + 1; k < s.size() && s[k] >= '0' && s[k] <= '9'; ++k) ++digits;
        if (digits >= 3) tolerance = std::pow(10.0, -std::min(digits, 300));
    }
    // Brings the value into the cell from either side: -0.25 becomes 0.75 and 1.25 becomes 0.25.
    double v = translation - std::floor(translation);
    // For a tiny negative value such as -1e-20 the subtraction rounds to exactly 1, which is
    // outside the half-open range.
    if (v >= 1.0) v = 0.0;
    return NormalRow{v, tolerance};
}

} // namespace

// Reads the text with the checked reader and prints it in the column layout of
// symmetryOperatorTextForCode. An empty string means failure, with the reader's reason in error
// when the caller passed one.
std::string normalizeSymmetryOperatorText(std::string_view text, std::string* error) {
    text = upToNul(text);
    // The checked reader decides what the text means; the rows give each
    // translation's decimal digits.
    std::string why;
    TWSymmetryOperator::ReadRows rows;
    const std::optional<TWSymmetryOperator> op = TWSymmetryOperator::fromText(text, &why, rows);
    if (!op) {
        if (error) *error = why;
        return std::string();
    }
    const IntMatrixRec rotation = op->rot();
    std::string out;
    for (std::size_t p = 0; p < 3; ++p) {
        const NormalRow row = normalRow(rows.text[p], rows.translation[p]);
        std::string field = translationField(row.translation, row.tolerance);
        // Right-aligns short translations, so that the term starts at column 3 of the row. A
        // longer field such as 11/12 is kept whole and pushes the term to the right.
        if (field.size() < 3) field.insert(0, 3 - field.size(), ' ');
        for (int k = 0; k < 3; ++k) {
            const std::int32_t c = rotation.m[p][k];
            if (c == 0) continue;
            field.push_back(c > 0 ? '+' : '-');
            // A coefficient of 1 is printed as a bare sign. The wider type is needed because the
            // absolute value of the lowest 32-bit integer does not fit in 32 bits.
            if (c > 1 || c < -1) field += std::to_string(std::abs(static_cast<long long>(c)));
            field.push_back("xyz"[k]);
        }
        // Pads to the usual seven characters; with a translation of a half, +y gives "1/2+y" and
        // two blanks. Longer rows are not cut, so positions are fixed only for rows that fit.
        if (field.size() < 7) field.append(7 - field.size(), ' ');
        if (p > 0) out += "  ";
        out += field;
    }
    return out;
}

// Gives the operator that reading the normalised text would give, but without the detour through
// text as long as the three translations are whole numbers or common fractions.
std::optional<TWSymmetryOperator> readNormalizedSymmetryOperator(std::string_view text, std::string* error) {
    text = upToNul(text);
    std::string why;
    TWSymmetryOperator::ReadRows rows;
    const std::optional<TWSymmetryOperator> op = TWSymmetryOperator::fromText(text, &why, rows);
    if (!op) {
        if (error) *error = why;
        return std::nullopt;
    }
    // A translation whose normal field is blank or a common fraction reads
    // back as that fraction's quotient; the rotation prints and reads back as
    // it is. Any other field is printed and read.
    VectorRec translation = zeroVectorRec();
    for (std::size_t p = 0; p < 3; ++p) {
        const NormalRow row = normalRow(rows.text[p], rows.translation[p]);
        long numerator = 0, denominator = 1;
        const int kind = commonTranslation(row.translation, row.tolerance, numerator, denominator);
        // One translation of another kind sends the whole operator through printing and reading,
        // so that its value is the one that its printed field stands for.
        if (kind < 0) {
            const std::string normal = normalizeSymmetryOperatorText(text, error);
            if (normal.empty()) return std::nullopt;
            return TWSymmetryOperator::fromText(normal, error);
        }
        translation.xyz[p] =
            kind == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    return TWSymmetryOperator(op->rot(), translation);
}

// --- detection ---------------------------------------------------------------------------------

namespace {

// The records of operator texts, as read (translations not wrapped).
std::vector<SymmetryOperatorRec> recordsOfTexts(std::span<const std::string> texts) {
    std::vector<SymmetryOperatorRec> ops(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) symmetryOperatorRecFromText(texts[i], ops[i]);
    return ops;
}

// A translation moved once towards [0, 1], as the lattice test compares them.
double wrappedOnce(double t) {
    // Moves by one cell at most: 1.25 becomes 0.25, 2.25 becomes 1.25, and 1.0 stays. The
    // comparison in detectLatticeType ignores whole cells, so what remains does no harm.
    if (t > 1.0) t -= 1.0;
    if (t < 0.0) t += 1.0;
    return t;
}

} // namespace

char detectLatticeType(std::span<const std::string> texts) {
    if (texts.size() < 2) return 'P';
    const std::vector<SymmetryOperatorRec> ops = recordsOfTexts(texts);
    return detectLatticeType(std::span<const SymmetryOperatorRec>(ops));
}

// A lattice letter fits when the operators fall into groups of equal rotation whose translations
// differ by the centring vectors of that letter. With C, eight operators must form four pairs.
// When no letter fits, or there are fewer than two operators, the answer is P.
char detectLatticeType(std::span<const SymmetryOperatorRec> ops) {
    const std::size_t n = ops.size();
    if (n < 2) return 'P';
    std::array<char, maximumSymmetryOperators> pairedHere;
    std::vector<char> pairedMore;
    // The fixed buffer covers the usual lists without allocation. Longer ones are still handled
    // here, because the callers report an excess only after asking for the letter.
    if (n > pairedHere.size()) pairedMore.resize(n);
    const std::span<char> paired =
        n > pairedHere.size() ? std::span<char>(pairedMore) : std::span<char>(pairedHere.data(), n);
    // F comes first because its vectors include those of A, B and C; a face-centred list would
    // otherwise pass the test for A and be reported as that.
    for (const char letter : std::string_view("FABCIR")) {
        int m = 0;
        std::array<VectorRec, 4> centring;
        latticeCentringVectors(letter, m, centring);
        // Marks left by a letter that failed halfway would hide operators from the next one.
        std::fill(paired.begin(), paired.end(), 0);
        bool passes = true;
        for (std::size_t a = 0; a < n && passes; ++a) {
            if (paired[a]) continue;
            int partners = 0;
            for (int v = 1; v < m; ++v) {
                // Searching behind a is enough: the operators before it have already been grouped
                // or were the start of a group themselves.
                for (std::size_t b = a + 1; b < n; ++b) {
                    if (paired[b] || !sameRotation(ops[a], ops[b])) continue;
                    bool match = true;
                    // The difference may be any whole number. Its sign does not matter either,
                    // because the negative of a centring vector is, modulo whole cells, itself or
                    // the other vector of R.
                    for (int k = 0; k < 3 && match; ++k)
                        match = nearInteger(wrappedOnce(ops[a].translation[k]) -
                                                (wrappedOnce(ops[b].translation[k]) + centring[v].xyz[k]),
                                            1.0e-5);
                    if (match) {
                        paired[b] = 1;
                        ++partners;
                        break;
                    }
                }
            }
            // An operator has to find a partner for every non-zero vector, three of them for F;
            // one incomplete group rules the letter out.
            if (partners < m - 1) passes = false;
        }
        if (passes) return letter;
    }
    return 'P';
}

namespace {

bool rowQualifies(const SpacegroupSettingRec& row, int q, char lattice) {
    const char rowLattice = row.fullSymbol[0];
    // On rhombohedral axes an R group has no centring copies, so detectLatticeType reports P for
    // it. Without the second condition those rows could not be found.
    return row.operatorCount == q && (rowLattice == lattice || (rowLattice == 'R' && lattice == 'P'));
}

// Whether the row's symbol, looked up with its origin choice, leads back to
// its operators. A setting whose symbol names another setting of the group
// (P 2 21 2 in a-cb names the bca setting) is passed over by the detections,
// so that the symbol they report gives back the operators they saw; such
// operators are found as the named setting seen from another origin.
bool symbolNamesRow(int r) {
    const SpacegroupSettingRec& row = spacegroupSettings[r];
    const std::string_view s = field(row.shortSymbol);
    // The two axis settings of an R group can share a symbol, so codes from 111 up are passed on
    // as a filter. The other settings have to be found by symbol and origin choice alone, as a
    // later user of the reported symbol would do.
    const int found = spacegroupIndexForSymbol(s.empty() ? field(row.fullSymbol) : s, row.originChoice,
                                               row.settingCode >= 111 ? row.settingCode : 0);
    if (found == r) return true;
    if (found < 0 || spacegroupSettings[found].operatorCount != row.operatorCount) return false;
    // the same coset representatives, in any order
    const int n = row.operatorCount;
    // 48 is the largest number of operators a group has without its centring copies. The codes can
    // be sorted and compared as plain integers, because equal codes mean equal rotation and
    // translation.
    std::array<std::int32_t, 48> mine{}, theirs{};
    std::copy(row.operators, row.operators + n, mine.begin());
    std::copy(spacegroupSettings[found].operators, spacegroupSettings[found].operators + n, theirs.begin());
    std::sort(mine.begin(), mine.begin() + n);
    std::sort(theirs.begin(), theirs.begin() + n);
    return std::equal(mine.begin(), mine.begin() + n, theirs.begin());
}

// The input operators with translations in [0, 1).
int readOperators(std::span<const SymmetryOperatorRec> records,
                  std::array<SymmetryOperatorRec, maximumSymmetryOperators>& ops) {
    // The array has a fixed size and is not checked here; callers must have turned away lists
    // longer than maximumSymmetryOperators.
    const int n = static_cast<int>(records.size());
    for (int i = 0; i < n; ++i) {
        ops[static_cast<std::size_t>(i)] = records[static_cast<std::size_t>(i)];
        for (double& t : ops[static_cast<std::size_t>(i)].translation) t -= std::floor(t);
    }
    return n;
}

} // namespace

int detectSpacegroupFromOperators(std::span<const std::string> texts, char& lattice, std::string& symbol,
                                  int& originChoice) {
    const std::vector<SymmetryOperatorRec> ops = recordsOfTexts(texts);
    return detectSpacegroupFromOperators(std::span<const SymmetryOperatorRec>(ops), lattice, symbol,
                                         originChoice);
}

// Finds the first row whose operators are all present in the input at the same origin. The outputs
// are written on success only; 0 means that no row fits or that there are too many operators. For
// operators seen from another origin there is detectSpacegroupWithOriginShift.
int detectSpacegroupFromOperators(std::span<const SymmetryOperatorRec> records, char& lattice,
                                  std::string& symbol, int& originChoice) {
    const char letter = detectLatticeType(records);
    if (records.size() > static_cast<std::size_t>(maximumSymmetryOperators)) {
        reportTooMany(letter);
        return 0;
    }
    // The number of operators without centring copies, to compare with the rows: 8 operators with
    // lattice C give 4.
    const int q = static_cast<int>(records.size()) / centringCount(letter);
    std::array<SymmetryOperatorRec, maximumSymmetryOperators> input;
    const int n = readOperators(records, input);
    for (int r = 0; spacegroupSettings[r].number <= 230; ++r) {
        const SpacegroupSettingRec& row = spacegroupSettings[r];
        if (!rowQualifies(row, q, letter)) continue;
        bool all = true;
        // The row operators are sought in the input and not the reverse, since the input also
        // holds centring copies that the row does not list. One that is not found ends the test of
        // the row.
        for (int i = 0; i < row.operatorCount && all; ++i) {
            const SymmetryOperatorRec op = recordForCode(row.operators[i]);
            bool found = false;
            for (int a = 0; a < n && !found; ++a)
                found = sameRotation(op, input[static_cast<std::size_t>(a)]) &&
                        periodicEqual(op.translation, input[static_cast<std::size_t>(a)].translation, 1.0e-5);
            all = found;
        }
        if (!all || !symbolNamesRow(r)) continue;
        const std::string_view s = field(row.shortSymbol);
        symbol = std::string(s.empty() ? field(row.fullSymbol) : s);
        originChoice = row.originChoice;
        // Taken from the symbol and not from the detected letter, so an R group on rhombohedral
        // axes is reported as R and not as P.
        lattice = symbol.empty() ? 'P' : symbol[0];
        return 1;
    }
    return 0;
}

// Tests the rotation alone; the translation says where the centre lies, which the shift search
// uses.
bool hasInversionRotation(const SymmetryOperatorRec& op) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            if (op.rotation[i][k] != (i == k ? -1 : 0)) return false;
    return true;
}

// Works in one direction and ignores translations: the input may hold further rotations that the
// row lacks. The shift search tests the other direction itself when it pairs the operators.
bool rotationsContainedIn(std::span<const SymmetryOperatorRec> rowOperators,
                          std::span<const SymmetryOperatorRec> input) {
    for (const SymmetryOperatorRec& r : rowOperators) {
        bool found = false;
        for (const SymmetryOperatorRec& a : input)
            if (sameRotation(r, a)) {
                found = true;
                break;
            }
        if (!found) return false;
    }
    return true;
}

namespace {

// The image of the general point under a row operator taken about the origin
// shifted by s and moved back: R.(g + s) + t - s.
void shiftedImage(const SymmetryOperatorRec& op, const double s[3], double out[3]) {
    // For an inversion at the origin this gives -g - 2s, so a shift of 1/4 moves the image by a
    // half.
    const double p[3] = {kGeneralPoint[0] + s[0], kGeneralPoint[1] + s[1], kGeneralPoint[2] + s[2]};
    imageOf(op, p, out);
    for (int i = 0; i < 3; ++i) out[i] -= s[i];
}

} // namespace

// Compares images of the general point modulo whole cells. No centring vectors are added here, so
// when the input holds centred copies, rowOperators must hold them too.
bool translationsMatchAfterOriginShift(std::span<const SymmetryOperatorRec> input,
                                       std::span<const SymmetryOperatorRec> rowOperators,
                                       const VectorRec& s) {
    for (const SymmetryOperatorRec& a : input) {
        double fa[3];
        imageOf(a, kGeneralPoint, fa);
        bool found = false;
        for (const SymmetryOperatorRec& b : rowOperators) {
            double fb[3];
            shiftedImage(b, s.xyz, fb);
            if (periodicEqual(fa, fb, 1.0e-5)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

namespace {

// The order matters: the first shift that fits is returned, and 0 stands first, so operators
// already at the origin of the row get no shift.
constexpr double kTrialShifts[12] = {0.0,     1.0 / 8, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3,
                                     3.0 / 8, 2.0 / 5, 1.0 / 2, 3.0 / 5, 5.0 / 8, 2.0 / 3};

// A row prepared for the shift search: its coset representatives, the images
// of the input operators and, for each input operator, the representative
// with the same rotation.
struct ShiftSearch {
    const SymmetryOperatorRec* input;
    int inputCount;
    // Images of the input do not depend on the row or the shift, so they are computed once and
    // reused for every trial.
    double inputImage[maximumSymmetryOperators][3];
    SymmetryOperatorRec rowOps[48];
    int rowCount;
    VectorRec centring[4];
    int centringCount;
    // Must be filled for all input operators before matches is called, as it is used there as a
    // subscript without a check.
    int partner[maximumSymmetryOperators];

    // True when every input operator equals its partner taken about the shifted origin, up to a
    // centring vector and whole cells. The first operator that fails ends the trial, which keeps
    // the many wrong shifts cheap.
    bool matches(const double s[3]) const {
        for (int a = 0; a < inputCount; ++a) {
            double base[3];
            shiftedImage(rowOps[partner[a]], s, base);
            bool found = false;
            // Vector 0 is zero and stands for the representative itself; the others stand for its
            // centring copies, which the row does not list.
            for (int c = 0; c < centringCount && !found; ++c) {
                const double f[3] = {base[0] + centring[c].x, base[1] + centring[c].y,
                                     base[2] + centring[c].z};
                found = periodicEqual(inputImage[a], f, 1.0e-5);
            }
            if (!found) return false;
        }
        return true;
    }
};

// The tolerance is there because one fraction can come from different divisions, such as 8/24 and
// 1/3, whose last bits need not agree.
bool isTrialValue(double v) {
    for (const double t : kTrialShifts)
        if (std::fabs(t - v) < 1.0e-9) return true;
    return false;
}

} // namespace

int detectSpacegroupWithOriginShift(std::span<const std::string> texts, char& lattice, std::string& symbol,
                                    int& originChoice, VectorRec& originShift) {
    const std::vector<SymmetryOperatorRec> ops = recordsOfTexts(texts);
    return detectSpacegroupWithOriginShift(std::span<const SymmetryOperatorRec>(ops), lattice, symbol,
                                           originChoice, originShift);
}

// Finds the row and the origin shift that turn its operators into the input. Rows are filtered by
// operator count and lattice, then by rotations, and only then are shifts tried, as that is the
// costly part. The outputs are written on success only.
int detectSpacegroupWithOriginShift(std::span<const SymmetryOperatorRec> records, char& lattice,
                                    std::string& symbol, int& originChoice, VectorRec& originShift) {
    const char letter = detectLatticeType(records);
    if (records.size() > static_cast<std::size_t>(maximumSymmetryOperators)) {
        reportTooMany(letter);
        return 0;
    }
    // Kept on the heap because of its size: it holds an image for each possible input operator.
    auto search = std::make_unique<ShiftSearch>();
    std::array<SymmetryOperatorRec, maximumSymmetryOperators> input;
    const int n = readOperators(records, input);
    const int m = centringCount(letter);
    const int q = n / m;

    // A centre of inversion away from the origin suggests the shift.
    bool haveTrial = false;
    double trial[3] = {0.0, 0.0, 0.0};
    for (int a = 0; a < n; ++a) {
        const SymmetryOperatorRec& op = input[static_cast<std::size_t>(a)];
        if (hasInversionRotation(op) &&
            (op.translation[0] != 0.0 || op.translation[1] != 0.0 || op.translation[2] != 0.0)) {
            // A translation of (1/2, 1/2, 0) puts the centre at (1/4, 1/4, 0). This is merely a
            // first candidate and has to pass the same test as the grid shifts.
            for (int k = 0; k < 3; ++k) trial[k] = op.translation[k] / 2.0;
            haveTrial = true;
            break;
        }
    }

    ShiftSearch& sr = *search;
    sr.input = input.data();
    sr.inputCount = n;
    for (int a = 0; a < n; ++a) imageOf(input[static_cast<std::size_t>(a)], kGeneralPoint, sr.inputImage[a]);
    std::array<VectorRec, 4> centring;
    latticeCentringVectors(letter, sr.centringCount, centring);
    for (int c = 0; c < 4; ++c) sr.centring[c] = centring[static_cast<std::size_t>(c)];

    auto accept = [&](const SpacegroupSettingRec& row, const double s[3]) {
        // Reports the full symbol, whereas detectSpacegroupFromOperators prefers the short one.
        symbol = std::string(field(row.fullSymbol));
        originChoice = row.originChoice;
        lattice = symbol.empty() ? 'P' : symbol[0];
        originShift = makeVectorRec(s[0], s[1], s[2]);
        return 1;
    };

    // The first pass tries the suggested shift and the twelve-value grid for
    // every row; only when no row matches does a second pass try the shifts in
    // steps of 1/24 (and 4/5) that the grid leaves out.
    double extra[25];
    // The multiples of 1/24 include the eighths, sixths and quarters, among them 3/4, which the
    // first grid lacks. 0.8 adds the missing fifth.
    for (int k = 0; k < 24; ++k) extra[k] = k / 24.0;
    extra[24] = 0.8;
    auto firstGridShift = [&](double s[3]) {
        if (haveTrial && sr.matches(trial)) {
            std::copy(trial, trial + 3, s);
            return true;
        }
        // Up to 12³ = 1728 shifts, z changing fastest, so a shift along z alone is found before
        // one along x.
        for (const double x : kTrialShifts)
            for (const double y : kTrialShifts)
                for (const double z : kTrialShifts) {
                    const double t[3] = {x, y, z};
                    if (sr.matches(t)) {
                        std::copy(t, t + 3, s);
                        return true;
                    }
                }
        return false;
    };
    auto firstFineShift = [&](double s[3]) {
        for (const double x : extra)
            for (const double y : extra)
                for (const double z : extra) {
                    // Shifts with all three components in the first grid have been tried in the
                    // first pass. One new component is enough for a trial, so (0, 0, 1/24) is
                    // tested and (0, 0, 1/8) is not.
                    if (isTrialValue(x) && isTrialValue(y) && isTrialValue(z)) continue;
                    const double t[3] = {x, y, z};
                    if (sr.matches(t)) {
                        std::copy(t, t + 3, s);
                        return true;
                    }
                }
        return false;
    };
    // The whole table is searched with the coarse shifts before any fine one is tried. A later row
    // with a simple shift is thus preferred to an earlier row that needs an unusual one.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; spacegroupSettings[r].number <= 230; ++r) {
            const SpacegroupSettingRec& row = spacegroupSettings[r];
            if (!rowQualifies(row, q, letter)) continue;
            sr.rowCount = row.operatorCount;
            // Unpacks the row once, so that the trials of shifts work on records and not on codes.
            for (int i = 0; i < sr.rowCount; ++i) sr.rowOps[i] = recordForCode(row.operators[i]);
            // Every rotation of the row must be among the input rotations, and
            // every input operator needs a representative with its rotation.
            if (!rotationsContainedIn(
                    std::span<const SymmetryOperatorRec>(sr.rowOps, static_cast<std::size_t>(sr.rowCount)),
                    std::span<const SymmetryOperatorRec>(input.data(), static_cast<std::size_t>(n))))
                continue;
            bool paired = true;
            for (int a = 0; a < n && paired; ++a) {
                // The first representative with the same rotation is enough, since the copies of
                // the input differ from it by centring vectors that matches adds. An input
                // rotation that the row lacks rules the row out.
                sr.partner[a] = -1;
                for (int i = 0; i < sr.rowCount; ++i)
                    if (sameRotation(sr.rowOps[i], input[static_cast<std::size_t>(a)])) {
                        sr.partner[a] = i;
                        break;
                    }
                paired = sr.partner[a] >= 0;
            }
            if (!paired) continue;

            double s[3] = {0.0, 0.0, 0.0};
            // Only the first shift that fits is considered for a row; when its symbol is not
            // accepted below, the search goes on with the next row and not with another shift.
            const bool matched = pass == 0 ? firstGridShift(s) : firstFineShift(s);
            // A row whose symbol names another setting is passed over.
            if (matched && symbolNamesRow(r)) return accept(row, s);
        }
    }
    return 0;
}
