// The scattering power of one element, ion or isotope for X-rays, electrons
// and neutrons: the coefficients of the analytical approximations to the X-ray
// form factor (low and high range of sin(theta)/lambda), to the electron
// scattering amplitude (low and high range) and the coherent neutron
// scattering length. A coefficient set counts only while its presence flag is set.
#pragma once

#include "core/ScatteringFactors.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"
#include "platform/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLAtomicScatteringFactor : public platform::Archivable, public platform::PropertyObservable {
public:
    static constexpr const char* kClassName = "VLAtomicScatteringFactor";
    static constexpr int kXLoCount = velmora::ScatteringCoefficients::kXLoCount;
    static constexpr int kXHiCount = velmora::ScatteringCoefficients::kXHiCount;
    static constexpr int kECount = velmora::ScatteringCoefficients::kECount;

    // Symbol "ZZ", no notes, every flag off, every coefficient 0.
    VLAtomicScatteringFactor();
    // Copies the symbol, the notes, the flags and every coefficient (observers stay behind).
    VLAtomicScatteringFactor(const VLAtomicScatteringFactor& other);
    VLAtomicScatteringFactor& operator=(const VLAtomicScatteringFactor&) = delete;
    // Reads the archive keys; missing keys give none, false or 0.
    explicit VLAtomicScatteringFactor(const platform::KeyedUnarchiver& coder);
    ~VLAtomicScatteringFactor() override = default;

    std::shared_ptr<VLAtomicScatteringFactor> copy() const;

    // The archive class for readers of archives that hold factors.
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // X-ray form factor f(s) in electrons, s = 0.5 / d (Å^-1): exp of the cubic
    // above s = 2 when the high set is present, else the four Gaussians and the
    // constant when the low set is present, else 0.
    double xrayScatteringFactorForDSpacing(double d) const;
    // Electron scattering amplitude in Å: five Gaussians of the high set above
    // s = 2 when present, else of the low set when present, else 0.
    double electronScatteringAmplitudeForDSpacing(double d) const;
    // b in fm when present, else 0.
    double neutronScatteringLength() const { return c_.hasB ? c_.b : 0.0; }
    // The amplitude at d for a radiation type (1 electrons, 2 X-rays,
    // 3 neutrons); 0 for any other type.
    double scatteringAmplitudeForDSpacing(double d, int radiationType) const;
    // The coefficients as plain data, for the computations.
    const velmora::ScatteringCoefficients& coefficients() const { return c_; }

    std::string description() const;

    // ---- key-value access (the editor's table edits fields by name) -----------------
    // The property names in declaration order.
    static const std::vector<std::string>& keys();
    static bool isKey(const std::string& key);
    // The value under a key; null for an unknown key or an absent note.
    platform::Value valueForKey(const std::string& key) const;
    // Sets a field from a value: numbers for flags and coefficients (finite
    // ones), text or null (none) for the notes, text for the symbol. A null value for a
    // flag or coefficient goes to setNilValueForKey. False when the key is
    // unknown or the value does not fit; nothing changes then.
    bool setValueForKey(const std::string& key, const platform::Value& value);
    // A cleared table cell: stores 0.0 for "xLo0" ... "xLo8", "b" and "eLo0" ...
    // "eLo9". Any other key is refused: a console line, nothing changes, false.
    bool setNilValueForKey(const std::string& key);

    // ---- accessors ---------------------------------------------------------------
    bool hasXLo() const { return c_.hasXLo; }
    bool hasXHi() const { return c_.hasXHi; }
    bool hasELo() const { return c_.hasELo; }
    bool hasEHi() const { return c_.hasEHi; }
    bool hasB() const { return c_.hasB; }
    void setHasXLo(bool v) { setFlag(c_.hasXLo, v, "hasXLo"); }
    void setHasXHi(bool v) { setFlag(c_.hasXHi, v, "hasXHi"); }
    void setHasELo(bool v) { setFlag(c_.hasELo, v, "hasELo"); }
    void setHasEHi(bool v) { setFlag(c_.hasEHi, v, "hasEHi"); }
    void setHasB(bool v) { setFlag(c_.hasB, v, "hasB"); }

    const std::string& symbol() const { return symbol_; }
    void setSymbol(const std::string& symbol);
    const std::optional<std::string>& eNote() const { return eNote_; }
    const std::optional<std::string>& xNote() const { return xNote_; }
    const std::optional<std::string>& nNote() const { return nNote_; }
    void setENote(std::optional<std::string> note) { setNote(eNote_, std::move(note), "eNote"); }
    void setXNote(std::optional<std::string> note) { setNote(xNote_, std::move(note), "xNote"); }
    void setNNote(std::optional<std::string> note) { setNote(nNote_, std::move(note), "nNote"); }

    // Coefficients by index (out-of-range indexes read 0 and write nothing).
    double xLo(int i) const { return i >= 0 && i < kXLoCount ? c_.xLo[i] : 0.0; }
    double xHi(int i) const { return i >= 0 && i < kXHiCount ? c_.xHi[i] : 0.0; }
    double eLo(int i) const { return i >= 0 && i < kECount ? c_.eLo[i] : 0.0; }
    double eHi(int i) const { return i >= 0 && i < kECount ? c_.eHi[i] : 0.0; }
    void setXLo(int i, double v);
    void setXHi(int i, double v);
    void setELo(int i, double v);
    void setEHi(int i, double v);
    double b() const { return c_.b; }
    void setB(double v);

    // The coefficients by their property names.
#define VL_ASF_COEFFICIENT(name, setName, get, set, i)                                                       \
    double name() const {                                                                                    \
        return get(i);                                                                                       \
    }                                                                                                        \
    void setName(double v) {                                                                                 \
        set(i, v);                                                                                           \
    }
    VL_ASF_COEFFICIENT(xLo0, setXLo0, xLo, setXLo, 0)
    VL_ASF_COEFFICIENT(xLo1, setXLo1, xLo, setXLo, 1)
    VL_ASF_COEFFICIENT(xLo2, setXLo2, xLo, setXLo, 2)
    VL_ASF_COEFFICIENT(xLo3, setXLo3, xLo, setXLo, 3)
    VL_ASF_COEFFICIENT(xLo4, setXLo4, xLo, setXLo, 4)
    VL_ASF_COEFFICIENT(xLo5, setXLo5, xLo, setXLo, 5)
    VL_ASF_COEFFICIENT(xLo6, setXLo6, xLo, setXLo, 6)
    VL_ASF_COEFFICIENT(xLo7, setXLo7, xLo, setXLo, 7)
    VL_ASF_COEFFICIENT(xLo8, setXLo8, xLo, setXLo, 8)
    VL_ASF_COEFFICIENT(xHi0, setXHi0, xHi, setXHi, 0)
    VL_ASF_COEFFICIENT(xHi1, setXHi1, xHi, setXHi, 1)
    VL_ASF_COEFFICIENT(xHi2, setXHi2, xHi, setXHi, 2)
    VL_ASF_COEFFICIENT(xHi3, setXHi3, xHi, setXHi, 3)
    VL_ASF_COEFFICIENT(eLo0, setELo0, eLo, setELo, 0)
    VL_ASF_COEFFICIENT(eLo1, setELo1, eLo, setELo, 1)
    VL_ASF_COEFFICIENT(eLo2, setELo2, eLo, setELo, 2)
    VL_ASF_COEFFICIENT(eLo3, setELo3, eLo, setELo, 3)
    VL_ASF_COEFFICIENT(eLo4, setELo4, eLo, setELo, 4)
    VL_ASF_COEFFICIENT(eLo5, setELo5, eLo, setELo, 5)
    VL_ASF_COEFFICIENT(eLo6, setELo6, eLo, setELo, 6)
    VL_ASF_COEFFICIENT(eLo7, setELo7, eLo, setELo, 7)
    VL_ASF_COEFFICIENT(eLo8, setELo8, eLo, setELo, 8)
    VL_ASF_COEFFICIENT(eLo9, setELo9, eLo, setELo, 9)
    VL_ASF_COEFFICIENT(eHi0, setEHi0, eHi, setEHi, 0)
    VL_ASF_COEFFICIENT(eHi1, setEHi1, eHi, setEHi, 1)
    VL_ASF_COEFFICIENT(eHi2, setEHi2, eHi, setEHi, 2)
    VL_ASF_COEFFICIENT(eHi3, setEHi3, eHi, setEHi, 3)
    VL_ASF_COEFFICIENT(eHi4, setEHi4, eHi, setEHi, 4)
    VL_ASF_COEFFICIENT(eHi5, setEHi5, eHi, setEHi, 5)
    VL_ASF_COEFFICIENT(eHi6, setEHi6, eHi, setEHi, 6)
    VL_ASF_COEFFICIENT(eHi7, setEHi7, eHi, setEHi, 7)
    VL_ASF_COEFFICIENT(eHi8, setEHi8, eHi, setEHi, 8)
    VL_ASF_COEFFICIENT(eHi9, setEHi9, eHi, setEHi, 9)
#undef VL_ASF_COEFFICIENT

private:
    void setFlag(bool& field, bool v, const char* key);
    void setNote(std::optional<std::string>& field, std::optional<std::string> v, const char* key);
    void setCoefficient(double& field, double v, const std::string& key);
    double* coefficientForKey(const std::string& key);
    bool* flagForKey(const std::string& key);
    std::optional<std::string>* noteForKey(const std::string& key);

    std::string symbol_ = "ZZ";
    std::optional<std::string> eNote_;
    std::optional<std::string> xNote_;
    std::optional<std::string> nNote_;
    velmora::ScatteringCoefficients c_;
};

// The application-wide list: each factor held once; others keep weak links.
using VLScatteringFactorList = std::vector<std::shared_ptr<VLAtomicScatteringFactor>>;
