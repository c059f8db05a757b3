/*
 * Keeps a crystal's cell, space group, symmetry operators, sites, reflexions and profile settings
 * together and derives further quantities from them. Cell edits recompute the reciprocal cell, the
 * volume and both metric tensors, which the spacing calculation and the ellipsoid conversions then
 * rely on. Density and formula are summed over sites, each occupant weighted by its occupancy and
 * the site's number of positions in the cell. The space group symbol, looked up in the tables,
 * gives the crystal system, which in turn decides which cell parameters are printed and which
 * constraints are tested. List setters announce their changes to observers.
 */
#include "crystal/VLCrystal.h"

#include "services/VLAppController.h"
#include "core/SpacegroupTables.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLAtomicScatteringFactor.h"
#include "core/Elements.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"

#include <cmath>
#include <set>

namespace {

constexpr double kAvogadroFactor = 1660.56; // g/mol per Å³ in kg m⁻³ (1e27 / 6.022e23)

// Entry ij is the dot product of axes i and j: squared edges on the diagonal, edge times edge
// times cosine elsewhere. Alpha lies between b and c, beta between a and c, gamma between a and b.
// With a = b = 4 and gamma = 120° the ab entry is 4 · 4 · (−0.5) = −8. The formula holds for
// direct and reciprocal axes alike; angles are in degrees.
MatrixRec metricFromCell(double a, double b, double c, double alpha, double beta, double gamma) {
    double ca = std::cos(alpha * kDegreesToRadians);
    double cb = std::cos(beta * kDegreesToRadians);
    double cg = std::cos(gamma * kDegreesToRadians);
    return makeMatrixRec(a * a, a * b * cg, a * c * cb, a * b * cg, b * b, b * c * ca, a * c * cb, b * c * ca,
                         c * c);
}

} // namespace

// ---- making ------------------------------------------------------------------------------

platform::Dictionary VLCrystal::factoryDefaults() {
    // These key names must match the ones the default constructor reads from the user defaults.
    platform::Dictionary d;
    d["ParticleSize"] = 10000.0;
    d["IsotropicStrain"] = 0.0;
    d["UseThermalEllipsoids"] = true;
    d["UsePreferredOrientation"] = false;
    d["PreferredOrientationType"] = 1;
    d["PreferredOrientationVectorType"] = 1;
    d["PreferredOrientationH"] = 0.0;
    d["PreferredOrientationK"] = 0.0;
    d["PreferredOrientationL"] = 1.0;
    d["PreferredOrientationAmount"] = 0.9;
    return d;
}

VLCrystal::VLCrystal() {
    // Derived values are filled in at once, so a new crystal is consistent before any cell edit.
    calculateReciprocalCell();
    calculateMetricTensor();
    sites_.push_back(std::make_shared<VLSite>());
    // Only this constructor consults the user defaults; the copying and unarchiving constructors
    // take the same settings from their source.
    const platform::UserDefaults& d = platform::UserDefaults::standard();
    useEllipsoids_ = d.boolForKey("UseThermalEllipsoids");
    particleSize_ = d.doubleForKey("ParticleSize");
    strain_ = d.doubleForKey("IsotropicStrain");
    usePreferredOrientation_ = d.boolForKey("UsePreferredOrientation");
    preferredOrientationType_ = static_cast<int>(d.integerForKey("PreferredOrientationType"));
    preferredOrientationVectorType_ = static_cast<int>(d.integerForKey("PreferredOrientationVectorType"));
    preferredOrientationVector_ =
        makeVectorRec(d.doubleForKey("PreferredOrientationH"), d.doubleForKey("PreferredOrientationK"),
                      d.doubleForKey("PreferredOrientationL"));
    preferredOrientationAmount_ = d.doubleForKey("PreferredOrientationAmount");
}

// Derived cell values are copied as they stand rather than recomputed.
// normalizationForMarchEquation is the exception: it starts at 0 and is not taken from the other
// crystal.
VLCrystal::VLCrystal(const VLCrystal& o)
    : VLCrystalFormulae(o), platform::Archivable(o), platform::PropertyObservable(o),
      normalizationForMarchEquation(0.0), a_(o.a_), b_(o.b_), c_(o.c_), alpha_(o.alpha_), beta_(o.beta_),
      gamma_(o.gamma_), aStar_(o.aStar_), bStar_(o.bStar_), cStar_(o.cStar_), alphaStar_(o.alphaStar_),
      betaStar_(o.betaStar_), gammaStar_(o.gammaStar_), volume_(o.volume_),
      reciprocalMetricTensor_(o.reciprocalMetricTensor_), directMetricTensor_(o.directMetricTensor_),
      spaceGroupSymbol_(o.spaceGroupSymbol_), notes_(o.notes_), ltyp_(o.ltyp_), originShift_(o.originShift_),
      originChoice_(o.originChoice_), hasEllipsoids_(o.hasEllipsoids_), useEllipsoids_(o.useEllipsoids_),
      refs_(o.refs_), maxIntensity_(o.maxIntensity_), particleSize_(o.particleSize_), strain_(o.strain_),
      usePreferredOrientation_(o.usePreferredOrientation_),
      preferredOrientationType_(o.preferredOrientationType_),
      preferredOrientationVectorType_(o.preferredOrientationVectorType_),
      preferredOrientationVector_(o.preferredOrientationVector_),
      preferredOrientationAmount_(o.preferredOrientationAmount_), isCentrosymmetric_(o.isCentrosymmetric_),
      hasInversionOperator_(o.hasInversionOperator_) {
    operatorSource_ = o.operatorSource_;
    // Operators are held by shared pointers, so each one is duplicated; sharing them would let an
    // edit in one crystal show up in the other. Null entries are dropped, so the copy may hold
    // fewer elements. The sites are treated in the same way.
    geps_.reserve(o.geps_.size());
    for (const auto& op : o.geps_)
        if (op) geps_.push_back(std::make_shared<TWSymmetryOperator>(*op));
    sites_.reserve(o.sites_.size());
    for (const auto& site : o.sites_)
        if (site) sites_.push_back(site->copy());
}

VLCrystal::VLCrystal(const platform::KeyedUnarchiver& c)
    : normalizationForMarchEquation(0.0), a_(c.decodeDouble("a")), b_(c.decodeDouble("b")),
      c_(c.decodeDouble("c")), alpha_(c.decodeDouble("alpha")), beta_(c.decodeDouble("beta")),
      gamma_(c.decodeDouble("gamma")), aStar_(c.decodeDouble("aStar")), bStar_(c.decodeDouble("bStar")),
      cStar_(c.decodeDouble("cStar")), alphaStar_(c.decodeDouble("alphaStar")),
      betaStar_(c.decodeDouble("betaStar")), gammaStar_(c.decodeDouble("gammaStar")),
      volume_(c.decodeDouble("volume")),
      spaceGroupSymbol_(
          symbolTextFromOutside(c.decodeString("spacegroup").value_or(""), "an archived crystal")),
      notes_(c.decodeString("notes").value_or("")), ltyp_(static_cast<char>(c.decodeInteger("ltyp"))),
      originShift_(decodeVectorRecForKey(c, "originShift")),
      originChoice_(static_cast<int>(c.decodeInteger("originChoice"))),
      geps_(c.decodeObjects<TWSymmetryOperator>("geps")), hasEllipsoids_(c.decodeBool("hasEllipsoids")),
      useEllipsoids_(c.decodeBool("useEllipsoids")), sites_(c.decodeObjects<VLSite>("sites")),
      refs_(c.decodeObjectValues<VLReflexion>("refs")), maxIntensity_(c.decodeDouble("maxIntensity")),
      particleSize_(c.decodeDouble("particleSize")), strain_(c.decodeDouble("strain")),
      usePreferredOrientation_(c.decodeBool("usePreferredOrientation")),
      preferredOrientationType_(static_cast<int>(c.decodeInteger("preferredOrientationType"))),
      preferredOrientationVectorType_(static_cast<int>(c.decodeInteger("preferredOrientationVectorType"))),
      preferredOrientationVector_(decodeVectorRecForKey(c, "preferredOrientationVector")),
      preferredOrientationAmount_(c.decodeDouble("preferredOrientationAmount")),
      isCentrosymmetric_(c.decodeBool("isCentrosymmetric")),
      hasInversionOperator_(c.decodeBool("hasInversionOperator")) {
    // The same upper limit as in setGeps: operators beyond it are cut from the end of the list.
    if (geps_.size() > kMaxOperators) geps_.resize(kMaxOperators);
    // The tensors are not archived and must be rebuilt here. The reciprocal cell and the volume
    // are kept as archived, so the reciprocal tensor follows the stored starred values and not a
    // fresh calculation.
    calculateMetricTensor();
    // Archived operators belong to the archived symbol.
    if (!geps_.empty()) noteOperatorsMatchSymbol();
}

VLCrystal::~VLCrystal() = default;

platform::ArchiveClass VLCrystal::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLCrystal>(c); }};
}

platform::ArchiveClasses VLCrystal::archiveClasses() {
    // A crystal archive also contains sites, operators and reflexions, so their classes have to be
    // listed along with the crystal's own. A further archived type held by the crystal would need
    // an entry here.
    platform::ArchiveClasses classes = VLSite::archiveClasses();
    classes.push_back(archiveClass());
    classes.push_back(TWSymmetryOperator::archiveClass());
    classes.push_back(VLReflexion::archiveClass());
    return classes;
}

void VLCrystal::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeDouble("a", a_);
    c.encodeDouble("b", b_);
    c.encodeDouble("c", c_);
    c.encodeDouble("alpha", alpha_);
    c.encodeDouble("beta", beta_);
    c.encodeDouble("gamma", gamma_);
    c.encodeDouble("aStar", aStar_);
    c.encodeDouble("bStar", bStar_);
    c.encodeDouble("cStar", cStar_);
    c.encodeDouble("alphaStar", alphaStar_);
    c.encodeDouble("betaStar", betaStar_);
    c.encodeDouble("gammaStar", gammaStar_);
    c.encodeDouble("volume", volume_);
    c.encodeString("spacegroup", spaceGroupSymbol_);
    c.encodeString("notes", notes_);
    // The cast through unsigned char keeps the stored number in 0 ... 255 whether or not char is
    // signed on the platform; 'P' is stored as 80 and cast back to char on reading.
    c.encodeInteger("ltyp", static_cast<unsigned char>(ltyp_));
    encodeVectorRecForKey(c, "originShift", originShift_);
    c.encodeInteger("originChoice", originChoice_);
    c.encodeObjects("geps", geps_);
    c.encodeBool("isCentrosymmetric", isCentrosymmetric_);
    c.encodeBool("hasInversionOperator", hasInversionOperator_);
    c.encodeBool("hasEllipsoids", hasEllipsoids_);
    c.encodeBool("useEllipsoids", useEllipsoids_);
    c.encodeObjects("sites", sites_);
    c.encodeObjectValues("refs", refs_);
    c.encodeDouble("maxIntensity", maxIntensity_);
    c.encodeDouble("particleSize", particleSize_);
    c.encodeDouble("strain", strain_);
    c.encodeBool("usePreferredOrientation", usePreferredOrientation_);
    c.encodeInteger("preferredOrientationType", preferredOrientationType_);
    c.encodeInteger("preferredOrientationVectorType", preferredOrientationVectorType_);
    encodeVectorRecForKey(c, "preferredOrientationVector", preferredOrientationVector_);
    c.encodeDouble("preferredOrientationAmount", preferredOrientationAmount_);
}

// ---- list properties -----------------------------------------------------------------------

void VLCrystal::setGeps(OperatorList geps) {
    // The list is cut to the limit before it is stored, so observers never see an oversized one.
    // noteOperatorsMatchSymbol runs before the closing notification, so its effect is in place
    // when observers react.
    if (geps.size() > kMaxOperators) geps.resize(kMaxOperators);
    willChangeValueForKey("geps");
    geps_ = std::move(geps);
    noteOperatorsMatchSymbol();
    didChangeValueForKey("geps");
}

void VLCrystal::setSites(SiteList sites) {
    // The labels are derived from the sites, so replacing the sites changes them too. Both keys
    // are opened before the write and closed after it in reverse order, which keeps the pairs
    // nested.
    willChangeValueForKey("siteLabels");
    willChangeValueForKey("sites");
    sites_ = std::move(sites);
    didChangeValueForKey("sites");
    didChangeValueForKey("siteLabels");
}

void VLCrystal::setRefs(std::vector<VLReflexion> refs, bool announce) {
    // Without announce the list is swapped silently, and observers of "refs" are not told that it
    // changed.
    if (!announce) {
        refs_ = std::move(refs);
        return;
    }
    willChangeValueForKey("refs");
    refs_ = std::move(refs);
    didChangeValueForKey("refs");
}

void VLCrystal::setPreferredOrientationHValue(double v) {
    // One component is changed in a copy and the whole vector goes through its setter, so the
    // other two components survive and the member is not written directly. The K and L setters
    // work alike.
    VectorRec p = preferredOrientationVector_;
    p.x = v;
    setPreferredOrientationVector(p);
}

void VLCrystal::setPreferredOrientationKValue(double v) {
    VectorRec p = preferredOrientationVector_;
    p.y = v;
    setPreferredOrientationVector(p);
}

void VLCrystal::setPreferredOrientationLValue(double v) {
    VectorRec p = preferredOrientationVector_;
    p.z = v;
    setPreferredOrientationVector(p);
}

// ---- cell geometry -----------------------------------------------------------------------

void VLCrystal::calculateReciprocalCell() {
    const double ra = alpha_ * kDegreesToRadians, rb = beta_ * kDegreesToRadians,
                 rg = gamma_ * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const double sg = std::sin(rg), cg = std::cos(rg);
    // The angles come first because the edges below need their sines. With alpha = beta = 90° and
    // gamma = 120°, gamma* = acos(0.5) = 60°. Angles that cannot form a cell push the argument
    // outside −1 ... 1; acos then gives NaN, which spreads to the edges, the volume and the
    // tensors.
    alphaStar_ = std::acos((cb * cg - ca) / (sb * sg)) * kRadiansToDegrees;
    betaStar_ = std::acos((cg * ca - cb) / (sg * sa)) * kRadiansToDegrees;
    gammaStar_ = std::acos((ca * cb - cg) / (sa * sb)) * kRadiansToDegrees;
    // For a = b = 4, c = 5 and gamma = 120°, a* = 1 / (4 · 0.866) = 0.2887 and c* = 0.2. The
    // volume is computed last because it divides by c*: 4 · 4 · 0.866 / 0.2 = 69.28. An edge of 0
    // or an angle of 0° breaks these divisions.
    aStar_ = 1.0 / (a_ * sg * std::sin(betaStar_ * kDegreesToRadians));
    bStar_ = 1.0 / (b_ * sa * std::sin(gammaStar_ * kDegreesToRadians));
    cStar_ = 1.0 / (c_ * sb * std::sin(alphaStar_ * kDegreesToRadians));
    // The volume is shown and edited: its observers hear the new value.
    setVolume(a_ * b_ * sg / cStar_);
}

void VLCrystal::setCellParameter(double& field, double value, const char* key) {
    // The new value must be stored first, since both calculations read the members. The tensors
    // come last because the reciprocal one is made from the starred values that
    // calculateReciprocalCell has just set.
    setProperty(field, value, key);
    calculateReciprocalCell();
    calculateMetricTensor();
}

double VLCrystal::cellVolumeWithA(double a, double b, double c, double alpha, double beta, double gamma) {
    const double ra = alpha * kDegreesToRadians, rb = beta * kDegreesToRadians,
                 rg = gamma * kDegreesToRadians;
    // Works on the arguments alone, so a trial cell can be measured without altering a crystal.
    // Only alpha* is needed: since c* = 1 / (c · sin beta · sin alpha*), the product below equals
    // the a · b · sin gamma / c* of calculateReciprocalCell.
    const double alphaStar =
        std::acos((std::cos(rb) * std::cos(rg) - std::cos(ra)) / (std::sin(rb) * std::sin(rg)));
    return a * b * c * std::sin(rb) * std::sin(rg) * std::sin(alphaStar);
}

void VLCrystal::calculateMetricTensor() {
    directMetricTensor_ = metricFromCell(a_, b_, c_, alpha_, beta_, gamma_);
    reciprocalMetricTensor_ = metricFromCell(aStar_, bStar_, cStar_, alphaStar_, betaStar_, gammaStar_);
}

double VLCrystal::reciprocalDSpacingForH(int h, int k, int l) const {
    const MatrixRec& g = reciprocalMetricTensor_;
    // The indices become doubles before they are multiplied, so large ones cannot overflow an int.
    const double dh = h, dk = k, dl = l;
    // The result is 1/d, not d. The factor 2 stands for the mirrored off-diagonal elements, which
    // are not added separately. In a cubic cell with a = 4, g.m11 is 0.0625, so (1, 1, 0) gives
    // √0.125 = 0.3536 and d = 2.828. For (0, 0, 0) the result is 0 and must not be inverted.
    return std::sqrt(dh * dh * g.m11 + dk * dk * g.m22 + dl * dl * g.m33 + 2.0 * dh * dk * g.m12 +
                     2.0 * dh * dl * g.m13 + 2.0 * dk * dl * g.m23);
}

double VLCrystal::calculateDensity() const {
    // Without sites or volume there is no density, and the early return also avoids the division
    // by zero at the end.
    if (sites_.empty() || volume_ == 0.0) return 0.0;
    double total = 0.0;
    std::set<std::string> unknown;
    for (const auto& site : sites_) {
        double s = 0.0;
        for (const auto& occupant : site->occupants()) {
            // Written as a negated comparison so that a NaN occupancy is skipped as well, along
            // with nearly empty occupants.
            if (!(occupant->occupancy() > 0.001)) continue;
            double m = velmora::elementMass(occupant->symbol());
            // A mass of 0 marks a symbol without a known mass. The set keeps each such symbol
            // once, so one log line covers them all however many sites use them.
            if (m == 0.0) {
                unknown.insert(occupant->symbol());
                m = 16.0;
            }
            s += occupant->occupancy() * m;
        }
        // At this point s is the mass at a single position of the site; the factor extends it to
        // all equivalent positions in the cell.
        total += s * static_cast<double>(site->numInCell());
    }
    if (!unknown.empty()) {
        std::string list;
        for (const std::string& symbol : unknown) list += (list.empty() ? "'" : ", '") + symbol + "'";
        VLAppController::writeErrorToLog("Density: no atomic mass for " + list + "; counted as 16.0 each");
    }
    // The result is in kg/m³: a cell content of 233.76 g/mol in 179.4 Å³ gives 1660.56 · 233.76 /
    // 179.4, about 2164.
    return kAvogadroFactor * total / volume_;
}

long VLCrystal::numAtomsInCell() const {
    long n = 0;
    // Positions are counted, not atoms weighted by occupancy: a half-occupied site with 4
    // positions adds 4.
    for (const auto& site : sites_) n += site->numInCell();
    return n;
}

std::string VLCrystal::unitCellString() const {
    // Parameters fixed by the crystal system are left out, so a cubic cell prints a alone. The
    // numbers are those of crystalSystemStringForIndex; triclinic (1) and unknown (0) fall to the
    // default and print all six.
    switch (crystalSystem()) {
    case 2:
        return platform::format("a = %.4f Å; b = %.4f Å; c = %.4f Å; β = %.3f°", a_, b_, c_, beta_);
    case 3:
        return platform::format("a = %.4f Å; b = %.4f Å; c = %.4f Å", a_, b_, c_);
    case 4:
    case 5:
    case 7:
        return platform::format("a = %.4f Å; c = %.4f Å", a_, c_);
    case 6:
        return platform::format("a = %.4f Å", a_) + "; " + platform::format("α = %.3f°", alpha_);
    case 8:
        return platform::format("a = %.4f Å", a_);
    default:
        return platform::format("a = %.4f Å; b = %.4f Å; c = %.4f Å; α = %.3f°; β = %.3f°; γ = %.3f°", a_, b_,
                                c_, alpha_, beta_, gamma_);
    }
}

// ---- crystal system ------------------------------------------------------------------------

int VLCrystal::crystalSystemIndexForSpacegroupSymbol(const std::string& symbol, double alpha, double beta,
                                                     double gamma) {
    if (symbol.empty()) return 0;
    std::string text = symbol;
    // The starting value 1 is not a fallback: a failed lookup returns 0, which keeps an unknown
    // symbol distinct from triclinic.
    int system = 1;
    if (!crystalSystemForSpacegroupSymbol(text, 0, system, alpha, beta, gamma)) return 0;
    return system;
}

std::string VLCrystal::crystalSystemStringForIndex(int index) {
    static const char* const kNames[] = {"Triclinic", "Monoclinic",   "Orthorhombic", "Tetragonal",
                                         "Trigonal",  "Rhombohedral", "Hexagonal",    "Cubic"};
    // Indexes start at 1 and the array at 0, so 6 reads kNames[5], "Rhombohedral".
    return index >= 1 && index <= 8 ? kNames[index - 1] : "Unknown";
}

std::string VLCrystal::crystalSystemStringForSpacegroupSymbol(const std::string& symbol, double alpha,
                                                              double beta, double gamma) {
    return crystalSystemStringForIndex(crystalSystemIndexForSpacegroupSymbol(symbol, alpha, beta, gamma));
}

int VLCrystal::crystalSystem() const {
    return crystalSystemIndexForSpacegroupSymbol(spaceGroupSymbol_, alpha_, beta_, gamma_);
}

std::string VLCrystal::crystalSystemString() const {
    return crystalSystemStringForIndex(crystalSystem());
}

bool VLCrystal::isHexagonalOrTrigonal() const {
    std::string text = spaceGroupSymbol_, schoenflies, full;
    int number = 0, system = 1, count = 0;
    if (!spacegroupInfoForSymbol(text, schoenflies, full, 0, 0, number, system, count)) return false;
    // The range 5 ... 7 takes in trigonal, rhombohedral and hexagonal. Unlike crystalSystem, this
    // lookup receives no cell angles, so the answer depends on the symbol alone.
    return system >= 5 && system <= 7;
}

bool VLCrystal::hasSymmetryCompliantUnitCell() const {
    switch (crystalSystem()) {
    case 2:
        return axesAreMonoclinic();
    case 3:
        return axesAreOrthogonal();
    case 4:
        return axesAreTetragonal();
    case 5:
    case 7:
        return axesAreHexagonal();
    case 6:
        return axesAreRhombohedral();
    case 8:
        return axesAreCubic();
    // Triclinic cells have no constraints, and an unknown symbol gives none to test, so both count
    // as compliant.
    default:
        return true;
    }
}

bool VLCrystal::axesAreOrthogonal() const {
    // Angles are compared exactly while the edge tests below allow a difference of less than 1e-4.
    // An angle of 89.9999 fails, but edges of 4.00000 and 4.00005 count as equal.
    return alpha_ == 90.0 && beta_ == 90.0 && gamma_ == 90.0;
}
bool VLCrystal::axesAreTetragonal() const {
    return axesAreOrthogonal() && std::fabs(a_ - b_) < 1e-4;
}
bool VLCrystal::axesAreCubic() const {
    return axesAreOrthogonal() && std::fabs(a_ - b_) < 1e-4 && std::fabs(b_ - c_) < 1e-4;
}
bool VLCrystal::axesAreHexagonal() const {
    return alpha_ == 90.0 && beta_ == 90.0 && gamma_ == 120.0 && std::fabs(a_ - b_) < 1e-4;
}
bool VLCrystal::axesAreRhombohedral() const {
    // Here the angles only have to agree after rounding to whole degrees: 60.4, 59.6 and 60.0 all
    // become 60 and pass.
    double ra = std::round(alpha_), rb = std::round(beta_), rg = std::round(gamma_);
    return ra == rb && rb == rg && std::fabs(a_ - b_) < 1e-4 && std::fabs(b_ - c_) < 1e-4;
}
bool VLCrystal::axesAreMonoclinic() const {
    char axis = 0;
    // A symbol without a unique axis cannot be judged monoclinic and counts as a mismatch.
    // Otherwise the angle named after the axis is left free and the other two must be 90; for 'b'
    // that frees beta.
    if (!uniqueAxisForSpacegroupSymbol(spaceGroupSymbol_, axis)) return false;
    switch (axis) {
    case 'c':
        return alpha_ == 90.0 && beta_ == 90.0;
    case 'b':
        return alpha_ == 90.0 && gamma_ == 90.0;
    case 'a':
        return beta_ == 90.0 && gamma_ == 90.0;
    default:
        return false;
    }
}

// ---- composition ------------------------------------------------------------------------------

VLFormulaDictionary VLCrystal::formulaDictionary() const {
    VLFormulaDictionary formula;
    for (const auto& site : sites_) {
        const double n = static_cast<double>(site->numInCell());
        for (const auto& occupant : site->occupants()) {
            double amount = occupant->occupancy() * n;
            // Amounts of the same symbol add up across sites: occupancy 0.5 on 4 positions
            // contributes 2. Zero amounts are skipped because the subscript would otherwise create
            // an entry for an element that is not there.
            if (!occupant->symbol().empty() && amount != 0.0) formula[occupant->symbol()] += amount;
        }
    }
    optimizeFormulaDictionary(formula);
    return formula;
}

std::string VLCrystal::formulaString() const {
    return formulaStringWithDictionary(formulaDictionary(), true);
}

std::vector<std::string> VLCrystal::siteLabels() const {
    std::vector<std::string> labels;
    labels.reserve(sites_.size());
    // Labels keep the order of the sites, so an index into this list is also an index into the
    // site list.
    for (const auto& site : sites_) labels.push_back(site->label());
    return labels;
}

// ---- displacement parameters --------------------------------------------------------------------

void VLCrystal::verifyHasEllipsoids() {
    bool any = false;
    for (const auto& site : sites_)
        if (site->thermalEllipsoid()) any = true;
    // The setter is called only for a real change. The conversion and purge methods below do not
    // call this one, so it has to be run after them when the flag should reflect their result.
    if (any != hasEllipsoids_) setHasEllipsoids(any);
}

void VLCrystal::makeAllSitesAnisotropicUij() {
    // Afterwards each site has an anisotropic ellipsoid. A missing one becomes the zero tensor, an
    // isotropic one a diagonal tensor and a beta form is converted, while a U form stays as it is.
    for (const auto& site : sites_) {
        const auto& e = site->thermalEllipsoid();
        if (!e) {
            MatrixRec zero{};
            site->setThermalEllipsoid(TWThermalEllipsoidUij::initWithUij(zero));
        } else if (!e->isAnisotropic()) {
            // The value is read into a local before the ellipsoid is replaced, because e may refer
            // to the very pointer being overwritten. A uIso of 0.02 gives 0.02 on the diagonal and
            // 0 elsewhere, whose mean eigenvalue is again 0.02.
            double u = e->uIso();
            site->setThermalEllipsoid(
                TWThermalEllipsoidUij::initWithUij(makeMatrixRec(u, 0, 0, 0, u, 0, 0, 0, u)));
        } else if (auto* beta = dynamic_cast<TWAnisotropicThermalEllipsoid*>(e.get())) {
            // The conversion depends on the reciprocal edges, so they must belong to the cell for
            // which the beta values were determined.
            site->setThermalEllipsoid(
                TWThermalEllipsoidUij::initWithUij(beta->uijWithAStar(aStar_, bStar_, cStar_)));
        }
    }
}

void VLCrystal::convertThermalEllipsoids() {
    for (const auto& site : sites_) {
        const auto& e = site->thermalEllipsoid();
        // Only U forms are turned into beta forms; isotropic ellipsoids, beta forms and sites
        // without one are passed over. For a U form matrixRec returns U itself. Going back with
        // makeAllSitesAnisotropicUij needs the same reciprocal edges, since a cell edit in between
        // would change U.
        if (e && e->isAnisotropic() && dynamic_cast<TWThermalEllipsoidUij*>(e.get()))
            site->setThermalEllipsoid(
                TWAnisotropicThermalEllipsoid::initWithUij(e->matrixRec(), aStar_, bStar_, cStar_));
    }
}

void VLCrystal::purgeEmptyThermalEllipsoids() {
    for (const auto& site : sites_) {
        const auto& e = site->thermalEllipsoid();
        // This also removes the zero tensors that makeAllSitesAnisotropicUij gives to sites
        // without an ellipsoid, leaving those sites with none again.
        if (e && isZeroMatrixRec(e->matrixRec())) site->setThermalEllipsoid(nullptr);
    }
}

std::string VLCrystal::description() const {
    const MatrixRec& g = reciprocalMetricTensor_;
    std::string s = "Crystal Structure Object:";
    s += platform::format("\na: %.4f; b: %.4f; c: %.4f A; alpha: %.3f; beta: %.3f; gamma: %.3f degrees", a_,
                          b_, c_, alpha_, beta_, gamma_);
    s += platform::format("\na*: %.4f; b*: %.4f; c*: %.4f; alpha*: %.3f; beta*: %.3f; gamma*: %.3f degrees",
                          aStar_, bStar_, cStar_, alphaStar_, betaStar_, gammaStar_);
    // The density is computed afresh here, so describing a crystal with an unknown element also
    // writes to the error log.
    s += platform::format("\nVolume: %.2f; density: %.2f", volume_, calculateDensity());
    s += platform::format(
        "\nreciprocalMetricTensor: [ [%8.3f %8.3f %8.3f] [%8.3f %8.3f %8.3f] [%8.3f %8.3f %8.3f] ]", g.m11,
        g.m12, g.m13, g.m21, g.m22, g.m23, g.m31, g.m32, g.m33);
    s += platform::format("\nSpacegroup symbol: %s; lattice type: %c", spaceGroupSymbol_.c_str(), ltyp_);
    s += platform::format("\nhasEllipsoids: %d (useEllipsoids = %d); maxIntensity: %.3f",
                          hasEllipsoids_ ? 1 : 0, useEllipsoids_ ? 1 : 0, maxIntensity_);
    s += platform::format("\n%ld Sites:", static_cast<long>(sites_.size()));
    // Sites are numbered from 0, as in the site list.
    for (std::size_t i = 0; i < sites_.size(); ++i)
        s += platform::format("\n%3ld. ", static_cast<long>(i)) + sites_[i]->description();
    s += "\nReflexions list:\n";
    // Each reflexion adds a line, so the text grows with the length of the list.
    for (const VLReflexion& r : refs_) s += r.description() + "\n";
    s += platform::format("\nparticle size: %.3f; strain: %.3f", particleSize_, strain_);
    return s;
}
