// The reflexion list of a crystal: the crystal's lattice and operators handed
// to the generator of the computational core, the question asked before a
// very long list, and the list kept as the crystal's reflexions.
#include "services/VLAppController.h"
#include "core/ReflexionList.h"
#include "crystal/VLCrystal.h"
#include "core/VectorRoutines.h"
#include "pattern/VLPlotSpecs.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// Half-width of the band that findPlaneWithIndices searches, applied both above and below the
// wanted d.
constexpr double kEquivalentDTolerance = 1e-5; // Å, planes merged as equivalent
// Besides comparing d-spacings, this also decides when two rotated plane normals count as the same
// vector in planesRelatedBySymmetryTo.
constexpr double kRelatedDTolerance = 1.1e-4;  // Å, related planes of equal d

} // namespace

// Returns a self-contained copy of cell, centring and operators, built afresh on each call, so a
// later change to the crystal does not reach a lattice already handed out.
velmora::ReflexionLattice VLCrystal::reflexionLattice() const {
    velmora::ReflexionLattice lattice;
    lattice.a = a();
    lattice.b = b();
    lattice.c = c();
    lattice.beta = beta();
    lattice.gamma = gamma();
    lattice.volume = volume();
    lattice.reciprocalMetric = reciprocalMetricTensor();
    lattice.centring = ltyp();
    lattice.operators.reserve(geps().size());
    for (const auto& op : geps()) {
        // Empty operator slots are dropped, so a position in lattice.operators need not match the
        // same position in geps().
        if (!op) continue;
        SymmetryOperatorRec rec;
        const IntMatrixRec r = op->rot();
        const VectorRec t = op->trans();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) rec.rotation[i][j] = r.m[i][j];
            rec.translation[i] = t.xyz[i];
        }
        lattice.operators.push_back(rec);
    }
    lattice.centrosymmetric = isCentrosymmetric();
    return lattice;
}

double VLCrystal::minDSpacingForPlot(const VLPlotSpecs& plot) const {
    return plot.instrument().minDSpacing(plot.dMin());
}

// The count is compared as a double before the cast, because converting a double beyond the range
// of long is undefined. A box too large for long therefore reports LONG_MAX, while the three index
// limits are still written.
long VLCrystal::maxNumRefsFor(double radius, int& hMax, int& kMax, int& lMax) const {
    const velmora::IndexBox box = velmora::indexBoxFor(reflexionLattice(), radius);
    hMax = static_cast<int>(box.hMax);
    kMax = static_cast<int>(box.kMax);
    lMax = static_cast<int>(box.lMax);
    return box.count < static_cast<double>(LONG_MAX) ? static_cast<long>(box.count) : LONG_MAX;
}

int VLCrystal::latticeMultiplicity() const {
    return velmora::latticeMultiplicity(ltyp(), gamma());
}

bool VLCrystal::latticeAbsenceAtH(int h, int k, int l) const {
    return velmora::latticeAbsent(ltyp(), beta(), gamma(), h, k, l);
}

// Tests absences due to the operators; centring is answered separately by latticeAbsenceAtH. With
// a single operator, or two in a centrosymmetric crystal, nothing can be extinguished by screw
// axes or glide planes, so the answer comes without building the lattice.
bool VLCrystal::allowedReflexionAtH(int h, int k, int l) const {
    const auto& ops = geps();
    if (ops.size() < 2 || (ops.size() == 2 && isCentrosymmetric())) return true;
    return velmora::spaceGroupAllows(reflexionLattice().operators, h, k, l);
}

// Returns a position in the whole of sorted, not one relative to start, or LONG_MAX when nothing
// matches. Both start and end are inclusive, and the entries between them must be in descending
// order of d, since the bounds test and the binary search rely on it. An empty span always fails
// the range check.
long VLCrystal::findPlaneWithIndices(const IntVectorRec& plane, std::span<const ReflexionCandidateRec> sorted,
                                     long start, long end) const {
    constexpr long kNone = LONG_MAX;
    if (start < 0 || end >= static_cast<long>(sorted.size()) || start > end) return kNone;
    const double d = dSpacingForH(plane.h, plane.k, plane.l);
    // The first and last entries hold the largest and smallest d of the range, so a plane outside
    // them by more than the tolerance is rejected without a search.
    if (d < sorted[static_cast<std::size_t>(end)].dSpacing - kEquivalentDTolerance ||
        d > sorted[static_cast<std::size_t>(start)].dSpacing + kEquivalentDTolerance)
        return kNone;
    // From the first entry within the tolerance above d to the last within it
    // below: an equivalent plane whose d rounds the other way is still found.
    auto first = std::partition_point(
        sorted.begin() + start, sorted.begin() + end + 1,
        [&](const ReflexionCandidateRec& c) { return c.dSpacing > d + kEquivalentDTolerance; });
    // Different planes can share a d-spacing, so the indices decide within the band: for d = 2 Å
    // the scan runs from 2.00001 down to 1.99999. The opposite plane counts as a match too, so (1
    // 1 1) finds an entry stored as (-1 -1 -1).
    for (auto it = first; it != sorted.begin() + end + 1; ++it) {
        if (it->dSpacing < d - kEquivalentDTolerance) break;
        if (intVectorRecsEqual(it->hkl, plane) || intVectorRecsOpposite(it->hkl, plane))
            return static_cast<long>(it - sorted.begin());
    }
    return kNone;
}

// Works on plane normals rather than indices: the normal is rotated by each operator, duplicates
// are dropped, and the remaining vectors are turned back into indices through the reciprocal
// metric. The planes come out in the order in which the operators first produce them.
std::vector<IntVectorRec> VLCrystal::planesRelatedBySymmetryTo(const IntVectorRec& plane,
                                                               bool includeFriedelPair) const {
    const double d0 = dSpacingForH(plane.h, plane.k, plane.l);
    VectorRec n;
    planeNormalForIndices(n, plane.h, plane.k, plane.l, directMetricTensor());
    VectorRec minusN = makeVectorRec(-n.x, -n.y, -n.z);
    std::vector<VectorRec> distinct;
    auto addDistinct = [&](const VectorRec& r) {
        for (const VectorRec& e : distinct)
            if (vectorRecsEqualWithTolerance(e, r, kRelatedDTolerance)) return;
        distinct.push_back(r);
    };
    // When the operators already contain the inversion, they produce the opposite normals
    // themselves, so adding them here would only create duplicates to discard.
    const bool friedel = includeFriedelPair && !hasInversionOperator();
    for (const auto& op : geps()) {
        addDistinct(op ? op->rotateVector(n) : zeroVectorRec());
        if (friedel) addDistinct(op ? op->rotateVector(minusN) : zeroVectorRec());
    }
    std::vector<IntVectorRec> planes;
    for (const VectorRec& v : distinct) {
        VectorRec w;
        planeNormalForVector(w, v, reciprocalMetricTensor());
        // A rotated normal that does not come back as whole indices is no lattice plane and is
        // left out before rounding could disguise it.
        if (!isIntegralVectorRec(w)) continue;
        IntVectorRec p = makeIntVectorRec(static_cast<std::int32_t>(std::round(w.x)),
                                          static_cast<std::int32_t>(std::round(w.y)),
                                          static_cast<std::int32_t>(std::round(w.z)));
        // Symmetry preserves d, so this drops images that do not: with d0 = 2.0000 Å, a plane at
        // 2.0001 is kept and one at 2.0002 is not.
        if (std::fabs(dSpacingForH(p.h, p.k, p.l) - d0) < kRelatedDTolerance) planes.push_back(p);
    }
    return planes;
}

// Returns the cap for the generator, where 0 means no cap. The comparison is negated so that an
// expected count that is not a number also takes the path without a question.
long VLCrystal::largeListLimit(double expected) {
    if (!(expected > static_cast<double>(velmora::kLargeReflexionCount))) return 0;
    // Asked before the work, with the number of distinct reflexions the sphere will give.
    const std::string message =
        platform::format("Do you really want to calculate %.1f million reflexions, or truncate to a safe "
                         "number (%.1f million)?",
                         expected * 1e-6, velmora::kLargeReflexionCount * 1e-6);
    const std::string info =
        "Truncating the number of reflexions will result in a faster calculation - albeit at the "
        "loss of "
        "high-angle (low-d-spacing) data.";
    const std::vector<std::string> buttons{"Truncate", "Continue"};
    // 0 truncates, 1 continues.
    int answer = largeListAnswer_->answer.load();
    // A negative value means no answer has been stored yet; otherwise the earlier choice is reused
    // without an alert.
    if (answer < 0) {
        if (platform::MainQueue::isMainThread()) {
            // An alert that yields no choice counts as Truncate.
            answer = VLAppController::runChoiceAlertOnMainThread(message, info, buttons).value_or(0);
            // Asked once: the crystal's later lists keep the answer.
            largeListAnswer_->answer = answer;
            largeListAnswer_->asked = true;
        } else {
            // A worker never waits for the user: it truncates now and
            // asks once; the answer is kept for the next lists.
            answer = 0;
            // The atomic exchange lets only one of several concurrent workers put up the alert.
            // The callback holds its own copy of largeListAnswer_ instead of capturing this
            // crystal.
            if (!largeListAnswer_->asked.exchange(true))
                VLAppController::runChoiceAlertOnMainThread(
                    message, info, buttons, [kept = largeListAnswer_](int chosen) { kept->answer = chosen; });
        }
    }
    return answer == 0 ? velmora::kLargeReflexionCount : 0;
}

// Gives no value both for an empty list and for a failure, but only the failure is logged. A
// positive maxCount is used as the cap directly and bypasses the question about long lists. On
// success symmetryPoints is overwritten as well.
std::optional<std::vector<VLReflexion>> VLCrystal::reflexionsArrayWithMinimumDSpacing(double dMin,
                                                                                      long maxCount) {
    updateDerivedState();
    const velmora::ReflexionLattice lattice = reflexionLattice();
    // The number of reflexions grows roughly with the inverse cube of d, so halving dMin gives
    // about eight times as many; this floor bounds the request.
    dMin = std::max(dMin, velmora::kSmallestDSpacing);
    long limit = maxCount;
    // The count is estimated only for a physical lattice; any other goes straight to the
    // generator, whose status is handled below.
    if (maxCount <= 0 && velmora::isPhysicalLattice(lattice, nullptr))
        limit = largeListLimit(velmora::expectedReflexionCount(lattice, dMin));
    velmora::ReflexionListResult result = velmora::generateReflexions(lattice, dMin, limit);
    if (result.limitedForMemory)
        VLAppController::writeErrorToLog(platform::format(
            "The reflexion list was limited to d-spacings above %.4f Å to keep it in memory", result.dMin));
    if (!result.ok()) {
        if (result.status != velmora::ReflexionListResult::Status::Empty)
            VLAppController::writeErrorToLog(result.error);
        return std::nullopt;
    }

    // Test points: the images of the general point under the operators.
    const VectorRec general = makeVectorRec(1.0 / 83.0, 1.0 / 97.0, 1.0 / 127.0);
    // Unlike lattice.operators, these points keep the positions of geps(): an empty slot, or one
    // past the last operator, becomes the zero vector, which also clears points left from an
    // earlier list.
    for (std::size_t i = 0; i < symmetryPoints.size(); ++i)
        symmetryPoints[i] = i < geps().size() && geps()[i]
                                ? geps()[i]->transformVector(general, originShift())
                                : zeroVectorRec();

    // The generator's order is kept, and fields not assigned in the loop stay as the default
    // constructor leaves them.
    std::vector<VLReflexion> out(result.reflexions.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const velmora::ReflexionRec& r = result.reflexions[i];
        out[i].h = r.hkl.h;
        out[i].k = r.hkl.k;
        out[i].l = r.hkl.l;
        out[i].multiplicity = r.multiplicity;
        out[i].dSpacing = r.dSpacing;
    }
    return out;
}
