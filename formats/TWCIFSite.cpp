/*
 * Joins partial records of one atom site into a fuller one and settles its temperature factors.
 * mergeWithSite overwrites what is already there, so fitsSite has to be asked first if no given
 * value may be lost. Both go down through the matrix and vector holders to single components and
 * judge by whether a datum is present, not by its number. validateEllipsoid belongs after the last
 * merge, because it discards tensors that a further row could still have completed.
 */
#include "formats/TWCIFSite.h"

#include "services/VLAppController.h"
#include "platform/NumberText.h"

// ---- vector ---------------------------------------------------------------------------------

bool TWCIFVector::fitsCIFVector(const TWCIFVector& other) const {
    // Equal numbers clash as well: x = 0.25 given in both vectors fails, while x in one and y and
    // z in the other fit.
    for (int k = 0; k < 3; ++k)
        if ((*this)[k].set && other[k].set) return false;
    return true;
}

void TWCIFVector::mergeWithCIFVector(const TWCIFVector& other) {
    for (int k = 0; k < 3; ++k)
        if (other[k].set) (*this)[k] = other[k];
}

// A cleared vector filled here still counts as blank, so merging from it carries nothing over.
void TWCIFVector::copyVectorRec(const VectorRec& v) {
    x.value = v.x;
    y.value = v.y;
    z.value = v.z;
}

std::string TWCIFVector::vectorString() const {
    return platform::format("[%.3f %.3f %.3f]", x.value, y.value, z.value);
}

// ---- matrix ---------------------------------------------------------------------------------

bool TWCIFMatrix::tensorSet() const {
    if (!component(1, 1).set || !component(2, 2).set || !component(3, 3).set) return false;
    // Either side of a pair will do: 11, 22, 33, 12, 31 and 23 together make a complete tensor.
    return (component(1, 2).set || component(2, 1).set) && (component(1, 3).set || component(3, 1).set) &&
           (component(2, 3).set || component(3, 2).set);
}

void TWCIFMatrix::makeSymmetric() {
    static constexpr int pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    for (const auto& p : pairs) {
        TWCIFFloat& upper = component(p[0], p[1]);
        TWCIFFloat& lower = component(p[1], p[0]);
        // The upper component wins when both are given: 12 = 0.010 and 21 = 0.012 both end as
        // 0.010. With only 21 given, 12 takes 0.012 but its flag stays false; matrixRec ignores
        // flags and so still gets a symmetric matrix.
        if (upper.set)
            lower.value = upper.value;
        else
            upper.value = lower.value;
    }
}

bool TWCIFMatrix::fitsCIFMatrix(const TWCIFMatrix& other) const {
    // Positions are compared as written, so 12 in one matrix and 21 in the other do not clash.
    return row1.fitsCIFVector(other.row1) && row2.fitsCIFVector(other.row2) && row3.fitsCIFVector(other.row3);
}

void TWCIFMatrix::mergeWithCIFMatrix(const TWCIFMatrix& other) {
    row1.mergeWithCIFVector(other.row1);
    row2.mergeWithCIFVector(other.row2);
    row3.mergeWithCIFVector(other.row3);
}

MatrixRec TWCIFMatrix::matrixRec() const {
    MatrixRec m{};
    m.m11 = row1.x.value;
    m.m12 = row1.y.value;
    m.m13 = row1.z.value;
    m.m21 = row2.x.value;
    m.m22 = row2.y.value;
    m.m23 = row2.z.value;
    m.m31 = row3.x.value;
    m.m32 = row3.y.value;
    m.m33 = row3.z.value;
    return m;
}

void TWCIFMatrix::copyMatrixRec(const MatrixRec& m) {
    row1.copyVectorRec(makeVectorRec(m.m11, m.m12, m.m13));
    row2.copyVectorRec(makeVectorRec(m.m21, m.m22, m.m23));
    row3.copyVectorRec(makeVectorRec(m.m31, m.m32, m.m33));
}

std::string TWCIFMatrix::matrixString() const {
    return "[ " + row1.vectorString() + " " + row2.vectorString() + " " + row3.vectorString() + " ]";
}

// ---- site -----------------------------------------------------------------------------------

bool TWCIFSite::fitsSite(const TWCIFSite& o) const {
    // Two symbols clash even when their text is the same. Labels are not compared, so matching
    // records by label is left to the caller.
    if (symbol && o.symbol) return false;
    if (disorderGroup.set && o.disorderGroup.set) return false;
    if (!fracCoordinates.fitsCIFVector(o.fracCoordinates)) return false;
    if (!sigma.fitsCIFVector(o.sigma)) return false;
    if (occupancy.set && o.occupancy.set) return false;
    if (uIso.set && o.uIso.set) return false;
    if (!uAni.fitsCIFMatrix(o.uAni)) return false;
    if (bIso.set && o.bIso.set) return false;
    if (!bAni.fitsCIFMatrix(o.bAni)) return false;
    return betaAni.fitsCIFMatrix(o.betaAni);
}

void TWCIFSite::mergeWithSite(const TWCIFSite& o) {
    if (o.label) label = o.label;
    if (o.symbol) symbol = o.symbol;
    if (o.disorderGroup.set) disorderGroup = o.disorderGroup;
    fracCoordinates.mergeWithCIFVector(o.fracCoordinates);
    sigma.mergeWithCIFVector(o.sigma);
    if (o.occupancy.set) occupancy = o.occupancy;
    if (o.uIso.set) uIso = o.uIso;
    uAni.mergeWithCIFMatrix(o.uAni);
    if (o.bIso.set) bIso = o.bIso;
    bAni.mergeWithCIFMatrix(o.bAni);
    betaAni.mergeWithCIFMatrix(o.betaAni);
    // One record marked as a dummy is enough to mark the result.
    dummy = dummy || o.dummy;
    // The mark survives only while both records carry it. A cleared record has it false, so
    // merging into one drops the mark; copy the first record instead if it must be kept.
    labelFromAnisoLoop = labelFromAnisoLoop && o.labelFromAnisoLoop;
}

namespace {

// Stricter than TWCIFMatrix::isBlank, which also calls a matrix blank when its rows are only
// partly given. A lone 11 component counts as content here, so an incomplete tensor is noticed.
bool matrixHasNothing(const TWCIFMatrix& m) {
    return m.row1.isBlank() && m.row2.isBlank() && m.row3.isBlank();
}

} // namespace

bool TWCIFSite::isBlank() const {
    return !symbol && !disorderGroup.set && fracCoordinates.isBlank() && sigma.isBlank() && !occupancy.set &&
           !uIso.set && matrixHasNothing(uAni) && !bIso.set && matrixHasNothing(bAni) &&
           matrixHasNothing(betaAni) && !dummy;
}

bool TWCIFSite::hasEllipsoid() const {
    return uIso.set || bIso.set || !matrixHasNothing(uAni) || !matrixHasNothing(bAni) ||
           !matrixHasNothing(betaAni);
}

void TWCIFSite::validateEllipsoid() {
    auto check = [this](TWCIFMatrix& m, const char* kind) {
        // A tensor that was not given at all passes without a log line; only a partial one is
        // reported.
        if (matrixHasNothing(m)) return;
        if (m.tensorSet()) {
            m.makeSymmetric();
            return;
        }
        // Clearing resets flags and values together, so hasEllipsoid no longer counts this tensor.
        m.clear();
        VLAppController::writeErrorToLog(
            platform::format("Incomplete set of %s temperature factors for site '%s'; discarding data", kind,
                             label ? label->c_str() : ""));
    };
    check(bAni, "Bij");
    check(uAni, "Uij");
    check(betaAni, "betaij");
    // Only the flag is dropped. The number stays in the holder, so the flag must be tested before
    // the value is used.
    if (bIso.set && bIso.value <= 0.0) bIso.set = false;
    if (uIso.set && uIso.value <= 0.0) uIso.set = false;
}

std::string TWCIFSite::description() const {
    // Flags are not shown: a number that was not given prints like a real zero.
    return platform::format("%s (%s %.3f) group: %d xyz: (%.3f, %.3f, %.3f) uIso: %.3f uij: %s]",
                            label.value_or("(none)").c_str(), symbol.value_or("(none)").c_str(), occupancy.value,
                            disorderGroup.value, fracCoordinates.x.value, fracCoordinates.y.value,
                            fracCoordinates.z.value, uIso.value, uAni.matrixString().c_str());
}
