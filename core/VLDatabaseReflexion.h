// One reference reflexion of a phase-identification database entry: its
// Miller indices, its d-spacing and its intensity relative to the entry's
// strongest reflexion; with its 9-byte record in the database file
// (h, k, l as signed bytes, d as a little-endian single, the relative
// intensity as a little-endian u16 fraction of 65535).
#pragma once

#include "platform/KeyedArchive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class VLDatabaseReflexion : public platform::Archivable {
public:
    static constexpr const char* kClassName = "VLDatabaseReflexion";
    static constexpr std::size_t kRecordSize = 9;
    using Record = std::array<std::uint8_t, kRecordSize>;

    VLDatabaseReflexion() = default;
    VLDatabaseReflexion(double dSpacing, double relativeIntensity)
        : dSpacing_(dSpacing), relativeIntensity_(relativeIntensity) {}
    VLDatabaseReflexion(int h, int k, int l, double dSpacing, double relativeIntensity)
        : h_(h), k_(k), l_(l), dSpacing_(dSpacing), relativeIntensity_(relativeIntensity) {}

    int h() const { return h_; }
    int k() const { return k_; }
    int l() const { return l_; }
    double dSpacing() const { return dSpacing_; }                   // Å
    double relativeIntensity() const { return relativeIntensity_; } // 0 to 1
    void setH(int v) { h_ = v; }
    void setK(int v) { k_ = v; }
    void setL(int v) { l_ = v; }
    void setDSpacing(double v) { dSpacing_ = v; }
    void setRelativeIntensity(double v) { relativeIntensity_ = v; }

    // The record. A relative intensity above 1 becomes 1 (here too) and one
    // below 0 (or not a number) is stored as 0; an index outside -128 to 127
    // is stored clamped to that range, and `clamped` (when given) says so.
    Record dataRepresentation(bool* clamped = nullptr);
    // The reflexion of a record; none for a null pointer or fewer than 9 bytes.
    static std::optional<VLDatabaseReflexion> fromBytes(const std::uint8_t* bytes, std::size_t length);

    // Decreasing order: -1 when this value is the larger, 1 when the smaller
    // (or there is no other reflexion), 0 when equal.
    int compareByRelativeIntensity(const VLDatabaseReflexion* other) const;
    int compareByDSpacing(const VLDatabaseReflexion* other) const;

    // "h k l: d A; I%".
    std::string description() const;

    // Keys "h", "k", "l", "dSpacing", "relativeIntensity".
    explicit VLDatabaseReflexion(const platform::KeyedUnarchiver& coder);
    static platform::ArchiveClass archiveClass();
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;

    bool operator==(const VLDatabaseReflexion& o) const {
        return h_ == o.h_ && k_ == o.k_ && l_ == o.l_ && dSpacing_ == o.dSpacing_ &&
               relativeIntensity_ == o.relativeIntensity_;
    }

private:
    int h_ = 0, k_ = 0, l_ = 0;
    double dSpacing_ = 0.0;
    double relativeIntensity_ = 0.0;
};
