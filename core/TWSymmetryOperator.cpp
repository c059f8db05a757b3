#include "core/TWSymmetryOperator.h"

#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <charconv>
#include <cmath>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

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
// value and moves i past it.
double readNumber(std::string_view s, std::size_t& i) {
    const std::size_t start = i;
    bool point = false;
    while (i < s.size() && (isDigit(s[i]) || (s[i] == '.' && !point))) {
        if (s[i] == '.') point = true;
        ++i;
    }
    double value = 0.0;
    std::from_chars(s.data() + start, s.data() + i, value);
    return value;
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

constexpr double kTidyValues[] = {0.0,     1.0 / 8, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3,
                                  3.0 / 8, 2.0 / 5, 1.0 / 2, 3.0 / 5, 5.0 / 8, 2.0 / 3,
                                  0.675,   3.0 / 4, 5.0 / 6, 7.0 / 8, 1.0};

const char* kRotKeys[3][3] = {
    {"Rot11", "Rot12", "Rot13"}, {"Rot21", "Rot22", "Rot23"}, {"Rot31", "Rot32", "Rot33"}};

IntMatrixRec zeroRotation() {
    IntMatrixRec r;
    clearIntMatrixRec(r);
    return r;
}

} // namespace

OperatorRowRec operatorRowFromText(std::string_view s) {
    OperatorRowRec row{{0, 0, 0}, 0.0, false};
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
            double value = readNumber(s, i);
            if (i < s.size() && s[i] == '/') {
                ++i;
                const double denominator = readNumber(s, i);
                if (denominator != 0.0) value /= denominator;
            }
            if (i < s.size() && letterIndex(s[i]) >= 0) {
                // a coefficient such as 2x
                const int letter = letterIndex(s[i]);
                row.coefficient[letter] = sign * static_cast<std::int32_t>(std::lround(value));
                row.hasLetter = true;
                ++i;
            } else {
                row.translation += sign * value;
            }
        } else if (c == '/') {
            // a denominator without numerator reads as nothing
            ++i;
            readNumber(s, i);
        } else {
            ++i;
        }
    }
    return row;
}

TWSymmetryOperator::TWSymmetryOperator() {
    identityIntMatrixRec(rot_);
    trans_ = zeroVectorRec();
}

TWSymmetryOperator::TWSymmetryOperator(const TWSymmetryOperator* other) {
    if (other) {
        rot_ = other->rot();
        trans_ = other->trans();
    } else {
        rot_ = zeroRotation();
        trans_ = zeroVectorRec();
    }
}

TWSymmetryOperator::TWSymmetryOperator(const TWSymmetryOperator& other)
    : platform::Archivable(), rot_(other.rot()), trans_(other.trans()) {}

TWSymmetryOperator& TWSymmetryOperator::operator=(const TWSymmetryOperator& other) {
    if (this != &other) {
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

TWSymmetryOperator::TWSymmetryOperator(std::string_view text)
    : rot_(zeroRotation()), trans_(zeroVectorRec()) {
    // Trim white space at both ends.
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);

    std::string parts[3];
    int complete = 0;          // parts ended so far
    bool endedByBlank = false; // the last part ended at a blank, and nothing came since
    for (const char c : text) {
        const bool kept = c == '+' || c == '-' || c == '/' || c == '.' || isDigit(c) || letterIndex(c) >= 0;
        if (kept) {
            parts[complete].push_back(c);
            endedByBlank = false;
        } else if ((c == ' ' || c == '\t') && complete < 2) {
            if (!parts[complete].empty()) {
                ++complete;
                endedByBlank = true;
            }
        } else if (c == ',' && complete < 2) {
            // "x , y , z": the comma after a part that a blank ended belongs to that part
            if (endedByBlank)
                endedByBlank = false;
            else
                ++complete;
        } else if (c == ',' && endedByBlank) {
            endedByBlank = false;
        }
    }
    for (int axis = 0; axis < 3; ++axis) setSymmetryForAxis(axis, parts[axis]);
}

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

void TWSymmetryOperator::setSymmetryForAxis(int axis, std::string_view text) {
    if (axis < 0 || axis > 2 || text.empty() || text.front() == '\0') return;
    const OperatorRowRec row = operatorRowFromText(text);
    double t = row.translation;
    if (t > 1.0)
        t -= 1.0;
    else if (t < 0.0)
        t += 1.0;
    std::lock_guard guard(lock_);
    for (int k = 0; k < 3; ++k) rot_.m[axis][k] = row.coefficient[k];
    if (!row.hasLetter) rot_.m[axis][axis] = 1;
    trans_.xyz[axis] = t;
}

std::string TWSymmetryOperator::stringForAxis(int axis) const {
    if (axis < 0 || axis > 2) return std::string();
    const IntMatrixRec r = rot();
    double u = trans().xyz[axis];
    if (u < 0.0) u += 1.0;
    const std::string printed = platform::format("%5.3f", u);
    const std::size_t point = printed.find('.');
    const std::string key = point == std::string::npos ? "000" : printed.substr(point + 1, 3);
    std::string text;
    for (const KeyText& entry : kTranslationKeys) {
        if (key == entry.key) {
            text = entry.text;
            break;
        }
    }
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
        if (c > 1 || c < -1) text += std::to_string(c > 0 ? c : -c);
        text.push_back("xyz"[k]);
    }
    if (text.size() < 7) text.append(7 - text.size(), ' ');
    return text;
}

std::string TWSymmetryOperator::formattedStringForAxis(int axis) const {
    if (axis < 0 || axis > 2) return std::string();
    const IntMatrixRec r = rot();
    double u = trans().xyz[axis];
    if (u < 0.0) u += 1.0;
    std::string text;
    if (u > 0.001 && u < 0.999) text = vulgarFractionStringForValue(u);
    for (int k = 0; k < 3; ++k) {
        const std::int32_t c = r.m[axis][k];
        if (c == 0) continue;
        if (c < 0)
            text.push_back('-');
        else if (!text.empty())
            text.push_back('+');
        if (c > 1 || c < -1) text += std::to_string(c > 0 ? c : -c);
        text.push_back("xyz"[k]);
    }
    return text;
}

std::string TWSymmetryOperator::string() const {
    return stringForAxis(0) + "  " + stringForAxis(1) + "  " + stringForAxis(2);
}

std::string TWSymmetryOperator::commaDelimitedString() const {
    const std::string joined = stringForAxis(0) + "," + stringForAxis(1) + "," + stringForAxis(2);
    std::string out;
    for (const char c : joined)
        if (c != ' ') out.push_back(c);
    return out;
}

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

VectorRec TWSymmetryOperator::transformVector(const VectorRec& v) const {
    VectorRec out = rotateVector(v);
    addVectorRecs(out, out, trans());
    return out;
}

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

TWSymmetryOperator TWSymmetryOperator::inverse() const {
    IntMatrixRec r = rot();
    for (auto& row : r.m)
        for (auto& e : row) e = -e;
    return TWSymmetryOperator(r, trans());
}

void TWSymmetryOperator::addTranslation(const VectorRec& c) {
    VectorRec d = c;
    for (double& x : d.xyz) {
        if (x > 1.0) x -= std::floor(x);
        if (x < 0.0) x -= std::floor(x);
    }
    std::lock_guard guard(lock_);
    for (int i = 0; i < 3; ++i) {
        double t = trans_.xyz[i] + d.xyz[i];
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

bool TWSymmetryOperator::isIdentityOperator() const {
    const VectorRec t = trans();
    return t.x == 0.0 && t.y == 0.0 && t.z == 0.0 && isIdentityIntMatrixRec(rot());
}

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

TWSymmetryOperator::TWSymmetryOperator(const platform::KeyedUnarchiver& coder) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            rot_.m[i][k] = static_cast<std::int32_t>(coder.decodeInteger(kRotKeys[i][k]));
    trans_ = makeVectorRec(coder.decodeDouble("TransX"), coder.decodeDouble("TransY"),
                           coder.decodeDouble("TransZ"));
}

platform::ArchiveClass TWSymmetryOperator::archiveClass() {
    return {kArchiveClassName, [](const platform::KeyedUnarchiver& coder) {
                return std::make_shared<TWSymmetryOperator>(coder);
            }};
}
