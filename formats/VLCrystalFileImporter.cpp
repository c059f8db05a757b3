/*
 * Turns a binary crystal document into one visible, selected pattern. The header gives the file
 * type, version and byte order, then comes the offset of a block map, and the blocks are walked in
 * file order, with a reader chosen by each block's four-letter tag. The readers share the loader's
 * cursor and byte order, the site atom counts and two flags that tell how the symmetry is to be
 * finished. A reader that returns false does not end the import: the map carries the walk to the
 * next block. Order matters: sites must precede their ellipsoids and atoms, and symmetry, derived
 * cell values and absent atoms are settled after the last block.
 */
#include "formats/VLCrystalFileImporter.h"

#include "core/SpacegroupTables.h"
#include "core/TextUtilities.h"
#include "core/VectorRoutines.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"
#include "services/VLAppController.h"

#include <cmath>
#include <numeric>
#include <string_view>

namespace {

// Packs the first character into the highest byte, so "TWDF" becomes 0x54574446. The array size of
// five, four letters and the closing NUL, makes a literal of another length fail to compile. Being
// constexpr, the result can serve as a case label.
constexpr std::uint32_t fourCC(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

constexpr std::uint32_t kCrystalTag = fourCC("TWDF");
constexpr std::uint32_t kCrystal5Tag = fourCC("TWD5");
constexpr std::uint32_t kMoleculeTag = fourCC("TWMF");
constexpr std::uint32_t kMolecule5Tag = fourCC("TWM5");

bool isFileTypeTag(std::uint32_t tag) {
    return tag == kCrystalTag || tag == kCrystal5Tag || tag == kMoleculeTag || tag == kMolecule5Tag;
}

// Unpacks a tag from the highest byte down for messages. A byte outside printable ASCII becomes
// '?', so a damaged tag cannot put control characters into the log.
std::string tagText(std::uint32_t tag) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<unsigned char>(tag >> shift);
        out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    return out;
}

// Smallest sizes of the records, for checking counts against the bytes left.
constexpr std::uint64_t kSiteRecordBytes = 1 + 4 + 1 + 6 + 12 + 8 + 4 + 1;
// Like the size above, this counts a site without occupants: 30 bytes here, 37 in the newer form.
// Each occupant adds six bytes, so these are lower bounds and must follow any change to the reads
// in readSites.
constexpr std::uint64_t kLegacySiteRecordBytes = 1 + 1 + 6 + 3 + 12 + 4 + 2 + 1;
// Ellipsoid records have a fixed length, 32 bytes, so this size is exact and not a lower bound.
constexpr std::uint64_t kEllipsoidRecordBytes = 2 + 2 + 4 + 24;
// 29 bytes, the last four being a count of further four-byte words that follow the record.
constexpr std::uint64_t kAtomRecordBytes = 4 + 4 + 5 + 12 + 4;
// 18 bytes with an empty label; a label adds two bytes per unit of its length.
constexpr std::uint64_t kLegacyAtomRecordBytes = 4 + 12 + 1 + 1;
// A site has at most one atom per operator in the cell.
constexpr std::uint32_t kMaxAtomsPerSite = VLCrystal::kMaxOperators;

// Moves the cursor on by n bytes; false when they are not there (or an
// earlier read of the record already ran out).
bool skip(TWDataLoader& loader, std::uint64_t n) {
    if (loader.overrun()) return false;
    // The comparison comes before the cursor is moved, so a length taken from the file cannot
    // place it beyond the data. Callers may ignore the result and test overrun() once at the end
    // of a record.
    if (n > loader.bytesRemaining()) {
        (void)loader.getDataWithLength(n); // marks the overrun
        return false;
    }
    loader.setDataLoc(loader.dataLoc() + n);
    return true;
}

// ASCII letters only, whatever the locale, since element symbols use no others.
bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Takes a, b, c, alpha, beta, gamma in that order, angles in degrees. The conditions are written
// as negated comparisons so that a NaN, for which every comparison is false, is refused too.
bool isPlausibleCell(const double v[6]) {
    for (int k = 0; k < 3; ++k)
        if (!(v[k] > 0.0 && std::isfinite(v[k])) || !(v[k + 3] > 0.0 && v[k + 3] < 180.0)) return false;
    // Angles that pass one by one may still close no cell. With 30, 30 and 90 degrees the term
    // under the volume's square root is 1 - 0.75 - 0.75 = -0.5, so the volume itself has to be
    // tested.
    const double volume = VLCrystal::cellVolumeWithA(v[0], v[1], v[2], v[3], v[4], v[5]);
    return std::isfinite(volume) && volume > 0.0;
}

} // namespace

VLCrystalFileImporter::VLCrystalFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    fileLoader().setFlipBytes(true);
}

// Only logs. Readers call it as "return blockFailed(...), false", where the comma operator
// discards the void call and returns false.
void VLCrystalFileImporter::blockFailed(const char* tag, const std::string& reason) const {
    writeToConsole(platform::format("The %s block of \"%s\" is left unread: %s", tag, filename().c_str(),
                                    reason.c_str()));
}

bool VLCrystalFileImporter::importData() {
    std::shared_ptr<VLPattern> pattern = loadCrystalPattern();
    if (!pattern) return false;
    setPatterns(PatternList{pattern});
    return true;
}

// ---- header and block map -----------------------------------------------------------------------

bool VLCrystalFileImporter::getFileType(std::uint32_t& fileType, int& creatorVersion, int& fileVersion) {
    // Two header layouts are accepted: the tag in the first four bytes, or in the second four with
    // 72 bytes between it and the version text. On success the cursor stands just behind the
    // version text, where loadCrystal reads the map offset. On failure fileType and fileVersion
    // stay 0.
    fileType = 0;
    creatorVersion = 0;
    fileVersion = 0;
    TWDataLoader& loader = fileLoader();
    // Set again here because an earlier call may have switched the loader to little-endian; the
    // tags compare equal only when read high byte first.
    loader.setFlipBytes(true);
    loader.setDataLoc(0);
    auto readCreatorVersion = [&] {
        char text[10] = {};
        loader.getBytes(text, sizeof text);
        std::string_view version(text, sizeof text);
        // The text ends at its first NUL. Without one, find gives npos and all ten characters are
        // kept, so no terminator is needed.
        version = version.substr(0, version.find('\0'));
        creatorVersion = versionNumberFromString(version);
    };
    const std::uint32_t tag = loader.getTag();
    if (isFileTypeTag(tag)) {
        std::uint8_t flags[14] = {};
        loader.getBytes(flags, sizeof flags);
        readCreatorVersion();
        if (loader.overrun()) return false;
        fileType = tag;
        // With '(' in the first flag byte the format version is derived from the creator version
        // by integer division, so 850000 gives 8. Otherwise the last flag byte holds it as a
        // signed number.
        fileVersion = flags[0] == '(' ? creatorVersion / 100000 : static_cast<std::int8_t>(flags[13]);
        // Version 9 writes the rest of the file little-endian.
        if (fileVersion >= 9) loader.setFlipBytes(false);
        return true;
    }
    // The first four bytes were no known tag, so this read takes bytes 4 to 7 of the document.
    const std::uint32_t second = loader.getTag();
    if (!isFileTypeTag(second) || !skip(loader, 72)) return false;
    readCreatorVersion();
    if (loader.overrun()) return false;
    fileType = second;
    fileVersion = creatorVersion / 100000;
    return true;
}

// Expects the cursor on the map's tag. One offset outside the document rejects the whole map, and
// loadCrystal then gives up, since unknown blocks could not be passed over.
bool VLCrystalFileImporter::getFileMap() {
    TWDataLoader& loader = fileLoader();
    fileMap_.clear();
    if (loader.getTag() != fourCC("FMAP")) return false;
    const std::uint16_t count = loader.getTwoBytes();
    // The count is widened to 64 bits and checked against the bytes left before the loop starts.
    if (loader.overrun() || std::uint64_t{count} * 4 > loader.bytesRemaining()) return false;
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::uint32_t offset = loader.getFourBytes();
        if (offset >= loader.dataLength()) return false;
        // Entries beyond kMapSize are still read and checked but not stored; the block walk treats
        // such blocks as having no entry.
        if (fileMap_.size() < kMapSize) fileMap_.push_back(offset);
    }
    return !loader.overrun();
}

// ---- the document ---------------------------------------------------------------------------------

std::shared_ptr<VLPattern> VLCrystalFileImporter::loadCrystalPattern() {
    if (data().empty()) {
        writeToConsole(platform::format("The crystal document \"%s\" is empty", filename().c_str()));
        return nullptr;
    }
    std::uint32_t fileType = 0;
    int creatorVersion = 0, fileVersion = 0;
    if (!getFileType(fileType, creatorVersion, fileVersion)) {
        writeToConsole("Error getting file type at ReadCrystalFile");
        return nullptr;
    }
    // Molecule documents have a valid header but are refused before the version is judged, so no
    // advice about versions appears for them.
    if (fileType == kMoleculeTag || fileType == kMolecule5Tag) {
        writeToConsole("No molecule diffraction");
        return nullptr;
    }
    if (fileVersion > kNewestFileVersion) {
        showErrorAlertWithMessage(
            "File format not supported!",
            platform::format(
                "Sorry, this Tarnwick file was saved in a more recent format (%d) that is not "
                "recognized by this program. Please update or upgrade Velmora so that more-recent "
                "file formats can be read.",
                fileVersion));
        return nullptr;
    }
    if (fileVersion < kOldestFileVersion) {
        showErrorAlertWithMessage(
            "Sorry, this file format is obsolete and is no longer supported.",
            "Try converting this file to the current crystal format by opening it in Tarnwick "
            "9 or later, and resaving it.");
        return nullptr;
    }
    std::shared_ptr<VLCrystal> crystal = loadCrystal();
    // The reason has already been logged by loadCrystal.
    if (!crystal) return nullptr;
    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setCrystal(crystal);
    pattern->setTitle(filename());
    pattern->setVisible(true);
    pattern->setSelected(true);
    return pattern;
}

std::shared_ptr<VLCrystal> VLCrystalFileImporter::loadCrystal() {
    TWDataLoader& loader = fileLoader();
    // State left by an earlier load must go: stale atom counts could pass for those of this
    // document's sites, and stale flags would choose the wrong way to finish the symmetry.
    numAtomsPerSite_.clear();
    detectSymmetry_ = false;
    generateOperators_ = false;
    const std::uint32_t mapOffset = loader.getFourBytes();
    // The map is read by a jump elsewhere in the document, so the place of the first block is kept
    // for the return.
    const std::uint64_t firstBlock = loader.dataLoc();
    bool mapRead = !loader.overrun() && mapOffset < loader.dataLength();
    if (mapRead) {
        loader.setDataLoc(mapOffset);
        mapRead = getFileMap();
    }
    if (!mapRead) {
        writeToConsole(
            platform::format("The block map of \"%s\" cannot be read (the document is damaged or cut short)",
                             filename().c_str()));
        return nullptr;
    }
    loader.setDataLoc(firstBlock);

    auto crystal = std::make_shared<VLCrystal>();
    VLCrystal& c = *crystal;
    // The index rises for blocks that were read as well as for those passed over, which keeps it
    // in step with the map: entry index + 1 belongs to the block after the current one.
    for (std::size_t index = 0; !loader.isAtEnd(); ++index) {
        // Taken before the tag, so that a block can be passed over from its start however far its
        // reader got before giving up.
        const std::uint64_t start = loader.dataLoc();
        const std::uint32_t tag = loader.getTag();
        if (loader.overrun() || tag == fourCC("FMAP")) break;
        bool read = false;
        switch (tag) {
        case fourCC("SYMM"):
            read = getSymmetryForCrystal(c);
            break;
        case fourCC("CELL"):
            read = getUnitCellForCrystal(c);
            break;
        case fourCC("AUN7"):
            read = getAsymmetricUnitForCrystal(c);
            break;
        case fourCC("AUNI"):
            read = getAsymmetricUnitForLegacyCrystal(c);
            break;
        case fourCC("AUEL"):
            read = getEllipsoidsForCrystal(c);
            break;
        case fourCC("ATO7"):
            read = getAtomsForCrystal(c);
            break;
        case fourCC("ATOM"):
            read = getAtomsForLegacyCrystal(c);
            break;
        default:
            break;
        }
        // A reader that returns true must have consumed its block to the last byte, because the
        // next tag is read from where it stopped.
        if (read) continue;
        // Another block, or one left unread: the map gives the distance to the next one.
        std::string reason;
        // The entries must rise, otherwise the unsigned subtraction would wrap round to a huge
        // distance, and the distance must fit between this block's start and the end of the
        // document. Rising entries also guarantee that the walk moves forward.
        if (index + 1 >= fileMap_.size())
            reason = "the block map has no entry after it";
        else if (fileMap_[index + 1] <= fileMap_[index] ||
                 fileMap_[index + 1] - fileMap_[index] > loader.dataLength() - start)
            reason = "the block map gives no next block inside the document";
        if (!reason.empty()) {
            writeToConsole(
                platform::format("Block %zu (%s) of \"%s\" cannot be passed over: %s; reading ends",
                                 index + 1, tagText(tag).c_str(), filename().c_str(), reason.c_str()));
            break;
        }
        // Only the difference of two entries counts, not their absolute values. With entries 100
        // and 260 and a block that starts at 90, the walk goes on at 90 + 160 = 250.
        loader.setDataLoc(start + (fileMap_[index + 1] - fileMap_[index]));
    }

    // The symmetry is completed once the cell is known (the axes decide the
    // operators of rhombohedral symbols).
    if (detectSymmetry_) {
        c.appendLatticeCentringGeps();
        // Operators of a setting the tables do not hold stay the crystal's own.
        if (!c.detectSpacegroupKeepingOwnOperators(c.spaceGroupSymbol()))
            VLAppController::writeToLog(
                platform::format("The symmetry operators of \"%s\" are those of no setting in the "
                                 "space-group tables; they are used as they are",
                                 filename().c_str()));
    } else if (generateOperators_ || c.geps().empty()) {
        // Reached when the symmetry block listed no operators, and also when the crystal has none
        // because that block was absent or left unread.
        c.generateGepsFromSpacegroup();
    } else {
        // The operators read belong to the symbol with the cell as it is now.
        c.setGeps(VLCrystal::OperatorList(c.geps()));
    }
    c.calculateReciprocalCell();
    c.calculateMetricTensor();
    // Sites whose atoms the document does not give (older documents, or a
    // count that does not add up) get them from the symmetry.
    bool missing = false;
    for (const auto& site : c.sites())
        if (site && site->atoms().empty()) missing = true;
    // One site without atoms is enough for this call, which is made for the crystal as a whole. A
    // document without sites does not trigger it.
    if (missing) c.generateUnitCell();
    return crystal;
}

// ---- blocks ---------------------------------------------------------------------------------------

int VLCrystalFileImporter::originChoiceForShift(const std::string& symbol, VectorRec& s) {
    // Gives 0 for a symbol without a tabulated shift t, else 1 or 2, and may rewrite s. The choice
    // whose remaining shift has fewer non-zero components wins. With t = (0.25, 0.25, 0.25), s =
    // (0.25, 0.25, 0.35) leaves (0, 0, 0.1): one component against three, so choice 1 with that
    // remainder. s = (0.1, 0, 0) would leave three against one, so choice 2 with s unchanged.
    VectorRec t{};
    if (!originShiftForSpacegroupSymbol(symbol, t)) return 0;
    auto count = [](const VectorRec& v) {
        // Counts components above a small tolerance, since subtracting values stored as floats
        // rarely gives an exact zero.
        int n = 0;
        for (double x : v.xyz)
            if (std::fabs(x) > 1e-5) ++n;
        return n;
    };
    const VectorRec d = makeVectorRec(s.x - t.x, s.y - t.y, s.z - t.z);
    const int a = count(s), b = count(d);
    // Tested first, so a zero shift means choice 2 even if the tabulated shift were zero as well.
    if (a == 0) return 2;
    if (b == 0) {
        s = makeVectorRec(0, 0, 0);
        return 1;
    }
    if (b > a) return 2;
    // A tie also comes here and takes choice 1 with the reduced shift.
    s = d;
    return 1;
}

// The whole block, operators included, is parsed and checked before the first setter is called, so
// a refused block leaves the crystal and both symmetry flags untouched.
bool VLCrystalFileImporter::getSymmetryForCrystal(VLCrystal& crystal) {
    TWDataLoader& loader = fileLoader();
    char symbolBytes[21] = {};
    loader.getBytes(symbolBytes, sizeof symbolBytes);
    const char letter = static_cast<char>(loader.getByte());
    VectorRec shift{};
    for (double& v : shift.xyz) v = loader.getFloat();
    const std::uint16_t count = loader.getTwoBytes();
    if (loader.overrun()) return blockFailed("SYMM", "the block is cut short"), false;
    const std::string_view raw(symbolBytes, sizeof symbolBytes);
    const std::size_t nul = raw.find('\0');
    if (nul == std::string_view::npos)
        return blockFailed("SYMM", "the symbol does not end within its field"), false;
    std::string symbol(raw.substr(0, nul));
    for (char ch : symbol)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7e)
            return blockFailed("SYMM", "the symbol holds a byte that is no character of a symbol"), false;
    if (std::string_view("PABCFIR").find(letter) == std::string_view::npos || letter == '\0')
        return blockFailed("SYMM", "the lattice letter is none of P, A, B, C, F, I and R"), false;
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y) || !std::isfinite(shift.z))
        return blockFailed("SYMM", "the origin shift is not a number"), false;
    // Both limits are tested before memory is reserved: the crystal's own maximum and four bytes
    // per operator code.
    if (count > VLCrystal::kMaxOperators || std::uint64_t{count} * 4 > loader.bytesRemaining())
        return blockFailed("SYMM", platform::format("%u operators do not fit the block", count)), false;
    VLCrystal::OperatorList operators;
    operators.reserve(count);
    for (std::uint16_t k = 0; k < count; ++k) {
        const std::int32_t code = loader.getInt();
        std::string why;
        // The packed code is first expanded to operator text and then parsed, so the parser's
        // checks apply to it and its reason can go into the message.
        std::optional<TWSymmetryOperator> op =
            TWSymmetryOperator::fromText(symmetryOperatorTextForCode(code), &why);
        if (!op) return blockFailed("SYMM", platform::format("operator %u %s", k + 1, why.c_str())), false;
        operators.push_back(std::make_shared<TWSymmetryOperator>(*op));
    }

    crystal.setSpaceGroupSymbol(symbol);
    crystal.setLtyp(letter);
    // Must come before the shift is stored: originChoiceForShift takes it by reference and may
    // reduce it to what remains after the tabulated shift.
    crystal.setOriginChoice(originChoiceForShift(symbol, shift));
    crystal.setOriginShift(shift);
    if (!operators.empty()) {
        crystal.setGeps(std::move(operators));
        // Operators with a symbol are taken as they stand, with both flags false; operators
        // without one are left for loadCrystal to identify once the cell is known.
        detectSymmetry_ = symbol.empty();
        generateOperators_ = false;
    } else {
        detectSymmetry_ = false;
        generateOperators_ = true;
    }
    return true;
}

// The crystal's cell changes only after all six numbers pass, so a refused block leaves the cell
// it had.
bool VLCrystalFileImporter::getUnitCellForCrystal(VLCrystal& crystal) {
    TWDataLoader& loader = fileLoader();
    double v[6];
    for (double& x : v) x = loader.getFloat();
    if (loader.overrun()) return blockFailed("CELL", "the block is cut short"), false;
    if (!isPlausibleCell(v)) return blockFailed("CELL", "the cell has no positive volume"), false;
    crystal.setA(v[0]);
    crystal.setB(v[1]);
    crystal.setC(v[2]);
    crystal.setAlpha(v[3]);
    crystal.setBeta(v[4]);
    crystal.setGamma(v[5]);
    // Needed at once and not just at the end of the load: the ellipsoid reader takes a*, b* and c*
    // from the crystal to convert Uij tensors.
    crystal.calculateReciprocalCell();
    crystal.calculateMetricTensor();
    return true;
}

bool VLCrystalFileImporter::getAsymmetricUnitForCrystal(VLCrystal& crystal) {
    return readSites(crystal, false);
}

bool VLCrystalFileImporter::getAsymmetricUnitForLegacyCrystal(VLCrystal& crystal) {
    return readSites(crystal, true);
}

// Sites and their atom counts are gathered in local lists and handed over after the last record,
// so a refusal halfway leaves the crystal's sites and numAtomsPerSite_ as they were.
bool VLCrystalFileImporter::readSites(VLCrystal& crystal, bool legacy) {
    const char* tag = legacy ? "AUNI" : "AUN7";
    TWDataLoader& loader = fileLoader();
    const std::uint32_t count = loader.getFourBytes();
    // Dividing the bytes left avoids the overflow that multiplying the count could cause, and
    // bounds the reserve below. With 370 bytes left, the newer form allows at most 10 sites.
    if (loader.overrun() ||
        count > loader.bytesRemaining() / (legacy ? kLegacySiteRecordBytes : kSiteRecordBytes))
        return blockFailed(tag, platform::format("%u sites do not fit the block", count)), false;
    VLCrystal::SiteList sites;
    std::vector<std::uint32_t> atomCounts;
    sites.reserve(count);
    for (std::uint32_t s = 0; s < count; ++s) {
        const auto occupantCount = static_cast<std::int8_t>(loader.getByte());
        VLSite::OccupantList occupants;
        if (occupantCount < 1) {
            writeToConsole("Crystal site found with no occupants defined!");
            occupants.push_back(std::make_shared<VLSiteOccupant>("ZZ", 1.0));
        }
        for (int k = 0; k < occupantCount; ++k) {
            // Two characters in one number, the first in the high byte: 0x4361 gives "Ca", while
            // 0x4320 and 0x4300 both give "C".
            const std::uint16_t code = loader.getTwoBytes();
            const double occupancy = loader.getFloat();
            const auto first = static_cast<unsigned char>(code >> 8);
            const auto second = static_cast<unsigned char>(code & 0xff);
            std::string symbol(1, static_cast<char>(first));
            // A blank second character is dropped in both forms: no element symbol ends in one.
            const bool ends = second == 0 || second == ' ';
            if (!ends) symbol += static_cast<char>(second);
            // Leaves before the occupant is judged, so a truncated block is reported as ending
            // inside the site and not as holding a wrong element.
            if (loader.overrun()) break;
            if (!isLetter(first) || !(ends || isLetter(second)) || !std::isfinite(occupancy))
                return blockFailed(tag,
                                   platform::format("site %u has an occupant that is no element", s + 1)),
                       false;
            occupants.push_back(std::make_shared<VLSiteOccupant>(std::move(symbol), occupancy));
        }
        std::optional<std::string> label;
        std::uint32_t atoms = 0;
        double xyz[3] = {0, 0, 0};
        if (legacy) {
            char text[6] = {};
            skip(loader, 1);
            loader.getBytes(text, sizeof text);
            std::string_view raw(text, sizeof text);
            raw = raw.substr(0, raw.find('\0'));
            // Text that is not UTF-8 leaves the label unset, which the test after both branches
            // turns into a refusal. An empty label is valid and gets replaced later.
            if (platform::isValidUtf8(raw)) label = std::string(raw);
            skip(loader, 3);
            for (double& v : xyz) v = loader.getFloat();
            skip(loader, 4);
            // Read just to move the cursor; the value is dropped and the site's atom count stays 0
            // in this form.
            loader.getTwoBytes();
            skip(loader, 1);
        } else {
            skip(loader, 4);
            const auto length = static_cast<std::int8_t>(loader.getByte());
            // An overrun is left to the common test below, so that its message gives the true
            // cause.
            if (length < 0 && !loader.overrun())
                return blockFailed(tag, platform::format("site %u has a label length of %d", s + 1, length)),
                       false;
            label = loader.getStringWithLength(length < 0 ? 0 : static_cast<std::uint64_t>(length));
            skip(loader, 6);
            for (double& v : xyz) v = loader.getFloat();
            skip(loader, 8);
            atoms = loader.getFourBytes();
            skip(loader, 1);
        }
        if (loader.overrun())
            return blockFailed(tag, platform::format("the block ends inside site %u", s + 1)), false;
        if (!label)
            return blockFailed(tag, platform::format("the label of site %u is no UTF-8 text", s + 1)), false;
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            return blockFailed(tag, platform::format("the position of site %u is not a number", s + 1)),
                   false;
        if (atoms > kMaxAtomsPerSite)
            return blockFailed(tag, platform::format("site %u claims %u atoms in the cell", s + 1, atoms)),
                   false;
        auto site = std::make_shared<VLSite>(xyz[0], xyz[1], xyz[2], *label, std::move(occupants));
        // A site without a label takes the symbol of its principal element, or stays unlabelled if
        // there is none.
        if (site->label().empty()) site->setLabel(site->principalElementSymbol().value_or(std::string()));
        sites.push_back(std::move(site));
        // Pushed together with the site, so both lists share one index; the atom readers depend on
        // that.
        atomCounts.push_back(atoms);
    }
    crystal.setSites(std::move(sites));
    if (legacy)
        numAtomsPerSite_.clear();
    else
        numAtomsPerSite_ = std::move(atomCounts);
    return true;
}

// Records are matched to sites by position, which is why the counts must be equal. Results are
// collected first and applied after the loop, so a truncated block changes no site.
bool VLCrystalFileImporter::getEllipsoidsForCrystal(VLCrystal& crystal) {
    TWDataLoader& loader = fileLoader();
    const VLCrystal::SiteList& sites = crystal.sites();
    if (sites.empty()) {
        writeToConsole("Error retrieving crystal sites for ellipsoid creation");
        return false;
    }
    const std::uint32_t count = loader.getFourBytes();
    if (loader.overrun()) return blockFailed("AUEL", "the block is cut short"), false;
    if (count != sites.size()) {
        writeToConsole("Number of saved ellipsoids does not match number of saved sites");
        return false;
    }
    if (count > loader.bytesRemaining() / kEllipsoidRecordBytes)
        return blockFailed("AUEL", platform::format("%u ellipsoids do not fit the block", count)), false;
    std::vector<std::shared_ptr<TWThermalEllipsoid>> ellipsoids(count);
    // Separates a site whose record gives displacement data from one whose record type is none of
    // 1, 2 and 3. The latter keeps the ellipsoid it has, while the former is overwritten even with
    // null.
    std::vector<bool> given(count, false);
    int rejected = 0;
    for (std::uint32_t s = 0; s < count; ++s) {
        skip(loader, 2);
        const std::uint16_t type = loader.getTwoBytes();
        const double uIso = loader.getFloat();
        double v[6];
        for (double& x : v) x = loader.getFloat();
        // The six numbers stand in the order 11, 22, 33, 23, 13, 12, and the off-diagonal ones are
        // mirrored to make the tensor symmetric.
        MatrixRec m{};
        m.m11 = v[0];
        m.m22 = v[1];
        m.m33 = v[2];
        m.m23 = m.m32 = v[3];
        m.m13 = m.m31 = v[4];
        m.m12 = m.m21 = v[5];
        // Type 1 uses the isotropic value and ignores the tensor; type 3 takes the tensor as beta
        // values; type 2 takes it as Uij and needs the reciprocal lengths, hence the cell block
        // must come first.
        if (type == 1) {
            given[s] = true;
            if (std::isfinite(uIso) && uIso >= 0.0)
                ellipsoids[s] = TWThermalEllipsoid::initWithUiso(uIso);
            else
                ++rejected;
        } else if (type == 2 || type == 3) {
            // Set before the tensor is checked, so that a rejected one still clears the site's
            // ellipsoid through the null entry.
            given[s] = true;
            if (!TWThermalEllipsoid::isTensorValid(m)) {
                ++rejected;
                continue;
            }
            if (type == 3)
                ellipsoids[s] = TWAnisotropicThermalEllipsoid::initWithBetaij(m);
            else
                ellipsoids[s] = TWAnisotropicThermalEllipsoid::initWithUij(m, crystal.aStar(),
                                                                           crystal.bStar(), crystal.cStar());
            if (!ellipsoids[s]) ++rejected;
        }
    }
    if (loader.overrun()) return blockFailed("AUEL", "the block is cut short"), false;
    for (std::uint32_t s = 0; s < count; ++s)
        if (given[s] && sites[s]) sites[s]->setThermalEllipsoid(ellipsoids[s]);
    // Runs after the assignments, when rejected records have left some sites with a null
    // ellipsoid.
    crystal.verifyHasEllipsoids();
    // One alert covers all rejected records. The block still counts as read, since the cursor
    // stands at its end.
    if (rejected > 0)
        showErrorAlertWithMessage("Error in atomic displacement parameters!",
                                  "This structure has been saved with one or more invalid atomic "
                                  "displacement parameters. These data have "
                                  "been discarded for the relevant sites. Please edit this structure in "
                                  "Tarnwick to review the problem.");
    return true;
}

bool VLCrystalFileImporter::getAtomsForCrystal(VLCrystal& crystal) {
    TWDataLoader& loader = fileLoader();
    const VLCrystal::SiteList& sites = crystal.sites();
    const std::uint32_t count = loader.getFourBytes();
    const std::uint32_t expected = loader.getFourBytes();
    skip(loader, 12);
    if (loader.overrun()) return blockFailed("ATO7", "the block is cut short"), false;
    // The counts come from the newer site block alone. Without them it could not be told which
    // records of a site to keep.
    if (numAtomsPerSite_.size() != sites.size())
        return blockFailed("ATO7", "no site block before it gives the sites' numbers of atoms"), false;
    if (count > loader.bytesRemaining() / kAtomRecordBytes)
        return blockFailed("ATO7", platform::format("%u atom records do not fit the block", count)), false;
    std::vector<std::vector<VLAtom>> lists(sites.size());
    std::uint32_t previous = UINT32_MAX, run = 0, kept = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        skip(loader, 4);
        const std::uint32_t index = loader.getFourBytes();
        skip(loader, 5);
        double xyz[3];
        for (double& v : xyz) v = loader.getFloat();
        // A record ends with this many four-byte words, which are passed over. The bound is tested
        // by division and the product is formed in 64 bits, so a huge count cannot wrap.
        const std::uint32_t words = loader.getFourBytes();
        if (loader.overrun() || words > loader.bytesRemaining() / 4 ||
            !skip(loader, std::uint64_t{words} * 4))
            return blockFailed("ATO7", platform::format("the block ends inside atom record %u", r + 1)),
                   false;
        // Must precede the lookups in numAtomsPerSite_ and lists, which do not check the index
        // themselves.
        if (index >= sites.size())
            return blockFailed("ATO7", platform::format("atom record %u names site %u of %zu", r + 1,
                                                        index + 1, sites.size())),
                   false;
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            return blockFailed("ATO7",
                               platform::format("the position of atom record %u is not a number", r + 1)),
                   false;
        // Numbers the records within an unbroken run of one site. If the site has a count of 2 and
        // four records in a row, they get 1, 2, 3, 4: the first two are kept and the others read
        // past. The numbering restarts when the site changes.
        run = index == previous ? run + 1 : 1;
        previous = index;
        if (run <= numAtomsPerSite_[index]) {
            lists[index].emplace_back(xyz[0], xyz[1], xyz[2]);
            ++kept;
        }
    }
    // The lists are dropped here and no site has been touched, so sites without atoms get them
    // from the symmetry at the end of loadCrystal.
    if (kept != expected) {
        writeToConsole(platform::format(
            "Unexpected number of atoms at ReadCrystalAtoms_7. Found %u atoms in cell; expected: %u", kept,
            expected));
        return false;
    }
    for (std::size_t s = 0; s < sites.size(); ++s)
        if (sites[s]) sites[s]->setAtoms(std::move(lists[s]));
    return true;
}

bool VLCrystalFileImporter::getAtomsForLegacyCrystal(VLCrystal& crystal) {
    TWDataLoader& loader = fileLoader();
    const VLCrystal::SiteList& sites = crystal.sites();
    const std::uint64_t total =
        std::accumulate(numAtomsPerSite_.begin(), numAtomsPerSite_.end(), std::uint64_t{0});
    // A legacy site block clears the counts, so after one with sites this test fails: the walk
    // passes over the atom block and the symmetry supplies the atoms.
    if (sites.empty() || numAtomsPerSite_.size() != sites.size() || total == 0) {
        writeToConsole("No atoms in unit cell");
        return false;
    }
    skip(loader, 2);
    std::vector<std::uint16_t> records(sites.size());
    // A table with one record count per site precedes the records, which follow site by site
    // without an index of their own.
    for (std::uint16_t& n : records) n = loader.getTwoBytes();
    std::uint64_t all = 0;
    // Summed in 64 bits and compared before the records are read, so the per-site counts cannot
    // add up to more than the block could hold.
    for (std::uint16_t n : records) all += n;
    if (loader.overrun() || all > loader.bytesRemaining() / kLegacyAtomRecordBytes)
        return blockFailed("ATOM", "its atom records do not fit the block"), false;
    std::vector<std::vector<VLAtom>> lists(sites.size());
    std::uint64_t made = 0;
    for (std::size_t s = 0; s < sites.size(); ++s) {
        for (std::uint32_t r = 0; r < records[s]; ++r) {
            skip(loader, 4);
            double xyz[3];
            for (double& v : xyz) v = loader.getFloat();
            const auto labelLength = static_cast<std::int8_t>(loader.getByte());
            // The label takes two bytes per unit of length plus one more byte, so a length of 3
            // skips 7. The sign is tested before the cast, which would turn a negative length into
            // a huge one.
            if (loader.overrun() || labelLength < 0 || !skip(loader, 2 * std::uint64_t(labelLength) + 1))
                return blockFailed("ATOM",
                                   platform::format("the block ends inside an atom of site %zu", s + 1)),
                       false;
            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
                return blockFailed("ATOM", "an atom's position is not a number"), false;
            // As in the newer form, the first records up to the site's count are kept and the rest
            // just move the cursor.
            if (r < numAtomsPerSite_[s]) {
                lists[s].emplace_back(xyz[0], xyz[1], xyz[2]);
                ++made;
            }
        }
    }
    for (std::size_t s = 0; s < sites.size(); ++s)
        if (sites[s]) sites[s]->setAtoms(std::move(lists[s]));
    // A shortfall is logged without refusing the block, unlike in getAtomsForCrystal: the atoms
    // found stay, and a site left with none makes loadCrystal generate the cell.
    if (made != total) writeToConsole("Unexpected number of atoms at ReadCrystalAtoms_56");
    return true;
}
