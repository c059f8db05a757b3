#include "core/ReflexionList.h"

#include "core/Constants.h"
#include "core/VectorRoutines.h"
#include "platform/Dispatch.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace velmora {

namespace {

constexpr double kBoxToSphere = 1.909859317102744; // 6/π: half box over half sphere
constexpr double kEquivalentDTolerance = 1e-5;     // Å, planes merged as equivalent
constexpr double kSpacingRounding = 1e-13;         // relative, spacings equal but for rounding
constexpr std::int64_t kMaxIndex = 32000;

// The operators' rotations grouped, each with its translations: the absence
// of a reflexion is decided by the operators whose rotation leaves (h k l) fixed.
struct OperatorTable {
    struct Rotation {
        std::int64_t r[9];
        std::vector<std::array<double, 3>> translations;
    };
    std::vector<Rotation> rotations;

    explicit OperatorTable(const std::vector<SymmetryOperatorRec>& ops) {
        for (const SymmetryOperatorRec& op : ops) {
            std::int64_t r[9];
            for (int i = 0; i < 9; ++i) r[i] = op.rotation[i / 3][i % 3];
            auto it = std::find_if(rotations.begin(), rotations.end(),
                                   [&](const Rotation& x) { return std::equal(r, r + 9, x.r); });
            if (it == rotations.end()) {
                rotations.push_back({});
                std::copy(r, r + 9, rotations.back().r);
                it = rotations.end() - 1;
            }
            it->translations.push_back({op.translation[0], op.translation[1], op.translation[2]});
        }
    }

    // (h k l)·R, the plane that the rotation's operator maps (h k l) onto;
    // 64-bit so that no index and rotation entry can overflow.
    static void rowTimes(const std::int64_t* r, std::int64_t h, std::int64_t k, std::int64_t l,
                         std::int64_t out[3]) {
        out[0] = h * r[0] + k * r[3] + l * r[6];
        out[1] = h * r[1] + k * r[4] + l * r[7];
        out[2] = h * r[2] + k * r[5] + l * r[8];
    }

    bool allowed(std::int64_t h, std::int64_t k, std::int64_t l) const {
        for (const Rotation& rot : rotations) {
            std::int64_t img[3];
            rowTimes(rot.r, h, k, l, img);
            if (img[0] != h || img[1] != k || img[2] != l) continue;
            for (const auto& t : rot.translations) {
                const double phase = static_cast<double>(h) * t[0] + static_cast<double>(k) * t[1] +
                                     static_cast<double>(l) * t[2];
                if (std::fabs(phase - std::round(phase)) > 1e-4) return false;
            }
        }
        return true;
    }
};

bool needsSpaceGroupTest(const ReflexionLattice& lattice) {
    const std::size_t n = lattice.operators.size();
    return !(n < 2 || (n == 2 && lattice.centrosymmetric));
}

std::int64_t floorMod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// A key whose increasing order is the decreasing order of a positive finite
// double: the bits of such doubles order as the numbers do.
std::uint64_t decreasingOrderKey(double positive) {
    std::uint64_t bits;
    std::memcpy(&bits, &positive, sizeof bits);
    return ~bits;
}

// Stable least-significant-digit radix sort by a 64-bit key, a byte per pass;
// a byte that all items share costs only its count. Stable, so items of equal
// key keep their order.
template <class T, class Key>
void sortByDecreasingKey(std::vector<T>& items, Key key) {
    const std::size_t n = items.size();
    if (n < 2) return;
    std::vector<T> other(n);
    std::vector<std::uint64_t> keys(n), otherKeys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = key(items[i]);
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t count[257] = {};
        for (std::size_t i = 0; i < n; ++i) ++count[((keys[i] >> shift) & 0xff) + 1];
        if (count[((keys[0] >> shift) & 0xff) + 1] == n) continue;
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t to = count[(keys[i] >> shift) & 0xff]++;
            other[to] = items[i];
            otherKeys[to] = keys[i];
        }
        items.swap(other);
        keys.swap(otherKeys);
    }
}

} // namespace

IndexBox indexBoxFor(const ReflexionLattice& lattice, double radius) {
    IndexBox box;
    auto limit = [&](double edge) -> std::int64_t {
        const double n = std::floor(radius * edge);
        if (!(n >= 1.0)) return 1; // also for not-a-number
        return n > static_cast<double>(kMaxIndex) ? kMaxIndex : static_cast<std::int64_t>(n);
    };
    box.hMax = limit(lattice.a);
    box.kMax = limit(lattice.b);
    box.lMax = limit(lattice.c);
    box.count = (2.0 * static_cast<double>(box.hMax) + 1.0) * (2.0 * static_cast<double>(box.kMax) + 1.0) *
                    (2.0 * static_cast<double>(box.lMax) + 1.0) -
                1.0;
    return box;
}

bool isPhysicalLattice(const ReflexionLattice& lattice, std::string* message) {
    auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
    bool metricFinite = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) metricFinite = metricFinite && std::isfinite(lattice.reciprocalMetric.m[i][j]);
    if (positive(lattice.a) && positive(lattice.b) && positive(lattice.c) && positive(lattice.volume) &&
        metricFinite)
        return true;
    if (message)
        *message = platform::format("The unit cell (a = %g, b = %g, c = %g Å, volume %g Å³) does not describe a "
                                    "lattice: no reflexions can be calculated.",
                                    lattice.a, lattice.b, lattice.c, lattice.volume);
    return false;
}

int latticeMultiplicity(char centring, double gamma) {
    switch (centring) {
    case 'A':
    case 'B':
    case 'C':
    case 'I':
        return 2;
    case 'F':
        return 4;
    case 'R':
        return gamma < 120.0 ? 1 : 3;
    default:
        return 1;
    }
}

bool latticeAbsent(char centring, double beta, double gamma, std::int64_t h, std::int64_t k, std::int64_t l) {
    switch (centring) {
    case 'A':
        return ((k + l) & 1) != 0;
    case 'B':
        return ((h + l) & 1) != 0;
    case 'C':
        return ((h + k) & 1) != 0;
    case 'I':
        return ((h + k + l) & 1) != 0;
    case 'F': {
        const std::int64_t odd = (h & 1) + (k & 1) + (l & 1);
        return odd != 0 && odd != 3;
    }
    case 'R':
        return gamma != beta && floorMod(-h + k + l, 3) != 0;
    default:
        return false;
    }
}

bool spaceGroupAllows(const std::vector<SymmetryOperatorRec>& operators, std::int64_t h, std::int64_t k,
                      std::int64_t l) {
    return OperatorTable(operators).allowed(h, k, l);
}

double expectedReflexionCount(const ReflexionLattice& lattice, double dMin) {
    const double q = static_cast<double>(lattice.operators.size()) /
                     latticeMultiplicity(lattice.centring, lattice.gamma);
    const double radius = 1.0 / dMin;
    const double halfSphere = 2.0 / 3.0 * kPi * radius * radius * radius * lattice.volume;
    const double accepted = halfSphere / latticeMultiplicity(lattice.centring, lattice.gamma);
    const double laueHalf = std::max(1.0, std::max(q, 1.0) * (lattice.centrosymmetric ? 1.0 : 2.0) / 2.0);
    return accepted / laueHalf;
}

ReflexionListResult generateReflexions(const ReflexionLattice& lattice, double dMin, long maxCount,
                                       double maxCandidates) {
    ReflexionListResult result;
    if (!isPhysicalLattice(lattice, &result.error)) {
        result.status = ReflexionListResult::Status::NotALattice;
        return result;
    }
    if (!(dMin > kSmallestDSpacing)) dMin = kSmallestDSpacing; // also for not-a-number
    auto noList = [&] {
        result.status = ReflexionListResult::Status::Empty;
        result.error = "No reflexion lies above the smallest d-spacing.";
        return result;
    };
    IndexBox box = indexBoxFor(lattice, 1.0 / dMin);
    if (box.count < 2.0) return noList();

    // Shrinks the sphere until the half box holds at most `allowed` candidates;
    // the cube root of the excess first, then again while the box's shape keeps it too large.
    auto shrinkTo = [&](double allowed) {
        for (int pass = 0; pass < 64 && box.half() > allowed; ++pass) {
            dMin *= std::max(std::cbrt(box.half() / allowed), 1.0 + 1e-6);
            if (!std::isfinite(dMin)) return false;
            box = indexBoxFor(lattice, 1.0 / dMin);
        }
        return box.half() <= allowed && box.count >= 2.0;
    };

    const double q = static_cast<double>(lattice.operators.size()) /
                     latticeMultiplicity(lattice.centring, lattice.gamma);
    if (maxCount > 0) {
        const double g = std::trunc(static_cast<double>(maxCount) * std::max(q, 1.0) * kBoxToSphere);
        if (!shrinkTo(g)) return noList();
    }
    if (box.half() > maxCandidates) {
        if (!shrinkTo(maxCandidates)) return noList();
        result.limitedForMemory = true;
    }
    result.dMin = dMin;

    const std::int64_t hMax = box.hMax, kMax = box.kMax, lMax = box.lMax;
    struct Candidate {
        std::int32_t h, k, l;
        std::int32_t multiplicity;
        double dSpacing;
    };
    std::vector<Candidate> candidates;
    std::vector<std::int32_t> slot;
    try {
        candidates.reserve(static_cast<std::size_t>(box.half()));
        // One of each pair ±(h k l) of the box (l > 0, or l = 0 and k > 0, or
        // l = k = 0 and h > 0), in decreasing index order: the sort by d below
        // keeps this order among equal d.
        for (std::int64_t h = hMax; h >= -hMax; --h)
            for (std::int64_t k = kMax; k >= -kMax; --k) {
                const std::int64_t lLow = k > 0 || (k == 0 && h > 0) ? 0 : 1;
                for (std::int64_t l = lMax; l >= lLow; --l)
                    candidates.push_back({std::int32_t(h), std::int32_t(k), std::int32_t(l), 0, 0.0});
            }
    } catch (const std::bad_alloc&) {
        result.status = ReflexionListResult::Status::OutOfMemory;
        result.error = "There is not enough memory for the reflexion list.";
        return result;
    }

    // The tests, in parallel over chunks of candidates.
    const bool spaceGroupTest = needsSpaceGroupTest(lattice);
    const OperatorTable table(lattice.operators);
    const MatrixRec& g = lattice.reciprocalMetric;
    const double limitQ = 1.0 / (dMin * dMin);
    const std::size_t chunk = 4096;
    const std::size_t chunks = (candidates.size() + chunk - 1) / chunk;
    platform::concurrentPerform(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(candidates.size(), (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            Candidate& cand = candidates[i];
            cand.multiplicity = 0;
            const double h = cand.h, k = cand.k, l = cand.l;
            const double q2 = h * h * g.m11 + k * k * g.m22 + l * l * g.m33 + 2.0 * h * k * g.m12 +
                              2.0 * h * l * g.m13 + 2.0 * k * l * g.m23;
            if (!(q2 < limitQ) || !(q2 > 0.0)) continue; // d > dMin
            if (latticeAbsent(lattice.centring, lattice.beta, lattice.gamma, cand.h, cand.k, cand.l)) continue;
            if (spaceGroupTest && !table.allowed(cand.h, cand.k, cand.l)) continue;
            cand.dSpacing = 1.0 / std::sqrt(q2);
            cand.multiplicity = 2; // the plane and its Friedel opposite
        }
    });

    // Compaction and sorting, largest d first (ties in index order, the sort
    // being stable); false when memory runs out.
    auto compactAndSort = [&] {
        std::erase_if(candidates, [](const Candidate& c) { return c.multiplicity == 0; });
        try {
            sortByDecreasingKey(candidates,
                                [](const Candidate& c) { return decreasingOrderKey(c.dSpacing); });
        } catch (const std::bad_alloc&) {
            result.status = ReflexionListResult::Status::OutOfMemory;
            result.error = "There is not enough memory for the reflexion list.";
            return false;
        }
        return true;
    };
    if (!compactAndSort()) return result;
    if (candidates.empty()) return noList();

    // Merging of equivalent planes: the images (h k l)·R of each remaining
    // candidate under the rotations, looked up through an index of the box.
    if (spaceGroupTest) {
        const std::int64_t spanK = 2 * kMax + 1, spanL = 2 * lMax + 1;
        try {
            slot.assign(static_cast<std::size_t>((2 * hMax + 1) * spanK * spanL), -1);
        } catch (const std::bad_alloc&) {
            result.status = ReflexionListResult::Status::OutOfMemory;
        result.error = "There is not enough memory for the reflexion list.";
            return result;
        }
        auto slotOf = [&](std::int64_t h, std::int64_t k, std::int64_t l) -> std::int32_t* {
            if (h < -hMax || h > hMax || k < -kMax || k > kMax || l < -lMax || l > lMax) return nullptr;
            return &slot[static_cast<std::size_t>(((h + hMax) * spanK + (k + kMax)) * spanL + (l + lMax))];
        };
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Candidate& p = candidates[i];
            *slotOf(p.h, p.k, p.l) = static_cast<std::int32_t>(i);
            *slotOf(-std::int64_t(p.h), -std::int64_t(p.k), -std::int64_t(p.l)) = static_cast<std::int32_t>(i);
        }
        bool spacingsMoved = false;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            Candidate& cand = candidates[i];
            if (cand.multiplicity == 0) continue;
            const std::int64_t ph = cand.h, pk = cand.k, pl = cand.l;
            // Equivalence is judged from the plane's own d; the record keeps
            // the d of the indices it keeps, which differ a little from the
            // plane's in a cell that does not fit its group.
            const double d0 = cand.dSpacing;
            for (const auto& rot : table.rotations) {
                std::int64_t img[3];
                OperatorTable::rowTimes(rot.r, ph, pk, pl, img);
                std::int32_t* s = slotOf(img[0], img[1], img[2]);
                if (!s || *s < 0 || static_cast<std::size_t>(*s) <= i) continue;
                Candidate& other = candidates[static_cast<std::size_t>(*s)];
                if (std::fabs(other.dSpacing - d0) >= kEquivalentDTolerance) continue;
                const IntVectorRec kept = makeIntVectorRec(cand.h, cand.k, cand.l);
                const IntVectorRec image = makeIntVectorRec(static_cast<std::int32_t>(img[0]),
                                                            static_cast<std::int32_t>(img[1]),
                                                            static_cast<std::int32_t>(img[2]));
                const IntVectorRec best = preferredMillerIndices(kept, image);
                // The image is ±(other's indices): its d is other's. Spacings
                // equal to rounding, as in a cell that fits its group, keep the
                // d the list was sorted by, so that reflexions of equal d keep
                // their index order.
                if (!intVectorRecsEqual(best, kept) &&
                    std::fabs(other.dSpacing - cand.dSpacing) > kSpacingRounding * cand.dSpacing) {
                    cand.dSpacing = other.dSpacing;
                    spacingsMoved = true;
                }
                cand.h = best.h;
                cand.k = best.k;
                cand.l = best.l;
                cand.multiplicity += other.multiplicity;
                other.multiplicity = 0;
            }
        }
        // A record whose d moved down may now follow a smaller one: sorted
        // again, stably, so that ties keep their index order.
        if (spacingsMoved && !compactAndSort()) return result;
    }

    // Friedel choice and output.
    std::size_t distinct = 0;
    for (const Candidate& c : candidates)
        if (c.multiplicity != 0) ++distinct;
    const std::size_t count = maxCount > 0 ? std::min(distinct, static_cast<std::size_t>(maxCount)) : distinct;
    result.reflexions.reserve(count);
    for (const Candidate& c : candidates) {
        if (result.reflexions.size() >= count) break;
        if (c.multiplicity <= 0) continue;
        const IntVectorRec hkl =
            preferredMillerIndices(makeIntVectorRec(c.h, c.k, c.l), makeIntVectorRec(-c.h, -c.k, -c.l));
        result.reflexions.push_back({hkl, c.multiplicity, c.dSpacing});
    }
    return result;
}

} // namespace velmora
