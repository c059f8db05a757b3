#include "core/VLDatabaseReflexion.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

std::uint8_t indexByte(int index, bool& clamped) {
    const int v = std::clamp(index, -128, 127);
    if (v != index) clamped = true;
    return static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
}

int compareDecreasing(double mine, double theirs) {
    if (mine > theirs) return -1;
    if (mine < theirs) return 1;
    return 0;
}

} // namespace

VLDatabaseReflexion::Record VLDatabaseReflexion::dataRepresentation(bool* clamped) {
    if (relativeIntensity_ > 1.0) relativeIntensity_ = 1.0;
    bool outside = false;
    Record r{};
    r[0] = indexByte(h_, outside);
    r[1] = indexByte(k_, outside);
    r[2] = indexByte(l_, outside);
    const std::uint32_t d = std::bit_cast<std::uint32_t>(static_cast<float>(dSpacing_));
    for (int i = 0; i < 4; ++i) r[3 + i] = static_cast<std::uint8_t>(d >> (8 * i));
    const double scaled = relativeIntensity_ > 0.0 ? relativeIntensity_ * 65535.0 : 0.0; // NaN gives 0
    const auto intensity = static_cast<std::uint16_t>(std::min(scaled, 65535.0));
    r[7] = static_cast<std::uint8_t>(intensity & 0xFF);
    r[8] = static_cast<std::uint8_t>(intensity >> 8);
    if (clamped) *clamped = outside;
    return r;
}

std::optional<VLDatabaseReflexion> VLDatabaseReflexion::fromBytes(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < kRecordSize) return std::nullopt;
    std::uint32_t d = 0;
    for (int i = 0; i < 4; ++i) d |= static_cast<std::uint32_t>(bytes[3 + i]) << (8 * i);
    const unsigned intensity = bytes[7] | (static_cast<unsigned>(bytes[8]) << 8);
    return VLDatabaseReflexion(static_cast<std::int8_t>(bytes[0]), static_cast<std::int8_t>(bytes[1]),
                               static_cast<std::int8_t>(bytes[2]), std::bit_cast<float>(d),
                               intensity / 65535.0);
}

int VLDatabaseReflexion::compareByRelativeIntensity(const VLDatabaseReflexion* other) const {
    return other ? compareDecreasing(relativeIntensity_, other->relativeIntensity_) : 1;
}

int VLDatabaseReflexion::compareByDSpacing(const VLDatabaseReflexion* other) const {
    return other ? compareDecreasing(dSpacing_, other->dSpacing_) : 1;
}

std::string VLDatabaseReflexion::description() const {
    return platform::format("%d %d %d: %.3f A; %.1f%%", h_, k_, l_, dSpacing_, relativeIntensity_ * 100.0);
}

VLDatabaseReflexion::VLDatabaseReflexion(const platform::KeyedUnarchiver& c)
    : h_(static_cast<int>(c.decodeInteger("h"))), k_(static_cast<int>(c.decodeInteger("k"))),
      l_(static_cast<int>(c.decodeInteger("l"))), dSpacing_(c.decodeDouble("dSpacing")),
      relativeIntensity_(c.decodeDouble("relativeIntensity")) {}

platform::ArchiveClass VLDatabaseReflexion::archiveClass() {
    return {kClassName, [](const platform::KeyedUnarchiver& c) { return std::make_shared<VLDatabaseReflexion>(c); }};
}

void VLDatabaseReflexion::encodeWithCoder(platform::KeyedArchiver& c) const {
    c.encodeInteger("h", h_);
    c.encodeInteger("k", k_);
    c.encodeInteger("l", l_);
    c.encodeDouble("dSpacing", dSpacing_);
    c.encodeDouble("relativeIntensity", relativeIntensity_);
}
