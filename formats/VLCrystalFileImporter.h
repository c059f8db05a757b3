// The reader of the binary crystal-structure documents of the maker's crystal
// program (twdf, crystal): a header with the file type and versions, tagged
// blocks and a block map. It reads the symmetry, the cell, the sites with
// their occupants, the displacement parameters and the atoms of the unit
// cell into one crystal pattern, and passes over every other block by the
// map. Each count, offset, index and length read is checked against the
// bytes and the model before it is used: a block that fails a check is left
// unread with a console line, and reading goes on with the next block.
#pragma once

#include "formats/VLFileImporter.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLCrystal;

class VLCrystalFileImporter : public VLFileImporter {
public:
    // Entries of the block map kept.
    static constexpr std::size_t kMapSize = 100;
    // File versions read.
    static constexpr int kOldestFileVersion = 5;
    static constexpr int kNewestFileVersion = 9;

    explicit VLCrystalFileImporter(platform::Bytes data);

    Kind kind() const override { return Kind::CrystalFile; }
    // True when a crystal pattern was read; `patterns` then holds it alone.
    // Every failure writes one console line or shows one alert.
    bool importData() override;
    std::string iconImage() const override { return "doc-twdf"; }

    std::shared_ptr<VLPattern> loadCrystalPattern();
    std::shared_ptr<VLCrystal> loadCrystal();
    // The file-type tag (four characters), the creator version number and the
    // file version; false when the start of the data is no header.
    bool getFileType(std::uint32_t& fileType, int& creatorVersion, int& fileVersion);
    // Reads the block map at the cursor; false when it is not one or an offset lies outside the data.
    bool getFileMap();

    // One operation per known block; false (with a console line) when the
    // block fails a check, leaving the crystal as it was.
    bool getSymmetryForCrystal(VLCrystal& crystal);
    bool getUnitCellForCrystal(VLCrystal& crystal);
    bool getAsymmetricUnitForCrystal(VLCrystal& crystal);
    bool getAsymmetricUnitForLegacyCrystal(VLCrystal& crystal);
    bool getEllipsoidsForCrystal(VLCrystal& crystal);
    bool getAtomsForCrystal(VLCrystal& crystal);
    bool getAtomsForLegacyCrystal(VLCrystal& crystal);

    // The origin choice for a stored origin shift of the symbol; the shift
    // becomes the one that goes with the choice.
    static int originChoiceForShift(const std::string& symbol, VectorRec& shift);

    const std::vector<std::uint32_t>& numAtomsPerSite() const { return numAtomsPerSite_; }
    const std::vector<std::uint32_t>& fileMap() const { return fileMap_; }

private:
    // The sites of a site block: the current form with a label length and
    // the atom counts, or the older one with a six-byte label.
    bool readSites(VLCrystal& crystal, bool legacy);
    void blockFailed(const char* tag, const std::string& reason) const;

    std::vector<std::uint32_t> numAtomsPerSite_;
    std::vector<std::uint32_t> fileMap_;
    // What loadCrystal has to finish once every block is read.
    bool detectSymmetry_ = false;
    bool generateOperators_ = false;
};
