/*
 * Reads a chunked binary structure file into one pattern for each crystal. importData checks that
 * the top-level chunks are whole and that the version is known, then splits the STRS chunk into
 * blocks and gives each to crystalWithData, which passes the operator and site payloads on to the
 * decode methods. A structure that is refused is skipped while the others still load, its reason
 * travelling back through refusal_. crystals_ and crystalNames_ grow in step and are matched by
 * index when the patterns are built.
 */
#include "formats/VLTWDXFileImporter.h"

#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "formats/ChunkKey.h"
#include "formats/TWDataLoader.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>

namespace {

// A rotation of nine 32-bit integers and a translation of three doubles.
constexpr std::uint64_t kOperatorBytes = 9 * 4 + 3 * 8;

// The six values are a, b, c and then the three angles in degrees. The tests are written as
// negated comparisons so that NaN fails them too. The volume needs its own test because angles
// that are each in range may still close no cell: for 150, 150, 150 the term under the root, 1 - 3
// × 0.75 - 2 × 0.6495, is about -2.55.
bool isPlausibleCell(const double v[6]) {
    for (int k = 0; k < 3; ++k)
        if (!(v[k] > 0.0 && std::isfinite(v[k])) || !(v[k + 3] > 0.0 && v[k + 3] < 180.0)) return false;
    const double volume = VLCrystal::cellVolumeWithA(v[0], v[1], v[2], v[3], v[4], v[5]);
    return std::isfinite(volume) && volume > 0.0;
}

bool allFinite(const VectorRec& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// ---- the file ---------------------------------------------------------------------------------

bool VLTWDXFileImporter::importData() {
    // crystalWithData only appends to the name and visibility lists, so they have to start empty
    // for the indexes to match.
    crystals_.clear();
    crystalNames_.clear();
    visibleCrystals_.clear();
    if (data().empty()) {
        writeToConsole(platform::format("The structure file \"%s\" is empty", filename().c_str()));
        return false;
    }
    const TWDecoder top(data());
    if (!top.isComplete()) {
        writeToConsole(platform::format(
            "The structure file \"%s\" is damaged: a chunk runs past its end, or the file is cut short",
            filename().c_str()));
        return false;
    }
    if (!verifyFormatWithData(top.dataForKey("FVER"))) return false;

    std::size_t index = 0;
    if (std::optional<TWDecoder::Bytes> strs = top.dataForKey("STRS")) {
        if (std::optional<std::vector<platform::Bytes>> blocks = splitData(*strs)) {
            for (const platform::Bytes& block : *blocks) {
                // Counts every block, also molecules and refused structures, so the number in the
                // console line is the position in the file, starting at 1, and not an index into
                // crystals_.
                ++index;
                // A null crystal with an empty refusal_ needs no line here: it is a molecule,
                // passed over silently, or a missing or unknown type that crystalWithData has
                // already reported.
                if (std::shared_ptr<VLCrystal> crystal = crystalWithData(block)) {
                    crystals_.push_back(std::move(crystal));
                } else if (!refusal_.empty()) {
                    writeToConsole(platform::format("Structure %zu of \"%s\" is skipped: %s", index,
                                                    filename().c_str(), refusal_.c_str()));
                }
            }
        }
    }
    if (crystals_.empty()) {
        writeToConsole(platform::format("No crystal structure found in file \"%s\"", filename().c_str()));
        return false;
    }

    PatternList patterns;
    for (std::size_t k = 0; k < crystals_.size(); ++k) {
        auto pattern = std::make_shared<VLCrystalPattern>();
        pattern->setCrystal(crystals_[k]);
        pattern->setTitle(crystalNames_[k]);
        pattern->setVisible(false);
        pattern->setSelected(true);
        // Compared by pointer: crystalWithData puts the same object into visibleCrystals_ that it
        // returns, so two structures with equal contents keep their own visibility.
        if (std::find(visibleCrystals_.begin(), visibleCrystals_.end(), crystals_[k]) !=
            visibleCrystals_.end())
            pattern->setVisible(true);
        patterns.push_back(std::move(pattern));
    }
    setPatterns(std::move(patterns));
    return true;
}

// A file without a version chunk is accepted. Otherwise the first four bytes are the version,
// further bytes are ignored, and every number up to and including kNewestFileVersion passes. A
// payload that is too short gives only a console line, while a newer version goes through the
// alert.
bool VLTWDXFileImporter::verifyFormatWithData(std::optional<TWDecoder::Bytes> payload) {
    if (!payload) return true;
    if (payload->size() < 4) {
        writeToConsole(platform::format("The file version of \"%s\" is cut short (%zu bytes)",
                                        filename().c_str(), payload->size()));
        return false;
    }
    const std::uint32_t version = velmora::loadLittleEndian<std::uint32_t>(payload->data());
    if (version > kNewestFileVersion) {
        showErrorAlertWithMessage(
            "Unknown file format",
            platform::format("Sorry, this file was saved in a newer file format (%u), which "
                             "this program is unable to read.",
                             version));
        return false;
    }
    return true;
}

// ---- one structure ---------------------------------------------------------------------------------

std::shared_ptr<VLCrystal> VLTWDXFileImporter::crystalWithData(TWDecoder::Bytes data) {
    // Cleared first so that the reason of an earlier block is not reported for this one. The
    // returns for the structure type below leave it empty on purpose: importData prints a line
    // only when there is a reason.
    refusal_.clear();
    const TWDecoder d(data);
    if (!d.isComplete()) {
        refusal_ = "a chunk runs past the end of the structure";
        return nullptr;
    }
    const std::optional<std::string> type = d.decodeStringForKey("TYPE");
    if (!type) {
        writeToConsole("No structure type detected when reading pattern data.");
        return nullptr;
    }
    if (*type == "Molecule") return nullptr;
    if (*type != "Crystal") {
        writeToConsole(platform::format("Unknown structure type '%s' detected", type->c_str()));
        return nullptr;
    }

    // Everything is checked before the crystal is touched, so a refused
    // structure leaves no trace in the lists.
    double cell[6];
    // The array is not initialised, so its values may be used only where hasCell is true. The same
    // goes for reciprocal and hasReciprocal below.
    const bool hasCell = d.getBytes(cell, sizeof cell, "DCEL");
    if (hasCell && !isPlausibleCell(cell)) {
        refusal_ = "its cell has no positive volume";
        return nullptr;
    }
    double reciprocal[6];
    const bool hasReciprocal = d.getBytes(reciprocal, sizeof reciprocal, "RCEL");
    // An absent chunk and a bad one are kept apart: without GEPS or SITS the structure still
    // loads, but a payload that does not decode refuses the whole structure, with the reason
    // written straight into refusal_.
    std::optional<VLCrystal::OperatorList> geps;
    if (std::optional<TWDecoder::Bytes> payload = d.dataForKey("GEPS")) {
        geps = decodeGepsWithData(*payload, refusal_);
        if (!geps) return nullptr;
    }
    std::optional<VLCrystal::SiteList> sites;
    if (std::optional<TWDecoder::Bytes> payload = d.dataForKey("SITS")) {
        sites = decodeSitesWithData(*payload, refusal_);
        if (!sites) return nullptr;
    }
    const VectorRec shift = d.decodeVectorForKey("OSHF");
    if (!allFinite(shift)) {
        refusal_ = "its origin shift is not a number";
        return nullptr;
    }

    auto crystal = std::make_shared<VLCrystal>();
    const std::optional<std::string> name = d.decodeStringForKey("NAME");
    // A structure without a name takes the importer's title. The name is added after the last
    // possible refusal, so there is exactly one for each crystal returned; a return of null added
    // below this line would shift the names against the crystals.
    crystalNames_.push_back(name && !name->empty() ? *name : filename());
    if (d.decodeBoolForKey("VISI")) visibleCrystals_.push_back(crystal);

    VLCrystal& c = *crystal;
    c.setHasEllipsoids(d.decodeBoolForKey("Ell?"));
    if (hasCell) {
        c.setA(cell[0]);
        c.setB(cell[1]);
        c.setC(cell[2]);
        c.setAlpha(cell[3]);
        c.setBeta(cell[4]);
        c.setGamma(cell[5]);
        // Has to come before the RCEL values are set, so that reciprocal values stored in the file
        // replace the calculated ones and not the other way round.
        c.calculateReciprocalCell();
    }
    if (hasReciprocal) {
        c.setAStar(reciprocal[0]);
        c.setBStar(reciprocal[1]);
        c.setCStar(reciprocal[2]);
        c.setAlphaStar(reciprocal[3]);
        c.setBetaStar(reciprocal[4]);
        c.setGammaStar(reciprocal[5]);
    }
    c.setReciprocalMetricTensor(d.decodeMatrixForKey("RMET"));
    c.setDirectMetricTensor(d.decodeMatrixForKey("DMET"));
    if (std::optional<std::string> symbol = d.decodeStringForKey("SPGR"))
        c.setSpaceGroupSymbol(
            VLCrystal::symbolTextFromOutside(*symbol, platform::format("\"%s\"", filename().c_str())));
    c.setLtyp(d.decodeCharForKey("LTYP"));
    c.setOriginShift(shift);
    c.setOriginChoice(d.decodeIntForKey("ORG#"));
    // The operators belong to the symbol and origin just set: they are kept
    // as they are and not made again from the symbol.
    if (geps && !geps->empty()) c.setGeps(std::move(*geps));
    c.setIsCentrosymmetric(d.decodeBoolForKey("CEN?"));
    c.setHasInversionOperator(d.decodeBoolForKey("INV?"));
    c.setSites(sites ? std::move(*sites) : VLCrystal::SiteList{});
    // Called last, when the cell, the operators and the sites are all in place.
    c.generateUnitCell();
    return crystal;
}

// The payload is a four-byte count followed by that many records of 60 bytes, a rotation and then
// a translation.
std::optional<VLCrystal::OperatorList> VLTWDXFileImporter::decodeGepsWithData(TWDecoder::Bytes data,
                                                                              std::string& reason) {
    TWDataLoader loader(data);
    const std::uint32_t count = loader.getFourBytes();
    // Checked before any memory is reserved for the count. kOperatorBytes is a 64-bit value, so
    // the product cannot wrap for a 32-bit count; 192 operators, for example, need 11520 bytes
    // after the count.
    if (loader.overrun() || count > VLCrystal::kMaxOperators ||
        count * kOperatorBytes > loader.bytesRemaining()) {
        reason = platform::format("its operator list does not hold the %u operators it counts", count);
        return std::nullopt;
    }
    VLCrystal::OperatorList list;
    list.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const IntMatrixRec rotation = loader.getIntMatrixRec();
        const VectorRec translation = loader.getVectorRec();
        std::string why;
        // One invalid operator refuses the whole list, and with it the structure, instead of
        // leaving a partial set of symmetry operations. The message counts from 1.
        if (!isValidSymmetryOperation(rotation, translation, &why)) {
            reason = platform::format("operator %u %s", k + 1, why.c_str());
            return std::nullopt;
        }
        auto op = std::make_shared<TWSymmetryOperator>();
        op->setRot(rotation);
        op->setTrans(translation);
        list.push_back(std::move(op));
    }
    return list;
}

std::optional<VLCrystal::SiteList> VLTWDXFileImporter::decodeSitesWithData(TWDecoder::Bytes data,
                                                                           std::string& reason) {
    TWDataLoader loader(data);
    const std::uint32_t count = loader.getFourBytes();
    // Each entry takes at least its four-byte length.
    if (loader.overrun() || count > loader.bytesRemaining() / 4) {
        reason = platform::format("its site list does not hold the %u sites it counts", count);
        return std::nullopt;
    }
    VLCrystal::SiteList sites;
    // The check above bounds this reservation by the size of the payload: 400 remaining bytes
    // allow at most 100 sites.
    sites.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t length = loader.getFourBytes();
        if (loader.overrun() || length > loader.bytesRemaining()) {
            reason = platform::format("site %u runs past the end of the site list", k + 1);
            return std::nullopt;
        }
        // The entry is a view into the payload, not a copy. The cursor then jumps by the stated
        // length, so the next site is found however much of this one is read. For a first site of
        // 100 bytes, the count takes bytes 0 to 3 and the length 4 to 7, the entry starts at 8 and
        // the next length stands at 108.
        const TWDecoder::Bytes entry = data.subspan(static_cast<std::size_t>(loader.dataLoc()), length);
        loader.setDataLoc(loader.dataLoc() + length);
        std::string why;
        std::shared_ptr<VLSite> site = decodeSiteWithData(entry, why);
        if (!site) {
            reason = platform::format("site %u %s", k + 1, why.c_str());
            return std::nullopt;
        }
        sites.push_back(std::move(site));
    }
    return sites;
}

// A site is a chunk list of its own. The reasons are written as the end of a sentence that the
// callers begin, so that the console line reads: Structure 1 of "name" is skipped: site 3 has a
// position that is not a number. New reasons should fit that pattern.
std::shared_ptr<VLSite> VLTWDXFileImporter::decodeSiteWithData(TWDecoder::Bytes data, std::string& reason) {
    const TWDecoder d(data);
    if (!d.isComplete()) {
        reason = "has a chunk that runs past its end";
        return nullptr;
    }
    VLSite::OccupantList occupants;
    if (std::optional<TWDecoder::Bytes> payload = d.dataForKey("OCCU")) {
        std::optional<VLSite::OccupantList> list = decodeOccupantsWithData(*payload, reason);
        if (!list) return nullptr;
        occupants = std::move(*list);
    }
    const VectorRec p = d.decodeVectorForKey("FRAC");
    if (!allFinite(p)) {
        reason = "has a position that is not a number";
        return nullptr;
    }
    std::string label = d.decodeStringForKey("LABL", std::string());
    // Made with an empty label because the fallback below asks the finished site for its principal
    // element; the label from the file is set at the end.
    auto site = std::make_shared<VLSite>(p.x, p.y, p.z, std::string(), std::move(occupants));
    if (std::optional<TWDecoder::Bytes> bani = d.dataForKey("BANI"))
        site->setThermalEllipsoid(decodeThermalEllipsoidWithData(*bani));
    const double uIso = d.decodeDoubleForKey("UISO");
    // Zero, negative and non-finite values are ignored and leave the ellipsoid as BANI made it, or
    // absent. A usable value is set on an existing ellipsoid, keeping its anisotropic part, and
    // makes a new one only where there is none. This is why BANI is handled first.
    if (uIso > 0.0 && std::isfinite(uIso)) {
        if (const std::shared_ptr<TWThermalEllipsoid>& e = site->thermalEllipsoid())
            e->setUIso(uIso);
        else
            site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(uIso));
    }
    // A site with neither a label nor a principal element keeps an empty label and is not refused.
    if (label.empty()) label = site->principalElementSymbol().value_or(std::string());
    site->setLabel(label);
    return site;
}

// After the count byte, each occupant is a length byte, a symbol of that many bytes and a float.
// An empty list is a valid result and differs from none, which refuses the site.
std::optional<VLSite::OccupantList> VLTWDXFileImporter::decodeOccupantsWithData(TWDecoder::Bytes data,
                                                                                std::string& reason) {
    TWDataLoader loader(data);
    // A signed count: 0 and bytes of 128 or more give no occupants.
    const auto count = static_cast<std::int8_t>(loader.getByte());
    VLSite::OccupantList occupants;
    // With a count byte of 200, read as -56, the loop does not run at all.
    for (int k = 0; k < count; ++k) {
        const std::uint8_t length = loader.getByte();
        std::optional<std::string> symbol = loader.getStringWithLength(length);
        const double occupancy = loader.getFloat();
        // Asked once after the three reads and before their values are used, so a payload that
        // ends in the length, the symbol or the occupancy is refused in the same way.
        if (loader.overrun()) {
            reason = platform::format("has an occupant list that ends inside occupant %d", k + 1);
            return std::nullopt;
        }
        if (!symbol || symbol->empty() || !std::isfinite(occupancy)) {
            reason = platform::format("has an occupant %d without a symbol or occupancy", k + 1);
            return std::nullopt;
        }
        occupants.push_back(std::make_shared<VLSiteOccupant>(std::move(*symbol), occupancy));
    }
    return occupants;
}

// A payload under 48 bytes gives null, which leaves the site without an anisotropic ellipsoid but
// does not refuse it; bytes past the first 48 are not read.
std::shared_ptr<TWAnisotropicThermalEllipsoid>
VLTWDXFileImporter::decodeThermalEllipsoidWithData(TWDecoder::Bytes data) {
    if (data.size() < 6 * sizeof(double)) return nullptr;
    TWDataLoader loader(data);
    double b[6];
    for (double& v : b) v = loader.getDouble();
    MatrixRec m{};
    // The stored order is 11, 22, 33, 23, 13, 12. Each of the last three values goes to both sides
    // of the diagonal to keep the matrix symmetric: b[3] fills m23 and m32.
    m.m11 = b[0];
    m.m22 = b[1];
    m.m33 = b[2];
    m.m23 = m.m32 = b[3];
    m.m13 = m.m31 = b[4];
    m.m12 = m.m21 = b[5];
    return TWAnisotropicThermalEllipsoid::initWithBetaij(m);
}
