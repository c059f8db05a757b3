#include "phaseid/VLDatabaseObject.h"

#include "services/VLAppController.h"
#include "crystal/VLCrystal.h"
#include "phaseid/DatabaseBytes.h"
#include "platform/NumberText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

std::optional<std::string> dbbytes::stringFromBytes(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(bytes), length);
    if (std::size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    if (text.empty() || !platform::isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

namespace {

// The longest prefix of whole UTF-8 characters of at most `limit` bytes.
std::string_view cutToWholeCharacters(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void appendString(const std::optional<std::string>& text, platform::Bytes& data, char tag) {
    if (!text || text->empty()) return;
    const std::string_view bytes = cutToWholeCharacters(*text, VLDatabaseObject::kMaxTextBytes);
    dbbytes::appendUInt8(static_cast<std::uint8_t>(tag), data);
    dbbytes::appendUInt16(static_cast<std::uint16_t>(bytes.size()), data);
    dbbytes::appendString(bytes, data);
}

void appendFloat(double v, platform::Bytes& data, char tag) {
    dbbytes::appendUInt8(static_cast<std::uint8_t>(tag), data);
    dbbytes::appendUInt16(4, data);
    dbbytes::appendFloat(v, data);
}

void appendReflexions(std::optional<VLDatabaseObject::Reflexions>& list, const std::string& title,
                      platform::Bytes& data, char tag) {
    std::size_t n = list ? list->size() : 0;
    if (n > VLDatabaseObject::kMaxReflexionsPerList) {
        VLAppController::writeErrorToLog(platform::format(
            "Entry %s: %zu reflexions, only the first %zu stored", title.c_str(), n,
            VLDatabaseObject::kMaxReflexionsPerList));
        n = VLDatabaseObject::kMaxReflexionsPerList;
    }
    dbbytes::appendUInt8(static_cast<std::uint8_t>(tag), data);
    dbbytes::appendUInt16(static_cast<std::uint16_t>(VLDatabaseReflexion::kRecordSize * n + 2), data);
    dbbytes::appendUInt16(static_cast<std::uint16_t>(n), data);
    bool clamped = false;
    for (std::size_t i = 0; i < n; ++i) {
        bool outside = false;
        const VLDatabaseReflexion::Record record = (*list)[i].dataRepresentation(&outside);
        clamped = clamped || outside;
        data.insert(data.end(), record.begin(), record.end());
    }
    if (clamped)
        VLAppController::writeErrorToLog(
            platform::format("Entry %s: Miller indices outside -128 to 127 stored clamped", title.c_str()));
}

// Calls fn(tag, payload, length) for every field that lies wholly inside the
// record; stops at a field that runs past its end.
template <class Fn>
void forEachField(const std::uint8_t* bytes, std::size_t length, Fn&& fn) {
    std::size_t pos = 0;
    while (pos + 3 <= length) {
        const char tag = static_cast<char>(bytes[pos]);
        const std::size_t n = dbbytes::shortFromBytes(bytes + pos + 1);
        if (n > length - pos - 3) return;
        if (!fn(tag, bytes + pos + 3, n)) return;
        pos += n + 3;
    }
}

// The records of a list payload, empty when its count needs more bytes than it holds.
std::span<const std::uint8_t> listRecords(const std::uint8_t* payload, std::size_t n) {
    if (n < 2) return {};
    const std::size_t count = dbbytes::shortFromBytes(payload);
    if (count * VLDatabaseReflexion::kRecordSize > n - 2) return {};
    return {payload + 2, count * VLDatabaseReflexion::kRecordSize};
}

std::optional<VLDatabaseObject::Reflexions> reflexionsFromBytes(const std::uint8_t* payload, std::size_t n) {
    if (n < 2) return std::nullopt;
    const std::size_t count = dbbytes::shortFromBytes(payload);
    if (count == 0 || count * VLDatabaseReflexion::kRecordSize > n - 2) return std::nullopt;
    VLDatabaseObject::Reflexions list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = 2 + i * VLDatabaseReflexion::kRecordSize;
        if (auto r = VLDatabaseReflexion::fromBytes(payload + offset, n - offset)) list.push_back(*r);
    }
    return list;
}

const char* textOf(const std::optional<std::string>& text) { return text ? text->c_str() : ""; }

} // namespace

platform::Bytes VLDatabaseObject::dataRepresentation() {
    if (formula) std::erase_if(*formula, [](char ch) { return ch == ' ' || ch == '\t'; });
    platform::Bytes data;
    appendString(title, data, 'T');
    appendString(formula, data, 'F');
    appendString(spaceGroupSymbol, data, 'S');
    appendString(notes, data, 'I');
    appendString(publication, data, 'J');
    appendString(filepath, data, 'P');
    appendString(CODCode, data, 'C');
    dbbytes::appendUInt8('U', data);
    dbbytes::appendUInt16(24, data);
    for (double v : {a, b, c, alpha, beta, gamma}) dbbytes::appendFloat(v, data);
    appendFloat(density, data, 'D');
    const std::string name = title.value_or("");
    appendReflexions(xRayRefs, name, data, 'X');
    if (neutronRefs) appendReflexions(neutronRefs, name, data, 'N');
    return data;
}

std::shared_ptr<VLDatabaseObject> VLDatabaseObject::fromBytes(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length == 0) return nullptr;
    auto entry = std::make_shared<VLDatabaseObject>();
    forEachField(bytes, length, [&](char tag, const std::uint8_t* p, std::size_t n) {
        switch (tag) {
        case 'T': entry->title = dbbytes::stringFromBytes(p, n); break;
        case 'F': entry->formula = dbbytes::stringFromBytes(p, n); break;
        case 'S': entry->spaceGroupSymbol = dbbytes::stringFromBytes(p, n); break;
        case 'I': entry->notes = dbbytes::stringFromBytes(p, n); break;
        case 'J': entry->publication = dbbytes::stringFromBytes(p, n); break;
        case 'P': entry->filepath = dbbytes::stringFromBytes(p, n); break;
        case 'C':
            entry->CODCode = dbbytes::stringFromBytes(p, n);
            if (entry->CODCode && !isValidCODCode(*entry->CODCode)) entry->CODCode.reset();
            break;
        case 'U':
            if (n >= 24) {
                double* cell[] = {&entry->a, &entry->b, &entry->c, &entry->alpha, &entry->beta, &entry->gamma};
                for (int i = 0; i < 6; ++i) *cell[i] = dbbytes::floatFromBytes(p + 4 * i);
            }
            break;
        case 'D':
            if (n >= 4) entry->density = dbbytes::floatFromBytes(p);
            break;
        case 'X': entry->xRayRefs = reflexionsFromBytes(p, n); break;
        case 'N': entry->neutronRefs = reflexionsFromBytes(p, n); break;
        default: break;
        }
        return true;
    });
    return entry;
}

std::span<const std::uint8_t> VLDatabaseObject::reflexionRecordsInRecord(const std::uint8_t* bytes,
                                                                         std::size_t length, bool xRays) {
    std::span<const std::uint8_t> x, neutron;
    bool hasNeutron = false;
    if (!bytes) return {};
    forEachField(bytes, length, [&](char tag, const std::uint8_t* p, std::size_t n) {
        if (tag == 'X') x = listRecords(p, n);
        else if (tag == 'N') {
            neutron = listRecords(p, n);
            hasNeutron = !neutron.empty();
        }
        return true;
    });
    return (!xRays && hasNeutron) ? neutron : x;
}

bool VLDatabaseObject::recordsHaveReflexionNear(std::span<const std::uint8_t> records, double d, double tolerance) {
    const double lo = d - tolerance, hi = d + tolerance;
    for (std::size_t i = 0; i + VLDatabaseReflexion::kRecordSize <= records.size();
         i += VLDatabaseReflexion::kRecordSize) {
        const double r = dbbytes::floatFromBytes(records.data() + i + 3);
        if (r >= lo && r <= hi) return true;
    }
    return false;
}

std::optional<std::string_view> VLDatabaseObject::formulaInRecord(const std::uint8_t* bytes, std::size_t length) {
    std::optional<std::string_view> formula;
    if (!bytes) return formula;
    forEachField(bytes, length, [&](char tag, const std::uint8_t* p, std::size_t n) {
        if (tag == 'F') formula = std::string_view(reinterpret_cast<const char*>(p), n);
        return true;
    });
    return formula;
}

bool VLDatabaseObject::isValidCODCode(std::string_view code) {
    return code.size() == 7 && std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

std::optional<std::string> VLDatabaseObject::filename() const {
    if (!filepath || filepath->empty()) return std::nullopt;
    std::string_view path = *filepath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> VLDatabaseObject::readableFilePath() const {
    if (!filepath || filepath->empty() || filepath->front() != '/') return std::nullopt;
    struct stat st {};
    if (::stat(filepath->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (::access(filepath->c_str(), R_OK) != 0) return std::nullopt;
    return filepath;
}

const std::optional<VLDatabaseObject::Reflexions>& VLDatabaseObject::reflexionsForXRays(bool xRays) const {
    if (!xRays && neutronRefs) return neutronRefs;
    return xRayRefs;
}

VLDatabaseObject::Reflexions VLDatabaseObject::reflexionsFromArray(const std::optional<Reflexions>& reflexions,
                                                                  RangeRec range) {
    Reflexions result;
    if (!reflexions) return result;
    for (const VLDatabaseReflexion& r : *reflexions)
        if (r.dSpacing() >= range.minimum && r.dSpacing() <= range.maximum) result.push_back(r);
    return result;
}

VLDatabaseObject::Reflexions VLDatabaseObject::reflexionsInRange(RangeRec range, bool xRays) const {
    return reflexionsFromArray(reflexionsForXRays(xRays), range);
}

std::optional<VLDatabaseReflexion> VLDatabaseObject::strongestReflexionInRange(RangeRec range, bool xRays) const {
    const std::optional<Reflexions>& list = reflexionsForXRays(xRays);
    if (!list) return std::nullopt;
    const VLDatabaseReflexion* best = nullptr;
    for (const VLDatabaseReflexion& r : *list) {
        if (!(r.dSpacing() >= range.minimum && r.dSpacing() <= range.maximum)) continue;
        if (!best || r.relativeIntensity() > best->relativeIntensity()) best = &r;
    }
    return best ? std::optional<VLDatabaseReflexion>(*best) : std::nullopt;
}

std::optional<VLDatabaseReflexion> VLDatabaseObject::reflexionMatchingDSpacing(double d, double tolerance,
                                                                               bool xRays) const {
    return strongestReflexionInRange({d - tolerance, d + tolerance}, xRays);
}

double VLDatabaseObject::volume() const { return VLCrystal::cellVolumeWithA(a, b, c, alpha, beta, gamma); }

std::string VLDatabaseObject::description() const {
    static const char* const rule = "----------------------------------------------------------\n";
    const std::string system =
        VLCrystal::crystalSystemStringForSpacegroupSymbol(spaceGroupSymbol.value_or(""), alpha, beta, gamma);
    std::string s = "\n";
    s += rule;
    s += platform::format("Title:              %s\n", textOf(title));
    s += platform::format("Chemical Formula:   %s\n", textOf(formula));
    s += platform::format("Cell parameters:    %.3f Å    %.3f Å    %.3f Å    %.3f°    %.3f°    %.3f°\n", a, b, c,
                          alpha, beta, gamma);
    s += platform::format("Cell volume:        %.3f Å^3\n", volume());
    s += platform::format("Density:            %.3f g/cm^3\n", density / 1000.0);
    s += platform::format("Space Group:        %s [%s]\n", textOf(spaceGroupSymbol), system.c_str());
    const char* header = "                    No.    h  k  l      d [Å]   I/Imax\n";
    auto table = [&](const std::optional<Reflexions>& list) {
        s += header;
        if (!list) return;
        int row = 1;
        for (const VLDatabaseReflexion& r : *list)
            s += platform::format("                    %2d.   %2d %2d %2d    %8.4f    %3.0f%%\n", row++, r.h(), r.k(),
                                  r.l(), r.dSpacing(), r.relativeIntensity() * 100.0);
    };
    s += "\nX-ray Data:\n";
    table(xRayRefs);
    s += "\nNeutron Data:\n";
    table(neutronRefs);
    if (publication) s += "\nPublication:        \n" + *publication;
    if (CODCode) s += "\nCOD Database Code:  \n" + *CODCode;
    if (notes) {
        s += "\nNotes:\n";
        std::size_t i = 0;
        while (i < notes->size()) {
            // Pieces of at most 60 characters, cut between characters.
            std::string piece;
            std::size_t count = 0;
            while (i < notes->size() && count < 60) {
                std::size_t start = i;
                if (!platform::decodeUtf8(*notes, i)) i = start + 1;
                piece.append(*notes, start, i - start);
                ++count;
            }
            std::replace_if(piece.begin(), piece.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\t'; },
                            ' ');
            s += "                    " + piece + "\n";
        }
    }
    if (std::optional<std::string> name = filename()) s += "\nFilename:          " + *name + "\n";
    s += rule;
    return s;
}

std::string VLDatabaseObject::infoTaggedString(long wrapWidth) const {
    const std::string system =
        VLCrystal::crystalSystemStringForSpacegroupSymbol(spaceGroupSymbol.value_or(""), alpha, beta, gamma);
    std::string s = platform::format("<b>Space Group:</b>\t%s [%s]\n", textOf(spaceGroupSymbol), system.c_str());
    const std::string cubic = platform::format("<b>Unit Cell:</b>\ta=%.3f Å\n", a);
    const std::string three = platform::format("<b>Unit Cell:</b>\ta=%.3f; b=%.3f Å; c=%.3f Å\n", a, b, c);
    if (system == "Cubic") s += cubic;
    else if (system == "Tetragonal" || system == "Hexagonal" || system == "Trigonal")
        s += platform::format("<b>Unit Cell:</b>\ta=%.3f; c=%.3f Å\n", a, c);
    else if (system == "Orthorhombic") s += three;
    else if (system == "Rhombohedral") s += cubic + platform::format("\tα=%.2f°\n", alpha);
    else if (system == "Monoclinic") s += three + platform::format("\tβ=%.2f°\n", beta);
    else s += three + platform::format("\tα=%.2f; β=%.2f; γ=%.2f°\n", alpha, beta, gamma);
    s += platform::format("<b>Volume:</b>\t%.3f Å³\n", volume());
    s += platform::format("<b>Density:</b>\t%.3f g/cm³\n", density / 1000.0);
    if (CODCode) s += "<b>COD Code:</b>\t" + *CODCode + "\n";
    if (std::optional<std::string> name = filename()) s += "<b>Filename:</b>\t" + *name + "\n";
    auto block = [&](const char* label, const std::optional<std::string>& text) {
        if (!text || text->empty()) return;
        if (std::optional<std::string> lines = VLAppController::indentString(*text, wrapWidth))
            s += std::string("<b>") + label + "</b>" + *lines + "\n";
    };
    block("Publication:", publication);
    block("Notes:", notes);
    return s;
}

// ---- keyed archives --------------------------------------------------------------------------------

namespace {

struct TextKey {
    const char* key;
    std::optional<std::string> VLDatabaseObject::*field;
};
constexpr TextKey kTextKeys[] = {
    {"Title", &VLDatabaseObject::title},         {"Formula", &VLDatabaseObject::formula},
    {"SpaceGroupSymbol", &VLDatabaseObject::spaceGroupSymbol}, {"Notes", &VLDatabaseObject::notes},
    {"Publication", &VLDatabaseObject::publication}, {"CODCode", &VLDatabaseObject::CODCode},
    {"FilePath", &VLDatabaseObject::filepath},
};
struct NumberKey {
    const char* key;
    double VLDatabaseObject::*field;
};
constexpr NumberKey kNumberKeys[] = {
    {"A", &VLDatabaseObject::a},         {"B", &VLDatabaseObject::b},       {"C", &VLDatabaseObject::c},
    {"Alpha", &VLDatabaseObject::alpha}, {"Beta", &VLDatabaseObject::beta}, {"Gamma", &VLDatabaseObject::gamma},
    {"Density", &VLDatabaseObject::density},
};

} // namespace

VLDatabaseObject::VLDatabaseObject(const platform::KeyedUnarchiver& coder) {
    for (const NumberKey& k : kNumberKeys) this->*k.field = coder.decodeDouble(k.key);
    for (const TextKey& k : kTextKeys) this->*k.field = coder.decodeString(k.key);
    if (CODCode && !isValidCODCode(*CODCode)) CODCode.reset();
    if (coder.containsValueForKey("XRayRefs"))
        xRayRefs = coder.decodeObjectValues<VLDatabaseReflexion>("XRayRefs");
    if (coder.containsValueForKey("NeutronRefs"))
        neutronRefs = coder.decodeObjectValues<VLDatabaseReflexion>("NeutronRefs");
}

platform::ArchiveClass VLDatabaseObject::archiveClass() {
    return {kClassName,
            [](const platform::KeyedUnarchiver& coder) { return std::make_shared<VLDatabaseObject>(coder); }};
}

platform::ArchiveClasses VLDatabaseObject::archiveClasses() {
    return {archiveClass(), VLDatabaseReflexion::archiveClass()};
}

void VLDatabaseObject::encodeWithCoder(platform::KeyedArchiver& coder) const {
    for (const NumberKey& k : kNumberKeys) coder.encodeDouble(k.key, this->*k.field);
    for (const TextKey& k : kTextKeys)
        if (const auto& text = this->*k.field) coder.encodeString(k.key, *text);
    if (xRayRefs) coder.encodeObjectValues("XRayRefs", *xRayRefs);
    if (neutronRefs) coder.encodeObjectValues("NeutronRefs", *neutronRefs);
}

bool VLDatabaseObject::operator==(const VLDatabaseObject& o) const {
    for (const NumberKey& k : kNumberKeys)
        if (this->*k.field != o.*k.field) return false;
    for (const TextKey& k : kTextKeys)
        if (this->*k.field != o.*k.field) return false;
    return xRayRefs == o.xRayRefs && neutronRefs == o.neutronRefs;
}
