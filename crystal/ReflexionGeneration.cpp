// The reflexion list of a crystal: every lattice plane above the smallest
// d-spacing that neither the centring nor the space group extinguishes, with
// symmetry-equivalent planes and Friedel pairs merged into one reflexion.
#include "app/services/VLAppController.h"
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

constexpr double kSmallestDSpacing = 0.01;         // Å
constexpr double kBoxToSphere = 1.909859317102744; // 6/π: half box over half sphere
constexpr double kEquivalentDTolerance = 1e-5;     // Å, planes merged as equivalent
constexpr double kRelatedDTolerance = 1.1e-4;      // Å, related planes of equal d
constexpr long kLargeListThreshold = 100000;
// Candidates held at once; beyond this the sphere shrinks before anything
// large is allocated (each candidate takes 24 bytes, its index slot 4).
constexpr long kMaxCandidates = 8L * 1024 * 1024;

// The operators as plain numbers, their rotations grouped: the absence of a
// reflexion is decided by the operators whose rotation leaves (h k l) fixed.
struct OperatorTable {
    struct Rotation {
        int r[9];
        std::vector<std::array<double, 3>> translations;
    };
    std::vector<Rotation> rotations;

    explicit OperatorTable(const VLCrystal::OperatorList& geps) {
        for (const auto& op : geps) {
            if (!op) continue;
            IntMatrixRec rot = op->rot();
            VectorRec t = op->trans();
            int r[9];
            for (int i = 0; i < 9; ++i) r[i] = rot.m[i / 3][i % 3];
            auto it = std::find_if(rotations.begin(), rotations.end(),
                                   [&](const Rotation& x) { return std::equal(r, r + 9, x.r); });
            if (it == rotations.end()) {
                rotations.push_back({});
                std::copy(r, r + 9, rotations.back().r);
                it = rotations.end() - 1;
            }
            it->translations.push_back({t.x, t.y, t.z});
        }
    }

    // (h k l)·R, the plane that the rotation's operator maps (h k l) onto.
    static void rowTimes(const int* r, int h, int k, int l, int out[3]) {
        out[0] = h * r[0] + k * r[3] + l * r[6];
        out[1] = h * r[1] + k * r[4] + l * r[7];
        out[2] = h * r[2] + k * r[5] + l * r[8];
    }

    // The structure factor of one atom in a general position vanishes exactly
    // when an operator whose rotation fixes (h k l) shifts its phase by a
    // non-integral h·t.
    bool allowed(int h, int k, int l) const {
        for (const Rotation& rot : rotations) {
            int img[3];
            rowTimes(rot.r, h, k, l, img);
            if (img[0] != h || img[1] != k || img[2] != l) continue;
            for (const auto& t : rot.translations) {
                double phase = h * t[0] + k * t[1] + l * t[2];
                if (std::fabs(phase - std::round(phase)) > 1e-4) return false;
            }
        }
        return true;
    }
};

bool latticeAbsent(char letter, double beta, double gamma, int h, int k, int l) {
    switch (letter) {
    case 'A':
        return ((k + l) & 1) != 0;
    case 'B':
        return ((h + l) & 1) != 0;
    case 'C':
        return ((h + k) & 1) != 0;
    case 'I':
        return ((h + k + l) & 1) != 0;
    case 'F': {
        int odd = (h & 1) + (k & 1) + (l & 1);
        return odd != 0 && odd != 3;
    }
    case 'R':
        return gamma != beta && ((-h + k + l) % 3) != 0;
    default:
        return false;
    }
}

struct IndexBox {
    int hMax = 0, kMax = 0, lMax = 0;
    long count = 0; // triples in the box without the origin
    long half() const { return count / 2; }
};

} // namespace

double VLCrystal::minDSpacingForPlot(const VLPlotSpecs& plot) const {
    double d = 0.1;
    switch (plot.axisType()) {
    case VLAxisType::TwoTheta:
    case VLAxisType::DSpacing:
    case VLAxisType::InverseDSpacing:
    case VLAxisType::Q:
        d = plot.wavelength() * 0.5 + 1e-5;
        break;
    default:
        break;
    }
    return std::max(d, plot.dMin());
}

long VLCrystal::maxNumRefsFor(double radius, int& hMax, int& kMax, int& lMax) const {
    auto limit = [&](int h, int k, int l) {
        double n = std::floor(radius / reciprocalDSpacingForH(h, k, l));
        if (!(n >= 1.0)) return 1; // also for not-a-number
        return n > 32000.0 ? 32000 : static_cast<int>(n);
    };
    hMax = limit(1, 0, 0);
    kMax = limit(0, 1, 0);
    lMax = limit(0, 0, 1);
    return (2L * hMax + 1) * (2L * kMax + 1) * (2L * lMax + 1) - 1;
}

int VLCrystal::latticeMultiplicity() const {
    switch (ltyp()) {
    case 'A':
    case 'B':
    case 'C':
    case 'I':
        return 2;
    case 'F':
        return 4;
    case 'R':
        return gamma() < 120.0 ? 1 : 3;
    default:
        return 1;
    }
}

bool VLCrystal::latticeAbsenceAtH(int h, int k, int l) const {
    return latticeAbsent(ltyp(), beta(), gamma(), h, k, l);
}

bool VLCrystal::allowedReflexionAtH(int h, int k, int l) const {
    const auto& ops = geps();
    if (ops.size() < 2 || (ops.size() == 2 && isCentrosymmetric())) return true;
    return OperatorTable(ops).allowed(h, k, l);
}

long VLCrystal::findPlaneWithIndices(const IntVectorRec& plane, std::span<const ReflexionCandidateRec> sorted,
                                     long start, long end) const {
    constexpr long kNone = LONG_MAX;
    if (start < 0 || end >= static_cast<long>(sorted.size()) || start > end) return kNone;
    const double d = dSpacingForH(plane.h, plane.k, plane.l);
    if (d < sorted[static_cast<std::size_t>(end)].dSpacing - kEquivalentDTolerance ||
        d > sorted[static_cast<std::size_t>(start)].dSpacing + kEquivalentDTolerance)
        return kNone;
    // From the first entry within the tolerance above d to the last within it
    // below: an equivalent plane whose d rounds the other way is still found.
    auto first = std::partition_point(
        sorted.begin() + start, sorted.begin() + end + 1,
        [&](const ReflexionCandidateRec& c) { return c.dSpacing > d + kEquivalentDTolerance; });
    for (auto it = first; it != sorted.begin() + end + 1; ++it) {
        if (it->dSpacing < d - kEquivalentDTolerance) break;
        if (intVectorRecsEqual(it->hkl, plane) || intVectorRecsOpposite(it->hkl, plane))
            return static_cast<long>(it - sorted.begin());
    }
    return kNone;
}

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
    const bool friedel = includeFriedelPair && !hasInversionOperator();
    for (const auto& op : geps()) {
        addDistinct(op ? op->rotateVector(n) : zeroVectorRec());
        if (friedel) addDistinct(op ? op->rotateVector(minusN) : zeroVectorRec());
    }
    std::vector<IntVectorRec> planes;
    for (const VectorRec& v : distinct) {
        VectorRec w;
        planeNormalForVector(w, v, reciprocalMetricTensor());
        if (!isIntegralVectorRec(w)) continue;
        IntVectorRec p = makeIntVectorRec(static_cast<std::int32_t>(std::round(w.x)),
                                          static_cast<std::int32_t>(std::round(w.y)),
                                          static_cast<std::int32_t>(std::round(w.z)));
        if (std::fabs(dSpacingForH(p.h, p.k, p.l) - d0) < kRelatedDTolerance) planes.push_back(p);
    }
    return planes;
}

std::optional<std::vector<VLReflexion>> VLCrystal::reflexionsArrayWithMinimumDSpacing(double dMin,
                                                                                      long maxCount) {
    dMin = std::max(dMin, kSmallestDSpacing);
    IndexBox box;
    auto makeBox = [&](double d) {
        box.count = maxNumRefsFor(1.0 / d, box.hMax, box.kMax, box.lMax);
        return box.count >= 2;
    };
    if (!makeBox(dMin)) return std::nullopt;

    const long operatorCount = static_cast<long>(geps().size());
    const long q = operatorCount / latticeMultiplicity();
    // Shrinks the sphere by the cube root of the excess before any candidate is made.
    auto shrinkTo = [&](double allowedCandidates) {
        double h = static_cast<double>(box.half());
        if (h <= allowedCandidates) return true;
        dMin *= std::cbrt(h / allowedCandidates);
        return std::isfinite(dMin) && makeBox(dMin);
    };

    long limit = maxCount;
    if (maxCount > 0) {
        double g = std::trunc(static_cast<double>(maxCount) * static_cast<double>(q) * kBoxToSphere);
        if (!shrinkTo(g)) return std::nullopt;
    } else {
        // Ask before the work, with the number of distinct reflexions that
        // the sphere will give: the lattice points of its half not removed
        // by centring, shared among the planes that the Laue class makes equal.
        const double radius = 1.0 / dMin;
        const double halfSphere = 2.0 / 3.0 * 3.14159265358979323846 * radius * radius * radius * volume();
        const double accepted = halfSphere / latticeMultiplicity();
        const bool centric = symmetryIncludesInversion();
        const double laueHalf =
            std::max(1.0, static_cast<double>(std::max(q, 1L)) * (centric ? 1.0 : 2.0) / 2.0);
        const double expected = accepted / laueHalf;
        if (expected > static_cast<double>(kLargeListThreshold)) {
            int answer = VLAppController::runChoiceAlertOnMainThread(
                platform::format(
                    "Do you really want to calculate %.1f million reflexions, or truncate to a safe "
                    "number (%.1f million)?",
                    expected * 1e-6, kLargeListThreshold * 1e-6),
                "Truncating the number of reflexions will result in a faster calculation - albeit at the "
                "loss of "
                "high-angle (low-d-spacing) data.",
                {"Truncate", "Continue"});
            if (answer == 0) limit = kLargeListThreshold;
        }
    }
    if (box.half() > kMaxCandidates) {
        if (!shrinkTo(static_cast<double>(kMaxCandidates))) return std::nullopt;
        VLAppController::writeErrorToLog(platform::format(
            "The reflexion list was limited to d-spacings above %.4f Å to keep it in memory", dMin));
    }

    // Test points: the images of the general point under the operators.
    const VectorRec general = makeVectorRec(1.0 / 83.0, 1.0 / 97.0, 1.0 / 127.0);
    for (std::size_t i = 0; i < symmetryPoints.size(); ++i)
        symmetryPoints[i] = i < geps().size() && geps()[i]
                                ? geps()[i]->transformVector(general, originShift())
                                : zeroVectorRec();

    // One of each pair ±(h k l) of the box.
    const int hMax = box.hMax, kMax = box.kMax, lMax = box.lMax;
    std::vector<ReflexionCandidateRec> candidates;
    candidates.reserve(static_cast<std::size_t>(box.half()));
    for (int h = 1; h <= hMax; ++h) candidates.push_back({makeIntVectorRec(h, 0, 0), 0.0, 0, 0});
    for (int h = -hMax; h <= hMax; ++h)
        for (int k = 1; k <= kMax; ++k) candidates.push_back({makeIntVectorRec(h, k, 0), 0.0, 0, 0});
    for (int h = -hMax; h <= hMax; ++h)
        for (int k = -kMax; k <= kMax; ++k)
            for (int l = 1; l <= lMax; ++l) candidates.push_back({makeIntVectorRec(h, k, l), 0.0, 0, 0});

    // The tests, in parallel over chunks of candidates.
    const bool noSpaceGroupTest = operatorCount < 2 || (operatorCount == 2 && isCentrosymmetric());
    const OperatorTable table(geps());
    const MatrixRec g = reciprocalMetricTensor();
    const char letter = ltyp();
    const double cellBeta = beta(), cellGamma = gamma();
    const double limitQ = 1.0 / (dMin * dMin);
    const std::size_t chunk = 4096;
    const std::size_t chunks = (candidates.size() + chunk - 1) / chunk;
    platform::concurrentPerform(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(candidates.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            ReflexionCandidateRec& cand = candidates[i];
            cand.multiplicity = 0;
            const double h = cand.hkl.h, k = cand.hkl.k, l = cand.hkl.l;
            const double q2 = h * h * g.m11 + k * k * g.m22 + l * l * g.m33 + 2.0 * h * k * g.m12 +
                              2.0 * h * l * g.m13 + 2.0 * k * l * g.m23;
            if (!(q2 < limitQ)) continue; // d > dMin
            if (latticeAbsent(letter, cellBeta, cellGamma, cand.hkl.h, cand.hkl.k, cand.hkl.l)) continue;
            if (!noSpaceGroupTest && !table.allowed(cand.hkl.h, cand.hkl.k, cand.hkl.l)) continue;
            cand.dSpacing = 1.0 / std::sqrt(q2);
            cand.multiplicity = 2; // the plane and its Friedel opposite
            const long long n2 =
                1LL * cand.hkl.h * cand.hkl.h + 1LL * cand.hkl.k * cand.hkl.k + 1LL * cand.hkl.l * cand.hkl.l;
            cand.n2 = static_cast<std::int32_t>(std::min<long long>(n2, INT32_MAX));
        }
    });

    // Compaction and sorting, largest d first (ties in index order).
    std::erase_if(candidates, [](const ReflexionCandidateRec& c) { return c.multiplicity == 0; });
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end(),
              [](const ReflexionCandidateRec& a, const ReflexionCandidateRec& b) {
                  if (a.dSpacing != b.dSpacing) return a.dSpacing > b.dSpacing;
                  if (a.hkl.h != b.hkl.h) return a.hkl.h > b.hkl.h;
                  if (a.hkl.k != b.hkl.k) return a.hkl.k > b.hkl.k;
                  return a.hkl.l > b.hkl.l;
              });

    // Merging of equivalent planes: the images (h k l)·R of each remaining
    // candidate under the rotations, looked up through an index of the box.
    const bool mergeNeeded = !(operatorCount <= 1 || (operatorCount == 2 && isCentrosymmetric()));
    if (mergeNeeded) {
        const long spanK = 2L * kMax + 1, spanL = 2L * lMax + 1;
        std::vector<std::int32_t> slot(static_cast<std::size_t>((2L * hMax + 1) * spanK * spanL), -1);
        auto slotOf = [&](int h, int k, int l) -> std::int32_t* {
            if (h < -hMax || h > hMax || k < -kMax || k > kMax || l < -lMax || l > lMax) return nullptr;
            return &slot[static_cast<std::size_t>(((h + hMax) * spanK + (k + kMax)) * spanL + (l + lMax))];
        };
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const IntVectorRec& p = candidates[i].hkl;
            *slotOf(p.h, p.k, p.l) = static_cast<std::int32_t>(i);
            *slotOf(-p.h, -p.k, -p.l) = static_cast<std::int32_t>(i);
        }
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            ReflexionCandidateRec& cand = candidates[i];
            if (cand.multiplicity == 0) continue;
            const IntVectorRec p = cand.hkl;
            for (const auto& rot : table.rotations) {
                int img[3];
                OperatorTable::rowTimes(rot.r, p.h, p.k, p.l, img);
                std::int32_t* s = slotOf(img[0], img[1], img[2]);
                if (!s || *s < 0 || static_cast<std::size_t>(*s) <= i) continue;
                ReflexionCandidateRec& other = candidates[static_cast<std::size_t>(*s)];
                if (std::fabs(other.dSpacing - cand.dSpacing) >= kEquivalentDTolerance) continue;
                cand.hkl = preferredMillerIndices(cand.hkl, makeIntVectorRec(img[0], img[1], img[2]));
                cand.multiplicity += other.multiplicity;
                other.multiplicity = 0;
            }
        }
    }

    // Friedel choice and output.
    std::vector<VLReflexion> out;
    std::size_t distinct = 0;
    for (const ReflexionCandidateRec& c : candidates)
        if (c.multiplicity != 0) ++distinct;
    std::size_t count = limit > 0 ? std::min(distinct, static_cast<std::size_t>(limit)) : distinct;
    out.reserve(count);
    for (const ReflexionCandidateRec& c : candidates) {
        if (out.size() >= count) break;
        if (c.multiplicity <= 0) continue;
        IntVectorRec hkl = preferredMillerIndices(c.hkl, makeIntVectorRec(-c.hkl.h, -c.hkl.k, -c.hkl.l));
        VLReflexion r;
        r.h = hkl.h;
        r.k = hkl.k;
        r.l = hkl.l;
        r.multiplicity = c.multiplicity;
        r.dSpacing = c.dSpacing;
        out.push_back(std::move(r));
    }
    return out;
}
