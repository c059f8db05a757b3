#include "crystal/VLAtomicScatteringFactor.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// s = sin(theta)/lambda; the high sets apply strictly above it.
constexpr double kRangeLimit = 2.0;

// Coefficient key names: prefix and index ("xLo3" -> xLo, 3).
bool parseIndexedKey(const std::string& key, const char* prefix, int count, int* index) {
    std::size_t n = std::strlen(prefix);
    if (key.size() != n + 1 || key.compare(0, n, prefix) != 0) return false;
    char c = key[n];
    if (c < '0' || c > '9' || c - '0' >= count) return false;
    *index = c - '0';
    return true;
}

void appendValues(std::string& out, const double* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += platform::format("%.2f", values[i]);
    }
}

} // namespace

VLAtomicScatteringFactor::VLAtomicScatteringFactor() = default;

VLAtomicScatteringFactor::VLAtomicScatteringFactor(const VLAtomicScatteringFactor& o)
    : platform::Archivable(o), platform::PropertyObservable(o), hasXLo_(o.hasXLo_), hasXHi_(o.hasXHi_),
      hasELo_(o.hasELo_), hasEHi_(o.hasEHi_), hasB_(o.hasB_), symbol_(o.symbol_), eNote_(o.eNote_),
      xNote_(o.xNote_), nNote_(o.nNote_), b_(o.b_) {
    std::copy(std::begin(o.xLo_), std::end(o.xLo_), xLo_);
    std::copy(std::begin(o.xHi_), std::end(o.xHi_), xHi_);
    std::copy(std::begin(o.eLo_), std::end(o.eLo_), eLo_);
    std::copy(std::begin(o.eHi_), std::end(o.eHi_), eHi_);
}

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
    hasXLo_ = coder.decodeBool("hasXLo");
    hasELo_ = coder.decodeBool("hasELo");
    hasXHi_ = coder.decodeBool("hasXHi");
    hasEHi_ = coder.decodeBool("hasEHi");
    hasB_ = coder.decodeBool("hasB");
    for (int i = 0; i < kXLoCount; ++i) xLo_[i] = coder.decodeDouble("xLo" + std::to_string(i));
    for (int i = 0; i < kXHiCount; ++i) xHi_[i] = coder.decodeDouble("xHi" + std::to_string(i));
    b_ = coder.decodeDouble("b");
    for (int i = 0; i < kECount; ++i) eLo_[i] = coder.decodeDouble("eLo" + std::to_string(i));
    for (int i = 0; i < kECount; ++i) eHi_[i] = coder.decodeDouble("eHi" + std::to_string(i));
}

platform::ArchiveClass VLAtomicScatteringFactor::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
                return std::make_shared<VLAtomicScatteringFactor>(coder);
            }};
}

void VLAtomicScatteringFactor::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeString("symbol", symbol_);
    if (xNote_) coder.encodeString("xNote", *xNote_);
    if (eNote_) coder.encodeString("eNote", *eNote_);
    if (nNote_) coder.encodeString("nNote", *nNote_);
    coder.encodeBool("hasXLo", hasXLo_);
    coder.encodeBool("hasELo", hasELo_);
    coder.encodeBool("hasXHi", hasXHi_);
    coder.encodeBool("hasEHi", hasEHi_);
    coder.encodeBool("hasB", hasB_);
    for (int i = 0; i < kXLoCount; ++i) coder.encodeDouble("xLo" + std::to_string(i), xLo_[i]);
    for (int i = 0; i < kXHiCount; ++i) coder.encodeDouble("xHi" + std::to_string(i), xHi_[i]);
    coder.encodeDouble("b", b_);
    for (int i = 0; i < kECount; ++i) coder.encodeDouble("eLo" + std::to_string(i), eLo_[i]);
    for (int i = 0; i < kECount; ++i) coder.encodeDouble("eHi" + std::to_string(i), eHi_[i]);
}

// ---- evaluation --------------------------------------------------------------------

double VLAtomicScatteringFactor::xrayScatteringFactorForDSpacing(double d) const {
    const double s = 0.5 / d;
    if (s > kRangeLimit && hasXHi_) return std::exp(xHi_[0] + s * (xHi_[1] + s * (xHi_[2] + s * xHi_[3])));
    if (!hasXLo_) return 0.0;
    const double s2 = s * s;
    return xLo_[0] * std::exp(-xLo_[1] * s2) + xLo_[2] * std::exp(-xLo_[3] * s2) +
           xLo_[4] * std::exp(-xLo_[5] * s2) + xLo_[6] * std::exp(-xLo_[7] * s2) + xLo_[8];
}

double VLAtomicScatteringFactor::scatteringAmplitudeForDSpacing(double d, int radiationType) const {
    switch (radiationType) {
    case 1:
        return electronScatteringAmplitudeForDSpacing(d);
    case 2:
        return xrayScatteringFactorForDSpacing(d);
    case 3:
        return neutronScatteringLength();
    default:
        return 0.0;
    }
}

double VLAtomicScatteringFactor::electronScatteringAmplitudeForDSpacing(double d) const {
    const double s = 0.5 / d;
    const double* c = nullptr;
    if (s > kRangeLimit && hasEHi_)
        c = eHi_;
    else if (hasELo_)
        c = eLo_;
    else
        return 0.0;
    const double s2 = s * s;
    double f = 0.0;
    for (int i = 0; i < kECount; i += 2) f += c[i] * std::exp(-c[i + 1] * s2);
    return f;
}

std::string VLAtomicScatteringFactor::description() const {
    std::string out = symbol_ + ":";
    out += "\n    fx [Lo] = ";
    appendValues(out, xLo_, kXLoCount);
    out += "\n    fx [Hi] = ";
    appendValues(out, xHi_, kXHiCount);
    out += "\n    fe [Lo] = ";
    appendValues(out, eLo_, kECount);
    out += "\n    fe [Hi] = ";
    appendValues(out, eHi_, kECount);
    out += "\n    b = ";
    appendValues(out, &b_, 1);
    if (xNote_ || eNote_ || nNote_) {
        out += "\n    Note: ";
        for (const auto* note : {&xNote_, &eNote_, &nNote_})
            if (*note && !(*note)->empty()) out += **note + "; ";
    }
    return out;
}

// ---- setters -----------------------------------------------------------------------

void VLAtomicScatteringFactor::setFlag(bool& field, bool v, const char* key) {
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
    if (i >= 0 && i < kXLoCount) setCoefficient(xLo_[i], v, "xLo" + std::to_string(i));
}
void VLAtomicScatteringFactor::setXHi(int i, double v) {
    if (i >= 0 && i < kXHiCount) setCoefficient(xHi_[i], v, "xHi" + std::to_string(i));
}
void VLAtomicScatteringFactor::setELo(int i, double v) {
    if (i >= 0 && i < kECount) setCoefficient(eLo_[i], v, "eLo" + std::to_string(i));
}
void VLAtomicScatteringFactor::setEHi(int i, double v) {
    if (i >= 0 && i < kECount) setCoefficient(eHi_[i], v, "eHi" + std::to_string(i));
}
void VLAtomicScatteringFactor::setB(double v) {
    setCoefficient(b_, v, "b");
}

// ---- key-value access --------------------------------------------------------------

const std::vector<std::string>& VLAtomicScatteringFactor::keys() {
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

double* VLAtomicScatteringFactor::coefficientForKey(const std::string& key) {
    int i = 0;
    if (key == "b") return &b_;
    if (parseIndexedKey(key, "xLo", kXLoCount, &i)) return &xLo_[i];
    if (parseIndexedKey(key, "xHi", kXHiCount, &i)) return &xHi_[i];
    if (parseIndexedKey(key, "eLo", kECount, &i)) return &eLo_[i];
    if (parseIndexedKey(key, "eHi", kECount, &i)) return &eHi_[i];
    return nullptr;
}

bool* VLAtomicScatteringFactor::flagForKey(const std::string& key) {
    if (key == "hasXLo") return &hasXLo_;
    if (key == "hasXHi") return &hasXHi_;
    if (key == "hasELo") return &hasELo_;
    if (key == "hasEHi") return &hasEHi_;
    if (key == "hasB") return &hasB_;
    return nullptr;
}

std::optional<std::string>* VLAtomicScatteringFactor::noteForKey(const std::string& key) {
    if (key == "xNote") return &xNote_;
    if (key == "eNote") return &eNote_;
    if (key == "nNote") return &nNote_;
    return nullptr;
}

platform::Value VLAtomicScatteringFactor::valueForKey(const std::string& key) const {
    auto* self = const_cast<VLAtomicScatteringFactor*>(this);
    if (key == "symbol") return platform::Value(symbol_);
    if (const double* c = self->coefficientForKey(key)) return platform::Value(*c);
    if (const bool* f = self->flagForKey(key)) return platform::Value(*f);
    if (const auto* n = self->noteForKey(key)) return *n ? platform::Value(**n) : platform::Value();
    return {};
}

bool VLAtomicScatteringFactor::setValueForKey(const std::string& key, const platform::Value& value) {
    if (key == "symbol") {
        if (value.isNull()) {
            setSymbol(std::string());
            return true;
        }
        if (!value.string()) return false;
        setSymbol(*value.string());
        return true;
    }
    if (auto* n = noteForKey(key)) {
        if (value.isNull()) {
            setNote(*n, std::nullopt, key.c_str());
            return true;
        }
        if (!value.string()) return false;
        setNote(*n, *value.string(), key.c_str());
        return true;
    }
    bool* flag = flagForKey(key);
    double* coefficient = coefficientForKey(key);
    if (!flag && !coefficient) return false;
    if (value.isNull()) return setNilValueForKey(key);
    if (!value.isNumber()) return false;
    if (flag) {
        setFlag(*flag, value.toBool(), key.c_str());
    } else {
        double v = value.toDouble();
        if (!std::isfinite(v)) return false;
        setCoefficient(*coefficient, v, key);
    }
    return true;
}

bool VLAtomicScatteringFactor::setNilValueForKey(const std::string& key) {
    int i = 0;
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
