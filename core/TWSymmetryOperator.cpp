/*
 * Reads, checks, combines, prints and archives operations made of an integer 3 x 3 matrix and a
 * translation. Text is split into rows by operatorTextParts, each row is parsed by
 * operatorRowFromText and put in place by storeRow. The fromText and fromArchive routes also run
 * isValidSymmetryOperation and give nothing on a refusal; the setters and the constructor from
 * text store without that test. The matrix and translation are guarded by lock_, and calculations
 * work on the copies that rot() and trans() take under it.
 */
#include "core/TWSymmetryOperator.h"

#include "core/SpacegroupTables.h"
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The result is the column of the matrix, and -1 doubles as the test for "not an axis letter".
int letterIndex(char c) {
    switch (c) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    default:
        return -1;
    }
}

// Reads digits with an optional decimal point from position i; returns the
// value and moves i past it. `fits` becomes false when the number is too large
// for a double; one too small reads as 0.
double readNumber(std::string_view s, std::size_t& i, bool& fits) {
    // A second point ends the number, so "1.2.3" reads as 1.2 and leaves ".3" for the next call.
    // No digits at all, or a lone point, gives 0.
    const std::size_t start = i;
    bool point = false;
    bool wholeDigits = false; // a non-zero digit before the point
    while (i < s.size() && (isDigit(s[i]) || (s[i] == '.' && !point))) {
        if (s[i] == '.') point = true;
        if (!point && s[i] != '0' && isDigit(s[i])) wholeDigits = true;
        ++i;
    }
    double value = 0.0;
    // from_chars reports the same error for too large and too small. As no exponent is read, only
    // a non-zero digit before the point can make a number too large, and wholeDigits tells the two
    // apart.
    if (std::from_chars(s.data() + start, s.data() + i, value).ec == std::errc::result_out_of_range) {
        if (wholeDigits) fits = false;
        value = 0.0;
    }
    return value;
}

// A text quoted in a message: at most 40 bytes, cut before a UTF-8 continuation byte.
std::string shown(std::string_view text) {
    constexpr std::size_t kLimit = 40;
    if (text.size() <= kLimit) return std::string(text);
    // text[end] is the first byte left out. If it continues a character, the cut moves back to
    // that character's first byte: a two-byte character at bytes 39 and 40 is dropped whole and 39
    // bytes remain.
    std::size_t end = kLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "…";
}

// A character of a refused text: "the character '*'", or its byte in hex
// when it is not printable ASCII.
std::string characterName(char c) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and would print in hex with
    // leading FFs.
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7F) return platform::format("the character '%c'", c);
    return platform::format("the byte 0x%02X", static_cast<unsigned>(byte));
}

std::string entryRange() {
    return platform::format("a whole number from %d to %d", -maximumRotationEntry, maximumRotationEntry);
}

// Takes a long long so that an archived integer can be tested before it is narrowed to 32 bits.
bool withinEntryRange(long long v) {
    return v >= -maximumRotationEntry && v <= maximumRotationEntry;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

bool isRowCharacter(char c) {
    return c == '+' || c == '-' || c == '/' || c == '.' || isDigit(c) || letterIndex(c) >= 0;
}

bool isBlankCharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && isBlankCharacter(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlankCharacter(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace

// One comma anywhere selects splitting at commas, and blanks inside a row then stay: "x, y + 1/2,
// z" has three parts. Without a comma each run of blanks separates rows, so a row may hold none.
// The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> operatorTextParts(std::string_view text) {
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    text = trimmedBlanks(text);
    std::vector<std::string_view> parts;
    if (text.find(',') != std::string_view::npos) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = text.find(',', start);
            // Empty parts between commas are kept, so in "x,,z" the z stays in third place and the
            // y row shows up as missing.
            parts.push_back(
                trimmedBlanks(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        // "x,y,z,": a comma after the last row ends it and opens nothing
        if (parts.size() > 3 && parts.back().empty()) parts.pop_back();
        return parts;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlankCharacter(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlankCharacter(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

namespace {

// The three row texts of an operator text (operatorTextParts), each with only
// the characters a row can use; a missing row is empty, a fourth part is not read.
std::array<std::string, 3> rowTexts(std::string_view text) {
    const std::vector<std::string_view> parts = operatorTextParts(text);
    std::array<std::string, 3> rows;
    for (std::size_t k = 0; k < 3 && k < parts.size(); ++k)
        for (const char c : parts[k])
            if (isRowCharacter(c)) rows[k].push_back(c);
    return rows;
}

// Translations of the printing table, keyed by the thousandths of "%5.3f".
struct KeyText {
    const char* key;
    const char* text;
};
constexpr KeyText kTranslationKeys[] = {
    {"000", "   "}, {"166", "1/6"}, {"167", "1/6"}, {"125", "1/8"}, {"250", "1/4"},
    {"333", "1/3"}, {"375", "3/8"}, {"500", "1/2"}, {"625", "5/8"}, {"666", "2/3"},
    {"667", "2/3"}, {"750", "3/4"}, {"833", "5/6"}, {"875", "7/8"},
};

// The printing table's translations as read back from their texts; a value
// within 1e-6 of one prints as it ("%5.3f" rounds every other value in that
// reach to the same thousandths), 1 prints blank.
struct PrintedTranslation {
    double value;
    double read;
};
constexpr PrintedTranslation kPrintedTranslations[] = {
    {0.0, 0.0},         {1.0 / 8, 1.0 / 8}, {1.0 / 6, 1.0 / 6}, {1.0 / 4, 1.0 / 4}, {1.0 / 3, 1.0 / 3},
    {3.0 / 8, 3.0 / 8}, {1.0 / 2, 1.0 / 2}, {5.0 / 8, 5.0 / 8}, {2.0 / 3, 2.0 / 3}, {3.0 / 4, 3.0 / 4},
    {5.0 / 6, 5.0 / 6}, {7.0 / 8, 7.0 / 8}, {1.0, 0.0},
};
constexpr double kPrintedReach = 1.0e-6;
constexpr std::size_t kPlainTextLength = 25; // three rows of seven bytes, two gaps of two

constexpr double kTidyValues[] = {0.0,     1.0 / 8, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3,
                                  3.0 / 8, 2.0 / 5, 1.0 / 2, 3.0 / 5, 5.0 / 8, 2.0 / 3,
                                  0.675,   3.0 / 4, 5.0 / 6, 7.0 / 8, 1.0};

// Shared by encodeWithCoder and fromArchive; existing archives can be read only while these
// strings stay as they are.
const char* kRotKeys[3][3] = {
    {"Rot11", "Rot12", "Rot13"}, {"Rot21", "Rot22", "Rot23"}, {"Rot31", "Rot32", "Rot33"}};

// A valid row into its place: a row without a letter keeps its own axis, and
// the translation is moved once towards [0, 1].
void storeRow(const OperatorRowRec& row, int axis, IntMatrixRec& rotation, VectorRec& translation) {
    // One step only: 1.5 becomes 0.5 and -0.25 becomes 0.75, but 2.5 becomes 1.5 and exactly 1
    // stays 1.
    double t = row.translation;
    if (t > 1.0)
        t -= 1.0;
    else if (t < 0.0)
        t += 1.0;
    for (int k = 0; k < 3; ++k) rotation.m[axis][k] = row.coefficient[k];
    // hasLetter decides, not the coefficients: "1/2" as the x row means x+1/2, whereas "0x" leaves
    // a row of zeros, which the determinant test later refuses.
    if (!row.hasLetter) rotation.m[axis][axis] = 1;
    translation.xyz[axis] = t;
}

IntMatrixRec zeroRotation() {
    IntMatrixRec r;
    clearIntMatrixRec(r);
    return r;
}

} // namespace

// One pass from left to right. A sign holds until the next sign, a repeated letter replaces its
// earlier coefficient, and plain numbers add up: "-x+y+1/2" gives the coefficients -1, 1, 0 and
// the translation 0.5, "1/4+x+1/2" gives 0.75. Reading stops at a NUL.
OperatorRowRec operatorRowFromText(std::string_view s, std::string* error) {
    OperatorRowRec row{{0, 0, 0}, 0.0, false, true};
    auto refuse = [&](std::string why) {
        setError(error, std::move(why));
        return OperatorRowRec{{0, 0, 0}, 0.0, false, false};
    };
    int sign = 1;
    std::size_t i = 0;
    while (i < s.size() && s[i] != '\0') {
        const char c = s[i];
        if (c == '+' || c == '-') {
            sign = c == '+' ? 1 : -1;
            ++i;
        } else if (const int k = letterIndex(c); k >= 0) {
            row.coefficient[k] = sign;
            row.hasLetter = true;
            ++i;
        } else if (isDigit(c) || c == '.') {
            const std::size_t start = i;
            bool fits = true;
            double value = readNumber(s, i, fits);
            if (i < s.size() && s[i] == '/') {
                ++i;
                const double denominator = readNumber(s, i, fits);
                // A missing or zero denominator leaves the numerator as it is, so "3/" reads as 3
                // and nothing is divided by zero.
                if (denominator != 0.0) value /= denominator;
            }
            // The number as written, for a refusal.
            auto number = [&] {
                return std::string(sign < 0 ? "-" : "").append(shown(s.substr(start, i - start)));
            };
            if (!fits)
                return refuse(platform::format("the number %s in '%s' is too large", number().c_str(),
                                               shown(s).c_str()));
            if (i < s.size() && letterIndex(s[i]) >= 0) {
                // a coefficient such as 1x
                const int letter = letterIndex(s[i]);
                // The fraction has been worked out by now, so "1/2x" is refused because 0.5 is not
                // whole. The range test must come before the cast below, which is undefined for a
                // value that 32 bits cannot hold.
                if (value != std::floor(value) || value > maximumRotationEntry)
                    return refuse(platform::format("the coefficient %s of %c in '%s' is not %s",
                                                   number().c_str(), "xyz"[letter], shown(s).c_str(),
                                                   entryRange().c_str()));
                row.coefficient[letter] = sign * static_cast<std::int32_t>(value);
                row.hasLetter = true;
                ++i;
            } else {
                row.translation += sign * value;
            }
        } else if (c == '/') {
            // a denominator without numerator reads as nothing
            ++i;
            bool fits = true;
            readNumber(s, i, fits);
        } else {
            // Other characters are passed over. fromText has removed or refused them beforehand,
            // but setSymmetryForAxis passes its text as given, so this is where the blanks of "x +
            // 1/2" go.
            ++i;
        }
    }
    // Every number may fit by itself while a quotient or the sum still overflows to infinity.
    if (!std::isfinite(row.translation))
        return refuse(platform::format("the translation of '%s' is too large", shown(s).c_str()));
    return row;
}

// Stops at the first failure and writes a fragment without a full stop, which fromText and
// fromArchive build into their own sentences. The order matters: the range test comes first
// because the determinant and the powers rely on small entries. A translation need only be finite,
// not inside the cell.
bool isValidSymmetryOperation(const IntMatrixRec& r, const VectorRec& t, std::string* error) {
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (withinEntryRange(r.m[i][k])) continue;
            setError(error, platform::format("the rotation entry %d in row %d, column %d is not %s",
                                             r.m[i][k], i + 1, k + 1, entryRange().c_str()));
            return false;
        }
    }
    // Entries of at most a few units: the determinant cannot overflow.
    auto e = [&](int i, int k) { return static_cast<long long>(r.m[i][k]); };
    // Expansion along the first row. For -y,x-y,z the only non-zero term is -(-1)·(1·1 - 0·0) = 1.
    const long long det = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                          e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
                          e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    if (det != 1 && det != -1) {
        setError(error, platform::format("the rotation has determinant %lld, not +1 or -1", det));
        return false;
    }
    // A crystallographic rotation repeats after 1, 2, 3, 4 or 6 applications;
    // a shear such as x+y,y,z never does. Powers of entries within ±1 stay small.
    IntMatrixRec power = r;
    bool repeats = isIdentityIntMatrixRec(power);
    // Before each test power holds r to the n. For -y,x-y,z the square is -x+y,-x,z and the cube
    // is the identity, so the loop ends at n = 3. multiplyIntMatrixRecs gets power as both result
    // and operand and has to allow that.
    for (int n = 2; n <= 6 && !repeats; ++n) {
        multiplyIntMatrixRecs(power, power, r);
        repeats = isIdentityIntMatrixRec(power);
    }
    if (!repeats) {
        setError(error, "the rotation is not of order 1, 2, 3, 4 or 6");
        return false;
    }
    for (const double x : t.xyz) {
        if (std::isfinite(x)) continue;
        setError(error, "the translation is not a finite number");
        return false;
    }
    return true;
}

TWSymmetryOperator::TWSymmetryOperator() {
    identityIntMatrixRec(rot_);
    trans_ = zeroVectorRec();
}

// A null pointer gives the all-zero matrix, not the identity of the default constructor.
TWSymmetryOperator::TWSymmetryOperator(const TWSymmetryOperator* other) {
    if (other) {
        rot_ = other->rot();
        trans_ = other->trans();
    } else {
        rot_ = zeroRotation();
        trans_ = zeroVectorRec();
    }
}

// The values are read through the accessors and so under the other object's lock; the new object
// has a lock of its own.
TWSymmetryOperator::TWSymmetryOperator(const TWSymmetryOperator& other)
    : platform::Archivable(), rot_(other.rot()), trans_(other.trans()) {}

TWSymmetryOperator& TWSymmetryOperator::operator=(const TWSymmetryOperator& other) {
    if (this != &other) {
        // Both values are copied out before this object's lock is taken. Two locks are thus never
        // held together, and a = b on one thread cannot deadlock with b = a on another.
        const IntMatrixRec r = other.rot();
        const VectorRec t = other.trans();
        std::lock_guard guard(lock_);
        rot_ = r;
        trans_ = t;
    }
    return *this;
}

TWSymmetryOperator::TWSymmetryOperator(const IntMatrixRec& rotation, const VectorRec& translation)
    : rot_(rotation), trans_(translation) {}

// The lenient way in: characters that no row uses are dropped, and a missing or refused row keeps
// the zeros set here, so "x,y" ends with an empty third row. fromText refuses such a text.
TWSymmetryOperator::TWSymmetryOperator(std::string_view text)
    : rot_(zeroRotation()), trans_(zeroVectorRec()) {
    const std::array<std::string, 3> parts = rowTexts(text);
    for (int axis = 0; axis < 3; ++axis) setSymmetryForAxis(axis, parts[static_cast<std::size_t>(axis)]);
}

std::optional<TWSymmetryOperator> TWSymmetryOperator::fromText(std::string_view text, std::string* error) {
    ReadRows rows;
    return fromText(text, error, rows);
}

// The strict way in. `rows` is filled as reading proceeds, so after a refusal the rows not reached
// keep what the caller had there. Its translations are those written, before storeRow moves them:
// "x-1/4" leaves -0.25 in `rows` while the operator holds 0.75.
std::optional<TWSymmetryOperator> TWSymmetryOperator::fromText(std::string_view text, std::string* error,
                                                               ReadRows& rows) {
    auto refuse = [&](const std::string& why) {
        setError(error, platform::format("Symmetry operator '%s': %s.", shown(text).c_str(), why.c_str()));
        return std::nullopt;
    };
    const std::vector<std::string_view> parts = operatorTextParts(text);
    IntMatrixRec rotation = zeroRotation();
    VectorRec translation = zeroVectorRec();
    std::string zeroRow; // the first row whose letters all have the coefficient 0
    for (int axis = 0; axis < 3; ++axis) {
        const std::string_view part = axis < static_cast<int>(parts.size())
                                          ? parts[static_cast<std::size_t>(axis)]
                                          : std::string_view();
        // a row of signs and slashes only ("x,-,z") says nothing either
        if (part.find_first_of("0123456789xyzXYZ") == std::string_view::npos)
            return refuse(platform::format("the %c row is missing", "xyz"[axis]));
        std::string& row = rows.text[static_cast<std::size_t>(axis)];
        row.clear();
        for (const char c : part) {
            if (isRowCharacter(c)) {
                row.push_back(c);
            } else if (!isBlankCharacter(c)) {
                return refuse(platform::format("the %c row '%s' holds %s, which no operator uses",
                                               "xyz"[axis], shown(part).c_str(), characterName(c).c_str()));
            }
        }
        std::string why;
        const OperatorRowRec rec = operatorRowFromText(row, &why);
        if (!rec.valid) return refuse(why);
        // Such a row makes the determinant 0, so it is refused further down. It is only remembered
        // here, so that the message about the determinant can also name the row that caused it.
        if (rec.hasLetter && rec.coefficient[0] == 0 && rec.coefficient[1] == 0 && rec.coefficient[2] == 0 &&
            zeroRow.empty())
            zeroRow = platform::format(" (the %c row '%s' has only coefficients 0)", "xyz"[axis],
                                       shown(part).c_str());
        storeRow(rec, axis, rotation, translation);
        rows.translation[static_cast<std::size_t>(axis)] = rec.translation;
    }
    // Tested after the three rows, so that a fault in one of them is reported first.
    if (parts.size() > 3)
        return refuse(platform::format("a fourth part '%s' follows the z row", shown(parts[3]).c_str()));
    std::string why;
    if (!isValidSymmetryOperation(rotation, translation, &why)) return refuse(why + zeroRow);
    return TWSymmetryOperator(rotation, translation);
}

// Leaves the all-zero matrix, which isValidSymmetryOperation refuses, and not the identity.
void TWSymmetryOperator::clear() {
    std::lock_guard guard(lock_);
    rot_ = zeroRotation();
    trans_ = zeroVectorRec();
}

IntMatrixRec TWSymmetryOperator::rot() const {
    std::lock_guard guard(lock_);
    return rot_;
}

void TWSymmetryOperator::setRot(const IntMatrixRec& r) {
    std::lock_guard guard(lock_);
    rot_ = r;
}

VectorRec TWSymmetryOperator::trans() const {
    std::lock_guard guard(lock_);
    return trans_;
}

void TWSymmetryOperator::setTrans(const VectorRec& t) {
    std::lock_guard guard(lock_);
    trans_ = t;
}

// The text is parsed before the lock is taken, so a refused one changes nothing; an empty one
// succeeds and leaves the row alone. The matrix as a whole is not tested, which lets x,y,z become
// y,x,z row by row through y,y,z, whose determinant is 0.
bool TWSymmetryOperator::setSymmetryForAxis(int axis, std::string_view text, std::string* error) {
    if (axis < 0 || axis > 2) {
        setError(error, platform::format("Symmetry operator: there is no row %d.", axis));
        return false;
    }
    if (text.empty() || text.front() == '\0') return true;
    std::string why;
    const OperatorRowRec row = operatorRowFromText(text, &why);
    if (!row.valid) {
        setError(error, "Symmetry operator: " + why + ".");
        return false;
    }
    std::lock_guard guard(lock_);
    storeRow(row, axis, rot_, trans_);
    return true;
}

// Puts three bytes of translation before the signed letters and pads to seven: x gives "   +x  "
// and x-y+1/2 gives "1/2+x-y". A longer row, such as the nine bytes of "1/2+x+y+z", is not cut.
std::string TWSymmetryOperator::stringForAxis(int axis) const {
    if (axis < 0 || axis > 2) return std::string();
    const IntMatrixRec r = rot();
    double u = trans().xyz[axis];
    if (u < 0.0) u += 1.0;
    const std::string printed = platform::format("%5.3f", u);
    const std::size_t point = printed.find('.');
    // 0.25 prints as "0.250" and gives the key "250". A print without a point, as for infinity,
    // counts as no translation.
    const std::string key = point == std::string::npos ? "000" : printed.substr(point + 1, 3);
    std::string text;
    for (const KeyText& entry : kTranslationKeys) {
        if (key == entry.key) {
            text = entry.text;
            break;
        }
    }
    // Empty means only that the table had no entry; a zero translation has found three blanks and
    // does not come here.
    if (text.empty()) {
        // A translation without an entry is shown as its exact fraction.
        text = fractionTextForValue(u);
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    }
    for (int k = 0; k < 3; ++k) {
        const std::int32_t c = r.m[axis][k];
        if (c == 0) continue;
        text.push_back(c > 0 ? '+' : '-');
        // Widened first because setRot takes any entry, and the absolute value of the lowest
        // 32-bit integer does not fit in 32 bits.
        if (c > 1 || c < -1) text += std::to_string(std::abs(static_cast<long long>(c)));
        text.push_back("xyz"[k]);
    }
    if (text.size() < 7) text.append(7 - text.size(), ' ');
    return text;
}

// The form without padding: a plus sign is written only after something else, so x-y gives "x-y"
// where stringForAxis gives "   +x-y".
std::string TWSymmetryOperator::formattedStringForAxis(int axis) const {
    if (axis < 0 || axis > 2) return std::string();
    const IntMatrixRec r = rot();
    double u = trans().xyz[axis];
    if (u < 0.0) u += 1.0;
    std::string text;
    // Within 0.001 of 0 or 1 the translation is left out, which keeps rounding noise from printing
    // as a fraction.
    if (u > 0.001 && u < 0.999) text = vulgarFractionStringForValue(u);
    for (int k = 0; k < 3; ++k) {
        const std::int32_t c = r.m[axis][k];
        if (c == 0) continue;
        if (c < 0)
            text.push_back('-');
        else if (!text.empty())
            text.push_back('+');
        if (c > 1 || c < -1) text += std::to_string(std::abs(static_cast<long long>(c)));
        text.push_back("xyz"[k]);
    }
    return text;
}

std::string TWSymmetryOperator::string() const {
    return stringForAxis(0) + "  " + stringForAxis(1) + "  " + stringForAxis(2);
}

// Only blanks are removed, so the plus signs of stringForAxis stay: the identity gives "+x,+y,+z".
std::string TWSymmetryOperator::commaDelimitedString() const {
    const std::string joined = stringForAxis(0) + "," + stringForAxis(1) + "," + stringForAxis(2);
    std::string out;
    for (const char c : joined)
        if (c != ' ') out.push_back(c);
    return out;
}

// Gives what the first `length` bytes of string() read back as. Common operators are answered from
// their numbers without making the text; the first row that does not qualify ends the loop, and
// the text is then made and parsed.
SymmetryOperatorRec TWSymmetryOperator::printedRec(std::size_t length) const {
    const IntMatrixRec r = rot();
    const VectorRec t = trans();
    SymmetryOperatorRec rec{};
    bool plain = length >= kPlainTextLength;
    for (int axis = 0; axis < 3 && plain; ++axis) {
        int terms = 0;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t c = r.m[axis][k];
            plain = plain && c >= -1 && c <= 1;
            terms += c != 0 ? 1 : 0;
            rec.rotation[axis][k] = c;
        }
        // As stringForAxis: one step towards [0, 1) before printing.
        double u = t.xyz[axis];
        if (u < 0.0) u += 1.0;
        bool printed = false;
        for (const PrintedTranslation& p : kPrintedTranslations) {
            if (std::fabs(u - p.value) <= kPrintedReach) {
                rec.translation[axis] = p.read;
                printed = true;
                break;
            }
        }
        // Two terms just fill a row: three bytes of translation and two for each signed letter
        // make seven. Three terms need nine, which moves the later columns, so they go through the
        // text.
        plain = plain && printed && terms >= 1 && terms <= 2;
    }
    if (plain) return rec;
    std::string text = string();
    // Cut before parsing, so whatever lies beyond `length` has no part in the record.
    if (text.size() > length) text.resize(length);
    symmetryOperatorRecFromText(text, rec);
    return rec;
}

// A nil value gives the row back its own letter; an unknown key changes nothing and returns false.
bool TWSymmetryOperator::setNilValueForKey(std::string_view key) {
    if (key == "xString")
        setXString("x");
    else if (key == "yString")
        setYString("y");
    else if (key == "zString")
        setZString("z");
    else
        return false;
    return true;
}

VectorRec TWSymmetryOperator::rotateVector(const VectorRec& v) const {
    VectorRec out;
    multiplyIntMatrixRecVector(out, rot(), v);
    return out;
}

// The result is not brought back into the cell: -x,y+1/2,-z takes (0.1, 0.2, 0.3) to (-0.1, 0.7,
// -0.3).
VectorRec TWSymmetryOperator::transformVector(const VectorRec& v) const {
    VectorRec out = rotateVector(v);
    addVectorRecs(out, out, trans());
    return out;
}

// Computes R(v + origin) - origin, so the point that stays in place is -origin. With -x,-y,-z and
// 1/4 on each axis, v = 0 goes to -1/4 - 1/4 = -1/2.
VectorRec TWSymmetryOperator::rotateVector(const VectorRec& v, const VectorRec& origin) const {
    VectorRec shifted;
    addVectorRecs(shifted, v, origin);
    VectorRec out = rotateVector(shifted);
    subtractVectorRecs(out, out, origin);
    return out;
}

VectorRec TWSymmetryOperator::transformVector(const VectorRec& v, const VectorRec& origin) const {
    VectorRec out = rotateVector(v, origin);
    addVectorRecs(out, out, trans());
    return out;
}

// The product applies b first and then this operator: R = Ra·Rb and t = Ra·tb + ta, so the order
// of the two matters. For -x,y+1/2,-z applied to itself the matrix is the identity and the y
// translation is 1/2 + 1/2 = 1 before the wrap. A null b counts as all zeros and leaves a zero
// matrix.
TWSymmetryOperator TWSymmetryOperator::applyOperator(const TWSymmetryOperator* b) const {
    const IntMatrixRec ra = rot();
    const VectorRec ta = trans();
    const IntMatrixRec rb = b ? b->rot() : zeroRotation();
    const VectorRec tb = b ? b->trans() : zeroVectorRec();
    IntMatrixRec r;
    multiplyIntMatrixRecs(r, ra, rb);
    VectorRec t;
    multiplyIntMatrixRecVector(t, ra, tb);
    addVectorRecs(t, t, ta);
    wrapVectorRecIntoCell(t, t);
    return TWSymmetryOperator(r, t);
}

// Changes the sign of the matrix and keeps the translation, so x,y+1/2,z becomes -x,-y+1/2,-z.
// This is not the operator that undoes this one.
TWSymmetryOperator TWSymmetryOperator::inverse() const {
    IntMatrixRec r = rot();
    // Negated modulo 2^32: defined for any stored entry, exact for real ones.
    for (auto& row : r.m)
        for (auto& e : row) e = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(e));
    return TWSymmetryOperator(r, trans());
}

void TWSymmetryOperator::addTranslation(const VectorRec& c) {
    VectorRec d = c;
    for (double& x : d.xyz) {
        // Brings each component to between 0 and 1: 2.3 becomes 0.3 and -0.25 becomes 0.75, while
        // exactly 1 stays. One step after the addition is then enough for a stored translation
        // that is itself in the cell.
        if (x > 1.0) x -= std::floor(x);
        if (x < 0.0) x -= std::floor(x);
    }
    std::lock_guard guard(lock_);
    for (int i = 0; i < 3; ++i) {
        double t = trans_.xyz[i] + d.xyz[i];
        // The limit lies just below 1 so that a sum such as 1/3 + 2/3 that rounds short of 1 ends
        // near 0. That can leave a tiny negative value, which the margin below 0 lets stand.
        if (t > 0.99999)
            t -= 1.0;
        else if (t < -1.0e-5)
            t += 1.0;
        trans_.xyz[i] = t;
    }
}

void TWSymmetryOperator::tidyTranslations() {
    std::lock_guard guard(lock_);
    for (double& t : trans_.xyz) {
        double best = kTidyValues[0];
        double bestDistance = std::fabs(t - best);
        for (const double v : kTidyValues) {
            const double d = std::fabs(t - v);
            if (d < bestDistance) {
                best = v;
                bestDistance = d;
            }
        }
        t = best;
    }
}

// The comparison with 0 is exact, so a translation of 1 or a rounding residue of 1e-9 makes this
// false.
bool TWSymmetryOperator::isIdentityOperator() const {
    const VectorRec t = trans();
    return t.x == 0.0 && t.y == 0.0 && t.z == 0.0 && isIdentityIntMatrixRec(rot());
}

// The translation is not looked at, so an inversion centre away from the cell's corner counts too.
bool TWSymmetryOperator::isInversionOperator() const {
    return isInversionIntMatrixRec(rot());
}

bool TWSymmetryOperator::hasSameRotationAs(const TWSymmetryOperator& other) const {
    return intMatrixRecsEqual(rot(), other.rot());
}

bool TWSymmetryOperator::hasSameTranslationAs(const TWSymmetryOperator& other) const {
    return vectorRecsEqualWithTolerance(trans(), other.trans(), 1.0e-5);
}

bool TWSymmetryOperator::isEqualToSymmetryOperator(const TWSymmetryOperator& other) const {
    return hasSameRotationAs(other) && hasSameTranslationAs(other);
}

// Both directions are tried because c added twice need not be a lattice step. With c = (1/3, 2/3,
// 2/3), this translation 0 and the other equal to c, the first sum wraps to (2/3, 1/3, 1/3) and
// fails, while the second gives c and matches. The stored translations are compared unwrapped, so
// they should already lie in the cell.
bool TWSymmetryOperator::isRelatedTo(const TWSymmetryOperator& other, const VectorRec& c) const {
    if (!hasSameRotationAs(other)) return false;
    const VectorRec t = trans();
    const VectorRec tb = other.trans();
    VectorRec w;
    addVectorRecs(w, tb, c);
    wrapVectorRecIntoCell(w, w);
    if (vectorRecsEqual(w, t)) return true;
    addVectorRecs(w, t, c);
    wrapVectorRecIntoCell(w, w);
    return vectorRecsEqual(w, tb);
}

// Copies the stored numbers exactly, unlike printedRec, whose translations are those of the
// printed text.
SymmetryOperatorRec TWSymmetryOperator::symmetryOperatorRec() const {
    SymmetryOperatorRec rec;
    const IntMatrixRec r = rot();
    const VectorRec t = trans();
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) rec.rotation[i][k] = r.m[i][k];
        rec.translation[i] = t.xyz[i];
    }
    return rec;
}

void TWSymmetryOperator::encodeWithCoder(platform::KeyedArchiver& coder) const {
    const IntMatrixRec r = rot();
    const VectorRec t = trans();
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) coder.encodeInteger(kRotKeys[i][k], r.m[i][k]);
    coder.encodeDouble("TransX", t.x);
    coder.encodeDouble("TransY", t.y);
    coder.encodeDouble("TransZ", t.z);
}

std::shared_ptr<TWSymmetryOperator> TWSymmetryOperator::fromArchive(const platform::KeyedUnarchiver& coder,
                                                                    std::string* error) {
    auto refuse = [&](const std::string& why) {
        setError(error, "Archived symmetry operator: " + why + ".");
        return nullptr;
    };
    IntMatrixRec r;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            const long long v = coder.decodeInteger(kRotKeys[i][k]);
            // Tested at full width: narrowed first, 2^32 + 1 would pass for 1.
            if (!withinEntryRange(v))
                return refuse(platform::format("the rotation entry %lld under %s is not %s", v,
                                               kRotKeys[i][k], entryRange().c_str()));
            r.m[i][k] = static_cast<std::int32_t>(v);
        }
    }
    const VectorRec t = makeVectorRec(coder.decodeDouble("TransX"), coder.decodeDouble("TransY"),
                                      coder.decodeDouble("TransZ"));
    std::string why;
    // An archive without the rotation keys decodes to zeros and is refused here for its
    // determinant of 0.
    if (!isValidSymmetryOperation(r, t, &why)) return refuse(why);
    return std::make_shared<TWSymmetryOperator>(r, t);
}

// A constructor cannot return nothing, so a refused archive leaves the all-zero operator set up in
// the initialisers.
TWSymmetryOperator::TWSymmetryOperator(const platform::KeyedUnarchiver& coder)
    : rot_(zeroRotation()), trans_(zeroVectorRec()) {
    if (const auto op = fromArchive(coder)) {
        rot_ = op->rot();
        trans_ = op->trans();
    }
}

platform::ArchiveClass TWSymmetryOperator::archiveClass() {
    // Goes through fromArchive and not the constructor, so that a refused archive yields a null
    // pointer instead of an all-zero operator.
    return {kArchiveClassName, [](const platform::KeyedUnarchiver& coder) { return fromArchive(coder); }};
}
