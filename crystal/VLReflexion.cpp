/*
 * Holds the numbers of one reflexion and hands them out through an archive, by string key, as
 * formatted text and as a sort order. Two tables pair key names with pointers to members; the
 * archive code and the key-value methods both loop over them, so they agree on the names. The
 * setters for h, k and l go through setIndex, which notifies observers, while writes to the public
 * fields or through their plain keys notify nobody. The object that carries the observers is made
 * on first demand and follows a move but not a copy.
 */
#include "crystal/VLReflexion.h"

#include "crystal/FormattedError.h"
#include "core/VectorRoutines.h"
#include "platform/NumberText.h"

#include <climits>
#include <cmath>
#include <cstdlib>

// The using-declarations make the two notification calls public here, so that VLReflexion can send
// them from outside the class.
class VLReflexion::Observers : public platform::PropertyObservable {
public:
    using platform::PropertyObservable::didChangeValueForKey;
    using platform::PropertyObservable::willChangeValueForKey;
};

namespace {

constexpr const char* kAngstrom = "\u00C5";

// Larger values sort first: descending(3.2, 1.5) gives -1, so the reflexion with 3.2 comes ahead.
int descending(double mine, double other) {
    if (mine > other) return -1;
    if (mine < other) return 1;
    return 0;
}

std::uint32_t hklKey(const VLReflexion& r) {
    // Signs are dropped, so (1,-1,2) and (1,1,2) share the key 1001002 and compare as equal. llabs
    // works on a widened value, so even the smallest 32-bit index has a magnitude.
    const std::uint64_t key = static_cast<std::uint64_t>(std::llabs(r.h)) * 1000000u +
                              static_cast<std::uint64_t>(std::llabs(r.k)) * 1000u +
                              static_cast<std::uint64_t>(std::llabs(r.l));
    return static_cast<std::uint32_t>(key);
}

// The double fields by key, in archive order.
struct DoubleField {
    const char* key;
    double VLReflexion::*field;
};
// A double field listed here is archived, restored and reachable by key without further code. The
// copy constructor and the copy assignment name their fields by hand and must be extended
// separately.
const DoubleField kDoubleFields[] = {
    {"dSpacing", &VLReflexion::dSpacing},     {"twoTheta", &VLReflexion::twoTheta},
    {"intensity", &VLReflexion::intensity},   {"relativeIntensity", &VLReflexion::relativeIntensity},
    {"phaseAngle", &VLReflexion::phaseAngle}, {"fReal", &VLReflexion::fReal},
    {"fImag", &VLReflexion::fImag},           {"lorentzPol", &VLReflexion::lorentzPol},
    {"halfWidth", &VLReflexion::halfWidth}};

struct IntField {
    const char* key;
    std::int32_t VLReflexion::*field;
};
// Integers have their own table because they need other archive calls and a cast back to 32 bits
// when they are read.
const IntField kIntFields[] = {{"h", &VLReflexion::h},
                               {"k", &VLReflexion::k},
                               {"l", &VLReflexion::l},
                               {"multiplicity", &VLReflexion::multiplicity}};

} // namespace

// ---- construction ------------------------------------------------------------------

VLReflexion::VLReflexion(const VLReflexion& o)
    : platform::Archivable(o), h(o.h), k(o.k), l(o.l), multiplicity(o.multiplicity), dSpacing(o.dSpacing),
      twoTheta(o.twoTheta), intensity(o.intensity), relativeIntensity(o.relativeIntensity),
      phaseAngle(o.phaseAngle), fReal(o.fReal), fImag(o.fImag), lorentzPol(o.lorentzPol),
      halfWidth(o.halfWidth) {}

// Leaves observers_ untouched and announces nothing: whoever watches this reflexion goes on
// watching it, but does not hear of the new values.
VLReflexion& VLReflexion::operator=(const VLReflexion& o) {
    h = o.h;
    k = o.k;
    l = o.l;
    multiplicity = o.multiplicity;
    dSpacing = o.dSpacing;
    twoTheta = o.twoTheta;
    intensity = o.intensity;
    relativeIntensity = o.relativeIntensity;
    phaseAngle = o.phaseAngle;
    fReal = o.fReal;
    fImag = o.fImag;
    lorentzPol = o.lorentzPol;
    halfWidth = o.halfWidth;
    return *this;
}

VLReflexion::VLReflexion(VLReflexion&& o) noexcept : VLReflexion(static_cast<const VLReflexion&>(o)) {
    // The delegated copy leaves observers_ null, so this line is what carries the observers over.
    // The source keeps its numbers but has no observers afterwards.
    observers_ = std::move(o.observers_);
}

VLReflexion& VLReflexion::operator=(VLReflexion&& o) noexcept {
    *this = static_cast<const VLReflexion&>(o);
    // The pointer held so far is replaced even when the source has none, so the target's earlier
    // observers do not stay with it.
    observers_ = std::move(o.observers_);
    return *this;
}

VLReflexion::~VLReflexion() = default;

VLReflexion::VLReflexion(const platform::KeyedUnarchiver& coder) {
    // Reads with the same tables that encodeWithCoder writes with; renaming a key in them would
    // make the field unreadable in archives already stored.
    for (const IntField& f : kIntFields)
        this->*f.field = static_cast<std::int32_t>(coder.decodeInteger(f.key));
    for (const DoubleField& f : kDoubleFields) this->*f.field = coder.decodeDouble(f.key);
}

platform::ArchiveClass VLReflexion::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<VLReflexion>(coder);
            }};
}

void VLReflexion::encodeWithCoder(platform::KeyedArchiver& coder) const {
    for (const IntField& f : kIntFields) coder.encodeInteger(f.key, this->*f.field);
    for (const DoubleField& f : kDoubleFields) coder.encodeDouble(f.key, this->*f.field);
}

// ---- four-index view and observation -----------------------------------------------

long long VLReflexion::nValue() const {
    // Each square is below 2^62; the sum of three may pass the largest long long.
    const unsigned long long hh = static_cast<unsigned long long>(std::llabs(h)),
                             kk = static_cast<unsigned long long>(std::llabs(k)),
                             ll = static_cast<unsigned long long>(std::llabs(l));
    // Three squares of at most 2^62 add up to at most 3·2^62, which still fits 64 unsigned bits.
    // The sum therefore cannot wrap before it is compared with LLONG_MAX.
    const unsigned long long n = hh * hh + kk * kk + ll * ll;
    return n > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(n);
}

platform::Observation VLReflexion::addPropertyObserver(std::vector<std::string> keys, const void* context,
                                                       platform::PropertyObservable::Handler handler,
                                                       bool wantPrior) {
    // Reflexions that nobody watches carry just a null pointer, and setIndex and announce then
    // skip their notifications.
    if (!observers_) observers_ = std::make_shared<Observers>();
    return observers_->addPropertyObserver(std::move(keys), context, std::move(handler), wantPrior);
}

void VLReflexion::announce(const char* key) const {
    if (!observers_) return;
    // For derived values, which have no field of their own to store between the two calls.
    observers_->willChangeValueForKey(key);
    observers_->didChangeValueForKey(key);
}

void VLReflexion::setIndex(std::int32_t& field, long long v, const char* key) {
    auto observers = observers_; // kept alive while the observers run
    // The two calls must enclose the store, so that observers who asked for the prior notice get
    // it while the old index is still in place.
    if (observers) observers->willChangeValueForKey(key);
    field = static_cast<std::int32_t>(v);
    if (observers) observers->didChangeValueForKey(key);
    // An index of the four-index view changed: N and i follow it.
    announce("nValue");
    announce("iValue");
}

void VLReflexion::setHValue(long long v) {
    setIndex(h, v, "hValue");
}
void VLReflexion::setKValue(long long v) {
    setIndex(k, v, "kValue");
}
void VLReflexion::setLValue(long long v) {
    setIndex(l, v, "lValue");
}
// Stores and announces nothing. A caller who wants another i has to change h or k.
void VLReflexion::setIValue(long long) {}

// ---- ordering ----------------------------------------------------------------------

int VLReflexion::compareByDSpacing(const VLReflexion& other) const {
    return descending(dSpacing, other.dSpacing);
}

int VLReflexion::compareByIntensity(const VLReflexion& other) const {
    return descending(intensity, other.intensity);
}

int VLReflexion::compareByHKL(const VLReflexion& other) const {
    const std::uint32_t a = hklKey(*this), b = hklKey(other);
    return a < b ? -1 : a > b ? 1 : 0;
}

void VLReflexion::mergeIndicesWith(const VLReflexion& other) {
    // Three rules decide in turn, each applied just when the one before left a tie. The first
    // compares magnitudes from h to l and prefers the smaller: (1,0,2) wins over (1,1,0) at k.
    const long long a[3] = {h, k, l};
    const long long b[3] = {other.h, other.k, other.l};
    int winner = 0; // -1 this triple, 1 the other's
    for (int i = 0; i < 3 && winner == 0; ++i) {
        const long long ma = std::llabs(a[i]), mb = std::llabs(b[i]);
        if (ma != mb) winner = ma < mb ? -1 : 1;
    }
    // Equal magnitudes: the triple with more indices that are not negative wins. Of (1,-1,0) with
    // two and (1,1,0) with three, the second is taken; zero counts as not negative.
    if (winner == 0) {
        int na = 0, nb = 0;
        for (int i = 0; i < 3; ++i) {
            na += a[i] >= 0;
            nb += b[i] >= 0;
        }
        if (na != nb) winner = na > nb ? -1 : 1;
    }
    // Still tied: the first differing index decides and the larger wins, so (1,-1,0) is preferred
    // to (-1,1,0). Identical triples leave winner at 0 and nothing changes.
    for (int i = 0; i < 3 && winner == 0; ++i)
        if (a[i] != b[i]) winner = a[i] > b[i] ? -1 : 1;
    // The indices are stored directly, without a notice to observers.
    if (winner == 1) {
        h = other.h;
        k = other.k;
        l = other.l;
    }
}

// ---- texts -------------------------------------------------------------------------

std::string VLReflexion::labelWithHKL() const {
    return FormattedError::stringWithHKL(h, k, l);
}

std::string VLReflexion::labelWithDSpacing() const {
    // Fewer decimals for larger values keep the text about equally long: 123.45 shows one decimal,
    // 12.345 two, 3.1416 three. A spacing of exactly 1.0 falls in the last case and gives
    // "1.0000".
    const char* fmt = dSpacing >= 100.0  ? "%5.1f %s"
                      : dSpacing >= 10.0 ? "%5.2f %s"
                      : dSpacing > 1.0   ? "%5.3f %s"
                                         : "%5.4f %s";
    return platform::format(fmt, dSpacing, kAngstrom);
}

std::string VLReflexion::labelWithTwoTheta() const {
    // The marker is left in the text as it stands; the caller has to replace it with the unit
    // before showing the label.
    const char* fmt = twoTheta >= 100.0  ? "%5.1f<XAxisUnits>"
                      : twoTheta >= 10.0 ? "%5.2f<XAxisUnits>"
                      : twoTheta >= 1.0  ? "%5.3f<XAxisUnits>"
                                         : "%5.4f<XAxisUnits>";
    return platform::format(fmt, twoTheta);
}

std::string VLReflexion::labelWithRelativeIntensity() const {
    // The stored value is a fraction: 0.5 becomes "50%" and 0.054 becomes "5.4%".
    const double v = relativeIntensity * 100.0;
    return platform::format(v >= 10.0 ? "%.0f%%" : "%.1f%%", v);
}

std::string VLReflexion::description() const {
    // The phase is stored in radians and printed in degrees, and the relative intensity is printed
    // as a percentage. The order of the arguments must follow the format exactly.
    return platform::format("Reflexion: %3d%3d%3d  m: %2d  d: %4.2f  tth: %8.3f  I: %6.3e  I/Imax:%5.1f%%  "
                            "half-width: %5.2f  phase: %5.1f  f: {%9.2e,%9.2e}  Lp:%6.2f  N:%3ld",
                            h, k, l, multiplicity, dSpacing, twoTheta, intensity, relativeIntensity * 100.0,
                            halfWidth, phaseAngle * kRadiansToDegrees, fReal, fImag, lorentzPol,
                            static_cast<long>(nValue()));
}

// ---- key-value access --------------------------------------------------------------

platform::Value VLReflexion::valueForKey(const std::string& key) const {
    // Plain field keys are tried first and give the stored number; the names below go through the
    // accessors, so "iValue" is computed from h and k at each call.
    for (const IntField& f : kIntFields)
        if (key == f.key) return platform::Value(this->*f.field);
    for (const DoubleField& f : kDoubleFields)
        if (key == f.key) return platform::Value(this->*f.field);
    if (key == "nValue") return platform::Value(nValue());
    if (key == "hValue") return platform::Value(hValue());
    if (key == "kValue") return platform::Value(kValue());
    if (key == "iValue") return platform::Value(iValue());
    if (key == "lValue") return platform::Value(lValue());
    return {};
}

bool VLReflexion::setValueForKey(const std::string& key, const platform::Value& value) {
    // Null must be handled before the number test, which would otherwise refuse it.
    if (value.isNull()) return setNilValueForKey(key);
    if (!value.isNumber()) return false;
    for (const IntField& f : kIntFields) {
        if (key == f.key) {
            // Stored directly, so the key "h" changes the index silently while "hValue" below
            // notifies observers.
            this->*f.field = static_cast<std::int32_t>(value.toInt());
            return true;
        }
    }
    for (const DoubleField& f : kDoubleFields) {
        if (key == f.key) {
            this->*f.field = value.toDouble();
            return true;
        }
    }
    // "iValue" is accepted and answers true although its setter ignores the number. "nValue" is
    // refused, since it can only be derived.
    if (key == "hValue")
        setHValue(value.toInt());
    else if (key == "kValue")
        setKValue(value.toInt());
    else if (key == "lValue")
        setLValue(value.toInt());
    else if (key == "iValue")
        setIValue(value.toInt());
    else
        return false;
    return true;
}

bool VLReflexion::setNilValueForKey(const std::string& key) {
    // Searches the field tables alone, so null for "hValue" or another derived key answers false
    // and changes nothing.
    for (const IntField& f : kIntFields) {
        if (key == f.key) {
            this->*f.field = 0;
            return true;
        }
    }
    for (const DoubleField& f : kDoubleFields) {
        if (key == f.key) {
            this->*f.field = 0.0;
            return true;
        }
    }
    return false;
}
