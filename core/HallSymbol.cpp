/*
 * Builds the full operator list of a space group from its Hall symbol. The origin shift is read
 * and cut off first, then the lattice word gives centring and inversion generators and each later
 * word gives one rotation generator. Products are added until no new operator appears; only then
 * is the shift applied and the result turned into doubles. Until that last step the arithmetic is
 * in integers, so equal operators compare exactly equal, which the closure depends on. The output
 * list is cleared at the start and filled at the end, so it is empty on failure.
 */
#include "core/HallSymbol.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

namespace velmora {
namespace {

// Translations are kept in 24ths, which hold every fraction a Hall symbol can give.
constexpr int kDen = 24;
// 48 rotations times the 4 translations of an F lattice make 192, the most a conventional cell
// needs.
constexpr std::size_t kMaxOperators = 192;

using Rot = std::array<std::array<int, 3>, 3>;
using Tran = std::array<int, 3>;

// The defaulted ordering makes this a std::set key. Translations must be wrapped to 0..23 before
// an operator enters the set, or the same operator could be stored twice.
struct Op {
    Rot rot;
    Tran tran;
    auto operator<=>(const Op&) const = default;
};

int wrap(int t) {
    // The remainder keeps the sign of t, so -6 stays -6 and needs the added 24 to become 18.
    t %= kDen;
    return t < 0 ? t + kDen : t;
}

Op identityOp() {
    return {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}};
}

// The product applies b first, then a: rotation Ra Rb, translation ta + Ra tb. A two-fold screw
// along z with translation 12 times itself gives 24, wrapped to 0, the identity.
Op multiply(const Op& a, const Op& b) {
    Op r{};
    for (int i = 0; i < 3; ++i) {
        int t = a.tran[i];
        for (int j = 0; j < 3; ++j) {
            int s = 0;
            for (int k = 0; k < 3; ++k) s += a.rot[i][k] * b.rot[k][j];
            r.rot[i][j] = s;
            t += a.rot[i][j] * b.tran[j];
        }
        r.tran[i] = wrap(t);
    }
    return r;
}

// Rotations about c (and the two-fold and three-fold diagonal axes).
bool rotationAboutZ(int n, Rot& r) {
    // Orders and axis characters share one switch, since the character codes lie well above 6. The
    // quote marks give the two-folds along a-b and a+b, the asterisk the three-fold along a+b+c.
    switch (n) {
    case 1: r = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; return true;
    case 2: r = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}; return true;
    case 3: r = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}; return true;
    case 4: r = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}; return true;
    case 6: r = {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}}; return true;
    case '\'': r = {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}; return true;
    case '"': r = {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}; return true;
    case '*': r = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}; return true;
    default: return false;
    }
}

// The same rotation about another axis: the axes taken in the order i, j, k.
Rot reordered(const Rot& r, int i, int j, int k) {
    // Rows and columns are permuted alike. With 2, 0, 1 the fixed z entry moves to x, so the
    // two-fold diag(-1, -1, 1) becomes diag(1, -1, -1).
    const int idx[3] = {i, j, k};
    Rot out{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) out[a][b] = r[idx[a]][idx[b]];
    return out;
}

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// One rotation generator such as "-4bd", "2x", "3*" or "61 2\"".
bool parseMatrixSymbol(std::string_view word, int position, int& previous, Op& op, std::string* error) {
    op = identityOp();
    std::size_t p = 0;
    const bool negative = word[p] == '-';
    if (negative) ++p;
    // The length test catches a lone "-"; the caller passes no empty words, so reading word[0]
    // above is valid.
    if (p >= word.size() || word[p] < '1' || word[p] > '6' || word[p] == '5')
        return fail(error, "no rotation order in '" + std::string(word) + "'");
    const int n = word[p++] - '0';
    int screw = 0;
    char principal = 0, diagonal = 0;
    for (; p < word.size(); ++p) {
        const char c = word[p];
        if (c >= '1' && c <= '5') {
            if (screw) return fail(error, "two screw subscripts in '" + std::string(word) + "'");
            screw = c - '0';
        } else if (c == '\'' || c == '"' || c == '*') {
            if (n != (c == '*' ? 3 : 2)) return fail(error, "wrong diagonal axis in '" + std::string(word) + "'");
            diagonal = c;
        } else if (c == 'x' || c == 'y' || c == 'z') {
            principal = c;
        } else {
            const int h = kDen / 2, q = kDen / 4;
            Tran t{};
            switch (c) {
            case 'a': t = {h, 0, 0}; break;
            case 'b': t = {0, h, 0}; break;
            case 'c': t = {0, 0, h}; break;
            case 'n': t = {h, h, h}; break;
            case 'u': t = {q, 0, 0}; break;
            case 'v': t = {0, q, 0}; break;
            case 'w': t = {0, 0, q}; break;
            case 'd': t = {q, q, q}; break;
            default: return fail(error, "unknown translation '" + std::string(1, c) + "'");
            }
            // Letters add up, so "ac" gives (12, 0, 12); sums past 23 are wrapped at the end.
            for (int k = 0; k < 3; ++k) op.tran[k] += t[k];
        }
    }
    // Without a written axis, the place of the word and the order before it decide: the first
    // rotation takes z, a second two-fold takes x after 2 or 4 and a-b after 3 or 6, and a
    // third-place 3 takes the body diagonal.
    if (!principal && !diagonal) {
        if (position == 1) {
            principal = 'z';
        } else if (position == 2 && n == 2) {
            if (previous == 2 || previous == 4)
                principal = 'x';
            else if (previous == 3 || previous == 6)
                diagonal = '\'';
        } else if (position == 3 && n == 3) {
            diagonal = '*';
        } else if (n != 1) {
            return fail(error, "no axis for '" + std::string(word) + "'");
        }
    }
    // Reached by a second two-fold that follows an order of 1, which the choice above leaves
    // without an axis.
    if (!principal && !diagonal && n != 1) return fail(error, "no axis for '" + std::string(word) + "'");
    rotationAboutZ(diagonal ? diagonal : n, op.rot);
    // Only the rotation is negated: "-2" about z becomes the mirror diag(1, 1, -1).
    if (negative)
        for (auto& row : op.rot)
            for (int& v : row) v = -v;
    if (principal == 'x')
        op.rot = reordered(op.rot, 2, 0, 1);
    else if (principal == 'y')
        op.rot = reordered(op.rot, 1, 2, 0);
    // Each allowed order divides 24, so the step is exact: "61" adds 24 / 6 * 1 = 4, a sixth of
    // the axis.
    if (screw && principal) op.tran[principal - 'x'] += kDen / n * screw;
    for (int& t : op.tran) t = wrap(t);
    previous = n;
    return true;
}

} // namespace

bool symmetryOperatorsForHallSymbol(std::string_view hall, std::vector<SymmetryOperatorRec>& operators,
                                    std::string* error) {
    operators.clear();
    // The origin shift in parentheses, in twelfths.
    Tran shift{0, 0, 0};
    if (const std::size_t open = hall.find('('); open != std::string_view::npos) {
        const std::size_t close = hall.find(')', open);
        if (close == std::string_view::npos) return fail(error, "unclosed origin shift");
        // Copied because strtol needs a terminated string, which a view does not promise.
        std::string inner(hall.substr(open + 1, close - open - 1));
        char* at = inner.data();
        for (int k = 0; k < 3; ++k) {
            char* end = nullptr;
            const long v = std::strtol(at, &end, 10);
            if (end == at || v < -1000 || v > 1000) return fail(error, "origin shift is not three integers");
            shift[k] = static_cast<int>(v) * (kDen / 12);
            at = end;
        }
        while (*at == ' ') ++at;
        if (*at) return fail(error, "origin shift is not three integers");
        hall = hall.substr(0, open);
    }
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < hall.size();) {
        while (i < hall.size() && (hall[i] == ' ' || hall[i] == '\t' || hall[i] == '_')) ++i;
        const std::size_t start = i;
        while (i < hall.size() && hall[i] != ' ' && hall[i] != '\t' && hall[i] != '_') ++i;
        if (i > start) words.push_back(hall.substr(start, i - start));
    }
    if (words.empty()) return fail(error, "empty Hall symbol");

    std::vector<Op> generators;
    std::string_view lattice = words[0];
    const bool centric = lattice.front() == '-';
    if (centric) lattice.remove_prefix(1);
    if (lattice.size() != 1) return fail(error, "no lattice letter");
    const int h = kDen / 2, t3 = kDen / 3;
    std::vector<Tran> centring;
    // Clearing this bit turns a lower-case letter into its capital.
    switch (lattice[0] & ~0x20) {
    case 'P': break;
    case 'A': centring = {{0, h, h}}; break;
    case 'B': centring = {{h, 0, h}}; break;
    case 'C': centring = {{h, h, 0}}; break;
    case 'I': centring = {{h, h, h}}; break;
    case 'R': centring = {{2 * t3, t3, t3}, {t3, 2 * t3, 2 * t3}}; break;
    case 'S': centring = {{t3, t3, 2 * t3}, {2 * t3, 2 * t3, t3}}; break;
    case 'T': centring = {{t3, 2 * t3, t3}, {2 * t3, t3, 2 * t3}}; break;
    case 'F': centring = {{0, h, h}, {h, 0, h}, {h, h, 0}}; break;
    default: return fail(error, "unknown lattice letter '" + std::string(lattice) + "'");
    }
    // Centring and inversion enter as ordinary generators, so the closure combines them with the
    // rotations.
    for (const Tran& t : centring) generators.push_back({identityOp().rot, t});
    if (centric) generators.push_back({{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}});
    if (words.size() > 5) return fail(error, "more than four rotation generators");
    int previous = 0;
    for (std::size_t w = 1; w < words.size(); ++w) {
        Op op;
        if (!parseMatrixSymbol(words[w], static_cast<int>(w), previous, op, error)) return false;
        generators.push_back(op);
    }

    // The closure of the generators, in the order found; `members` answers
    // whether an operator is already in the group.
    std::vector<Op> group{identityOp()};
    std::set<Op> members{identityOp()};
    for (const Op& g : generators)
        if (members.insert(g).second) group.push_back(g);
    // The group grows while it is walked, so the size is read afresh each time. Each new operator
    // is multiplied in both orders with itself and those before it; when the walk ends, all pairs
    // have been tried and the set is closed.
    for (std::size_t i = 0; i < group.size(); ++i) {
        for (std::size_t j = 0; j <= i; ++j) {
            for (const Op& product : {multiply(group[i], group[j]), multiply(group[j], group[i])}) {
                if (members.count(product)) continue;
                // Tested before the insertion, so a group of exactly 192 still passes.
                if (group.size() >= kMaxOperators) return fail(error, "more than 192 operators");
                members.insert(product);
                group.push_back(product);
            }
        }
    }

    // The shifted origin: t' = t + V - R V.
    for (Op& op : group) {
        // For "P 31 2c (0 0 1)" V is (0, 0, 2) and the second generator turns z into -z, so its 12
        // becomes 12 + 2 + 2 = 16, or 2/3. Pure translations do not change.
        for (int i = 0; i < 3; ++i) {
            int t = op.tran[i] + shift[i];
            for (int j = 0; j < 3; ++j) t -= op.rot[i][j] * shift[j];
            op.tran[i] = wrap(t);
        }
        SymmetryOperatorRec rec{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) rec.rotation[i][j] = op.rot[i][j];
            rec.translation[i] = static_cast<double>(op.tran[i]) / kDen;
        }
        operators.push_back(rec);
    }
    return true;
}

} // namespace velmora
