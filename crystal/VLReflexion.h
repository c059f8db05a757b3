// One reflexion of a crystal: Miller indices, multiplicity, d-spacing and the
// values the diffraction pipeline computes (position on the current x axis,
// structure factor, intensities, Lorentz-polarisation factor, peak width).
// A plain record with public fields, stored by value in the crystal's list.
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/PropertyObserver.h"
#include "platform/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VLReflexion : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLReflexion";

    std::int32_t h = 0;
    std::int32_t k = 0;
    std::int32_t l = 0;
    std::int32_t multiplicity = 1;
    double dSpacing = 0.0;          // Å
    double twoTheta = 0.0;          // position in the current x-axis units
    double intensity = 0.0;         // integrated intensity
    double relativeIntensity = 0.0; // intensity / largest intensity of the crystal
    double phaseAngle = 0.0;        // radians
    double fReal = 0.0;
    double fImag = 0.0;
    double lorentzPol = 0.0;
    double halfWidth = 0.0; // x-axis units

    VLReflexion() = default;
    // Copies the thirteen fields; observers stay with their reflexion.
    VLReflexion(const VLReflexion& other);
    VLReflexion& operator=(const VLReflexion& other);
    // Moving keeps the observers: it is the same reflexion in a new place.
    VLReflexion(VLReflexion&& other) noexcept;
    VLReflexion& operator=(VLReflexion&& other) noexcept;
    ~VLReflexion() override;
    // The thirteen fields from their archive keys.
    explicit VLReflexion(const platform::KeyedUnarchiver& coder);

    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    // ---- derived values and the four-index view ------------------------------------
    // h² + k² + l² (at most the largest long long).
    long long nValue() const;
    long long hValue() const { return h; }
    long long kValue() const { return k; }
    long long iValue() const { return -(static_cast<long long>(h) + k); }
    long long lValue() const { return l; }
    // Store into h, k, l (truncated to 32 bits) and announce nValue and iValue.
    void setHValue(long long v);
    void setKValue(long long v);
    void setLValue(long long v);
    // i always follows from h and k: the value is ignored.
    void setIValue(long long v);

    // ---- ordering and indices ------------------------------------------------------
    // -1 when this reflexion comes first, 1 when the other does, 0 when equal.
    int compareByDSpacing(const VLReflexion& other) const;  // larger d first
    int compareByIntensity(const VLReflexion& other) const; // larger intensity first
    int compareByHKL(const VLReflexion& other) const;       // |h|·10^6 + |k|·10^3 + |l|, smaller first
    // Takes the other's indices when they are the preferred triple to show.
    void mergeIndicesWith(const VLReflexion& other);
    bool hasSameIndicesAs(const VLReflexion& other) const {
        return h == other.h && k == other.k && l == other.l;
    }
    bool hasBlankIndices() const { return h == 0 && k == 0 && l == 0; }
    void clearIndices() { h = k = l = 0; }

    // ---- texts ---------------------------------------------------------------------
    std::string labelWithHKL() const; // tagged text
    std::string labelWithDSpacing() const;
    // The marker "<XAxisUnits>" stands for the unit text of the current x axis.
    std::string labelWithTwoTheta() const;
    std::string labelWithRelativeIntensity() const;
    std::string description() const;

    // ---- key-value access ----------------------------------------------------------
    // Fields, derived values and the four-index view by name; null for an unknown key.
    platform::Value valueForKey(const std::string& key) const;
    // Sets a field or an index of the four-index view from a number; false when
    // the key is unknown or the value is not a number. Null goes to setNilValueForKey.
    bool setValueForKey(const std::string& key, const platform::Value& value);
    // An empty value sets the integer fields to 0 and the real ones to 0.0;
    // false for a key that is no field.
    bool setNilValueForKey(const std::string& key);

    // Observes the keys "hValue", "kValue", "lValue", "nValue" and "iValue" (empty: all).
    [[nodiscard]] platform::Observation addPropertyObserver(std::vector<std::string> keys,
                                                            const void* context,
                                                            platform::PropertyObservable::Handler handler,
                                                            bool wantPrior = false);

private:
    class Observers;
    void setIndex(std::int32_t& field, long long v, const char* key);
    void announce(const char* key) const;

    std::shared_ptr<Observers> observers_; // made when the first observer comes
};
