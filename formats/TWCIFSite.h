// Value holders of the CIF reader. A CIF file spreads the data of one atom
// site over the rows of several loops, and any value may be absent, so every
// number is kept with a flag that says whether the file gave it. The holders
// are plain values: copying one copies all its parts.
#pragma once

#include "core/ValueRecords.h"
#include "core/VectorRoutines.h"

#include <cstdint>
#include <optional>
#include <string>

struct TWCIFFloat {
    double value = 0.0;
    bool set = false;

    void clear() { *this = TWCIFFloat{}; }
};

struct TWCIFInt {
    std::int32_t value = 0;
    bool set = false;

    void clear() { *this = TWCIFInt{}; }
};

struct TWCIFVector {
    TWCIFFloat x, y, z;

    TWCIFFloat& operator[](int k) { return k == 0 ? x : (k == 1 ? y : z); }
    const TWCIFFloat& operator[](int k) const { return k == 0 ? x : (k == 1 ? y : z); }

    void clear() { *this = TWCIFVector{}; }
    // All three components given.
    bool isSet() const { return x.set && y.set && z.set; }
    // No component given.
    bool isBlank() const { return !x.set && !y.set && !z.set; }
    // No component is given in both.
    bool fitsCIFVector(const TWCIFVector& other) const;
    // Takes every component that the other gives.
    void mergeWithCIFVector(const TWCIFVector& other);
    VectorRec vectorRec() const { return makeVectorRec(x.value, y.value, z.value); }
    // Writes the values; the flags stay.
    void copyVectorRec(const VectorRec& v);
    std::string vectorString() const;
};

// Component (i, j), from 1, is row i's x, y or z for j = 1, 2, 3.
struct TWCIFMatrix {
    TWCIFVector row1, row2, row3;

    TWCIFVector& row(int i) { return i == 1 ? row1 : (i == 2 ? row2 : row3); }
    const TWCIFVector& row(int i) const { return i == 1 ? row1 : (i == 2 ? row2 : row3); }
    TWCIFFloat& component(int i, int j) { return row(i)[j - 1]; }
    const TWCIFFloat& component(int i, int j) const { return row(i)[j - 1]; }

    void clear() { *this = TWCIFMatrix{}; }
    // All nine components given.
    bool isSet() const { return row1.isSet() && row2.isSet() && row3.isSet(); }
    // No row has all three components: a matrix of partial rows counts as blank.
    bool isBlank() const { return !row1.isSet() && !row2.isSet() && !row3.isSet(); }
    // The diagonal and at least one of each off-diagonal pair: the six
    // independent components of a symmetric tensor are known.
    bool tensorSet() const;
    // Fills each off-diagonal pair from its upper component when that is
    // given, else from the lower one; values only, no flag changes.
    void makeSymmetric();
    bool fitsCIFMatrix(const TWCIFMatrix& other) const;
    void mergeWithCIFMatrix(const TWCIFMatrix& other);
    MatrixRec matrixRec() const;
    void copyMatrixRec(const MatrixRec& m);
    std::string matrixString() const;
};

// The numbers and flags of a site record: plain values, cleared at once.
struct TWCIFSiteValues {
    TWCIFInt disorderGroup;
    TWCIFVector fracCoordinates; // Cartesian, in Å, while the block gives Cartesian ones
    TWCIFVector sigma;
    TWCIFFloat occupancy;
    TWCIFFloat uIso;
    TWCIFMatrix uAni;
    TWCIFFloat bIso;
    TWCIFMatrix bAni;
    TWCIFMatrix betaAni; // the dimensionless beta_ij of the temperature factor
    bool dummy = false;  // calc flag "dum": a point that is no atom
    // Every datum came from rows named by _atom_site_aniso_label: a record
    // that no atom-site row took up.
    bool labelFromAnisoLoop = false;
};

// One atom site as gathered from the rows of the loops that name it.
struct TWCIFSite : TWCIFSiteValues {
    std::optional<std::string> label;
    std::optional<std::string> symbol; // as written in the file

    void clear() {
        label.reset();
        symbol.reset();
        static_cast<TWCIFSiteValues&>(*this) = TWCIFSiteValues{};
    }
    // The two records do not both give the same datum (labels aside).
    bool fitsSite(const TWCIFSite& other) const;
    // Takes over everything the other record gives; nothing is cleared.
    void mergeWithSite(const TWCIFSite& other);
    // Nothing but, at most, a label.
    bool isBlank() const;
    // An isotropic value, or any component of a tensor.
    bool hasEllipsoid() const;
    // Symmetrises complete tensors, discards incomplete ones (any component
    // given but not the six of a symmetric tensor, with a log line) and drops
    // isotropic values that are not positive.
    void validateEllipsoid();
    std::string description() const;
};
