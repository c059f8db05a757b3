// The reader of structure-exchange files (twdx): a chunk container whose
// "STRS" chunk holds several structures, each a chunk container of its own.
// Every crystal becomes one crystal pattern, taken as the file describes it:
// cell, metric tensors, symbol, lattice letter, origin and the operators
// themselves (the space group is not worked out again). Molecules and
// structures of other kinds are skipped.
#pragma once

#include "crystal/VLCrystal.h"
#include "formats/TWDecoder.h"
#include "formats/VLFileImporter.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TWAnisotropicThermalEllipsoid;

class VLTWDXFileImporter : public VLFileImporter {
public:
    // Newest file version read.
    static constexpr std::uint32_t kNewestFileVersion = 10;

    explicit VLTWDXFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {}

    Kind kind() const override { return Kind::TWDX; }
    // True when at least one crystal was read; `patterns` then holds one
    // crystal pattern per crystal, in file order. Every failure writes one
    // console line or shows one alert.
    bool importData() override;
    std::string iconImage() const override { return "doc-twdx"; }

    // The crystals read, their names (aligned with them) and those the file marks visible.
    const std::vector<std::shared_ptr<VLCrystal>>& crystals() const { return crystals_; }
    const std::vector<std::string>& crystalNames() const { return crystalNames_; }
    const std::vector<std::shared_ptr<VLCrystal>>& visibleCrystals() const { return visibleCrystals_; }

    // False, after the "Unknown file format" alert, for a version above the newest.
    bool verifyFormatWithData(std::optional<TWDecoder::Bytes> payload);
    // One structure container; none for molecules, other kinds and damaged structures.
    std::shared_ptr<VLCrystal> crystalWithData(TWDecoder::Bytes data);

    // The lists inside a structure; none, with the reason, when a count does
    // not fit the bytes that follow, a list ends inside an entry or an entry
    // is not what it claims to be.
    static std::optional<VLCrystal::OperatorList> decodeGepsWithData(TWDecoder::Bytes data,
                                                                     std::string& reason);
    static std::optional<VLCrystal::SiteList> decodeSitesWithData(TWDecoder::Bytes data, std::string& reason);
    static std::shared_ptr<VLSite> decodeSiteWithData(TWDecoder::Bytes data, std::string& reason);
    static std::optional<VLSite::OccupantList> decodeOccupantsWithData(TWDecoder::Bytes data,
                                                                       std::string& reason);
    // None when the beta tensor is refused.
    static std::shared_ptr<TWAnisotropicThermalEllipsoid>
    decodeThermalEllipsoidWithData(TWDecoder::Bytes data);

private:
    std::vector<std::shared_ptr<VLCrystal>> crystals_;
    std::vector<std::string> crystalNames_;
    std::vector<std::shared_ptr<VLCrystal>> visibleCrystals_;
    // Why the last structure was refused (empty when it was a molecule).
    std::string refusal_;
};
