// The crystal's symmetry: operators from the space-group symbol with their
// centred copies, detection of the space group of a list of operators,
// expansion to P 1, the generated atoms of every site, and the tidying of
// sites after reading (hexagonal fractions, merging, order, unique labels).
#include "crystal/VLCrystal.h"

#include "core/SpacegroupTables.h"
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "crystal/SymmetryOperatorRecords.h"
#include "crystal/TWThermalEllipsoid.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "services/VLAppController.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

namespace {

constexpr double kAtomTolerance = 1.1e-4;     // between generated positions
constexpr double kRelatingTolerance = 1.0e-4; // between an atom and a site's image
constexpr double kFractionTolerance = 1.0e-4; // snapping to sixths
constexpr double kMergeTolerance = 1.0e-5;    // positions and occupancy slack of merged sites
constexpr double kFullOccupancy = 0.9999;
constexpr std::size_t kOperatorTextLength = 25;

std::shared_ptr<TWSymmetryOperator> identityOperator(const char* text) {
    return std::make_shared<TWSymmetryOperator>(std::string_view(text));
}

// The operator's image of p about the displaced origin, wrapped into the cell;
// an absent operator gives the zero vector.
VectorRec wrappedImage(const TWSymmetryOperator* op, const VectorRec& p, const VectorRec& origin) {
    VectorRec q = zeroVectorRec();
    if (op) wrapVectorRecIntoCell(q, op->transformVector(p, origin));
    return q;
}

// An operator's rotation and translation, read once for many images (each
// read takes the operator's lock); an absent operator has none. The rotation
// is kept in doubles: its whole numbers convert exactly, so the products are
// those of the integer matrix.
struct OperatorParts {
    double r[3][3] = {};
    VectorRec t{};
    bool present = false;

    OperatorParts() = default;
    explicit OperatorParts(const TWSymmetryOperator& op) : t(op.trans()), present(true) {
        const IntMatrixRec rot = op.rot();
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) r[i][k] = rot.m[i][k];
    }
};

// As wrappedImage: the same sums in the same order, R.(p + origin) - origin + t.
VectorRec wrappedImage(const OperatorParts& op, const VectorRec& p, const VectorRec& origin) {
    VectorRec q = zeroVectorRec();
    if (!op.present) return q;
    const double s[3] = {p.x + origin.x, p.y + origin.y, p.z + origin.z};
    for (int i = 0; i < 3; ++i) {
        const double image = op.r[i][0] * s[0] + op.r[i][1] * s[1] + op.r[i][2] * s[2];
        q.xyz[i] = wrapFraction(image - origin.xyz[i] + op.t.xyz[i]);
    }
    return q;
}

// samePositionInLattice for two positions wrapped into the cell: each
// difference d lies within (-1, 1), so its distance from the nearest whole
// cell is |d| up to one half and 1 - |d| beyond (the same roundings as
// d - 1 and d + 1). No branch on the values: they fall either way at random.
bool sameWrappedPosition(const VLAtom& a, const VectorRec& b, double tolerance) {
    const double d[3] = {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)};
    bool same = true;
    for (const double c : d) same &= std::min(c, 1.0 - c) < tolerance;
    return same;
}

// The displacement of a site as a log line names it.
std::string displacementText(const TWThermalEllipsoid* e) {
    if (!e) return "none";
    if (e->isAnisotropic()) return "anisotropic";
    return platform::format("Uiso %.4f", e->uIso());
}

bool sameDisplacement(const TWThermalEllipsoid* a, const TWThermalEllipsoid* b) {
    if (!a || !b) return a == b;
    if (a->isAnisotropic() != b->isAnisotropic()) return false;
    auto near = [](double x, double y) {
        return std::fabs(x - y) <= 1.0e-9 * std::max(std::fabs(x), std::fabs(y));
    };
    if (!a->isAnisotropic()) return near(a->uIso(), b->uIso());
    const MatrixRec ma = a->matrixRec(), mb = b->matrixRec();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!near(ma.m[i][j], mb.m[i][j])) return false;
    return true;
}

// Writes the kSortKeyLength characters of VLSite::adjustedLabel for `label`:
// '#' put in before its closing digits up to the key's length (O2 before O10).
constexpr std::size_t kSortKeyLength = 79;
void writeSortKey(const std::string& label, char* out) {
    const std::size_t n = label.size();
    if (n >= kSortKeyLength) {
        std::copy_n(label.data(), kSortKeyLength, out);
        return;
    }
    std::size_t digitsStart = n;
    while (digitsStart > 0 && label[digitsStart - 1] >= '0' && label[digitsStart - 1] <= '9') --digitsStart;
    const std::size_t pad = kSortKeyLength - n;
    std::copy_n(label.data(), digitsStart, out);
    std::fill_n(out + digitsStart, pad, '#');
    std::copy_n(label.data() + digitsStart, n - digitsStart, out + digitsStart + pad);
}

// The first and last eight bytes of the sort key as big-endian numbers, for a
// label whose letters and closing digits are each at most eight bytes long:
// every byte between them is '#', so the two numbers order such keys as the
// whole keys do. False for any other label.
bool packSortKey(std::string_view label, std::uint64_t& head, std::uint64_t& tail) {
    const std::size_t n = label.size();
    std::size_t digitsStart = n;
    while (digitsStart > 0 && label[digitsStart - 1] >= '0' && label[digitsStart - 1] <= '9') --digitsStart;
    const std::size_t digits = n - digitsStart;
    if (digitsStart > 8 || digits > 8) return false;
    auto byte = [&](std::size_t k) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(label[k]));
    };
    head = 0;
    for (std::size_t k = 0; k < 8; ++k) head = head << 8 | (k < digitsStart ? byte(k) : std::uint64_t{'#'});
    tail = 0;
    for (std::size_t k = 0; k < 8; ++k)
        tail = tail << 8 | (k + digits < 8 ? std::uint64_t{'#'} : byte(digitsStart + k + digits - 8));
    return true;
}

bool roundedAnglesEqual(double alpha, double beta, double gamma) {
    const double ra = std::round(alpha), rb = std::round(beta), rg = std::round(gamma);
    return ra == rb && rb == rg;
}

} // namespace

// ---- operators from the symbol ---------------------------------------------------------------

std::vector<std::shared_ptr<TWSymmetryOperator>>
velmora::operatorsFromRecords(const std::vector<SymmetryOperatorRec>& records) {
    std::vector<std::shared_ptr<TWSymmetryOperator>> ops;
    ops.reserve(records.size());
    for (const SymmetryOperatorRec& rec : records) {
        IntMatrixRec rotation;
        VectorRec translation;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) rotation.m[i][j] = rec.rotation[i][j];
            translation.xyz[i] = rec.translation[i];
        }
        ops.push_back(std::make_shared<TWSymmetryOperator>(rotation, translation));
    }
    return ops;
}

VLCrystal::OperatorList VLCrystal::operatorsForSymbol(const std::string& symbol, int choice,
                                                      char& lattice) const {
    std::string text = symbol;
    std::vector<SymmetryOperatorRec> records;
    symmetryOperatorRecsForSpacegroupSymbol(text, choice, lattice, records, alpha_, beta_, gamma_);
    return velmora::operatorsFromRecords(records);
}

void VLCrystal::generateGepsFromSpacegroup() {
    if (spaceGroupSymbol_.empty()) spaceGroupSymbol_ = "P 1";
    char lattice = 'P';
    OperatorList ops = operatorsForSymbol(spaceGroupSymbol_, originChoice_, lattice);
    if (lattice == 0) lattice = 'P';
    setLtyp(lattice);
    if (ops.empty()) {
        VLAppController::writeToLog(platform::format(
            "The space group \"%s\" is not known; the crystal uses P 1 instead.", spaceGroupSymbol_.c_str()));
        ltyp_ = 'P';
        spaceGroupSymbol_ = "P 1";
        geps_ = OperatorList{identityOperator("+x +y +z")};
        noteOperatorsMatchSymbol();
        return;
    }
    geps_ = std::move(ops);
    appendLatticeCentringGeps();
    noteOperatorsMatchSymbol();
}

void VLCrystal::appendLatticeCentringGeps() {
    appendLatticeCentringGepsForLetter(ltyp_);
}

void VLCrystal::appendLatticeCentringGepsForLetter(char letter) {
    // An R symbol on axes of equal angles takes the operators of rhombohedral
    // axes from the tables, which carry no centring.
    if (letter == 'R' && (axesAreRhombohedral() || roundedAnglesEqual(alpha_, beta_, gamma_))) letter = 'P';
    int count = 0;
    std::array<VectorRec, 4> centring;
    latticeCentringVectors(letter, count, centring);
    if (count < 2) return;
    OperatorList list = geps_;
    const std::size_t original = list.size();
    for (std::size_t i = 0; i < original; ++i) {
        const std::shared_ptr<TWSymmetryOperator>& op = geps_[i];
        if (!op) continue;
        for (int c = 1; c < count; ++c) {
            VectorRec t = op->trans();
            for (int k = 0; k < 3; ++k) {
                t.xyz[k] += centring[static_cast<std::size_t>(c)].xyz[k];
                if (t.xyz[k] >= 1.0)
                    t.xyz[k] -= 1.0;
                else if (t.xyz[k] <= -1.0)
                    t.xyz[k] += 1.0;
            }
            auto shifted = std::make_shared<TWSymmetryOperator>(*op);
            shifted->setTrans(t);
            const bool present = std::any_of(list.begin(), list.end(), [&](const auto& other) {
                return other && shifted->isEqualToSymmetryOperator(*other);
            });
            if (!present) list.push_back(std::move(shifted));
        }
    }
    setGeps(std::move(list));
}

// ---- inversion and identity ------------------------------------------------------------------

bool VLCrystal::hasCentreOfSymmetry() const {
    return std::any_of(geps_.begin(), geps_.end(),
                       [](const auto& op) { return op && op->isInversionOperator(); });
}

bool VLCrystal::symmetryIncludesInversion() const {
    return hasCentreOfSymmetry();
}

void VLCrystal::verifySymmetryHasIdentityOperator() {
    if (std::any_of(geps_.begin(), geps_.end(),
                    [](const auto& op) { return op && op->isIdentityOperator(); }))
        return;
    geps_.push_back(identityOperator("   +x       +y       +z  "));
}

// ---- repeats and centred copies ----------------------------------------------------------------

VLCrystal::OperatorList VLCrystal::removeDuplicateGepsFromArray(const OperatorList& operators) {
    OperatorList kept;
    kept.reserve(operators.size());
    for (const auto& op : operators) {
        if (!op) continue;
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
            return op->isEqualToSymmetryOperator(*other);
        });
        if (!seen) kept.push_back(op);
    }
    return kept;
}

void VLCrystal::removeDuplicateGeps() {
    setGeps(removeDuplicateGepsFromArray(geps_));
}

VLCrystal::OperatorList VLCrystal::uniqueGeps() const {
    if (geps_.empty()) return OperatorList{identityOperator("x y z")};
    int count = 0;
    std::array<VectorRec, 4> centring;
    latticeCentringVectors(ltyp_, count, centring);
    if (count < 2) return geps_;
    OperatorList kept;
    for (const auto& op : geps_) {
        if (!op) continue;
        bool related = false;
        for (const auto& other : kept) {
            for (int c = 0; c < count && !related; ++c)
                related = op->isRelatedTo(*other, centring[static_cast<std::size_t>(c)]);
            if (related) break;
        }
        if (!related) kept.push_back(op);
    }
    return kept;
}

std::shared_ptr<TWSymmetryOperator> VLCrystal::symmetryOperatorRelatingAtom(const VLAtom& atom,
                                                                            const VLSite& site) const {
    if (geps_.empty()) return nullptr;
    if (geps_.size() == 1) return geps_.front();
    VectorRec a;
    wrapVectorRecIntoCell(a, makeVectorRec(atom.x, atom.y, atom.z));
    const VectorRec p = site.fracCoordinates();
    for (const auto& op : geps_) {
        if (!op) continue;
        if (samePositionInLattice(wrappedImage(op.get(), p, originShift_), a, kRelatingTolerance)) return op;
    }
    std::fprintf(stderr, "unable to find symmetry operator for atom %s at {%.4f, %.4f, %.4f}\n",
                 site.label().c_str(), atom.x, atom.y, atom.z);
    return nullptr;
}

// ---- space-group detection ----------------------------------------------------------------------

bool VLCrystal::detectSpacegroup() {
    if (geps_.empty()) return true;
    removeDuplicateGeps();
    // The operators as their texts read back: translations rounded to the
    // printing table, rows cut with the text.
    std::array<SymmetryOperatorRec, maximumSymmetryOperators> records;
    const std::size_t n = std::min(geps_.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) records[i] = geps_[i]->printedRec(kOperatorTextLength);
    const std::span<const SymmetryOperatorRec> read(records.data(), n);

    char lattice = 'P';
    std::string symbol;
    int choice = 0;
    if (detectSpacegroupFromOperators(read, lattice, symbol, choice)) {
        setSpaceGroupSymbol(symbol);
        setOriginChoice(choice);
        setLtyp(lattice);
        setOriginShift(originShift_);
        noteOperatorsMatchSymbol();
        return true;
    }

    VectorRec shift = zeroVectorRec();
    const bool found = detectSpacegroupWithOriginShift(read, lattice, symbol, choice, shift) != 0;
    char tableLattice = 'P';
    geps_ = found ? operatorsForSymbol(symbol, choice, tableLattice) : OperatorList{};
    if (found) {
        // The centred copies belong to the lattice just found, not to the crystal's previous one.
        appendLatticeCentringGepsForLetter(lattice);
        setSpaceGroupSymbol(symbol);
        setOriginChoice(choice);
        setLtyp(lattice);
        setOriginShift(shift);
        noteOperatorsMatchSymbol();
        return true;
    }
    setSpaceGroupSymbol("P 1");
    setOriginChoice(0);
    setLtyp('P');
    setGeps(OperatorList{identityOperator("+x +y +z")});
    noteOperatorsMatchSymbol();
    return false;
}

bool VLCrystal::detectSpacegroupKeepingOwnOperators(std::string_view ownSymbol) {
    if (geps_.empty()) return true;
    // Copies first: detection replaces the operators and the symbol, which
    // `ownSymbol` may view.
    const OperatorList operators = removeDuplicateGepsFromArray(geps_);
    std::string symbol(ownSymbol);
    if (detectSpacegroup()) return true;
    if (!symbol.empty()) {
        std::string looked = symbol;
        int originChoice = 0, system = 0;
        normalizeSpacegroupSymbol(looked, originChoice);
        if (crystalSystemForSpacegroupSymbol(looked, originChoice, system, 0.0, 0.0, 0.0)) symbol.clear();
    }
    setSpaceGroupSymbol(symbol);
    setOriginChoice(0);
    setLtyp('P');
    setGeps(operators);
    verifySymmetryHasIdentityOperator();
    return false;
}

std::string VLCrystal::symbolTextFromOutside(std::string_view text, std::string_view source) {
    if (text.size() <= kMaxSymbolTextLength) return std::string(text);
    std::size_t cut = kMaxSymbolTextLength;
    // Not inside a UTF-8 sequence: back to the byte that starts a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    VLAppController::writeToLog(platform::format(
        "The space-group symbol of %.*s is %zu bytes long; only its first %zu bytes are kept",
        static_cast<int>(source.size()), source.data(), text.size(), cut));
    return std::string(text.substr(0, cut));
}

// ---- expansion to P 1 -------------------------------------------------------------------------

void VLCrystal::discardSymmetry() {
    SiteList expanded;
    for (const auto& site : sites_) {
        if (!site || site->atoms().size() < 2) {
            if (site) expanded.push_back(site);
            continue;
        }
        const std::vector<VLAtom> atoms = site->atoms();
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            std::shared_ptr<VLSite> part = site->copy();
            part->x = atoms[i].x;
            part->y = atoms[i].y;
            part->z = atoms[i].z;
            part->setAtoms({atoms[i]});
            if (i > 0)
                part->setLabel(platform::format("%s_%ld", site->label().c_str(), static_cast<long>(i + 1)));
            expanded.push_back(std::move(part));
        }
    }
    sites_ = std::move(expanded);
    spaceGroupSymbol_ = "P 1";
    ltyp_ = 'P';
}

// ---- the unit cell -------------------------------------------------------------------------------

void VLCrystal::generateUnitCell() {
    const VectorRec origin = originShift_;
    std::vector<OperatorParts> operators(geps_.size());
    for (std::size_t k = 0; k < geps_.size(); ++k)
        if (const auto& op = geps_[k]) operators[k] = OperatorParts(*op);
    for (const auto& site : sites_) {
        if (!site) continue;
        site->moveIntoCell();
        const VectorRec p = site->fracCoordinates();
        std::vector<VLAtom> atoms;
        atoms.reserve(operators.size());
        for (const OperatorParts& op : operators) {
            const VectorRec q = wrappedImage(op, p, origin);
            const bool seen = std::any_of(atoms.begin(), atoms.end(), [&](const VLAtom& a) {
                return sameWrappedPosition(a, q, kAtomTolerance);
            });
            if (!seen) atoms.emplace_back(q.x, q.y, q.z);
        }
        site->setAtoms(std::move(atoms));
    }
}

// ---- tidying after reading ----------------------------------------------------------------------

void VLCrystal::detectHexagonalFractions() {
    if (!axesAreHexagonal() || !platform::UserDefaults::standard().boolForKey("AutoDetectHexagonalFractions"))
        return;
    static constexpr double kSixths[4] = {1.0 / 6.0, 1.0 / 3.0, 2.0 / 3.0, 5.0 / 6.0};
    for (const auto& site : sites_) {
        if (!site) continue;
        double v[3] = {site->x, site->y, site->z};
        bool changed = false;
        for (double& c : v)
            for (const double f : kSixths)
                if (std::fabs(c - f) < kFractionTolerance) {
                    changed = changed || c != f;
                    c = f;
                    break;
                }
        if (!changed) continue;
        site->setX(v[0]);
        site->setY(v[1]);
        site->setZ(v[2]);
    }
}

void VLCrystal::mergeDuplicateSites() {
    detectHexagonalFractions();
    // Only a site that is not full merges into one before it: with none, the
    // list stays as it is (and is not copied).
    const auto partial = [](const std::shared_ptr<VLSite>& q) {
        return q && q->totalOccupancy() <= kFullOccupancy;
    };
    if (sites_.size() >= 2 && std::any_of(sites_.begin() + 1, sites_.end(), partial)) {
        SiteList list = sites_;
        std::size_t i = 1;
        while (i < list.size()) {
            const std::shared_ptr<VLSite>& q = list[i]; // not used once erased
            if (!partial(q)) {
                ++i;
                continue;
            }
            const double qTotal = q->totalOccupancy();
            bool merged = false;
            for (std::size_t j = 0; j < i; ++j) {
                const std::shared_ptr<VLSite>& r = list[j];
                if (!r) continue;
                if (!(std::fabs(r->x - q->x) < kMergeTolerance && std::fabs(r->y - q->y) < kMergeTolerance &&
                      std::fabs(r->z - q->z) < kMergeTolerance &&
                      (1.0 - r->totalOccupancy()) - qTotal > -kMergeTolerance))
                    continue;
                r->stopObservingContent();
                r->stopObservingChildren();
                for (const auto& occupant : q->occupants()) {
                    if (!occupant) continue;
                    std::shared_ptr<VLSiteOccupant> same;
                    for (const auto& mine : r->occupants())
                        if (mine && mine->symbol() == occupant->symbol()) {
                            same = mine;
                            break;
                        }
                    if (same)
                        same->setOccupancy(same->occupancy() + occupant->occupancy());
                    else
                        r->addOccupant(occupant->copy());
                }
                r->startObservingContent();
                r->startObservingChildren();
                // One site keeps one displacement: say so when the other differed.
                if (!sameDisplacement(r->thermalEllipsoid().get(), q->thermalEllipsoid().get()))
                    VLAppController::writeToLog(platform::format(
                        "Sites '%s' and '%s' share one position and are merged into one site; it keeps the "
                        "displacement of '%s' (%s), not that of '%s' (%s)",
                        r->label().c_str(), q->label().c_str(), r->label().c_str(),
                        displacementText(r->thermalEllipsoid().get()).c_str(), q->label().c_str(),
                        displacementText(q->thermalEllipsoid().get()).c_str()));
                const bool hadOccupants = !q->occupants().empty();
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                if (!hadOccupants) ++i;
                merged = true;
                break;
            }
            if (!merged) ++i;
        }
        if (list.size() < sites_.size()) sites_ = std::move(list);
    }
    for (const auto& site : sites_)
        if (site) site->sortOccupants();
}

namespace {

bool labelOrder(const std::shared_ptr<VLSite>& a, const std::shared_ptr<VLSite>& b) {
    if (!a) return b != nullptr;
    return a->compareByLabel(b.get()) < 0;
}

} // namespace

void VLCrystal::sortSitesByLabel() {
    // The order of labelOrder, from keys made once per site: two numbers for
    // the usual short labels, else the whole 79-byte keys in one buffer.
    // Absent sites take part as labelOrder has them (first): with labels
    // that hold '#', the order is not transitive, and the outcome then rests
    // on every comparison of the sort.
    struct Entry {
        std::uint64_t head = 0, tail = 0;
        std::uint64_t text = 0; // a label of up to eight bytes, big-endian, for labels of one length
        std::size_t index = 0;
        std::size_t size = 0; // of the label
        bool present = false;
    };
    const std::size_t n = sites_.size();
    std::vector<Entry> entries(n);
    bool packed = true;
    for (std::size_t k = 0; k < n; ++k) {
        Entry& e = entries[k];
        e.index = k;
        if (!sites_[k]) continue;
        const std::string& label = sites_[k]->label();
        e.present = true;
        e.size = label.size();
        for (std::size_t c = 0; c < 8; ++c)
            e.text = e.text << 8 | (c < label.size() ? static_cast<unsigned char>(label[c]) : 0u);
        packed = packSortKey(label, e.head, e.tail) && packed;
    }
    std::vector<char> keys;
    if (!packed) {
        keys.resize(n * kSortKeyLength);
        for (const Entry& e : entries)
            if (e.present) writeSortKey(sites_[e.index]->label(), keys.data() + e.index * kSortKeyLength);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (!a.present) return b.present;
        if (!b.present) return false;
        if (a.size == b.size)
            return a.size <= 8 ? a.text < b.text : sites_[a.index]->label() < sites_[b.index]->label();
        if (packed) return a.head != b.head ? a.head < b.head : a.tail < b.tail;
        return std::memcmp(keys.data() + a.index * kSortKeyLength, keys.data() + b.index * kSortKeyLength,
                           kSortKeyLength) < 0;
    });
    SiteList sorted;
    sorted.reserve(n);
    for (const Entry& e : entries) sorted.push_back(std::move(sites_[e.index]));
    sites_ = std::move(sorted);
}

std::map<const VLSite*, std::string> VLCrystal::mapUniqueLabelsToSites() const {
    std::map<const VLSite*, std::string> map;
    SiteList sorted;
    for (const auto& site : sites_)
        if (site) sorted.push_back(site);
    if (sorted.empty()) return map;
    std::stable_sort(sorted.begin(), sorted.end(), labelOrder);

    // Every label in use, so that no made-up label repeats one of them.
    std::set<std::string> taken;
    for (const auto& site : sorted) taken.insert(site->label());

    map[sorted.front().get()] = sorted.front()->label();
    std::string current = sorted.front()->label();
    std::vector<const VLSite*> duplicates;
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        const VLSite* site = sorted[k].get();
        const bool same = site->label() == current;
        if (same)
            duplicates.push_back(site);
        else
            map[site] = site->label();
        const bool endsRun = !same || k + 1 == sorted.size();
        if (endsRun && !duplicates.empty()) {
            const std::string prefix = current + "_";
            long n = 1;
            for (const VLSite* duplicate : duplicates) {
                std::string label = prefix + platform::format("%ld", n);
                while (taken.count(label)) label = prefix + platform::format("%ld", ++n);
                taken.insert(label);
                map[duplicate] = label;
                ++n;
            }
            duplicates.clear();
        }
        if (!same) current = site->label();
    }
    return map;
}
