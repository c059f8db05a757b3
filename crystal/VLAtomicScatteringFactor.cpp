/*
 * Stores the scattering coefficients of one species with their presence flags, symbol and notes,
 * and passes the whole coefficient struct to the velmora functions for evaluation. Edits come in
 * through typed setters or by key name; both routes end in a few small setters that enclose the
 * write between the will-change and did-change calls. Access by key first resolves the name to a
 * pointer to the member, then reads through it or hands it to the matching setter. The archive
 * uses the same names as the key access.
 */
#include "crystal/VLAtomicScatteringFactor.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Coefficient key names: prefix and index ("xLo3" -> xLo, 3).
bool parseIndexedKey(const std::string& key, const char* prefix, int count, int* index) {
    // The key must be the prefix plus exactly one digit below count, so this scheme can address at
    // most ten values. With prefix "xLo" and count 9, "xLo8" gives 8, while "xLo9" and "xLo10" are
    // refused. A refused key leaves index untouched, so callers can try several prefixes in a row.
    std::size_t n = std::strlen(prefix);
    if (key.size() != n + 1 || key.compare(0, n, prefix) != 0) return false;
    char c = key[n];
    if (c < '0' || c > '9' || c - '0' >= count) return false;
    *index = c - '0';
    return true;
}

// Two decimals are for reading only: 0.004 prints as 0.00, so this text cannot restore the
// coefficients.
void appendValues(std::string& out, const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += platform::format("%.2f", values[i]);
    }
}

} // namespace

VLAtomicScatteringFactor::VLAtomicScatteringFactor() = default;

VLAtomicScatteringFactor::VLAtomicScatteringFactor(const VLAtomicScatteringFactor& o)
    : platform::Archivable(o), platform::PropertyObservable(o), symbol_(o.symbol_), eNote_(o.eNote_),
      xNote_(o.xNote_), nNote_(o.nNote_), c_(o.c_) {}

std::shared_ptr<VLAtomicScatteringFactor> VLAtomicScatteringFactor::copy() const {
    return std::make_shared<VLAtomicScatteringFactor>(*this);
}

// ---- archiving ---------------------------------------------------------------------

VLAtomicScatteringFactor::VLAtomicScatteringFactor(const platform::KeyedUnarchiver& coder) {
    // A missing symbol decodes as none; the symbol is the empty text then.
    symbol_ = coder.decodeString("symbol").value_or(std::string());
    xNote_ = coder.decodeString("xNote");
    eNote_ = coder.decodeString("eNote");
    nNote_ = coder.decodeString("nNote");
    c_.hasXLo = coder.decodeBool("hasXLo");
    c_.hasELo = coder.decodeBool("hasELo");
    c_.hasXHi = coder.decodeBool("hasXHi");
    c_.hasEHi = coder.decodeBool("hasEHi");
    c_.hasB = coder.decodeBool("hasB");
    // Each array element has its own key, such as "xLo3". The names must stay equal to those in
    // encodeWithCoder, because a key that is not found reads as 0 and the value would be lost
    // without notice.
    for (int i = 0; i < kXLoCount; ++i) c_.xLo[i] = coder.decodeDouble("xLo" + std::to_string(i));
    for (int i = 0; i < kXHiCount; ++i) c_.xHi[i] = coder.decodeDouble("xHi" + std::to_string(i));
    c_.b = coder.decodeDouble("b");
    for (int i = 0; i < kECount; ++i) c_.eLo[i] = coder.decodeDouble("eLo" + std::to_string(i));
    for (int i = 0; i < kECount; ++i) c_.eHi[i] = coder.decodeDouble("eHi" + std::to_string(i));
}

platform::ArchiveClass VLAtomicScatteringFactor::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<VLAtomicScatteringFactor>(coder);
            }};
}

void VLAtomicScatteringFactor::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString("symbol", symbol_);
    // An absent note writes no key and so reads back as absent, which keeps it distinct from a
    // note that is present but empty.
    if (xNote_) coder.encodeString("xNote", *xNote_);
    if (eNote_) coder.encodeString("eNote", *eNote_);
    if (nNote_) coder.encodeString("nNote", *nNote_);
    coder.encodeBool("hasXLo", c_.hasXLo);
    coder.encodeBool("hasELo", c_.hasELo);
    coder.encodeBool("hasXHi", c_.hasXHi);
    coder.encodeBool("hasEHi", c_.hasEHi);
    coder.encodeBool("hasB", c_.hasB);
    for (int i = 0; i < kXLoCount; ++i) coder.encodeDouble("xLo" + std::to_string(i), c_.xLo[i]);
    for (int i = 0; i < kXHiCount; ++i) coder.encodeDouble("xHi" + std::to_string(i), c_.xHi[i]);
    coder.encodeDouble("b", c_.b);
    for (int i = 0; i < kECount; ++i) coder.encodeDouble("eLo" + std::to_string(i), c_.eLo[i]);
    for (int i = 0; i < kECount; ++i) coder.encodeDouble("eHi" + std::to_string(i), c_.eHi[i]);
}

// ---- evaluation --------------------------------------------------------------------

double VLAtomicScatteringFactor::xrayScatteringFactorForDSpacing(double d) const {
    return velmora::xrayScatteringFactor(c_, d);
}

double VLAtomicScatteringFactor::scatteringAmplitudeForDSpacing(double d, int radiationType) const {
    return velmora::scatteringAmplitude(c_, d, radiationType);
}

double VLAtomicScatteringFactor::electronScatteringAmplitudeForDSpacing(double d) const {
    return velmora::electronScatteringAmplitude(c_, d);
}

std::string VLAtomicScatteringFactor::description() const {
    std::string out = symbol_ + ":";
    // The coefficients are printed whether or not their presence flags are set, so values shown
    // here may play no part in the evaluation.
    out += "\n    fx [Lo] = ";
    appendValues(out, c_.xLo, kXLoCount);
    out += "\n    fx [Hi] = ";
    appendValues(out, c_.xHi, kXHiCount);
    out += "\n    fe [Lo] = ";
    appendValues(out, c_.eLo, kECount);
    out += "\n    fe [Hi] = ";
    appendValues(out, c_.eHi, kECount);
    out += "\n    b = ";
    appendValues(out, &c_.b, 1);
    if (xNote_ || eNote_ || nNote_) {
        out += "\n    Note: ";
        // The loop walks over pointers to avoid copying the notes; a note that is present but
        // empty adds nothing.
        for (const auto* note : {&xNote_, &eNote_, &nNote_})
            if (*note && !(*note)->empty()) out += **note + "; ";
    }
    return out;
}

// ---- setters -----------------------------------------------------------------------

void VLAtomicScatteringFactor::setFlag(bool& field, bool v, const char* key) {
    // The will-change call has to come before the write, while the old value is still in place.
    // The caller must pass the key that belongs to the field, since nothing here compares the two.
    // Observers are called even when the new value equals the old one.
    willChangeValueForKey(key);
    field = v;
    didChangeValueForKey(key);
}

void VLAtomicScatteringFactor::setNote(std::optional<std::string>& field, std::optional<std::string> v,
                                       const char* key) {
    willChangeValueForKey(key);
    field = std::move(v);
    didChangeValueForKey(key);
}

void VLAtomicScatteringFactor::setCoefficient(double& field, double v, const std::string& key) {
    willChangeValueForKey(key);
    field = v;
    didChangeValueForKey(key);
}

void VLAtomicScatteringFactor::setSymbol(const std::string& symbol) {
    willChangeValueForKey("symbol");
    symbol_ = symbol;
    didChangeValueForKey("symbol");
}

void VLAtomicScatteringFactor::setXLo(int i, double v) {
    // The range test comes before the setter, so a bad index neither touches memory beyond the
    // array nor announces a change.
    if (i >= 0 && i < kXLoCount) setCoefficient(c_.xLo[i], v, "xLo" + std::to_string(i));
}
void VLAtomicScatteringFactor::setXHi(int i, double v) {
    if (i >= 0 && i < kXHiCount) setCoefficient(c_.xHi[i], v, "xHi" + std::to_string(i));
}
void VLAtomicScatteringFactor::setELo(int i, double v) {
    if (i >= 0 && i < kECount) setCoefficient(c_.eLo[i], v, "eLo" + std::to_string(i));
}
void VLAtomicScatteringFactor::setEHi(int i, double v) {
    if (i >= 0 && i < kECount) setCoefficient(c_.eHi[i], v, "eHi" + std::to_string(i));
}
void VLAtomicScatteringFactor::setB(double v) {
    setCoefficient(c_.b, v, "b");
}

// ---- key-value access --------------------------------------------------------------

const std::vector<std::string>& VLAtomicScatteringFactor::keys() {
    // The list is built on the first call and then shared, so the returned reference stays valid.
    // A new field needs its name here and also a branch in the lookup for its type below, or isKey
    // would accept a key that valueForKey cannot find.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> k = {"hasXLo", "hasXHi", "hasELo", "hasEHi", "hasB",
                                      "symbol", "eNote",  "xNote",  "nNote"};
        for (int i = 0; i < kXLoCount; ++i) k.push_back("xLo" + std::to_string(i));
        for (int i = 0; i < kXHiCount; ++i) k.push_back("xHi" + std::to_string(i));
        k.push_back("b");
        for (int i = 0; i < kECount; ++i) k.push_back("eLo" + std::to_string(i));
        for (int i = 0; i < kECount; ++i) k.push_back("eHi" + std::to_string(i));
        return k;
    }();
    return names;
}

bool VLAtomicScatteringFactor::isKey(const std::string& key) {
    const auto& k = keys();
    return std::find(k.begin(), k.end(), key) != k.end();
}

// Null means that the key names no coefficient. "xHi2" fails the test for "b" and for the xLo
// prefix, then yields the address of c_.xHi[2]. Writing through the pointer directly would bypass
// the observers, so writers pass it on to setCoefficient.
double* VLAtomicScatteringFactor::coefficientForKey(const std::string& key) {
    int i = 0;
    if (key == "b") return &c_.b;
    if (parseIndexedKey(key, "xLo", kXLoCount, &i)) return &c_.xLo[i];
    if (parseIndexedKey(key, "xHi", kXHiCount, &i)) return &c_.xHi[i];
    if (parseIndexedKey(key, "eLo", kECount, &i)) return &c_.eLo[i];
    if (parseIndexedKey(key, "eHi", kECount, &i)) return &c_.eHi[i];
    return nullptr;
}

bool* VLAtomicScatteringFactor::flagForKey(const std::string& key) {
    if (key == "hasXLo") return &c_.hasXLo;
    if (key == "hasXHi") return &c_.hasXHi;
    if (key == "hasELo") return &c_.hasELo;
    if (key == "hasEHi") return &c_.hasEHi;
    if (key == "hasB") return &c_.hasB;
    return nullptr;
}

// A non-null result says only that the key names a note; the optional it points to may still be
// empty.
std::optional<std::string>* VLAtomicScatteringFactor::noteForKey(const std::string& key) {
    if (key == "xNote") return &xNote_;
    if (key == "eNote") return &eNote_;
    if (key == "nNote") return &nNote_;
    return nullptr;
}

platform::Value VLAtomicScatteringFactor::valueForKey(const std::string& key) const {
    // The lookups are non-const because the setters share them. The cast lets this const method
    // use them, and it only reads through the pointers.
    auto* self = const_cast<VLAtomicScatteringFactor*>(this);
    if (key == "symbol") return platform::Value(symbol_);
    if (const double* c = self->coefficientForKey(key)) return platform::Value(*c);
    if (const bool* f = self->flagForKey(key)) return platform::Value(*f);
    // An absent note and an unknown key both give a null value; isKey tells them apart.
    if (const auto* n = self->noteForKey(key)) return *n ? platform::Value(**n) : platform::Value();
    return {};
}

bool VLAtomicScatteringFactor::setValueForKey(const std::string& key, const platform::Value& value) {
    if (key == "symbol") {
        // The symbol has no absent state, so null becomes the empty text.
        if (value.isNull()) {
            setSymbol(std::string());
            return true;
        }
        if (!value.string()) return false;
        setSymbol(*value.string());
        return true;
    }
    // Notes are handled before numbers because null is an ordinary value for them, meaning no
    // note, while for a flag or coefficient it takes the separate route below.
    if (auto* n = noteForKey(key)) {
        if (value.isNull()) {
            setNote(*n, std::nullopt, key.c_str());
            return true;
        }
        if (!value.string()) return false;
        setNote(*n, *value.string(), key.c_str());
        return true;
    }
    // The flag names and coefficient names do not overlap, so at most one pointer is set; with
    // neither set the key is unknown.
    bool* flag = flagForKey(key);
    double* coefficient = coefficientForKey(key);
    if (!flag && !coefficient) return false;
    // Null must be tested before isNumber, or a cleared coefficient would be refused instead of
    // set to 0.
    if (value.isNull()) return setNilValueForKey(key);
    if (!value.isNumber()) return false;
    if (flag) {
        setFlag(*flag, value.toBool(), key.c_str());
    } else {
        double v = value.toDouble();
        // NaN and infinities are turned away before the setter runs, so no change is announced for
        // them.
        if (!std::isfinite(v)) return false;
        setCoefficient(*coefficient, v, key);
    }
    return true;
}

bool VLAtomicScatteringFactor::setNilValueForKey(const std::string& key) {
    int i = 0;
    // These names are all known to coefficientForKey, so the pointer dereferenced below cannot be
    // null. The index i only satisfies the parser.
    if (key == "b" || parseIndexedKey(key, "xLo", kXLoCount, &i) ||
        parseIndexedKey(key, "eLo", kECount, &i)) {
        setCoefficient(*coefficientForKey(key), 0.0, key);
        return true;
    }
    // An empty value for any other field has no meaning; it is refused without harm.
    std::fprintf(stderr, "VLAtomicScatteringFactor: an empty value cannot be set for the key '%s'\n",
                 key.c_str());
    return false;
}
