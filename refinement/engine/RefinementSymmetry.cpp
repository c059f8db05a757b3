// Site symmetry in the engine: the floating origin of polar groups and the
// displacement tensors a site's symmetry allows.
#include "refinement/engine/VLRefinementCrystal.h"

#include "core/VectorRoutines.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSiteTolerance = 1.1e-4; // as between generated positions
constexpr double kZero = 1e-9;

int zeroCodes(const VLRefinementSite& s) {
    return (s.constraints.x == 0) + (s.constraints.y == 0) + (s.constraints.z == 0);
}

} // namespace

void pinPolarOrigin(VLRefinementCrystal& x) {
    if (x.sites.empty() || x.operators.empty() || !x.sites.front()) return;
    if (x.operators.size() == 1) {
        x.sites.front()->constraints = makeIntVectorRec(0, 0, 0);
        return;
    }
    bool fixedAxis[3] = {false, false, false};
    for (const auto& s : x.sites) {
        if (!s) continue;
        if (zeroCodes(*s) == 3) return;
        for (int a = 0; a < 3; ++a) fixedAxis[a] = fixedAxis[a] || s->constraints.xyz[a] == 0;
    }
    if (fixedAxis[0] && fixedAxis[1] && fixedAxis[2]) return;
    bool polar[3] = {true, true, true};
    for (const auto& op : x.operators)
        for (int a = 0; a < 3; ++a)
            if (op->rotation.m[a][a] < 0) polar[a] = false;
    // An axis that some site already fixes pins the origin along it.
    bool any = false;
    for (int a = 0; a < 3; ++a) {
        polar[a] = polar[a] && !fixedAxis[a];
        any = any || polar[a];
    }
    if (!any) return;
    VLRefinementSite* best = nullptr;
    for (const auto& s : x.sites)
        if (s && (!best || zeroCodes(*s) > zeroCodes(*best))) best = s.get();
    for (int a = 0; a < 3; ++a)
        if (polar[a]) best->constraints.xyz[a] = 0;
}

bool uijConstraintsForSite(const VLRefinementCrystal& x, const VLRefinementSite& site, UijConstraints& out) {
    if (x.operators.empty()) return false;
    // Components in the order U11, U22, U33, U23, U13, U12 as index pairs.
    static constexpr int kPair[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    const VectorRec v = makeVectorRec(site.x, site.y, site.z);
    // The average of β → RβRᵀ over the operators that leave the site in place
    // (modulo whole cells) projects onto the tensors the site symmetry allows.
    double projector[6][6] = {};
    int count = 0;
    for (const auto& op : x.operators) {
        const VectorRec p = refinementOperatorTransformWithShiftedOrigin(*op, v, x.originShift);
        bool fixed = true;
        for (int k = 0; k < 3; ++k) {
            double d = p.xyz[k] - v.xyz[k];
            d -= std::round(d);
            fixed = fixed && std::fabs(d) < kSiteTolerance;
        }
        if (!fixed) continue;
        ++count;
        const auto& R = op->rotation.m;
        for (int c = 0; c < 6; ++c) {
            // The basis tensor of component c (both symmetric entries set), rotated.
            const int i = kPair[c][0], j = kPair[c][1];
            for (int r = 0; r < 6; ++r) {
                const int m = kPair[r][0], n = kPair[r][1];
                double value = R[m][i] * R[n][j];
                if (i != j) value += R[m][j] * R[n][i];
                projector[r][c] += value;
            }
        }
    }
    if (count == 0) {
        for (int c = 0; c < 6; ++c) out[static_cast<std::size_t>(c)] = {c, 1.0};
        return true;
    }
    // The columns span the allowed tensors; as rows, reduced to echelon form
    // with pivots as early as possible, every other component is a multiple
    // of one free component.
    double rows[6][6];
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) rows[r][c] = projector[c][r] / count;
    int pivotOfRow[6];
    int rank = 0;
    for (int c = 0; c < 6 && rank < 6; ++c) {
        int best = -1;
        for (int r = rank; r < 6; ++r)
            if (std::fabs(rows[r][c]) > kZero && (best < 0 || std::fabs(rows[r][c]) > std::fabs(rows[best][c])))
                best = r;
        if (best < 0) continue;
        std::swap(rows[rank], rows[best]);
        const double pivot = rows[rank][c];
        for (int k = 0; k < 6; ++k) rows[rank][k] /= pivot;
        for (int r = 0; r < 6; ++r) {
            if (r == rank) continue;
            const double f = rows[r][c];
            if (f == 0.0) continue;
            for (int k = 0; k < 6; ++k) rows[r][k] -= f * rows[rank][k];
        }
        pivotOfRow[rank++] = c;
    }
    for (int c = 0; c < 6; ++c) {
        UijConstraint u{c, 0.0};
        for (int r = 0; r < rank; ++r) {
            if (pivotOfRow[r] == c) {
                u = {c, 1.0};
                break;
            }
            if (std::fabs(rows[r][c]) > kZero) {
                u = {pivotOfRow[r], std::round(rows[r][c] * 1e9) / 1e9};
                break;
            }
        }
        out[static_cast<std::size_t>(c)] = u;
    }
    return true;
}

bool uijSymmetryConstraintsForSite(const VLRefinementCrystal& x, const VLRefinementSite& site,
                                   std::array<int, 6>& codes) {
    UijConstraints u;
    if (!uijConstraintsForSite(x, site, u)) return false;
    std::array<int, 6> out;
    out.fill(-1);
    for (int c = 0; c < 6; ++c) {
        const UijConstraint& k = u[static_cast<std::size_t>(c)];
        if (k.factor == 0.0) {
            out[static_cast<std::size_t>(c)] = 0;
        } else if (k.source != c) {
            const auto s = static_cast<std::size_t>(k.source);
            if (c < 3) { // a diagonal component equal to another
                out[static_cast<std::size_t>(c)] = 1;
                out[s] = 1;
            } else if (k.source < 3) { // U12 as half a diagonal component
                out[static_cast<std::size_t>(c)] = 2;
            } else if (std::fabs(std::fabs(k.factor) - 1.0) < kZero) {
                out[static_cast<std::size_t>(c)] = 3;
                out[s] = 3;
            } else if (std::fabs(k.factor) > 1.0) {
                out[static_cast<std::size_t>(c)] = 6;
                out[s] = 3;
            } else {
                out[static_cast<std::size_t>(c)] = 3;
                out[s] = 6;
            }
        }
    }
    codes = out;
    return true;
}
