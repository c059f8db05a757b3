// One space-group symmetry operation x' = R.x + t on fractional coordinates:
// an integer rotation R and a fractional translation t. Parses and prints the
// x,y,z notation, applies the operation to vectors, composes and compares
// operators and archives them.
#pragma once

#include "core/ValueRecords.h"
#include "platform/KeyedArchive.h"

#include <mutex>
#include <string>
#include <string_view>

// One row of an operator text such as "-x+y+1/2" or "1/2-y": the coefficients
// of x, y and z, the translation (the sum of its numbers, unwrapped) and
// whether any letter occurred. A sign holds until the next sign; numbers are
// whole, decimal ("0.25") or fractions with whole parts ("5/12"); a number
// directly before a letter is that letter's coefficient ("2x").
struct OperatorRowRec {
    std::int32_t coefficient[3];
    double translation;
    bool hasLetter;
};
OperatorRowRec operatorRowFromText(std::string_view text);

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
    // Parses a text such as "-x+1/2, y, z+1/4".
    explicit TWSymmetryOperator(std::string_view text);

    // R = 0 and t = 0.
    void clear();

    // Whole-record properties, read and written under the object's lock.
    IntMatrixRec rot() const;
    void setRot(const IntMatrixRec& r);
    VectorRec trans() const;
    void setTrans(const VectorRec& t);

    // Text of one row (axis 0, 1, 2).
    void setSymmetryForAxis(int axis, std::string_view text);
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
    // Absent keys decode as 0.
    explicit TWSymmetryOperator(const platform::KeyedUnarchiver& coder);
    static platform::ArchiveClass archiveClass();

private:
    mutable std::mutex lock_;
    IntMatrixRec rot_;
    VectorRec trans_;
};
