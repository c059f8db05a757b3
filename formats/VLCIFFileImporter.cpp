/*
 * Turns the text of a CIF into crystal patterns, one for each data block that passes the checks on
 * cell, sites and coordinates. importData decodes the bytes into one text and walks it with the
 * single cursor iChar_, which the top-level scan, the loop reader and the value reader all move.
 * Values go by item name into state kept for the block: a crystal, symmetry operators and site
 * records, the newest of which is being filled. At the next heading or the end of the text the
 * block is closed, its symmetry settled and its sites converted, in that order. Block state is
 * then reset, while the caches of symbol, operator and item-name readings and of detections carry
 * over.
 */
#include "formats/VLCIFFileImporter.h"

#include "core/Constants.h"
#include "core/HallSymbol.h"
#include "core/SpacegroupTables.h"
#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"
#include "crystal/SymmetryOperatorRecords.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "crystal/VLScatteringFactorsController.h"
#include "crystal/VLSite.h"
#include "crystal/VLSiteOccupant.h"
#include "formats/TextDecoding.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace {

// getc returns bytes as 0 to 255, so -1 cannot be mistaken for a character of the text.
constexpr int kEnd = -1;
// Turns a B value into U: a B of 1.0 gives a U of about 0.01267.
constexpr double kOneOverEightPiSquared = 0.012665147955292222;
// Symbols longer than this are cut without an error, both where their text is kept and where it is
// read.
constexpr std::size_t kMaxSymbolText = 255;

// Takes an int so that the result of getc can be tested directly; kEnd is no blank. Other control
// characters are not blanks here, although getItem ends a name at them and stillInLoop passes over
// them.
bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Changes ASCII capitals only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// come through as they are and the text keeps its length.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

std::string lowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower(c);
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// The result is a view into the text given and lives only as long as that text. Text made of the
// given blanks alone gives an empty view.
std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The text without the blanks (space, tab, line ends) at either end.
std::string_view trimmedBlanks(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isBlank(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && isBlank(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// Compares characters directly, so a byte above 0x7F, which is negative where char is signed, is
// simply no digit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The CIF values for unknown (?) and inapplicable (.), which give no datum.
bool isNullValue(std::string_view word) {
    // The length test matters: ".5" begins with a dot but is a number, and "?x" is a word.
    return word.size() == 1 && (word[0] == '.' || word[0] == '?');
}

// The first place from k on whose byte may end a bare word or mark it up:
// below 0x21 (the blanks among them) or a backslash. Eight bytes at a time
// while eight remain; the byte found is looked at by the caller.
std::int64_t skipPlainBytes(const char* text, std::int64_t k, std::int64_t n) {
    // The word-wise search takes the lowest byte as the first character, which holds only on
    // little-endian machines; others use the byte loop alone.
    if constexpr (std::endian::native == std::endian::little) {
        // A small number times kOnes repeats it in all eight bytes, so 0x21 * kOnes compares every
        // byte with '!' at once; kHigh picks the top bit of each byte, where the tests leave their
        // mark.
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
        while (n - k >= 8) {
            std::uint64_t v;
            // Copied with memcpy because the position may be unaligned for a 64-bit read. The loop
            // condition keeps the eight bytes inside the text.
            std::memcpy(&v, text + k, 8);
            // The lowest byte flagged is exact (later ones may not be).
            const std::uint64_t low = (v - 0x21 * kOnes) & ~v & kHigh;
            // The exclusive-or turns each backslash into a zero byte, and the next line flags zero
            // bytes.
            const std::uint64_t slash = v ^ (0x5C * kOnes);
            const std::uint64_t backslash = (slash - kOnes) & ~slash & kHigh;
            // The lowest flag belongs to the earliest character. A blank as the fourth byte sets
            // bit 31, countr_zero gives 31, and 31 / 8 = 3 is its distance from k.
            if (const std::uint64_t found = low | backslash) return k + std::countr_zero(found) / 8;
            k += 8;
        }
    }
    while (k < n && static_cast<unsigned char>(text[k]) >= 0x21 && text[k] != '\\') ++k;
    // Equals n when nothing was found, so callers must compare with the end before they read the
    // byte.
    return k;
}

// The table stops at 1e22 because that is the last power of ten a double holds exactly; a larger
// entry would break the exact division in readPlainDecimal.
constexpr double kPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Indexed by the number of digits taken in one step, 1 to 8, to shift the mantissa before those
// digits are added.
constexpr std::uint64_t kIntegerPowersOfTen[9] = {1,      10,      100,      1000,     10000,
                                                  100000, 1000000, 10000000, 100000000};

// The value of eight digit values 0 to 9, one per byte, the first (most
// significant) in the lowest byte: pairs, then pairs of pairs, in two multiplications.
std::uint64_t eightDigitsValue(std::uint64_t x) {
    x = x * 10 + (x >> 8); // bytes 0, 2, 4, 6: the pairs' values, first pair lowest
    // For the digits 1 to 8 the even bytes now hold 12, 34, 56 and 78, while the odd ones hold
    // mixtures such as 23, which the mask drops. No byte passes 99, so none carries into its
    // neighbour.
    constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
    // With 12345678, the first product leaves 12 * 1000000 + 56 * 100 = 12005600 in the upper half
    // and the second 34 * 10000 + 78 = 340078. Their sum, moved down 32 bits, is 12345678; the
    // lower half holds 1234 and is shifted out.
    return (((x & kPairs) * (100 + (std::uint64_t{1000000} << 32))) +
            (((x >> 16) & kPairs) * (1 + (std::uint64_t{10000} << 32)))) >>
           32;
}

// Appends the run of digits that begins at t[i] to `mantissa` (wrapping
// past 2^64, which a caller counting the digits refuses) and returns its
// length. Eight bytes at a time while eight remain in the text.
std::size_t appendDigits(std::string_view t, std::size_t i, std::uint64_t& mantissa) {
    const std::size_t start = i, n = t.size();
    if constexpr (std::endian::native == std::endian::little) {
        while (n - i >= 8) {
            std::uint64_t v;
            std::memcpy(&v, t.data() + i, 8);
            // Digits become 0 to 9; the first byte that is none has its high
            // bit set in `flags` (borrows and carries only leave a byte that
            // is no digit, for the bytes after it).
            const std::uint64_t x = v - 0x3030303030303030u;
            // Adding 0x76 takes the digits 0 to 9 to at most 0x7F, so their high bit stays clear,
            // while 10 reaches 0x80. Characters below '0' wrap round in the subtraction and carry
            // the bit in x itself: '.' becomes 0xFE.
            const std::uint64_t flags = ((x + 0x7676767676767676u) | x) & 0x8080808080808080u;
            // In "0120.5xx" the dot is the fifth byte, so the count is 4. The four digits are then
            // moved up by four bytes, read as 00000120, and added to the mantissa times 10000.
            const int count = flags ? std::countr_zero(flags) / 8 : 8;
            // A count of zero has to leave here, because the shift below would then be by 64 bits,
            // which C++ leaves undefined.
            if (count == 0) return i - start;
            // The run's digits moved to the high bytes, zeros (leading) below.
            mantissa = mantissa * kIntegerPowersOfTen[count] + eightDigitsValue(x << (8 * (8 - count)));
            i += static_cast<std::size_t>(count);
            // Fewer than eight digits means that the run ended inside these bytes. A full eight
            // goes round again.
            if (count < 8) return i - start;
        }
    }
    while (i < n && isDigit(t[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(t[i++] - '0');
    return i - start;
}

// A number of the plain form that nearly every CIF value has, an optional
// sign and digits with an optional decimal point ("0.0120", "-.5", "12"),
// read from the start of the text: its value, the end of its digits and
// the places after the point. When the digits make an integer below 2^53
// and there are at most 22 places, that integer and the power of ten are
// exact doubles and their quotient is the correctly rounded value, the one
// the general conversion gives. False for any other text (more digits, an
// exponent following), which the general conversion reads.
bool readPlainDecimal(std::string_view t, double& value, std::size_t& end, int& places) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    bool negative = false;
    // One sign is taken. In "+-5" the second sign stops the digit run at once, so no digits are
    // found and the text is refused.
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    std::uint64_t mantissa = 0;
    std::size_t digits = appendDigits(t, i, mantissa);
    i += digits;
    std::size_t fraction = 0;
    if (i < n && t[i] == '.') {
        ++i;
        // Both runs feed the same mantissa, so the point is merely skipped: "0.0120" gives the
        // mantissa 120 with four places, and 120 / 10000 = 0.012.
        fraction = appendDigits(t, i, mantissa);
        i += fraction;
        digits += fraction;
    }
    // Up to 19 digits cannot wrap a 64-bit integer, so the comparison with 2^53 can be relied on.
    // The digit count comes first for that reason; leading zeros count towards it too.
    if (digits == 0 || digits > 19 || fraction > 22 || mantissa > (std::uint64_t{1} << 53)) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) return false;
    const double v = static_cast<double>(mantissa) / kPowersOfTen[fraction];
    value = negative ? -v : v;
    // The results are written only on success, so a caller keeps its own starting values when the
    // text is refused.
    end = i;
    places = static_cast<int>(fraction);
    return true;
}

// The CIF markup keys and the characters they stand for, in the order in
// which they are replaced (a key inside a longer one comes after it).
constexpr std::pair<const char*, const char*> kMarkup[] = {
    {"\\\\rightarrow", "\u2192"}, {"\\\\leftarrow", "\u2190"}, {"\\\\simeq", "\u2243"}, {"\\\\sim", "~"},
    {"\\\\infty", "\u221E"},      {"\\\\times", "\u00D7"},     {"\\\\neq", "\u2260"},
    // Greek capitals
    {"\\A", "\u0391"}, {"\\B", "\u0392"}, {"\\C", "\u03A7"}, {"\\D", "\u0394"}, {"\\E", "E"}, {"\\F", "\u03A6"},
    {"\\G", "\u0393"}, {"\\H", "\u0397"}, {"\\I", "\u0399"}, {"\\K", "\u039A"}, {"\\L", "\u039B"},
    {"\\M", "\u039C"}, {"\\N", "\u039D"}, {"\\O", "\u039F"}, {"\\P", "\u03A0"}, {"\\Q", "\u0398"},
    {"\\R", "\u03A1"}, {"\\S", "\u03A3"}, {"\\T", "\u03A4"}, {"\\U", "\u03A5"}, {"\\W", "\u03A9"},
    {"\\X", "\u039E"}, {"\\Y", "\u03A8"}, {"\\Z", "\u0396"},
    // Greek small letters
    {"\\a", "\u03B1"}, {"\\b", "\u03B2"}, {"\\c", "\u03C7"}, {"\\d", "\u03B4"}, {"\\e", "\u03B5"},
    {"\\f", "\u03C6"}, {"\\g", "\u03B3"}, {"\\h", "\u03B7"}, {"\\i", "\u03B9"}, {"\\k", "\u03BA"},
    {"\\l", "\u03BB"}, {"\\m", "\u03BC"}, {"\\n", "\u03BD"}, {"\\o", "\u03BF"}, {"\\p", "\u03C0"},
    {"\\q", "\u03B8"}, {"\\r", "\u03C1"}, {"\\s", "\u03C3"}, {"\\t", "\u03C4"}, {"\\u", "\u03C5"},
    {"\\w", "\u03C9"}, {"\\x", "\u03BE"}, {"\\y", "\u03C8"}, {"\\z", "\u03B6"},
    // acute
    {"\\'A", "\u00C1"}, {"\\'E", "\u00C9"}, {"\\'I", "\u00CD"}, {"\\'O", "\u00D3"}, {"\\'U", "\u00DA"},
    {"\\'Y", "\u00DD"}, {"\\'a", "\u00E1"}, {"\\'e", "\u00E9"}, {"\\'i", "\u00ED"}, {"\\'o", "\u00F3"},
    {"\\'u", "\u00FA"}, {"\\'y", "\u00FD"},
    // grave
    {"\\`A", "\u00C0"}, {"\\`E", "\u00C8"}, {"\\`I", "\u00CC"}, {"\\`O", "\u00D2"}, {"\\`U", "\u00D9"},
    {"\\`a", "\u00E0"}, {"\\`e", "\u00E8"}, {"\\`i", "\u00EC"}, {"\\`o", "\u00F2"}, {"\\`u", "\u00F9"},
    // circumflex
    {"\\^A", "\u00C2"}, {"\\^O", "\u00D4"}, {"\\^a", "\u00E2"}, {"\\^i", "\u00EE"}, {"\\^o", "\u00F4"},
    // caron
    {"\\<a", "\u01CE"}, {"\\<c", "\u010D"}, {"\\<e", "\u011B"}, {"\\<n", "\u0148"}, {"\\<r", "\u0159"},
    {"\\<s", "\u0161"},
    // cedilla
    {"\\,C", "\u00C7"}, {"\\,c", "\u00E7"},
    // diaeresis
    {"\\\"A", "\u00C4"}, {"\\\"E", "\u00CB"}, {"\\\"I", "\u00CF"}, {"\\\"O", "\u00D6"}, {"\\\"U", "\u00DC"},
    {"\\\"a", "\u00E4"}, {"\\\"e", "\u00EB"}, {"\\\"i", "\u00EF"}, {"\\\"o", "\u00F6"}, {"\\\"u", "\u00FC"},
    // stroke
    {"\\/O", "\u00D8"}, {"\\/o", "\u00F8"},
    // ring
    {"\\%A", "\u00C5"}, {"\\%a", "\u00E5"}, {"\\%U", "\u016E"}, {"\\%u", "\u016F"},
    // degree
    {"\\%", "\u00B0"},
};
// Stops the build when an edit loses or doubles an entry. It does not check the order, which
// matters just as much: the bare degree key has to stay after the ring keys that begin with the
// same two characters, because the first match is taken.
static_assert(std::size(kMarkup) == 107);

// The place of a symbol of one capital and at most one small letter in a
// table of 26 x 27; -1 for any other text.
int elementSlot(std::string_view symbol) {
    if (symbol.empty() || symbol.size() > 2 || symbol[0] < 'A' || symbol[0] > 'Z') return -1;
    int second = 0;
    if (symbol.size() == 2) {
        if (symbol[1] < 'a' || symbol[1] > 'z') return -1;
        // Zero is left for symbols of one letter, so F and Fa get different slots.
        second = symbol[1] - 'a' + 1;
    }
    // "Fe" gives 5 * 27 + 5 = 140 and "F" gives 135. The highest slot, for "Zz", is 25 * 27 + 26 =
    // 701, the last one in the table.
    return (symbol[0] - 'A') * 27 + second;
}

// An element symbol the scattering tables hold (looked up in a table made once).
bool isAllowedElement(std::string_view symbol) {
    static const std::array<bool, 26 * 27> allowed = [] {
        std::array<bool, 26 * 27> table{};
        // A listed symbol that is not one capital with at most one small letter gets the slot -1
        // and stays out of the table, so it is never allowed.
        for (const std::string& e : VLScatteringFactorsController::allowedElementSymbols())
            if (const int slot = elementSlot(e); slot >= 0) table[static_cast<std::size_t>(slot)] = true;
        return table;
    }();
    const int slot = elementSlot(symbol);
    return slot >= 0 && allowed[static_cast<std::size_t>(slot)];
}

// "Crystal structure data from: " and the pieces of the citation given.
std::string publicationNote(const std::optional<std::string>& authors, int year,
                            const std::optional<std::string>& title, const std::optional<std::string>& journal,
                            int volume, const std::optional<std::string>& first,
                            const std::optional<std::string>& last) {
    // Each piece brings its own punctuation: volume 12 with the pages 100 and 105 becomes "12:100
    // - 105.".
    std::string note = "Crystal structure data from: ";
    if (authors) note += *authors + " ";
    // Zero is the value after a reset, and the reader lets negative numbers through as far as -1.
    // Neither is printed; the same holds for the volume.
    if (year > 0) note += platform::format("(%d) ", year);
    if (title) note += *title + ". ";
    if (journal) note += *journal + " ";
    if (volume > 0) note += platform::format("%d:", volume);
    if (first) note += *first + " - ";
    if (last) note += *last + ".";
    note += "\n";
    return note;
}

// A numeric value as CIF writes it: an optional sign, digits with an optional
// decimal point, an optional exponent and an optional standard uncertainty in
// parentheses ("17.633(4)", "-1.5E-4", ".5"); "1/4" or "17.6x" are none.
bool isCIFNumberText(std::string_view t) {
    std::size_t i = 0;
    // Moves i past a run of digits and returns its length, so a result of zero tells that digits
    // were required but absent.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        // The digits on both sides of the point are counted together, which lets "5." and ".5"
        // pass and refuses a point alone.
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    if (i < t.size() && t[i] == '(') {
        ++i;
        // Empty parentheses and an unclosed one are both refused, so "5()" and "5(4" are no
        // numbers.
        if (digits() == 0 || i >= t.size() || t[i] != ')') return false;
        ++i;
    }
    // The whole text has to be used up. This is what refuses "1/4", where reading stops after the
    // first character.
    return i == t.size();
}

// The metric tensor of a cell (lengths in Å, angles in degrees).
std::array<std::array<double, 3>, 3> metricOfCell(const VLCrystal& c) {
    const double len[3] = {c.a(), c.b(), c.c()};
    const double cosine[3] = {std::cos(c.alpha() * velmora::kPi / 180.0),
                              std::cos(c.beta() * velmora::kPi / 180.0),
                              std::cos(c.gamma() * velmora::kPi / 180.0)};
    std::array<std::array<double, 3>, 3> g{};
    for (int i = 0; i < 3; ++i) g[i][i] = len[i] * len[i];
    // The element for a and b takes gamma, the angle between those two edges, and likewise for the
    // other pairs. With a = b = 3 and gamma = 120 degrees it is 9 * -0.5 = -4.5.
    g[0][1] = g[1][0] = len[0] * len[1] * cosine[2];
    g[0][2] = g[2][0] = len[0] * len[2] * cosine[1];
    g[1][2] = g[2][1] = len[1] * len[2] * cosine[0];
    return g;
}

// The code is written between marks inside the notes text, so only seven plain digits are
// accepted; "123456" is not.
bool isPlainDatabaseCode(std::string_view code) {
    return code.size() == 7 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// ---- set-up -----------------------------------------------------------------------------------

VLCIFFileImporter::VLCIFFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    // The reset also creates the one blank site record that the item handlers expect to find, so
    // it has to run before anything is read.
    resetStructureVariables();
    setPatterns(PatternList{});
}

VLCIFFileImporter::~VLCIFFileImporter() = default;

// Text, length and cursor are set together. Views handed out by scanDatum point into this text and
// end when it is replaced.
void VLCIFFileImporter::setScanText(std::string text) {
    text_ = std::move(text);
    numChars_ = static_cast<std::int64_t>(text_.size());
    iChar_ = 0;
}

void VLCIFFileImporter::resetStructureVariables() {
    // The block's crystal is made when an item first needs it.
    crystal_.reset();
    // The name used in messages and titles for items that stand before any data heading.
    curDataBlockName_ = "Untitled";
    for (CellLength& length : cellLengths_) length = CellLength::Missing;
    for (bool& invalid : cellAngleInvalid_) invalid = false;
    hasAsymmetricUnit_ = false;
    hasValidSpacegroup_ = false;
    symbolSource_ = SymbolSource::None;
    usesCartesianCoordinates_ = false;
    transformationMatrix_.clear();
    translationVector_.clear();
    commonName_.reset();
    chemicalName_.reset();
    publicationAuthors_.reset();
    publicationTitle_.reset();
    publicationJournal_.reset();
    publicationFirstPage_.reset();
    publicationLastPage_.reset();
    publicationYear_ = 0;
    publicationVolume_ = 0;
    codDatabaseCode_.reset();
    hallSymbol_.reset();
    hermannMauguinText_.reset();
    operators_.clear();
    // One blank record must always be present as the active one. Shrinking the vector keeps its
    // capacity, so later blocks reuse the room.
    sites_.resize(1);
    sites_.front().clear();
    // The label index holds positions in sites_, so it has to be emptied together with the
    // records.
    sitesByLabel_.clear();
    nextWithLabel_.clear();
    unlabelledSites_.clear();
    indexedSites_ = 0;
    numAtomSiteLoops_ = 0;
    invalidEllipsoidString_.clear();
    numEllipsoidWarnings_ = 0;
}

// ---- cursor -------------------------------------------------------------------------------------

int VLCIFFileImporter::getc() {
    // At the end the cursor stays where it is, so further calls give kEnd again.
    if (iChar_ >= numChars_) return kEnd;
    return static_cast<unsigned char>(text_[static_cast<std::size_t>(iChar_++)]);
}

// Only for use after getc has returned a character. After kEnd the cursor has not moved, and
// stepping back would give the last character a second time.
void VLCIFFileImporter::putc() {
    if (iChar_ > 0) --iChar_;
}

// Asks about the character that getc has just returned. That one stands at iChar_ - 1, so the
// character before it is at iChar_ - 2.
bool VLCIFFileImporter::isFirstCharacterOnLine() const {
    if (iChar_ < 2) return true;
    const char before = text_[static_cast<std::size_t>(iChar_ - 2)];
    return before == '\n' || before == '\r';
}

// The end of the text counts as white space, so a token that closes the file counts as ended.
bool VLCIFFileImporter::isWhiteSpaceAfter() const {
    if (iChar_ >= numChars_) return true;
    return isBlank(static_cast<unsigned char>(text_[static_cast<std::size_t>(iChar_)]));
}

void VLCIFFileImporter::skipRestOfLine() {
    for (;;) {
        const int c = getc();
        if (c == kEnd || c == '\n') return;
        if (c == '\r') {
            // A carriage return followed by a line feed is one line end, so both are passed.
            if (iChar_ < numChars_ && text_[static_cast<std::size_t>(iChar_)] == '\n') ++iChar_;
            return;
        }
    }
}

std::string VLCIFFileImporter::getLine() {
    const std::int64_t start = iChar_;
    std::int64_t end = start;
    while (end < numChars_ && text_[static_cast<std::size_t>(end)] != '\n' &&
           text_[static_cast<std::size_t>(end)] != '\r')
        ++end;
    // The cursor is moved to the line end first so that skipRestOfLine passes over it in whichever
    // form it has. The text returned holds no line end.
    iChar_ = end;
    skipRestOfLine();
    return text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Expects the underscore to have been read already and puts it back in front. A lone underscore
// therefore gives "_", which importData reports as a missing name.
std::string VLCIFFileImporter::getItem() {
    // The name runs to the first blank or control character, which is passed over too.
    const std::int64_t start = iChar_;
    std::int64_t end = start;
    while (end < numChars_ && static_cast<unsigned char>(text_[static_cast<std::size_t>(end)]) >= '!') ++end;
    // The character passed over may be the line end before a text field. scanDatum still
    // recognises that field, because it looks back into the text and not at where the cursor
    // began.
    iChar_ = end < numChars_ ? end + 1 : numChars_;
    std::string name;
    name.reserve(static_cast<std::size_t>(end - start) + 1);
    name.push_back('_');
    name.append(text_, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    return name;
}

// ---- values -------------------------------------------------------------------------------------

bool VLCIFFileImporter::keywordAt(std::int64_t at, std::string_view lowerKeyword) const {
    // The length is checked first, so a position near or at the end reads nothing outside the
    // text. Callers have matched the first letter themselves and pass only the rest, such as
    // "ata_".
    if (numChars_ - at < static_cast<std::int64_t>(lowerKeyword.size())) return false;
    for (std::size_t k = 0; k < lowerKeyword.size(); ++k)
        if (lower(text_[static_cast<std::size_t>(at) + k]) != lowerKeyword[k]) return false;
    return true;
}

// Returns the next value as a view into the text, or into markupScratch_ when markup was replaced;
// the next call may overwrite the latter, so use or copy the view first. The flag tells a value
// that stands in the file, even "?" or ".", from none at all, though both give an empty view.
std::string_view VLCIFFileImporter::scanDatum(bool& given) {
    given = false;
    const char* const text = text_.data();
    const std::int64_t n = numChars_;
    std::int64_t i = iChar_;
    // Blanks and comments before the value; an item name, a reserved word
    // or the end of the text means that there is none.
    for (;;) {
        if (i >= n) {
            iChar_ = n;
            return {};
        }
        const char c = text[i];
        if (isBlank(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            // skipRestOfLine works on the member cursor, so the local position is written out
            // before the call and read back after it.
            iChar_ = i + 1;
            skipRestOfLine();
            i = iChar_;
        } else if (c == '_' || ((c == 'd' || c == 'D') && keywordAt(i + 1, "ata_")) ||
                   ((c == 'l' || c == 'L') && keywordAt(i + 1, "oop_"))) {
            // The cursor stays on the name or keyword, so that the caller's scan meets it next. A
            // quoted 'data_x' does not come here, because its first character is the quote.
            iChar_ = i;
            return {};
        } else {
            break;
        }
    }
    given = true;
    const char open = text[i];
    // The text's end stands in for a closing mark that never comes, so an unclosed quote or text
    // field runs up to there.
    std::int64_t start = i + 1, end = n, next = n;
    if (open == '\'' || open == '"') {
        // Closed by its quote before a blank or the end, or cut by a line end.
        for (std::int64_t k = start; k < n; ++k) {
            const char c = text[k];
            if (c == '\n' || c == '\r') {
                writeToConsole(platform::format("ERROR in CIF file: unterminated string at character %ld",
                                                static_cast<long>(k)));
                end = k;
                next = k + 1;
                break;
            }
            // A quote followed by anything but a blank belongs to the value: 'a'b' gives a'b.
            if (c == open && (k + 1 >= n || isBlank(static_cast<unsigned char>(text[k + 1])))) {
                end = k;
                next = k + 1;
                break;
            }
        }
    } else if (open == ';' && (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r')) {
        // A text field, closed by a semicolon that begins a line.
        for (std::int64_t k = start; k < n; ++k) {
            // On the first turn text[k - 1] is the opening semicolon, so the look back stays
            // inside the value and the opening mark cannot count as a line end.
            if (text[k] == ';' && (text[k - 1] == '\n' || text[k - 1] == '\r')) {
                end = k;
                next = k + 1;
                break;
            }
        }
    } else {
        // A bare word: it begins and ends with no blank, so there is nothing to trim.
        std::int64_t k = i + 1;
        // The search starts one character further on, so a backslash in first place has to be
        // noted here.
        bool markup = open == '\\';
        for (;;) {
            k = skipPlainBytes(text, k, n);
            // The search also stops at backslashes and at control characters that are no blanks.
            // Both remain part of the word, and the loop goes on behind them.
            if (k >= n || isBlank(static_cast<unsigned char>(text[k]))) break;
            markup = markup || text[k] == '\\';
            ++k;
        }
        // The blank behind the word is passed over with it, as getItem does for names.
        iChar_ = k < n ? k + 1 : n;
        const std::string_view word(text + i, static_cast<std::size_t>(k - i));
        if (isNullValue(word)) return {};
        if (markup) {
            markupScratch_ = translateMarkup(word);
            return markupScratch_;
        }
        return word;
    }
    iChar_ = next;
    if (end <= start) return {};
    std::string_view stretch(text + start, static_cast<std::size_t>(end - start));
    stretch = trimmedBlanks(stretch);
    // The null test comes after trimming and applies to quoted values and text fields too, so '?'
    // in quotes gives no datum either.
    if (stretch.empty() || isNullValue(stretch)) return {};
    if (stretch.find('\\') != std::string_view::npos) {
        markupScratch_ = translateMarkup(stretch);
        return markupScratch_;
    }
    return stretch;
}

// Copies the view, so the string stays valid when the next value is scanned.
std::string VLCIFFileImporter::getDatum() {
    return std::string(scanDatum(lastDatumGiven_));
}

std::string VLCIFFileImporter::translateMarkup(std::string_view text) {
    // One pass: at each backslash the first key of the table that begins
    // there, which gives the text with each key replaced in the order of the
    // table. Every key begins with a backslash, and the only character put
    // in that a later key can take up is the E of \E: after a backslash and
    // an accent (\'\E) it makes the accented letter.
    std::string out;
    out.reserve(text.size() + 8);
    // Everything before this position is already in the output; the stretch up to the next key is
    // copied in one piece.
    std::size_t done = 0;
    for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at)) {
        const std::string_view rest = text.substr(at);
        const auto* match = std::find_if(std::begin(kMarkup), std::end(kMarkup),
                                         [&](const auto& entry) { return rest.starts_with(entry.first); });
        if (match == std::end(kMarkup)) {
            // A backslash that begins no key stays in the text. `done` is not moved, so it is
            // copied with the next stretch.
            ++at;
            continue;
        }
        out.append(text.substr(done, at - done));
        out.append(match->second);
        at += std::strlen(match->first);
        done = at;
        // For the input \'\E the first backslash matches no key and is kept. The second one
        // matches \E, so the output ends in \'E, and that is a key of its own which gives the
        // accented capital. Any other replacement cannot complete a key.
        if (std::string_view(match->first) == "\\E" && out.size() >= 3 && out[out.size() - 3] == '\\') {
            const std::string_view last = std::string_view(out).substr(out.size() - 3);
            const auto* accented = std::find_if(std::begin(kMarkup), std::end(kMarkup),
                                                [&](const auto& entry) { return last == entry.first; });
            if (accented != std::end(kMarkup)) out.replace(out.size() - 3, 3, accented->second);
        }
    }
    out.append(text.substr(done));
    return out;
}

// The three results are written only when the function returns true. Text after a readable number
// does not make it fail, which is why processCellItem also asks isCIFNumberText.
bool VLCIFFileImporter::parseCIFNumber(std::string_view text, double& value, double& sigma, bool& hasSigma) {
    if (text.empty()) return false;
    // The plain forms in one pass: "0.0120" and "0.0120(3)" with at most 18
    // digits of uncertainty; the general reading below gives the same values.
    double plain = 0.0;
    std::size_t end = 0;
    int plainPlaces = 0;
    if (readPlainDecimal(text, plain, end, plainPlaces)) {
        if (end == text.size()) {
            value = plain;
            sigma = 0.0;
            hasSigma = false;
            return true;
        }
        // With twelve or more places the general reading below takes over, whose divisor comes
        // from std::pow and not from the table.
        if (text[end] == '(' && plainPlaces < 12) {
            std::size_t k = end + 1;
            std::uint64_t su = 0;
            int digits = 0;
            while (k < text.size() && isDigit(text[k])) {
                su = su * 10 + static_cast<std::uint64_t>(text[k++] - '0');
                ++digits;
            }
            // Eighteen digits fit a 64-bit integer; longer runs may have wrapped and are refused
            // by their count. The closing parenthesis has to be the last character.
            if (digits > 0 && digits <= 18 && k + 1 == text.size() && text[k] == ')') {
                value = plain;
                // The uncertainty counts in units of the last place: "17.633(4)" has three places,
                // so it is 4 / 1000 = 0.004.
                sigma = static_cast<double>(su) / kPowersOfTen[plainPlaces];
                hasSigma = true;
                return true;
            }
        }
    }
    // The marks become blanks so that the parts stand as separate numbers: "1.5E-4(2)" turns into
    // "1.5 -4 2 ", to be read in turn as value, exponent and uncertainty.
    std::string copy(text);
    bool flag = false, exponentForm = false;
    for (char& c : copy) {
        if (c == '(') {
            c = ' ';
            flag = true;
        } else if (c == ')') {
            c = ' ';
        } else if (c == 'E' || c == 'e') {
            c = ' ';
            exponentForm = true;
        }
    }
    std::string_view rest = copy;
    std::size_t used = 0;
    const double v = platform::leadingDouble(rest, &used);
    if (used == 0 || !std::isfinite(v)) return false;
    rest.remove_prefix(used);
    long long exponent = 0, digits = 0;
    if (exponentForm) {
        exponent = platform::leadingInteger(rest, &used);
        rest.remove_prefix(used);
    }
    if (flag) digits = platform::leadingInteger(rest, &used);

    double s = 0.0;
    if (flag) {
        // Places after the decimal point in the first group of digits.
        int places = 0;
        const std::size_t point = copy.find('.');
        const std::size_t firstDigit = copy.find_first_of("0123456789");
        if (point != std::string::npos && firstDigit != std::string::npos) {
            const std::size_t groupEnd = copy.find(' ', firstDigit);
            // The point must lie before the blank that ends the first group; otherwise it belongs
            // to a later number and says nothing about the places of the value.
            if (point < groupEnd)
                for (std::size_t k = point + 1; k < copy.size() && copy[k] >= '0' && copy[k] <= '9'; ++k) ++places;
        }
        s = static_cast<double>(digits) / (places < 12 ? kPowersOfTen[places] : std::pow(10.0, places));
    }
    double scaled = v;
    if (exponentForm) {
        // Doubles end near 1e308, and the smallest above zero is about 5e-324, so an exponent this
        // large is refused before the power is taken.
        if (exponent > 400 || exponent < -400) return false;
        const double factor = std::pow(10.0, static_cast<double>(exponent));
        scaled *= factor;
        // Value and uncertainty scale alike: "1.5E-4(2)" has one place, so 0.2 becomes 0.00002
        // beside the value 0.00015.
        s *= factor;
    }
    if (!std::isfinite(scaled) || !std::isfinite(s)) return false;
    value = scaled;
    sigma = s;
    hasSigma = flag;
    return true;
}

// ---- loops --------------------------------------------------------------------------------------

bool VLCIFFileImporter::stillInLoop() {
    for (;;) {
        const int c = getc();
        if (c == kEnd) return false;
        // Passes blanks and also other control characters. kEnd is below '!' as well, so it has to
        // be tested before this.
        if (c < '!') continue;
        if (c == '#') {
            skipRestOfLine();
            continue;
        }
        // The first character of a value goes back, so that scanDatum reads the value whole and
        // keywordAt can look from the same place.
        putc();
        if (c == '_') return false;
        // A value may begin with this letter too, such as the label D1; only the full keyword ends
        // the loop.
        if (c == 'd' || c == 'D') return !keywordAt(iChar_ + 1, "ata_");
        if (c == 'l' || c == 'L') return !keywordAt(iChar_ + 1, "oop_");
        return true;
    }
}

// Starts behind the loop keyword, gathers the item names and hands each row's values to
// processItem in the order of the names. False means that the reading of the whole file stops: the
// text ended among the names, or an item was refused.
bool VLCIFFileImporter::processLoop() {
    std::vector<ItemName> names;
    // Where the underscore of the name being read stands, or -1 between names.
    std::int64_t nameStart = -1;
    for (;;) {
        const int c = getc();
        if (c == kEnd) {
            const std::string info = platform::format(
                "Unexpected end of file detected: the file '%s' ends inside the item names of a loop.",
                fileName().c_str());
            showErrorAlertWithMessage("Syntax error in CIF File", info);
            VLAppController::writeErrorToLog(info);
            return false;
        }
        if (nameStart >= 0) {
            // A comment mark ends a name as a blank does, and the rest of that line is dropped.
            if (isBlank(c) || c == '#') {
                const std::string_view written = std::string_view(text_).substr(
                    static_cast<std::size_t>(nameStart), static_cast<std::size_t>(iChar_ - 1 - nameStart));
                // The vector holds copies, because knownItemName may return a reference to a
                // scratch entry that its next call overwrites.
                names.push_back(dataBlocksBegun_ < 2 ? itemNameOf(written) : knownItemName(written));
                nameStart = -1;
                if (c == '#') skipRestOfLine();
            }
            continue;
        }
        if (isBlank(c)) continue;
        if (c == '#') {
            skipRestOfLine();
            continue;
        }
        if (c == '_') {
            nameStart = iChar_ - 1;
            continue;
        }
        // The character belongs to the first value or to whatever follows the names, so it is
        // given back.
        putc();
        break;
    }
    // The count decides whether unloadActiveSite merges records. The prefix also takes in the
    // anisotropic loop, whose rows have to find the sites of the coordinate loop.
    if (std::any_of(names.begin(), names.end(),
                    [](const ItemName& n) { return startsWith(n.name, "_atom_site"); }))
        ++numAtomSiteLoops_;
    // A loop without names has no rows: what follows is read at the top level.
    if (names.empty()) return true;

    // One pass over the rows. A name that no handler reads only has its values passed over.
    for (bool firstRow = true; stillInLoop(); firstRow = false) {
        // Each row of a loop is a record of its own, even when the values
        // that would show a new site are missing.
        if (!firstRow && !activeSite().isBlank()) unloadActiveSite();
        std::size_t given = 0;
        for (const ItemName& item : names) {
            bool present = false;
            const std::string_view datum = scanDatum(present);
            // Counts values that stand in the file, "?" and "." among them. A row is short only
            // when the text ran out or a name or keyword came too early.
            if (present) ++given;
            // The view may point into scratch storage, so the value is handled before the next one
            // is scanned.
            if (!processItem(item, datum)) return false;
        }
        // A last row that its values do not fill: a file cut inside the loop
        // or a value too few; the missing ones read as not given.
        if (given < names.size()) {
            const std::string info =
                iChar_ >= numChars_
                    ? platform::format(
                          "The file '%s' ends inside the loop that begins with the item '%s': its "
                          "last row has %zu of its %zu values.",
                          fileName().c_str(), names.front().name.c_str(), given, names.size())
                    : platform::format("The last row of the loop that begins with the item '%s' in the file "
                                       "'%s' has %zu of its %zu values.",
                                       names.front().name.c_str(), fileName().c_str(), given, names.size());
            showErrorAlertWithMessage("Syntax error in CIF File", info);
            VLAppController::writeErrorToLog(info);
            // Reading goes on after this message. The flag only chooses the wording of the last
            // log line, should the file give no pattern.
            reportedRefusal_ = true;
        }
    }
    // Keeps the last row. The test stops a loop without atom values from leaving an empty record
    // behind.
    if (!activeSite().isBlank()) unloadActiveSite();
    return true;
}

// ---- the top-level scan ---------------------------------------------------------------------------

bool VLCIFFileImporter::importData() {
    if (data().empty()) return false;
    std::optional<std::string> text = velmora::decodeTextBytes(data());
    if (!text) {
        VLAppController::writeErrorToLog(platform::format(
            "The file '%s' is not text in UTF-8 or Latin-1; it is not read as CIF.", fileName().c_str()));
        showErrorAlertWithMessage(
            "Unable to read file!",
            platform::format("The file '%s' does not appear to contain any readable data. "
                             "(Velmora expects plain text, in UTF-8 or Latin-1.)",
                             fileName().c_str()));
        return false;
    }
    setScanText(std::move(*text));
    // An importer may read more than once, so block state, block count and results all start
    // afresh here.
    resetStructureVariables();
    dataBlocksBegun_ = 0;
    patternsMade_.clear();
    reportedRefusal_ = false;
    bool ok = true;
    for (;;) {
        const int c = getc();
        if (c == kEnd) break;
        const char l = lower(static_cast<char>(c));
        if (l == '#') {
            skipRestOfLine();
        } else if (l == '_') {
            const std::string name = getItem();
            if (name == "_") {
                const std::string info =
                    platform::format("An item name is missing after the underscore at character %ld of the "
                                     "file '%s'.",
                                     static_cast<long>(iChar_ - 1), fileName().c_str());
                showErrorAlertWithMessage("Syntax error in CIF File", info);
                VLAppController::writeErrorToLog(info);
                ok = false;
                break;
            }
            bool given = false;
            const std::string_view datum = scanDatum(given);
            // The result is ignored here: a bad value outside a loop is reported and the scan goes
            // on, whereas inside a loop the same value ends the reading.
            processItem(knownItemName(name), datum);
        } else if (l == 'd' && keywordAt(iChar_, "ata_")) {
            iChar_ += 4;
            // The rest of the heading line is consumed and only its first word names the block.
            // This comes before the old block is closed, so the cursor already stands behind the
            // heading when detectSpacegroup asks whether more text follows.
            const std::vector<std::string> words = splitString(getLine());
            // Closing has to come before the reset, since it builds the pattern from the old
            // block's state and its messages use the old name. The new name is set after the
            // reset, which would overwrite it.
            endBlock();
            resetStructureVariables();
            curDataBlockName_ = words.empty() ? std::string() : words.front();
            ++dataBlocksBegun_;
        } else if (l == 'l' && keywordAt(iChar_, "oop_")) {
            iChar_ += 4;
            if (!processLoop()) {
                ok = false;
                break;
            }
        } else if (l == 'd' || l == 'l') {
            // The first letter goes back so that the log shows the whole line. Stray characters
            // other than d and l are passed over one at a time without a message.
            putc();
            VLAppController::writeErrorToLog(
                platform::format("Error processing CIF file; skipping line: '%s'", getLine().c_str()));
        }
    }
    // After an error the block still open is not built.
    if (ok) endBlock();
    setPatterns(patternsMade_);
    // A file that gives no crystal is not read: the caller opens nothing.
    if (!ok)
        VLAppController::writeErrorToLog(
            platform::format("Reading the CIF file '%s' stopped at the error above.", fileName().c_str()));
    else if (patternsMade_.empty())
        VLAppController::writeErrorToLog(platform::format(
            reportedRefusal_ ? "The CIF file '%s' gives no crystal that can be read."
                             : "The CIF file '%s' holds no data block with atom sites and a cell.",
            fileName().c_str()));
    // Patterns from blocks before an error have been set above, yet the result is still false.
    return ok && !patternsMade_.empty();
}

void VLCIFFileImporter::endBlock() {
    // A site given outside any loop belongs to its block.
    if (!activeSite().isBlank()) unloadActiveSite();
    // Blocks without atoms, such as one that holds only the citation, end here without a message.
    if (!hasAsymmetricUnit_ || numSiteRecords() == 0) return;
    // Atom sites without a complete cell make no crystal.
    static constexpr const char* kLengthNames[3] = {"_cell_length_a", "_cell_length_b", "_cell_length_c"};
    // All defects of the cell are gathered first, so that one message names them together.
    std::string problems;
    for (int k = 0; k < 3; ++k) {
        if (cellLengths_[k] == CellLength::Read) continue;
        if (!problems.empty()) problems += ", ";
        problems += kLengthNames[k];
        problems += cellLengths_[k] == CellLength::Missing ? " is missing" : " is not a positive number";
    }
    static constexpr const char* kAngleNames[3] = {"_cell_angle_alpha", "_cell_angle_beta",
                                                   "_cell_angle_gamma"};
    for (int k = 0; k < 3; ++k) {
        // An angle the block does not give is no defect, because only one given as something other
        // than a number sets this mark.
        if (!cellAngleInvalid_[k]) continue;
        if (!problems.empty()) problems += ", ";
        problems += kAngleNames[k];
        problems += " is not a number";
    }
    if (!problems.empty()) {
        const std::string info = platform::format(
            "The data block '%s' of the file '%s' has no complete cell (%s); the block is not read.",
            curDataBlockName_.c_str(), fileName().c_str(), problems.c_str());
        showErrorAlertWithMessage("Error reading CIF file:", info);
        VLAppController::writeErrorToLog(info);
        reportedRefusal_ = true;
        return;
    }
    addCIFStructure();
}

std::string VLCIFFileImporter::fileName() const {
    if (const auto& url = saveURL()) {
        const std::size_t slash = url->find_last_of('/');
        // Keeps what follows the last slash: "/data/x.cif" gives "x.cif", and a text without a
        // slash is used whole.
        return slash == std::string::npos ? *url : url->substr(slash + 1);
    }
    return filename();
}

// Writes to the log and sets the flag that changes the closing message of importData. It shows no
// alert itself.
void VLCIFFileImporter::noteBlockNotRead() {
    VLAppController::writeErrorToLog(platform::format("The data block '%s' of the file '%s' is not read.",
                                                      curDataBlockName_.c_str(), fileName().c_str()));
    reportedRefusal_ = true;
}

// ---- items ----------------------------------------------------------------------------------------

void VLCIFFileImporter::reportItemError(const std::string& name, const std::string& datum) {
    const std::string info = platform::format("Item: '%s'\nDatum: '%s'\nFile: '%s'", name.c_str(),
                                              datum.c_str(), fileName().c_str());
    showErrorAlertWithMessage("Error reading CIF File", info);
    VLAppController::writeErrorToLog(info);
}

// Hands a value to the handler of its group. Only an empty name, or a value refused by the
// symmetry or cell handler, gives false; atom and publication values never do.
bool VLCIFFileImporter::processItem(const ItemName& item, std::string_view datumView) {
    if (item.name.empty()) return false;
    // The word is compared as written, so only lower-case "none" counts as no value.
    if (datumView == "none") return true;
    if (item.group == ItemGroup::Atom) {
        // Set by the name alone, even when the value is missing. endBlock therefore also asks
        // whether any record was kept.
        hasAsymmetricUnit_ = true;
        return processAtomItem(item, datumView);
    }
    if (item.group == ItemGroup::Other) return true;
    // The text is copied only from here on; atom values have already gone on as views.
    const std::string datum(datumView);
    const std::string& name = item.name;
    bool ok = true;
    switch (item.group) {
    case ItemGroup::Symmetry:
        ok = processSymmetryItem(name, datum);
        break;
    case ItemGroup::Cell:
        ok = processCellItem(name, datum);
        break;
    case ItemGroup::Publication:
        processPublicationItem(name, datum);
        break;
    case ItemGroup::CommonName:
        // An empty value is stored too, which is why the choice of title later tests for empty
        // text as well as for presence.
        commonName_ = datum;
        break;
    case ItemGroup::ChemicalName:
        chemicalName_ = datum;
        break;
    case ItemGroup::DatabaseCode:
        codDatabaseCode_ = datum;
        break;
    case ItemGroup::Atom:
    case ItemGroup::Other:
        break;
    }
    if (!ok) {
        reportItemError(name, datum);
        return false;
    }
    return true;
}

VLCrystal& VLCIFFileImporter::blockCrystal() {
    if (!crystal_) crystal_ = std::make_shared<VLCrystal>();
    return *crystal_;
}

VLCIFFileImporter::SymbolReading VLCIFFileImporter::readSymbolText(const std::string& datum) {
    SymbolReading reading;
    std::string symbol = datum.substr(0, kMaxSymbolText);
    // A suffix names the origin choice: ":2", "{origin 2}", "[origin 2]";
    // ":H" and ":R" follow from the cell.
    int originChoice = 0;
    // Everything from the first bracket or colon is cut off before the look-up. "F d -3 m:2"
    // leaves the symbol "F d -3 m" and the origin choice 2.
    const std::size_t cut = symbol.find_first_of("<[{:");
    if (cut != std::string::npos) {
        const std::string suffix = lowerCased(symbol.substr(cut));
        if (symbol[cut] == ':' || suffix.find("origin") != std::string::npos) {
            const std::size_t digit = suffix.find_first_of("12");
            if (digit != std::string::npos) originChoice = suffix[digit] - '0';
        }
        symbol.resize(cut);
    }
    while (!symbol.empty() && isBlank(static_cast<unsigned char>(symbol.back()))) symbol.pop_back();
    const int requested = originChoice;
    normalizeSpacegroupSymbol(symbol, originChoice);
    // The call above may reset the choice it was given; one that the file names itself is then put
    // back.
    if (requested > 0 && originChoice == 0) originChoice = requested;
    int system = 0;
    if (crystalSystemForSpacegroupSymbol(symbol, originChoice, system, 0.0, 0.0, 0.0)) {
        VectorRec shift;
        // A choice of origin is kept only for a symbol that has an origin shift; for the others it
        // is set back to 0.
        if (!originShiftForSpacegroupSymbol(symbol, shift)) originChoice = 0;
        reading.recognised = true;
    }
    reading.symbol = std::move(symbol);
    reading.originChoice = originChoice;
    return reading;
}

// Operators given in the file take precedence over a symbol or number, whichever comes first. Only
// a Hermann-Mauguin text that does not begin with a letter is refused; other unreadable values are
// passed over.
bool VLCIFFileImporter::processSymmetryItem(const std::string& name, const std::string& datum) {
    VLCrystal& crystal = blockCrystal();
    if (name == "_symmetry_space_group_name_h-m" || name == "_space_group_name_h-m_alt") {
        if (datum.empty()) return true;
        const char first = datum[0];
        if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
        // The first letter becomes the lattice letter, as a capital: "p 21/c" gives P.
        crystal.setLtyp(static_cast<char>(first >= 'a' ? first - 32 : first));
        hermannMauguinText_ = datum.substr(0, kMaxSymbolText);
        // The text has been kept above even when operators exist, because decideSymmetry may need
        // it to name a setting that the tables do not hold.
        if (!operators_.empty()) return true;
        // The reading of a symbol depends on its text alone: each text is read once per file.
        auto known = symbolReadings_.find(datum);
        if (known == symbolReadings_.end()) known = symbolReadings_.emplace(datum, readSymbolText(datum)).first;
        const SymbolReading& reading = known->second;
        // A symbol the tables do not know changes nothing here, so a number given earlier stays in
        // force.
        if (reading.recognised) {
            crystal.setSpaceGroupSymbol(reading.symbol);
            crystal.setOriginChoice(reading.originChoice);
            hasValidSpacegroup_ = true;
            symbolSource_ = SymbolSource::HermannMauguin;
        }
        return true;
    }
    if (name == "_symmetry_int_tables_number" || name == "_space_group_it_number") {
        // A recognised symbol wins over a number, and the newer number item
        // over the older one, in whatever order the file gives them.
        const SymbolSource source =
            name == "_space_group_it_number" ? SymbolSource::NewNumber : SymbolSource::OldNumber;
        // The comparison relies on the enumeration ranking the sources from none over the older
        // and newer number to the symbol. A repeat of the same item does not replace the first one
        // either.
        if (!operators_.empty() || symbolSource_ >= source || datum.empty()) return true;
        std::string symbol = platform::format("%lld", platform::leadingInteger(datum));
        int system = 0;
        if (crystalSystemForSpacegroupSymbol(symbol, 0, system, 0.0, 0.0, 0.0)) {
            crystal.setSpaceGroupSymbol(symbol);
            crystal.setOriginChoice(0);
            hasValidSpacegroup_ = true;
            symbolSource_ = source;
        }
        return true;
    }
    if (name == "_symmetry_space_group_name_hall" || name == "_space_group_name_hall") {
        // Only noted here; decideSymmetry reads it when the block gives no operators.
        if (!datum.empty()) hallSymbol_ = datum.substr(0, kMaxSymbolText);
        return true;
    }
    if (name == "_symmetry_equiv_pos_as_xyz" || name == "_space_group_symop_operation_xyz") {
        if (datum.empty()) return true;
        // From here on the operators define the symmetry, and any table symbol set earlier is
        // cleared. Detection looks for a name that fits them when the block ends.
        crystal.setSpaceGroupSymbol(std::string());
        hasValidSpacegroup_ = false;
        symbolSource_ = SymbolSource::None;
        // An operator depends on its text alone: the blocks of a file that
        // repeat a text have it read once.
        auto known = operatorReadings_.find(datum);
        if (known == operatorReadings_.end()) {
            std::string error;
            const std::optional<TWSymmetryOperator> op = readNormalizedSymmetryOperator(datum, &error);
            if (!op) {
                VLAppController::writeErrorToLog(platform::format("Symmetry operator '%s' in CIF file ignored: %s",
                                                                  datum.c_str(), error.c_str()));
                // An unreadable operator is logged and left out, but it is not an error that would
                // stop the loop.
                return true;
            }
            known = operatorReadings_.emplace(datum, std::make_shared<const TWSymmetryOperator>(*op)).first;
        }
        if (operators_.size() >= VLCrystal::kMaxOperators) {
            VLAppController::writeErrorToLog(platform::format(
                "More than %zu symmetry operators in CIF file; '%s' ignored", VLCrystal::kMaxOperators, datum.c_str()));
            return true;
        }
        // Each block gets its own copy, so changing a crystal's operators cannot change the cached
        // reading.
        operators_.push_back(std::make_shared<TWSymmetryOperator>(*known->second));
        return true;
    }
    return true;
}

bool VLCIFFileImporter::processCellItem(const std::string& name, const std::string& datum) {
    VLCrystal& crystal = blockCrystal();
    double value = 0.0, sigma = 0.0;
    bool hasSigma = false;
    const bool parsed = parseCIFNumber(datum, value, sigma, hasSigma);
    static constexpr const char* edges[3] = {"_cell_length_a", "_cell_length_b", "_cell_length_c"};
    for (int k = 0; k < 3; ++k) {
        const std::string_view edge = edges[k];
        if (!startsWith(name, edge)) continue;
        // What follows the edge name is the unit: none means ångströms, while 543 with "_pm" and
        // 0.543 with "_nm" both give 5.43. Names with any other ending are passed over.
        const std::string_view unit = std::string_view(name).substr(edge.size());
        double scale = 0.0;
        if (unit.empty())
            scale = 1.0;
        else if (unit == "_pm")
            scale = 0.01;
        else if (unit == "_nm")
            scale = 10.0;
        else
            return true;
        // The strict text test is needed besides the parse, which would accept "17.6x" as 17.6.
        // Zero and negative lengths are refused too.
        if (!parsed || !(value > 0.0) || !isCIFNumberText(datum)) {
            // A bad repeat does not undo a length already read; the block keeps the good one.
            if (cellLengths_[k] != CellLength::Read) cellLengths_[k] = CellLength::Invalid;
            return false;
        }
        cellLengths_[k] = CellLength::Read;
        value *= scale;
        if (k == 0) crystal.setA(value);
        if (k == 1) crystal.setB(value);
        if (k == 2) crystal.setC(value);
        return true;
    }
    static constexpr const char* angles[3] = {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    for (int k = 0; k < 3; ++k) {
        if (name != angles[k]) continue;
        // An angle not given is a right angle; one given as a text that is no
        // number ("1/4" would read as 1 degree) leaves the cell incomplete.
        double angle = 90.0;
        if (!datum.empty()) {
            if (!parsed || !isCIFNumberText(datum)) {
                cellAngleInvalid_[k] = true;
                return false;
            }
            angle = value;
        }
        // A later good value, or one given as unknown, lifts the mark left by a bad one.
        cellAngleInvalid_[k] = false;
        if (k == 0) crystal.setAlpha(angle);
        if (k == 1) crystal.setBeta(angle);
        if (k == 2) crystal.setGamma(angle);
        return true;
    }
    return true;
}

void VLCIFFileImporter::processCIFFloat(TWCIFFloat& holder, std::string_view datum) {
    // The number at the start of the value: "0.0120(3)" gives 0.0120.
    std::size_t used = 0;
    int places = 0;
    double v = 0.0;
    // The general conversion is used only when the plain form does not apply. Both report where
    // the number ends, so a result of zero means that there was none.
    if (!readPlainDecimal(datum, v, used, places)) v = platform::leadingDouble(datum, &used);
    if (used == 0 || !std::isfinite(v)) {
        VLAppController::writeErrorToLog(platform::format("No number in the CIF value '%s'; taken as missing",
                                                          std::string(datum).c_str()));
        // The holder is left as it was, so a value that cannot be read looks like one not given.
        return;
    }
    holder.value = v;
    holder.set = true;
}

void VLCIFFileImporter::processCIFFloat(TWCIFFloat& holder, TWCIFFloat& sigma, std::string_view datum) {
    double v = 0.0, s = 0.0;
    bool hasSigma = false;
    if (!parseCIFNumber(datum, v, s, hasSigma)) {
        VLAppController::writeErrorToLog(platform::format("No number in the CIF value '%s'; taken as missing",
                                                          std::string(datum).c_str()));
        return;
    }
    holder.value = v;
    holder.set = true;
    sigma.value = s;
    // Tells an uncertainty written as zero from none at all: "0.5(0)" sets it and "0.5" does not.
    sigma.set = hasSigma;
}

// Classifies a name, from the second block on through a cache, since blocks tend to repeat their
// names. The reference may be to the scratch entry, which the next call overwrites, so callers use
// it at once or copy it.
const VLCIFFileImporter::ItemName& VLCIFFileImporter::knownItemName(std::string_view written) {
    if (dataBlocksBegun_ < 2) {
        itemNameScratch_ = itemNameOf(written);
        return itemNameScratch_;
    }
    if (const auto known = itemNames_.find(written); known != itemNames_.end()) return known->second;
    // A file of ever new names keeps only the first few thousand.
    constexpr std::size_t kMaxKnownNames = 4096;
    // Past the limit, names are still classified, only without being kept.
    if (itemNames_.size() >= kMaxKnownNames) {
        itemNameScratch_ = itemNameOf(written);
        return itemNameScratch_;
    }
    return itemNames_.emplace(std::string(written), itemNameOf(written)).first->second;
}

// Sorts a name into a group by its beginning and, for atom items, into a field with its indices.
// The work is done once per name, so the rows of a loop need no text comparisons.
VLCIFFileImporter::ItemName VLCIFFileImporter::itemNameOf(std::string_view written) {
    ItemName item;
    item.name = lowerCased(written);
    const std::string_view name = item.name; // compared with literals by length first
    if (startsWith(name, "_symmetry") || startsWith(name, "_space")) {
        item.group = ItemGroup::Symmetry;
    } else if (startsWith(name, "_cell")) {
        // The prefix also takes in names such as "_cell_volume", which processCellItem accepts
        // without effect.
        item.group = ItemGroup::Cell;
    } else if (startsWith(name, "_atom")) {
        item.group = ItemGroup::Atom;
    } else if (startsWith(name, "_publ") || startsWith(name, "_journal") || startsWith(name, "_citation")) {
        item.group = ItemGroup::Publication;
    } else if (name == "_chemical_name_mineral" || name == "_chemical_name_common") {
        item.group = ItemGroup::CommonName;
    } else if (name == "_chemical_name_systematic") {
        item.group = ItemGroup::ChemicalName;
    } else if (name == "_cod_database_code") {
        item.group = ItemGroup::DatabaseCode;
    }
    if (item.group != ItemGroup::Atom) return item;
    // The component (i, j) of a name ending in two digits from 1 to 3.
    auto component = [&](std::string_view prefix, AtomField field) {
        // The length test makes the two digits the whole remainder. "_atom_site_aniso_u_12" gives
        // i = 0 and j = 1, counted from zero.
        if (!startsWith(name, prefix) || name.size() != prefix.size() + 2) return false;
        const int i = name[prefix.size()] - '1', j = name[prefix.size() + 1] - '1';
        // A character below '1' gives a negative index and one above '3' an index over 2, so this
        // refuses every other character.
        if (i < 0 || i > 2 || j < 0 || j > 2) return false;
        item.field = field;
        item.i = static_cast<std::int8_t>(i);
        item.j = static_cast<std::int8_t>(j);
        return true;
    };
    // The axis of a name ending in x, y, z (or 1, 2, 3).
    auto axis = [&](std::string_view prefix, const char* letters, AtomField field) {
        if (!startsWith(name, prefix) || name.size() != prefix.size() + 1) return false;
        const char* at = std::strchr(letters, name.back());
        // strchr also finds the terminating zero of the letters, so a name that ends in a zero
        // byte has to be refused separately.
        if (!at || name.back() == '\0') return false;
        item.field = field;
        // The place in the letters is the axis: "_atom_site_fract_y" gives 1.
        item.i = static_cast<std::int8_t>(at - letters);
        return true;
    };
    if (name == "_atom_site_label") {
        item.field = AtomField::Label;
    } else if (name == "_atom_site_aniso_label") {
        item.field = AtomField::AnisoLabel;
    } else if (name == "_atom_site_calc_flag") {
        item.field = AtomField::CalcFlag;
    } else if (name == "_atom_site_type_symbol") {
        item.field = AtomField::TypeSymbol;
    } else if (name == "_atom_site_occupancy") {
        item.field = AtomField::Occupancy;
    } else if (name == "_atom_site_u_iso_or_equiv") {
        item.field = AtomField::UIso;
    } else if (name == "_atom_site_b_iso_or_equiv") {
        item.field = AtomField::BIso;
    } else if (!axis("_atom_site_fract_", "xyz", AtomField::Fract) &&
               !axis("_atom_site_cartn_", "xyz", AtomField::Cartn) &&
               !axis("_atom_sites_cartn_tran_vector_", "123", AtomField::TranVector) &&
               !component("_atom_sites_fract_tran_matrix_", AtomField::TranMatrix) &&
               !component("_atom_site_aniso_u_", AtomField::UAni) &&
               !component("_atom_site_aniso_b_", AtomField::BAni) &&
               !component("_atom_site_aniso_beta_", AtomField::BetaAni)) {
        // Reached only when every attempt above has failed. The first that succeeds has set the
        // field itself and ends the chain.
        item.field = AtomField::None;
    }
    return item;
}

// Finds the number in a record that a field fills, or null for labels, symbols, flags and the
// transformation. The component functions count from 1, hence the added ones.
TWCIFFloat* VLCIFFileImporter::recordValue(TWCIFSite& site, AtomField field, int i, int j) {
    switch (field) {
    case AtomField::Fract:
    case AtomField::Cartn:
        // Fractional and Cartesian positions share these three numbers; usesCartesianCoordinates_
        // tells how to read them.
        return &site.fracCoordinates[i];
    case AtomField::Occupancy:
        return &site.occupancy;
    case AtomField::UIso:
        return &site.uIso;
    case AtomField::UAni:
        return &site.uAni.component(i + 1, j + 1);
    case AtomField::BIso:
        return &site.bIso;
    case AtomField::BAni:
        return &site.bAni.component(i + 1, j + 1);
    case AtomField::BetaAni:
        return &site.betaAni.component(i + 1, j + 1);
    default:
        return nullptr;
    }
}

bool VLCIFFileImporter::processAtomItem(const ItemName& item, std::string_view datum) {
    // A missing value neither fills the active record nor starts a new one.
    if (datum.empty()) return true;
    const int i = item.i, j = item.j;
    // A datum that the active record already holds keeps that record and
    // starts the next one. Keeping a record can move the records, so the
    // active one is looked up again after that.
    if (TWCIFFloat* value = recordValue(activeSite(), item.field, i, j)) {
        if (value->set) {
            unloadActiveSite();
            // The pointer refers to the record just put away, so it is fetched again for the new
            // one before anything is written.
            value = recordValue(activeSite(), item.field, i, j);
        }
        if (item.field == AtomField::Fract) {
            processCIFFloat(*value, activeSite().sigma[i], datum);
        } else {
            processCIFFloat(*value, datum);
            if (item.field == AtomField::Cartn) usesCartesianCoordinates_ = true;
        }
        return true;
    }
    switch (item.field) {
    case AtomField::Label:
    case AtomField::AnisoLabel:
        // A second label means that a new site has begun, even outside a loop.
        if (activeSite().label) unloadActiveSite();
        activeSite().label.emplace(datum);
        // Remembered so that a displacement row that finds no partner can be told from a site
        // whose coordinates are missing.
        activeSite().labelFromAnisoLoop = item.field == AtomField::AnisoLabel;
        break;
    case AtomField::CalcFlag:
        // Only marks the record. isDummySite leaves it out when the block is built.
        if (lowerCased(datum) == "dum") activeSite().dummy = true;
        break;
    case AtomField::TypeSymbol:
        if (activeSite().symbol) unloadActiveSite();
        activeSite().symbol.emplace(datum);
        break;
    // The transformation to fractions belongs to the block, not to a record;
    // a repeated value still keeps the active record.
    case AtomField::TranVector:
        if (translationVector_[i].set) unloadActiveSite();
        processCIFFloat(translationVector_[i], datum);
        break;
    case AtomField::TranMatrix:
        if (transformationMatrix_.component(i + 1, j + 1).set) unloadActiveSite();
        processCIFFloat(transformationMatrix_.component(i + 1, j + 1), datum);
        break;
    default:
        break;
    }
    return true;
}

void VLCIFFileImporter::processPublicationItem(const std::string& itemName, const std::string& datum) {
    const std::string_view name = trimmed(itemName, " \t\r\n");
    std::string value(trimmed(datum, " \t"));
    // Titles often come as text fields over several lines; the line ends become blanks so that the
    // note keeps them on one line.
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::replace(value.begin(), value.end(), '\r', ' ');
    if (name == "_publ_section_title") {
        publicationTitle_ = value;
    } else if (name == "_publ_author_name") {
        // A loop of authors gives one name per row, and they are joined in file order with commas.
        publicationAuthors_ = publicationAuthors_ ? *publicationAuthors_ + ", " + value : value;
    } else if (name == "_journal_name_full" || name == "_citation_journal_full") {
        publicationJournal_ = value;
    } else if (name == "_journal_year" || name == "_citation_year") {
        // The range is cut before the cast, so an overlong number cannot overflow an int. Values
        // that are not positive are left out of the note.
        publicationYear_ = static_cast<int>(std::clamp<long long>(platform::leadingInteger(value), -1, 1000000));
    } else if (name == "_journal_volume" || name == "_citation_journal_volume") {
        publicationVolume_ = static_cast<int>(std::clamp<long long>(platform::leadingInteger(value), -1, 1000000000));
    } else if (name == "_journal_page_first" || name == "_citation_page_first") {
        publicationFirstPage_ = value;
    } else if (name == "_journal_page_last" || name == "_citation_page_last") {
        publicationLastPage_ = value;
    }
}

// ---- sites ----------------------------------------------------------------------------------------

namespace {
constexpr std::size_t kFirstSiteCapacity = 128;
} // namespace

// Ends the active record: its values move into an earlier record that fits, or it is kept and a
// blank one follows it. Both ways leave a blank active record. References into sites_ may be
// invalid afterwards.
void VLCIFFileImporter::unloadActiveSite() {
    // With two or more atom-site loops, the first record (in file order)
    // that fits and whose label agrees, or where either has no label, takes
    // the active record over. The candidates come from the label index.
    const std::size_t kept = numSiteRecords();
    std::optional<std::size_t> target;
    // With a single atom loop every row is a site of its own, so no partner is looked for. A
    // second loop adds values to the sites of the first.
    if (numAtomSiteLoops_ >= 2) {
        // The label index is made when a second loop first needs it.
        for (; indexedSites_ < kept; ++indexedSites_) {
            // Grows in step with the records, so that a record's position is also its place in
            // this list.
            nextWithLabel_.push_back(kNoSite);
            if (const auto& label = sites_[indexedSites_].label) {
                const auto [it, fresh] =
                    sitesByLabel_.try_emplace(*label, LabelChain{indexedSites_, indexedSites_});
                if (!fresh) chainSite(it->second, indexedSites_);
            } else {
                unlabelledSites_.push_back(indexedSites_);
            }
        }
        const TWCIFSite& active = activeSite();
        auto fits = [&](std::size_t k) { return sites_[k].fitsSite(active); };
        if (active.label) {
            const auto it = sitesByLabel_.find(*active.label);
            std::size_t a = it == sitesByLabel_.end() ? kNoSite : it->second.first;
            auto b = unlabelledSites_.begin();
            // Walks two ascending lists as one, always taking the smaller position, which gives
            // file order. With records 2 and 7 under the label and 4 unlabelled, they are tried as
            // 2, 4, 7.
            while (a != kNoSite || b != unlabelledSites_.end()) {
                const bool takeA = b == unlabelledSites_.end() || (a != kNoSite && a < *b);
                const std::size_t k = takeA ? a : *b++;
                // The chain moves on before the test, so a record that does not fit is not tried
                // twice.
                if (takeA) a = nextWithLabel_[a];
                if (fits(k)) {
                    target = k;
                    break;
                }
            }
        } else {
            // Without a label any record may be the partner, so all are tried in file order.
            for (std::size_t k = 0; k < kept && !target; ++k)
                if (fits(k)) target = k;
        }
    }
    if (target) {
        TWCIFSite& active = activeSite();
        TWCIFSite& record = sites_[*target];
        // Has to be settled before the merge, which may give the record the label, and before the
        // active record is cleared.
        const bool gainsLabel = !record.label && active.label;
        record.mergeWithSite(active);
        active.clear();
        if (gainsLabel) {
            // The record was listed as unlabelled when it was indexed, so the search finds it. It
            // moves to the chain of its new label, where later rows with that label look first.
            unlabelledSites_.erase(std::find(unlabelledSites_.begin(), unlabelledSites_.end(), *target));
            const auto [it, fresh] = sitesByLabel_.try_emplace(*record.label, LabelChain{*target, *target});
            if (!fresh) chainSite(it->second, *target);
        }
    } else {
        // The record stays where it was read; the next row fills a new one.
        // Room for the sites of a usual structure at once, not grown record by record.
        if (sites_.capacity() < kFirstSiteCapacity) sites_.reserve(kFirstSiteCapacity);
        // May move all the records in memory, so callers ask for the active one again.
        sites_.emplace_back();
    }
}

// Puts record k into its label's chain, keeping the chain ascending.
void VLCIFFileImporter::chainSite(LabelChain& chain, std::size_t k) {
    // The usual case while indexing, since records are added in rising order; only a record that
    // gains its label late goes elsewhere.
    if (k > chain.last) {
        nextWithLabel_[chain.last] = k;
        chain.last = k;
    } else if (k < chain.first) {
        nextWithLabel_[k] = chain.first;
        chain.first = k;
    } else {
        // k lies between the first and the last member, so the walk stops before the chain's end.
        // With the chain 2, 9 and k = 5, the walk stays at 2 and the links become 2, 5, 9.
        std::size_t at = chain.first;
        while (nextWithLabel_[at] < k) at = nextWithLabel_[at];
        nextWithLabel_[k] = nextWithLabel_[at];
        nextWithLabel_[at] = k;
    }
}

namespace {

// An element symbol as validated: "?" or one or two letters, held in place.
struct ElementSymbol {
    // There is no terminating zero, so the text may be read only through the view with its size.
    char text[2] = {};
    std::size_t size = 0;

    std::string_view view() const { return {text, size}; }
    // Does not check the room. validatedSymbol calls it at most twice for a symbol, which just
    // fills the two places.
    void push_back(char c) { text[size++] = c; }
};

// The leading capital and small letter of a symbol or label ("FE3+" is Fe,
// "OH" stays OH); "?" when it does not begin with a letter.
ElementSymbol validatedSymbol(std::string_view symbol) {
    ElementSymbol out;
    const char first = symbol.empty() ? '\0' : symbol[0];
    if (first >= 'A' && first <= 'Z') {
        out.push_back(first);
    } else if (first >= 'a' && first <= 'z') {
        out.push_back(static_cast<char>(first - 32));
    } else {
        out.push_back('?');
        return out;
    }
    if (symbol.size() < 2) return out;
    // A digit or a sign ends the symbol after one letter: "C12" gives C and "O2-" gives O. A
    // second capital is made small, except in OH.
    const char second = symbol[1];
    if (second >= 'a' && second <= 'z')
        out.push_back(second);
    else if (second >= 'A' && second <= 'Z')
        out.push_back(out.text[0] == 'O' && second == 'H' ? 'H' : static_cast<char>(second + 32));
    return out;
}

// The element a validated symbol scatters as: itself, or its first letter
// where only that is an element (the label HA1 names hydrogen, the pseudo-atom
// OH oxygen).
ElementSymbol scatteringElement(ElementSymbol symbol) {
    // "HA1" has been validated as Ha, which is no element, while H is one, so it is cut to H. OH
    // has no slot at all because of its second capital, and is cut to O in the same way.
    if (symbol.size == 2 && !isAllowedElement(symbol.view()) && isAllowedElement(symbol.view().substr(0, 1)))
        symbol.size = 1;
    return symbol;
}

} // namespace

std::string VLCIFFileImporter::validateElementSymbol(std::string_view symbol) {
    return std::string(validatedSymbol(symbol).view());
}

std::string VLCIFFileImporter::elementSymbolWithSiteLabel(std::string_view label) {
    return std::string(scatteringElement(validatedSymbol(label)).view());
}

namespace {

// What a site record names: the element symbol written (its type symbol, else
// its label), and the element it scatters as.
struct RecordElement {
    ElementSymbol written;
    ElementSymbol element;
};

RecordElement recordElement(const TWCIFSite& record) {
    // The type symbol comes first because a label is free text that need not begin with the
    // element.
    const ElementSymbol written = record.symbol && !record.symbol->empty() ? validatedSymbol(*record.symbol)
                                  : record.label && !record.label->empty() ? validatedSymbol(*record.label)
                                                                           : validatedSymbol("blank");
    return RecordElement{written, scatteringElement(written)};
}

// The symbols of ring centroids (Cg) and dummy atoms (Du), as validated.
bool isDummySymbol(std::string_view written) {
    // These two need a test of their own: scatteringElement would cut Cg down to C, and a ring
    // centroid would count as a carbon atom.
    return written.size() == 2 &&
           ((written[0] == 'C' && written[1] == 'g') || (written[0] == 'D' && written[1] == 'u'));
}

// A point that is no atom: a calculated dummy, a ring centroid (Cg1), a dummy
// symbol (Du, DUM) or a symbol of no element (M1, Q1).
bool isDummySite(const TWCIFSite& record, const RecordElement& e) {
    return record.dummy || isDummySymbol(e.written.view()) || !isAllowedElement(e.element.view());
}

} // namespace

// Builds a site from one record. The crystal's reciprocal cell has to be calculated before this,
// as the displacement tensors use it. Null means that the position is missing or not finite, and
// the caller then gives up the whole block.
std::shared_ptr<VLSite> VLCIFFileImporter::convertCIFSite(TWCIFSite& record, std::string_view symbol,
                                                          std::string_view written) {
    std::string label = record.label && !record.label->empty() ? *record.label : "blank";
    // Logs when the type symbol had two letters but only the first is an element, as the site then
    // scatters as something other than what was written.
    if (record.symbol && !record.symbol->empty() && symbol.size() == 1 && written.size() == 2)
        VLAppController::writeToLog(platform::format("Type symbol '%s' of site '%s' is read as %c",
                                                     record.symbol->c_str(), label.c_str(), symbol[0]));
    // An occupancy that is missing or could not be read counts as full.
    const double occupancy = record.occupancy.set ? record.occupancy.value : 1.0;
    VLSite::OccupantList occupants;
    occupants.push_back(std::make_shared<VLSiteOccupant>(std::string(symbol), occupancy));

    if (!record.fracCoordinates.isSet()) {
        const std::string info = platform::format(
            "Missing or invalid fractional coordinates for site label: '%s' (data block '%s' of "
            "the file '%s')",
            label.c_str(), curDataBlockName_.c_str(), fileName().c_str());
        showErrorAlertWithMessage("Error reading CIF file:", info);
        VLAppController::writeErrorToLog(info);
        return nullptr;
    }
    VectorRec xyz = record.fracCoordinates.vectorRec();
    // Cartesian positions without a complete matrix go on unchanged; addCIFStructure refuses the
    // block for that later.
    if (usesCartesianCoordinates_ && transformationMatrix_.isSet()) {
        const MatrixRec m = transformationMatrix_.matrixRec();
        VectorRec f = makeVectorRec(m.m11 * xyz.x + m.m12 * xyz.y + m.m13 * xyz.z,
                                    m.m21 * xyz.x + m.m22 * xyz.y + m.m23 * xyz.z,
                                    m.m31 * xyz.x + m.m32 * xyz.y + m.m33 * xyz.z);
        // The translation is optional: without a complete vector the matrix alone is applied.
        if (translationVector_.isSet()) {
            const VectorRec t = translationVector_.vectorRec();
            f = makeVectorRec(f.x + t.x, f.y + t.y, f.z + t.z);
        }
        xyz = f;
    }
    // The values read are finite, but the matrix product may overflow, so the result is checked
    // again.
    if (!std::isfinite(xyz.x) || !std::isfinite(xyz.y) || !std::isfinite(xyz.z)) {
        const std::string info = platform::format(
            "Missing or invalid fractional coordinates for site label: '%s' (data block '%s' of "
            "the file '%s')",
            label.c_str(), curDataBlockName_.c_str(), fileName().c_str());
        showErrorAlertWithMessage("Error reading CIF file:", info);
        VLAppController::writeErrorToLog(info);
        return nullptr;
    }
    auto site = std::make_shared<VLSite>(xyz.x, xyz.y, xyz.z, std::move(label), std::move(occupants));

    record.validateEllipsoid();
    // A site without displacement values is complete here and does not count as a warning.
    if (!record.hasEllipsoid()) return site;
    const VLCrystal& crystal = *crystal_;
    const double aStar[3] = {crystal.aStar(), crystal.bStar(), crystal.cStar()};
    // The first anisotropic form given: U, B (U = B / 8 pi^2) or beta
    // (U_ij = beta_ij / (2 pi^2 a*_i a*_j)).
    std::optional<MatrixRec> uij;
    // The first diagonal element stands for the whole form: where it is missing, the next form is
    // tried.
    if (record.uAni.component(1, 1).set) {
        uij = record.uAni.matrixRec();
    } else if (record.bAni.component(1, 1).set) {
        uij = record.bAni.matrixRec();
        for (auto& row : uij->m)
            for (double& v : row) v *= kOneOverEightPiSquared;
    } else if (record.betaAni.component(1, 1).set) {
        uij = record.betaAni.matrixRec();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                uij->m[i][j] /= 2.0 * velmora::kPi * velmora::kPi * aStar[i] * aStar[j];
    }
    std::shared_ptr<TWThermalEllipsoid> ellipsoid;
    if (uij) ellipsoid = TWAnisotropicThermalEllipsoid::initWithUij(*uij, aStar[0], aStar[1], aStar[2]);
    // A tensor that is refused leaves the isotropic value the file gives.
    if (!ellipsoid && record.uIso.set) {
        // Reached also when a tensor was given but refused. The site then keeps an ellipsoid but
        // is still counted as refused below.
        ellipsoid = TWThermalEllipsoid::initWithUiso(record.uIso.value);
    } else if (!ellipsoid && record.bIso.set) {
        ellipsoid = TWThermalEllipsoid::initWithBiso(record.bIso.value);
    } else if (!ellipsoid && !uij) {
        VLAppController::writeErrorToLog("Error at -convertCIFSite: unexpected thermal ellipsoid setting");
    }
    // Both flags have to be worked out before the move below, which leaves the pointer empty.
    const bool given = ellipsoid != nullptr;
    // A tensor that ends as an isotropic ellipsoid counts as refused too, since the file's own
    // values are not used in full.
    const bool refused = !given || (uij && !ellipsoid->isAnisotropic());
    site->setThermalEllipsoid(std::move(ellipsoid));
    if (given && !crystal_->hasEllipsoids()) crystal_->setHasEllipsoids(true);
    if (refused) {
        ++numEllipsoidWarnings_;
        // Nine labels are listed and the tenth adds the dots. The count goes on, so the message
        // still gives the full number of sites.
        if (numEllipsoidWarnings_ < 10)
            invalidEllipsoidString_ += site->label() + "  ";
        else if (numEllipsoidWarnings_ == 10)
            invalidEllipsoidString_ += "...";
    }
    return site;
}

// ---- building a block -------------------------------------------------------------------------------

bool VLCIFFileImporter::decideSymmetry() {
    VLCrystal& crystal = *crystal_;
    // A copy, so that operators made from the Hall symbol do not enter the list read from the
    // file. The order of trust is operators, Hall symbol, table symbol or number, and last "P 1".
    VLCrystal::OperatorList operators = operators_;
    if (operators.empty() && hallSymbol_) {
        std::vector<SymmetryOperatorRec> records;
        std::string error;
        if (velmora::symmetryOperatorsForHallSymbol(*hallSymbol_, records, &error)) {
            operators = velmora::operatorsFromRecords(records);
        } else {
            VLAppController::writeErrorToLog(
                platform::format("Hall symbol '%s' not read: %s", hallSymbol_->c_str(), error.c_str()));
        }
    }
    if (operators.empty()) {
        if (!hasValidSpacegroup_) {
            showErrorAlertWithMessage("Missing, or unrecognized spacegroup!",
                                      std::string("This file does not contain a list of symmetry operators or a "
                                                  "valid spacegroup symbol. A default spacegroup of 'P 1' will be "
                                                  "used instead."));
            crystal.setSpaceGroupSymbol("P 1");
            crystal.setOriginChoice(0);
            // An unknown symbol may have left its own letter, so the lattice letter is set to
            // match "P 1".
            crystal.setLtyp('P');
        }
        crystal.generateGepsFromSpacegroup();
        return true;
    }
    if (detectSpacegroup(crystal, operators)) return true;
    showErrorAlertWithMessage("Spacegroup detection failed!",
                              std::string("Unable to verify the symmetry in this file. Please check the "
                                          "general-equivalent positions. The symmetry operators of the file will "
                                          "be used as they are."));
    // The operators stay the crystal's own: a setting the tables do not hold.
    // Its symbol is the file's own text when the tables do not know that text
    // either; a table symbol would name other operators, and so would "P 1".
    std::string symbol = hermannMauguinText_ ? std::string(trimmed(*hermannMauguinText_, " \t")) : "";
    if (!symbol.empty()) {
        // The look-up works on a copy, because normalising changes the text and the crystal should
        // show it as the file wrote it.
        std::string looked = symbol;
        int originChoice = 0, system = 0;
        normalizeSpacegroupSymbol(looked, originChoice);
        if (crystalSystemForSpacegroupSymbol(looked, originChoice, system, 0.0, 0.0, 0.0)) symbol.clear();
    }
    crystal.setSpaceGroupSymbol(symbol);
    crystal.setOriginChoice(0);
    crystal.setLtyp('P');
    crystal.setOriginShift(makeVectorRec(0.0, 0.0, 0.0));
    crystal.setGeps(VLCrystal::removeDuplicateGepsFromArray(operators));
    crystal.verifySymmetryHasIdentityOperator();
    // False tells only that no table setting was found; the crystal has its operators all the
    // same.
    return false;
}

namespace {

// The rotations and translations of the operators, bit for bit, as one text.
std::string operatorListKey(const VLCrystal::OperatorList& operators) {
    // The order of the operators counts: the same set in another order gives another key and is
    // simply detected again.
    std::string key;
    key.reserve(operators.size() * (sizeof(IntMatrixRec) + sizeof(VectorRec) + 1));
    for (const auto& op : operators) {
        if (!op) {
            key += '\0';
            continue;
        }
        // The marks keep a null entry apart from a real one. What follows a mark of this kind has
        // a fixed length, so two different lists cannot run together into the same key.
        key += '\1';
        const IntMatrixRec r = op->rot();
        const VectorRec t = op->trans();
        // Each number is added by itself, so padding bytes in the structures cannot enter the key.
        for (const auto& row : r.m)
            for (const int v : row) key.append(reinterpret_cast<const char*>(&v), sizeof v);
        for (const double v : {t.x, t.y, t.z}) key.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    return key;
}

bool sameBits(const VectorRec& a, const VectorRec& b) {
    const double x[3] = {a.x, a.y, a.z}, y[3] = {b.x, b.y, b.z};
    // Stricter than ==, as 0.0 and -0.0 count as different. The cost of that is one more
    // detection, never a wrong reuse.
    return std::memcmp(x, y, sizeof x) == 0;
}

} // namespace

bool VLCIFFileImporter::detectSpacegroup(VLCrystal& crystal, const VLCrystal::OperatorList& operators) {
    // The last block of the file, with nothing kept: no other block can use the outcome.
    const bool laterBlocks = iChar_ < numChars_;
    if (!laterBlocks && detections_.empty()) {
        // The operators go in first, because detection works on those that the crystal holds.
        crystal.setGeps(operators);
        return crystal.detectSpacegroup();
    }
    // A last block still looks among the kept outcomes, but its own is not added, as nothing could
    // use it.
    std::string key = operatorListKey(operators);
    const VectorRec shiftBefore = crystal.originShift();
    const auto known = detections_.find(key);
    // An outcome is used again only if the crystal also starts from the same origin shift.
    // Otherwise detection runs afresh, and its result replaces the entry when more text follows.
    if (known != detections_.end() && sameBits(known->second.shiftBefore, shiftBefore)) {
        const Detection& d = known->second;
        if (!d.found) {
            // Detection leaves "P 1", which the caller replaces in full.
            crystal.setGeps(operators);
            return false;
        }
        crystal.setSpaceGroupSymbol(d.symbol);
        crystal.setOriginChoice(d.originChoice);
        crystal.setLtyp(d.lattice);
        crystal.setOriginShift(d.shiftAfter);
        // The crystal gets copies of its own, so later changes to it cannot reach the kept
        // outcome.
        VLCrystal::OperatorList copies;
        copies.reserve(d.operators.size());
        for (const auto& op : d.operators)
            copies.push_back(op ? std::make_shared<TWSymmetryOperator>(*op) : nullptr);
        // Last: the operators are noted as those of the symbol just set.
        crystal.setGeps(std::move(copies));
        return true;
    }
    crystal.setGeps(operators);
    Detection d;
    d.found = crystal.detectSpacegroup();
    d.shiftBefore = shiftBefore;
    d.shiftAfter = crystal.originShift();
    d.symbol = crystal.spaceGroupSymbol();
    d.originChoice = crystal.originChoice();
    d.lattice = crystal.ltyp();
    // The operators are copied only for an outcome that may be used again; for a failure the flag
    // is enough.
    if (d.found && laterBlocks) {
        d.operators.reserve(crystal.geps().size());
        for (const auto& op : crystal.geps())
            d.operators.push_back(op ? std::make_shared<const TWSymmetryOperator>(*op) : nullptr);
    }
    // Read out before the record is moved into the map, after which it should not be used.
    const bool found = d.found;
    if (laterBlocks) detections_.insert_or_assign(std::move(key), std::move(d));
    return found;
}

// A check that only writes to the log: the block is built whether or not its symmetry fits. It
// needs the operators that decideSymmetry has set.
void VLCIFFileImporter::checkSymmetryFitsCell() {
    const VLCrystal& crystal = *crystal_;
    const auto g = metricOfCell(crystal);
    // R^T G R = G for every operator R of the cell's symmetry; a relative
    // tolerance of 0.5 % lets rounded cell values through.
    for (const auto& op : crystal.geps()) {
        if (!op) continue;
        const IntMatrixRec r = op->rot();
        bool fits = true;
        for (int i = 0; i < 3 && fits; ++i) {
            for (int j = 0; j < 3 && fits; ++j) {
                double v = 0.0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l) v += r.m[k][i] * g[k][l] * r.m[l][j];
                // The difference is measured against the two edge lengths, so elements that are
                // zero in a right-angled cell have a tolerance too. A fourfold axis swapping a = 5
                // and b = 5.1 gives |26.01 - 25| = 1.01 against 0.125 and does not fit; with b =
                // 5.001 the difference is 0.01 and it does.
                fits = std::fabs(v - g[i][j]) <= 5.0e-3 * std::sqrt(g[i][i] * g[j][j]);
            }
        }
        if (fits) continue;
        VLAppController::writeErrorToLog(platform::format(
            "The symmetry of data block '%s' (%s) does not fit its cell (%g %g %g %g %g %g): the operator %s "
            "changes the cell's metric",
            curDataBlockName_.c_str(), crystal.spaceGroupSymbol().c_str(), crystal.a(), crystal.b(),
            crystal.c(), crystal.alpha(), crystal.beta(), crystal.gamma(),
            op->commaDelimitedString().c_str()));
        // One misfit is enough for the message, so the other operators are not tried.
        return;
    }
}

// Builds the crystal of a finished block and adds its pattern. Each refusal returns before the
// pattern is made, so a block gives a complete pattern or none. endBlock has already checked that
// the cell lengths were read.
void VLCIFFileImporter::addCIFStructure() {
    if (numSiteRecords() == 0) return;
    VLCrystal& crystal = blockCrystal();

    std::string notes;
    if (publicationAuthors_ || publicationTitle_ || publicationJournal_)
        notes = publicationNote(publicationAuthors_, publicationYear_, publicationTitle_, publicationJournal_,
                                publicationVolume_, publicationFirstPage_, publicationLastPage_);
    if (codDatabaseCode_) {
        const std::string code(trimmed(*codDatabaseCode_, " \t\r\n"));
        if (isPlainDatabaseCode(code))
            notes += "<codcode>" + code + "</codcode>";
        else
            VLAppController::writeToLog(
                platform::format("Database code '%s' is not a seven-digit number; not kept", code.c_str()));
    }
    crystal.setNotes(notes);

    const double volume = VLCrystal::cellVolumeWithA(crystal.a(), crystal.b(), crystal.c(), crystal.alpha(),
                                                     crystal.beta(), crystal.gamma());
    const auto angleOk = [](double v) { return v > 0.0 && v < 180.0; };
    // Written as a negated test so that a volume that is no number is refused as well. The angles
    // are tested separately, each to lie strictly between 0 and 180 degrees.
    if (!(std::isfinite(volume) && volume > 1e-6) || !angleOk(crystal.alpha()) || !angleOk(crystal.beta()) ||
        !angleOk(crystal.gamma())) {
        const std::string info =
            platform::format("The unit cell of data block '%s' of the file '%s' (%g %g %g %g %g %g) has no "
                             "volume; the block is "
                             "not read.",
                             curDataBlockName_.c_str(), fileName().c_str(), crystal.a(), crystal.b(),
                             crystal.c(), crystal.alpha(), crystal.beta(), crystal.gamma());
        showErrorAlertWithMessage("Error reading CIF file:", info);
        VLAppController::writeErrorToLog(info);
        noteBlockNotRead();
        return;
    }

    // The result is not needed, since the crystal has operators either way and the user has been
    // told of a failure.
    decideSymmetry();
    // Must come before the sites are converted, because convertCIFSite reads the reciprocal
    // lengths for the displacement tensors.
    crystal.calculateReciprocalCell();
    crystal.calculateMetricTensor();
    checkSymmetryFitsCell();

    VLCrystal::SiteList converted;
    converted.reserve(numSiteRecords());
    std::string unmatchedAniso, dummies;
    auto list = [](std::string& names, const std::string& name) {
        if (!names.empty()) names += ", ";
        names += name;
    };
    // Covers the kept records only; the blank active record behind them is not a site.
    for (TWCIFSite& record : std::span(sites_.data(), numSiteRecords())) {
        if ((!record.label || record.label->empty()) && (!record.symbol || record.symbol->empty())) {
            const VectorRec p = record.fracCoordinates.vectorRec();
            VLAppController::writeErrorToLog(platform::format(
                "A CIF site without label or type symbol at (%.4f, %.4f, %.4f) is left out", p.x, p.y, p.z));
            continue;
        }
        // Displacement rows whose label names no atom site (O-H3 against OH3).
        if (record.labelFromAnisoLoop && record.fracCoordinates.isBlank()) {
            list(unmatchedAniso, record.label.value_or(""));
            continue;
        }
        const RecordElement element = recordElement(record);
        // Dummies are sorted out before conversion, so one without a position cannot cause the
        // whole block to be refused.
        if (isDummySite(record, element)) {
            list(dummies, record.label.value_or(record.symbol.value_or("")));
            continue;
        }
        // The two views point into `element`, which lives until the end of this turn of the loop.
        std::shared_ptr<VLSite> site = convertCIFSite(record, element.element.view(), element.written.view());
        if (!site) {
            VLAppController::writeErrorToLog(
                platform::format("Error loading crystal site: %s", record.label.value_or("blank").c_str()));
            noteBlockNotRead();
            // One real atom without a usable position gives up the block, as a structure lacking
            // an atom would give a wrong pattern.
            return;
        }
        converted.push_back(std::move(site));
    }
    if (!unmatchedAniso.empty())
        VLAppController::writeErrorToLog(platform::format("Anisotropic displacement rows of data block '%s' "
                                                          "whose label names no atom site are left out: %s",
                                                          curDataBlockName_.c_str(), unmatchedAniso.c_str()));
    if (!dummies.empty())
        VLAppController::writeToLog(platform::format("Dummy sites of data block '%s' (calculated points, "
                                                     "ring centroids, symbols of no element) are left "
                                                     "out: %s",
                                                     curDataBlockName_.c_str(), dummies.c_str()));
    if (numEllipsoidWarnings_ > 0)
        showErrorAlertWithMessage(
            "Invalid data detected!",
            platform::format("Invalid thermal ellipsoid data were detected for %ld sites and have been discarded. "
                             "A diffraction pattern will be plotted, but may not match the expected result. "
                             "Please check your data for:\n\n%s",
                             numEllipsoidWarnings_, invalidEllipsoidString_.c_str()));
    if (converted.empty()) {
        noteBlockNotRead();
        return;
    }
    crystal.setSites(std::move(converted));
    // Asked only now because the matrix may stand anywhere in the block, even after the
    // coordinates; by this point the whole block has been read.
    if (usesCartesianCoordinates_ && !transformationMatrix_.isSet()) {
        showErrorAlertWithMessage(
            "Missing or incomplete transformation matrix!",
            platform::format(
                "A valid transformation matrix is required to convert Cartesian to fractional "
                "coordinates (and to align the unit cell vectors). The data block '%s' of the file "
                "'%s' is not read.",
                curDataBlockName_.c_str(), fileName().c_str()));
        noteBlockNotRead();
        return;
    }
    crystal.mergeDuplicateSites();
    crystal.sortSitesByLabel();
    // Comes last, once symmetry is settled and the list of sites is final.
    crystal.generateUnitCell();

    std::string title;
    if (commonName_ && !commonName_->empty())
        title = *commonName_;
    else if (chemicalName_ && !chemicalName_->empty())
        title = *chemicalName_;
    else {
        const std::string block = lowerCased(curDataBlockName_);
        // A block name that says nothing about the substance gives way to the file's name: a block
        // headed "data_global", in any case of letters, is titled after the file.
        title = (block.empty() || block == "global" || block == "ams_data") ? filename() : curDataBlockName_;
    }
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setTitle(title);
    pattern->setVisible(true);
    // The crystal is shared and not copied. The next reset only drops the importer's own hold on
    // it.
    pattern->setCrystal(crystal_);
    patternsMade_.push_back(pattern);
}
