// One space-group symmetry operation x' = R.x + t on fractional coordinates:
// an integer rotation R and a fractional translation t. Parses and prints the
// x,y,z notation, applies the operation to vectors, composes and compares
// operators and archives them.
#pragma once

#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every space-group operation in the lattice bases used here (the 543 table
// settings, hexagonal and rhombohedral axes included) has rotation entries
// -1, 0 or 1; texts and archives holding larger ones are refused.
inline constexpr std::int32_t maximumRotationEntry = 1;

// One row of an operator text such as "-x+y+1/2" or "1/2-y": the coefficients
// of x, y and z, the translation (the sum of its numbers, unwrapped) and
// whether any letter occurred. A sign holds until the next sign; numbers are
// whole, decimal ("0.25") or fractions with whole parts ("5/12"); a number
// directly before a letter is that letter's coefficient ("1x").
// A row is not valid when a coefficient is not a whole number within
// ±maximumRotationEntry ("2x", "0.5x", "2147483648x") or a number does not fit
// a double; its coefficients are then 0 and `error` receives the reason.
struct OperatorRowRec {
    std::int32_t coefficient[3];
    double translation;
    bool hasLetter;
    bool valid;
};
OperatorRowRec operatorRowFromText(std::string_view text, std::string* error = nullptr);

// The parts of an operator text, blanks trimmed: split at commas when the text
// has one ("x, y + 1/2, z"), else at runs of blanks ("x y+1/2 z"). A comma
// after the third part adds no part. The text ends at a NUL.
std::vector<std::string_view> operatorTextParts(std::string_view text);

// True when R and t can be a symmetry operation: rotation entries within
// ±maximumRotationEntry, determinant +1 or -1 (so no row is missing or
// repeated), R^n = I for n of 1, 2, 3, 4 or 6, and finite translations;
// otherwise false with the reason, a clause to follow the operator's name, in `error`.
bool isValidSymmetryOperation(const IntMatrixRec& rotation, const VectorRec& translation,
                              std::string* error = nullptr);

class TWSymmetryOperator : public platform::Archivable {
public:
    // The identity.
    TWSymmetryOperator();
    // A copy of another operator; none gives R = 0 and t = 0.
    explicit TWSymmetryOperator(const TWSymmetryOperator* other);
    TWSymmetryOperator(const TWSymmetryOperator& other);
    TWSymmetryOperator& operator=(const TWSymmetryOperator& other);
    // Stores what it is given.
    TWSymmetryOperator(const IntMatrixRec& rotation, const VectorRec& translation);
    // Parses a text such as "-x+1/2, y, z+1/4" (parts as operatorTextParts;
    // characters that no row uses are skipped, a fourth part is not read). A
    // missing or empty row, or one that operatorRowFromText refuses, is left at
    // R = 0 and t = 0: texts from outside (files, the pasteboard, the user) go
    // through fromText instead.
    explicit TWSymmetryOperator(std::string_view text);
    // The operator of a text, or none with the reason in `error` when a row is
    // missing or holds no digit or letter ("x,y", "x,,z", "x,-,z"), a row holds
    // a character that no row uses ("x,y*2,z"), a row is refused
    // (operatorRowFromText), a fourth part follows ("x,y,z,1") or the result is
    // not a symmetry operation (isValidSymmetryOperation; a row whose letters
    // all have the coefficient 0, "0y+1/2", is named).
    static std::optional<TWSymmetryOperator> fromText(std::string_view text, std::string* error = nullptr);
    // The rows of an accepted text as fromText read them: each with only its
    // row characters, and its translation before it is moved towards [0, 1].
    struct ReadRows {
        std::array<std::string, 3> text;
        std::array<double, 3> translation{};
    };
    static std::optional<TWSymmetryOperator> fromText(std::string_view text, std::string* error,
                                                      ReadRows& rows);

    // R = 0 and t = 0.
    void clear();

    // Whole-record properties, read and written under the object's lock.
    IntMatrixRec rot() const;
    void setRot(const IntMatrixRec& r);
    VectorRec trans() const;
    void setTrans(const VectorRec& t);

    // Text of one row (axis 0, 1, 2). An empty text changes nothing; a row that
    // operatorRowFromText refuses changes nothing and answers false with the
    // reason. Row edits may pass through singular rotations (y,y,z on the way
    // from x,y,z to y,x,z), so the whole operator is not checked here.
    bool setSymmetryForAxis(int axis, std::string_view text, std::string* error = nullptr);
    void setXString(std::string_view s) { setSymmetryForAxis(0, s); }
    void setYString(std::string_view s) { setSymmetryForAxis(1, s); }
    void setZString(std::string_view s) { setSymmetryForAxis(2, s); }
    // Translation field and terms, at least seven characters: "1/2-y  ", "   -x+y".
    std::string stringForAxis(int axis) const;
    std::string xString() const { return stringForAxis(0); }
    std::string yString() const { return stringForAxis(1); }
    std::string zString() const { return stringForAxis(2); }
    // Display form with vulgar-fraction glyphs: "½-y", "x-y".
    std::string formattedStringForAxis(int axis) const;
    std::string formattedXString() const { return formattedStringForAxis(0); }
    std::string formattedYString() const { return formattedStringForAxis(1); }
    std::string formattedZString() const { return formattedStringForAxis(2); }
    // The three rows with two blanks between them.
    std::string string() const;
    std::string description() const { return string(); }
    // "1/2-x,+y,1/4+z": the rows joined by commas, blanks removed.
    std::string commaDelimitedString() const;
    // What symmetryOperatorRecFromText reads from string() cut to `length`
    // bytes. A row of one or two unit terms and a translation that prints as
    // a fraction of the printing table (or blank) is read off directly.
    SymmetryOperatorRec printedRec(std::size_t length) const;
    // Editing a row to nothing: "xString", "yString", "zString" become "x",
    // "y", "z". False for other keys.
    bool setNilValueForKey(std::string_view key);

    // R.v, R.v + t, R.(v + o) - o and R.(v + o) + t - o; nothing is wrapped.
    VectorRec rotateVector(const VectorRec& v) const;
    VectorRec transformVector(const VectorRec& v) const;
    VectorRec rotateVector(const VectorRec& v, const VectorRec& origin) const;
    VectorRec transformVector(const VectorRec& v, const VectorRec& origin) const;

    // This operator after b: R.Rb and R.tb + t wrapped into the cell; none
    // counts as R = 0, t = 0.
    TWSymmetryOperator applyOperator(const TWSymmetryOperator* b) const;
    // -R with the same t (an inversion through the origin, then this operation).
    TWSymmetryOperator inverse() const;
    // Adds a translation whose components are first brought into [0, 1).
    void addTranslation(const VectorRec& c);
    // Snaps each translation component to the nearest common fraction.
    void tidyTranslations();

    bool isIdentityOperator() const;
    bool isInversionOperator() const;
    bool hasSameRotationAs(const TWSymmetryOperator& other) const;
    // Within 1e-5 per component, without wrapping.
    bool hasSameTranslationAs(const TWSymmetryOperator& other) const;
    bool isEqualToSymmetryOperator(const TWSymmetryOperator& other) const;
    // Same rotation and translations that differ by c (either way round).
    bool isRelatedTo(const TWSymmetryOperator& other, const VectorRec& c) const;

    SymmetryOperatorRec symmetryOperatorRec() const;

    // Keyed archiving: "Rot11" ... "Rot33" and "TransX", "TransY", "TransZ".
    static bool supportsSecureCoding() { return true; }
    static constexpr const char* kArchiveClassName = "TWSymmetryOperator";
    std::string archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // The archived operator, or null with the reason in `error` when the keys do
    // not hold a symmetry operation (isValidSymmetryOperation); absent keys
    // read as 0, so an archive without its rotation is refused. The archive
    // class refuses such an operator like any other malformed object.
    static std::shared_ptr<TWSymmetryOperator> fromArchive(const platform::KeyedUnarchiver& coder,
                                                           std::string* error = nullptr);
    // As fromArchive; a refused archive gives R = 0 and t = 0.
    explicit TWSymmetryOperator(const platform::KeyedUnarchiver& coder);
    static platform::ArchiveClass archiveClass();

private:
    mutable std::mutex lock_;
    IntMatrixRec rot_;
    VectorRec trans_;
};
