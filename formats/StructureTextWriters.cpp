/*
 * Builds the TWTX and CIF text of a crystal and writes it to a file. Both builders first work out
 * the reciprocal edges, the list of sites and one map of site labels, then append section after
 * section to a single string, which goes to disk in one call. The labels tie the sections
 * together: atoms, occupancies and thermal parameters name a site by them, so they must be made
 * writable and distinct before the first row is built. The crystal itself is not changed;
 * operators it lacks are generated on a copy.
 */
#include "formats/StructureTextWriters.h"

#include "services/VLAppController.h"
#include "core/SpacegroupTables.h"
#include "core/VectorRoutines.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/TWThermalEllipsoidUij.h"
#include "crystal/VLCrystal.h"
#include "formats/VLTWTXFileImporter.h"
#include "platform/Files.h"
#include "platform/NumberText.h"

#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace velmora {

namespace {

// Lengths in reciprocal ångströms without a factor of 2 pi, so a cubic cell of 4 Å has 0.25 for
// each.
struct ReciprocalEdges {
    double aStar, bStar, cStar;
};

// a*, b*, c* of the crystal's present cell, whether or not it has computed them.
ReciprocalEdges reciprocalEdges(const VLCrystal& c) {
    // The crystal holds its angles in degrees. None may be 0 or 180, since the sines below are
    // divisors.
    const double ra = c.alpha() * kDegreesToRadians, rb = c.beta() * kDegreesToRadians,
                 rg = c.gamma() * kDegreesToRadians;
    const double sa = std::sin(ra), ca = std::cos(ra), sb = std::sin(rb), cb = std::cos(rb);
    const double sg = std::sin(rg), cg = std::cos(rg);
    // Cosine rule for the reciprocal angles: cos alpha* = (cos beta cos gamma - cos alpha) / (sin
    // beta sin gamma), and the same with the letters rotated. Right angles in the cell give right
    // angles here.
    const double alphaStar = std::acos((cb * cg - ca) / (sb * sg));
    const double betaStar = std::acos((cg * ca - cb) / (sg * sa));
    const double gammaStar = std::acos((ca * cb - cg) / (sa * sb));
    // With a = 5, alpha = beta = 90 and gamma = 120, beta* is 90 and a* = 1 / (5 x 0.8660) =
    // 0.2309, not the 0.2 of a rectangular cell.
    return {1.0 / (c.a() * sg * std::sin(betaStar)), 1.0 / (c.b() * sa * std::sin(gammaStar)),
            1.0 / (c.c() * sb * std::sin(alphaStar))};
}

// The U tensor (Å²) of an anisotropic parameter in either form; none for an
// isotropic one.
std::optional<MatrixRec> uijOfEllipsoid(const TWThermalEllipsoid& e, const ReciprocalEdges& r) {
    // The beta form is dimensionless and needs the reciprocal edges to become U; the other form
    // holds U already and is handed on as it is.
    if (auto* beta = dynamic_cast<const TWAnisotropicThermalEllipsoid*>(&e))
        return beta->uijWithAStar(r.aStar, r.bStar, r.cStar);
    if (auto* u = dynamic_cast<const TWThermalEllipsoidUij*>(&e)) return u->uAni();
    return std::nullopt;
}

// Ueq of the parameter actually held: for the anisotropic forms one third of
// the trace of U in Cartesian axes, (1/3) sum_ij U_ij a*_i a*_j a_i.a_j, which
// is what the CIF data name means in any cell; Uiso for the isotropic form.
double uEquivalentOfEllipsoid(const TWThermalEllipsoid& e, const VLCrystal& crystal, const ReciprocalEdges& r) {
    // No tensor means the isotropic form, whose own value is the answer.
    const std::optional<MatrixRec> u = uijOfEllipsoid(e, r);
    if (!u) return e.uIso();
    const double edges[3] = {crystal.a(), crystal.b(), crystal.c()};
    // The order alpha, beta, gamma matters: 3 - i - j then picks the angle between axes i and j.
    // Axes 0 and 1 give index 2, which is gamma.
    const double cosines[3] = {std::cos(crystal.alpha() * kDegreesToRadians),
                               std::cos(crystal.beta() * kDegreesToRadians),
                               std::cos(crystal.gamma() * kDegreesToRadians)};
    const double stars[3] = {r.aStar, r.bStar, r.cStar};
    // a_i.a_j: the cosine of the angle between axes i and j is that of the third axis' angle.
    auto dot = [&](int i, int j) { return i == j ? edges[i] * edges[i] : edges[i] * edges[j] * cosines[3 - i - j]; };
    // In a rectangular cell the cross terms vanish and each a*a is 1, so U11, U22, U33 of 0.01,
    // 0.02, 0.03 sum to 0.06 and give 0.02. In an oblique cell the off-diagonal terms count too,
    // which is why the plain trace is not enough.
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += u->m[i][j] * stars[i] * stars[j] * dot(i, j);
    return sum / 3.0;
}

bool isAnisotropic(const VLSite& site) {
    // A site without a thermal parameter counts as not anisotropic, so callers may use the
    // parameter unchecked once this returns true.
    return site.thermalEllipsoid() && site.thermalEllipsoid()->isAnisotropic();
}

// Blanks, tabs and control characters become underscores.
std::string withoutBlanks(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        // Compared as unsigned, because the bytes of a UTF-8 character would be negative in a
        // signed char and be taken for control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == 0x7F) ch = '_';
    }
    return out;
}

// Control characters (line breaks among them) become blanks.
std::string withoutControlCharacters(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < ' ' || c == 0x7F) ch = ' ';
    }
    return out;
}

// The same, keeping tabs.
std::string withoutControlCharactersButTabs(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < ' ' && c != '\t') || c == 0x7F) ch = ' ';
    }
    return out;
}

// At most `limit` bytes, cut before a UTF-8 continuation byte.
std::string cutToLength(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // The text is longer than the limit here, so text[n] exists. With a limit of 4, "abcé" (5
    // bytes) has a continuation byte at index 4; n steps back to 3 and "abc" is left, not half a
    // character.
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

bool allDigits(std::string_view text) {
    // Empty text is no number; without this test the loop would let it pass as one.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A word that starts a TWTX line and must not read as a card or a comment.
std::string safeLineStart(std::string word) {
    // The prefix comes before the card test, so that the test sees the word as it will stand in
    // the file. The result can be two bytes longer than the word given, which callers that cut to
    // a length must allow for.
    if (word.starts_with('!') || word.starts_with('*') || word.starts_with("//")) word = std::string("X").append(word);
    if (VLTWTXFileImporter::isCardLine(word)) word += '_';
    return word;
}

std::string writableSymbol(const std::string& symbol) {
    std::string s = cutToLength(withoutBlanks(symbol), VLTWTXFileImporter::kMaxSymbolLength);
    // An empty symbol would leave its column out and shift the values after it, so a placeholder
    // letter stands in.
    return s.empty() ? std::string("X") : s;
}

std::string firstSymbol(const VLSite& site) {
    // Null entries are passed over; a site with no occupant at all gives an empty string.
    for (const auto& occupant : site.occupants())
        if (occupant) return occupant->symbol();
    return {};
}

// Distinct names for the wanted names in order: the first of equal names
// keeps it, the others get "_1", "_2" ... that no wanted name uses.
std::vector<std::string> distinctNames(const std::vector<std::string>& wanted) {
    // The wanted names are all reserved beforehand, so that a made-up name cannot take one that
    // comes later: "O", "O", "O_1" become "O", "O_2", "O_1". The result has the length and order
    // of the input, and callers match the two by index.
    std::set<std::string> reserved(wanted.begin(), wanted.end());
    std::set<std::string> used;
    std::vector<std::string> out;
    out.reserve(wanted.size());
    for (const std::string& name : wanted) {
        if (used.insert(name).second) {
            out.push_back(name);
            continue;
        }
        for (long n = 1;; ++n) {
            std::string candidate = name + "_" + std::to_string(n);
            if (!reserved.count(candidate) && used.insert(candidate).second) {
                out.push_back(std::move(candidate));
                break;
            }
        }
    }
    return out;
}

std::vector<const VLSite*> sitesOf(const VLCrystal& crystal) {
    // The pointers are borrowed from the crystal and hold only while it keeps these sites. Null
    // entries are dropped, so the index here can differ from that in crystal.sites().
    std::vector<const VLSite*> out;
    for (const auto& site : crystal.sites())
        if (site) out.push_back(site.get());
    return out;
}

// A CIF value in quotes: single quotes unless the text holds a quote that
// would end them (one followed by white space), then double quotes, and
// when both would end early, single quotes with its single quotes made
// grave accents. Line breaks and other control characters become blanks.
std::string quotedCifValue(const std::string& text) {
    // Flattening comes first: tabs and line breaks are blanks by then, so looking for a quote
    // followed by a blank covers all white space.
    const std::string flat = withoutControlCharacters(text);
    // A symbol such as P 21/c goes in single quotes, while the text 5' end holds a quote before a
    // blank and goes in double quotes.
    if (flat.find("' ") == std::string::npos && !flat.ends_with('\'')) return "'" + flat + "'";
    if (flat.find("\" ") == std::string::npos && !flat.ends_with('"')) return "\"" + flat + "\"";
    std::string out = flat;
    for (char& c : out)
        if (c == '\'') c = '`';
    return "'" + out + "'";
}

// A CIF value: as it is when it is one plain word of printable ASCII, else
// in quotes (readers take other characters only inside quotes).
std::string cifValue(const std::string& text) {
    // A value left empty would make the row one value short and shift the rest of the loop.
    if (text.empty()) return "''";
    bool plain = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) plain = false;
    // At the start of a value these characters have a meaning in CIF: an underscore begins a data
    // name, a hash a comment, a semicolon can open a text field.
    const char first = text.front();
    if (first == '_' || first == '#' || first == '$' || first == '\'' || first == '"' || first == '[' ||
        first == ']' || first == ';')
        plain = false;
    // CIF keywords are recognised in any case, hence the lower-case copy. "data_" and "save_" are
    // matched as beginnings because a name follows them, the others as whole words, so "loop_1"
    // stays plain. A lone "." or "?" would read as an inapplicable or unknown value.
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower.starts_with("data_") || lower.starts_with("save_") || lower == "loop_" || lower == "stop_" ||
        lower == "global_" || lower == "." || lower == "?")
        plain = false;
    return plain ? text : quotedCifValue(text);
}

// The crystal's operators; when it has none yet, those of its symbol (as the
// model makes them before a computation), so that no file loses its symmetry.
VLCrystal::OperatorList operatorsForWriting(const VLCrystal& crystal) {
    if (!crystal.geps().empty()) return crystal.geps();
    // Generating operators changes the crystal they are made for, so it is done on a copy. The
    // list is returned by value because the copy ends with this function.
    std::shared_ptr<VLCrystal> copy = crystal.copy();
    copy->generateGepsFromSpacegroup();
    return copy->geps();
}

bool writeText(const std::string& path, const std::string& text, const char* what, std::string* error) {
    // The reason goes to the log in any case and to `error` when the caller gave one; on success
    // `error` keeps what it held.
    std::string reason;
    if (platform::writeFileAtomically(path, std::string_view(text), &reason)) return true;
    VLAppController::writeErrorToLog(platform::format("Could not write the %s file %s: %s", what, path.c_str(),
                                                      reason.c_str()));
    if (error) *error = reason;
    return false;
}

} // namespace

std::map<const VLSite*, std::string> writableSiteLabels(const VLCrystal& crystal) {
    const std::map<const VLSite*, std::string> unique = crystal.mapUniqueLabelsToSites();
    const std::vector<const VLSite*> sites = sitesOf(crystal);
    std::vector<std::string> wanted;
    wanted.reserve(sites.size());
    for (const VLSite* site : sites) {
        auto it = unique.find(site);
        // A site missing from the map falls back on its own label. Blanks must go because the
        // columns of a TWTX row are parted by them.
        std::string label = withoutBlanks(it != unique.end() ? it->second : site->label());
        const std::string symbol = writableSymbol(firstSymbol(*site));
        if (label.empty()) label = symbol;
        // A label of digits alone looks like a number, so the symbol goes before it: "1" on a
        // sodium site becomes "Na1".
        if (allDigits(label)) label = symbol + label;
        // Eight bytes are kept free for what is added after the cut: up to two by safeLineStart,
        // the rest for a suffix such as "_12" from distinctNames.
        label = safeLineStart(cutToLength(std::move(label), VLTWTXFileImporter::kMaxLabelLength - 8));
        wanted.push_back(std::move(label));
    }
    // Has to come last, since replacing blanks and cutting can make two different labels equal.
    const std::vector<std::string> names = distinctNames(wanted);
    std::map<const VLSite*, std::string> out;
    for (std::size_t k = 0; k < sites.size(); ++k) out[sites[k]] = names[k];
    return out;
}

// ---- TWTX ------------------------------------------------------------------------------------------

std::string twtxTextForCrystal(const VLCrystal& crystal, const std::optional<std::string>& title) {
    const ReciprocalEdges r = reciprocalEdges(crystal);
    const std::vector<const VLSite*> sites = sitesOf(crystal);
    std::map<const VLSite*, std::string> labels = writableSiteLabels(crystal);
    std::string out;
    // A line break in the title would start a new TWTX line, so it becomes a blank.
    out += "TITL  " + withoutControlCharacters(title.value_or("Unknown Title")) + "\n";

    // The notes line by line after the marker that tells this reader so;
    // each line starts with a blank so that none reads as a card or a
    // comment. Other readers skip the marker, join the lines and keep the
    // paragraphs.
    out += "NOTE\n";
    out += VLTWTXFileImporter::kNoteLinesMarker;
    out += "\n";
    // Notes of nothing but white space count as none and are replaced by a line naming the
    // program.
    std::string notes = crystal.notes();
    if (notes.find_first_not_of(" \t\r\n") == std::string::npos)
        notes = platform::format("Data generated by Velmora %d for Linux", VELMORA_VERSION_MAJOR);
    // The test is <= so that the piece after the last line break is written too, even when it is
    // empty. For "a\nb" the pieces start at 0 and 2, and k = 4 ends the loop.
    for (std::size_t k = 0; k <= notes.size();) {
        const std::size_t end = std::min(notes.find_first_of("\r\n", k), notes.size());
        std::string line = withoutControlCharactersButTabs(notes.substr(k, end - k));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line.empty() ? "\n" : " " + line + "\n";
        k = end + 1;
        // CR LF is one line break.
        if (end < notes.size() && notes[end] == '\r' && k < notes.size() && notes[k] == '\n') ++k;
    }
    out += "\n";

    out += platform::format("CELL  %f %f %f  %f %f %f\n", crystal.a(), crystal.b(), crystal.c(), crystal.alpha(),
                            crystal.beta(), crystal.gamma());
    // The operators below are listed without their centred copies, so this letter has to carry the
    // centring. The CIF text spells the copies out instead.
    out += platform::format("LATC  %c\n", crystal.ltyp());
    out += "\n";
    // Written as a comment for the human eye; the symmetry is carried by the LATC and SYMM lines.
    out += "! Spacegroup symbol:  " + withoutControlCharacters(crystal.spaceGroupSymbol()) + "\n";
    for (const auto& op : operatorsForWriting(crystal))
        if (op) out += "SYMM  " + op->string() + "\n";
    // The atoms below keep their stored coordinates, so a shift that is not zero needs a line of
    // its own.
    const VectorRec shift = crystal.originShift();
    if (shift.x != 0.0 || shift.y != 0.0 || shift.z != 0.0)
        out += platform::format("OSHF  %f %f %f\n", shift.x, shift.y, shift.z);

    out += "ATOM\n";
    // Notes on omitted sites are gathered here and added after the atoms, so that they do not
    // stand between the rows.
    std::string omitted;
    for (const VLSite* site : sites) {
        const std::string symbol = firstSymbol(*site);
        if (site->occupants().empty()) {
            omitted += "! The site " + labels[site] + " has no occupant and is left out\n";
            continue;
        }
        // The symbol opens this row and so must not read as a card. In the occupancy and thermal
        // sections the label comes first, which is why the labels went through safeLineStart as
        // well. Only the first occupant is named here; others follow under OCCU.
        out += platform::format("%s  %-6s  %f %f %f\n", safeLineStart(writableSymbol(symbol)).c_str(),
                                labels[site].c_str(), site->x, site->y, site->z);
    }
    out += omitted;
    out += "\n";

    bool anyOccupancy = false;
    for (const VLSite* site : sites) {
        const auto& occupants = site->occupants();
        // A site with one occupant at full occupancy needs no line. Iron at 0.7 shared with
        // chromium at 0.3 gives "Fe 0.7000 Cr 0.3000" after the label.
        const bool partial = occupants.size() > 1 || (occupants.size() == 1 && occupants[0] &&
                                                      occupants[0]->occupancy() < 1.0);
        if (!partial) continue;
        // The heading waits for the first site that needs it, so a fully occupied structure has no
        // empty OCCU section.
        if (!anyOccupancy) out += "! Site occupancies (max. 3 occupants per site)\nOCCU\n";
        anyOccupancy = true;
        out += platform::format("%-6s  ", labels[site].c_str());
        for (const auto& occupant : occupants)
            if (occupant)
                out += platform::format(" %s %.4f", writableSymbol(occupant->symbol()).c_str(), occupant->occupancy());
        out += "\n";
    }
    if (anyOccupancy) out += "\n";

    if (crystal.hasEllipsoids()) {
        // Isotropic and anisotropic sites can alternate in the list but belong under separate
        // cards, so their rows are collected apart.
        std::string iso, aniso;
        for (const VLSite* site : sites) {
            // A site without occupants was left out of the atoms, so a row here would refer to a
            // label that has none.
            if (site->occupants().empty() || !site->thermalEllipsoid()) continue;
            const TWThermalEllipsoid& e = *site->thermalEllipsoid();
            if (std::optional<MatrixRec> u = uijOfEllipsoid(e, r)) {
                // The order is 11, 22, 33, 12, 13, 23. The CIF loop lists the last three the other
                // way round, so the two must not be copied from each other.
                aniso += platform::format("%-6s  %f %f %f %f %f %f\n", labels[site].c_str(), u->m11, u->m22, u->m33,
                                          u->m12, u->m13, u->m23);
            } else {
                iso += platform::format("%-6s  %f\n", labels[site].c_str(), e.uIso());
            }
        }
        if (!iso.empty()) out += "UISO\n" + iso + "\n";
        if (!aniso.empty()) out += "UANI\n" + aniso + "\n";
    }
    return out;
}

bool writeTWTXToURL(const VLCrystal& crystal, const std::string& path, const std::optional<std::string>& title,
                    std::string* error) {
    return writeText(path, twtxTextForCrystal(crystal, title), "TWTX", error);
}

// ---- CIF -------------------------------------------------------------------------------------------------

std::string cifTextForCrystal(const VLCrystal& crystal, const std::string& title) {
    const ReciprocalEdges r = reciprocalEdges(crystal);
    const std::vector<const VLSite*> sites = sitesOf(crystal);
    std::map<const VLSite*, std::string> siteLabels = writableSiteLabels(crystal);

    std::string out;
    // A block name is one word of printable ASCII: every other character becomes "_".
    std::string blockName;
    // One underscore stands for a whole UTF-8 character: after a lead byte (0xC0 or above) its
    // continuation bytes are skipped, so "Al₂O₃" becomes "Al_O_" and not a run of three
    // underscores for each subscript.
    for (std::size_t k = 0; k < title.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(title[k]);
        if (c > ' ' && c < 0x7F) {
            blockName += static_cast<char>(c);
            continue;
        }
        blockName += '_';
        if (c >= 0xC0)
            while (k + 1 < title.size() && (static_cast<unsigned char>(title[k + 1]) & 0xC0) == 0x80) ++k;
    }
    if (blockName.empty()) blockName = "crystal";
    out += "data_" + blockName + "\n";
    out += platform::format("_audit_creation_method         'generated by Velmora %d for Linux'\n",
                            VELMORA_VERSION_MAJOR);
    out += platform::format("_cell_length_a               %10.4f\n", crystal.a());
    out += platform::format("_cell_length_b               %10.4f\n", crystal.b());
    out += platform::format("_cell_length_c               %10.4f\n", crystal.c());
    out += platform::format("_cell_angle_alpha            %10.4f\n", crystal.alpha());
    out += platform::format("_cell_angle_beta             %10.4f\n", crystal.beta());
    out += platform::format("_cell_angle_gamma            %10.4f\n", crystal.gamma());
    out += "\n";
    // Quoted in every case, because these symbols usually contain blanks.
    out += "_symmetry_space_group_name_H-M     " + quotedCifValue(crystal.spaceGroupSymbol()) + "\n";

    // Every position of the group once: the operators and their centred copies.
    out += "\nloop_\n_symmetry_equiv_pos_as_xyz\n";
    {
        char letter = crystal.ltyp();
        // On rhombohedral axes the cell of an R lattice is primitive; adding the centring of the
        // hexagonal setting would give positions that do not exist.
        if (letter == 'R' && crystal.axesAreRhombohedral()) letter = 'P';
        int count = 0;
        std::array<VectorRec, 4> centring{};
        latticeCentringVectors(letter, count, centring);
        // Positions are compared by their written text, so a centred copy that is already among
        // the operators is not listed twice.
        std::set<std::string> written;
        for (const auto& op : operatorsForWriting(crystal)) {
            if (!op) continue;
            // Index 0 stands for the operator itself and is written unshifted; max keeps that one
            // pass when no centring vectors are given. A lattice with four vectors turns 48
            // operators into at most 192 lines.
            for (int c = 0; c < std::max(count, 1); ++c) {
                // The operator belongs to the crystal, so the centring is added to a copy.
                TWSymmetryOperator copy(*op);
                if (c > 0) {
                    VectorRec t{};
                    addVectorRecs(t, op->trans(), centring[static_cast<std::size_t>(c)]);
                    copy.setTrans(t);
                }
                const std::string text = copy.commaDelimitedString();
                if (written.insert(text).second) out += "'" + text + "'\n";
            }
        }
    }
    out += "\n";

    // One row per occupant; every row has a label of its own.
    struct Row {
        // Both pointers are borrowed from the crystal. The label stays empty until the wanted
        // names of all rows are known.
        const VLSite* site;
        const VLSiteOccupant* occupant;
        std::string label;
    };
    std::vector<Row> rows;
    std::vector<std::string> wanted;
    for (const VLSite* site : sites) {
        bool first = true;
        for (const auto& occupant : site->occupants()) {
            if (!occupant) continue;
            rows.push_back({site, occupant.get(), {}});
            // The first occupant keeps the site's label and the others add their symbol: a site M1
            // with Fe and Cr gives "M1" and "M1_Cr". rows and wanted grow together, so index k
            // means the same row in both.
            wanted.push_back(first ? siteLabels[site] : siteLabels[site] + "_" + withoutBlanks(occupant->symbol()));
            first = false;
        }
    }
    // A second pass is needed although the site labels are distinct already: a label built from a
    // symbol can equal that of another site, or repeat when a site holds the same symbol twice.
    const std::vector<std::string> rowLabels = distinctNames(wanted);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].label = rowLabels[k];

    const bool withU = crystal.hasEllipsoids();
    out += "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_occupancy\n"
           "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n";
    if (withU) out += "_atom_site_U_iso_or_equiv\n";
    // No line of this text states the origin shift, so it is added to the coordinates: x = 0.25
    // with a shift of 0.125 is written as 0.3750.
    const VectorRec shift = crystal.originShift();
    for (const Row& row : rows) {
        out += platform::format(" %s  %s %.4f  %.4f  %.4f  %.4f", cifValue(row.label).c_str(),
                                cifValue(row.occupant->symbol()).c_str(), row.occupant->occupancy(),
                                row.site->x + shift.x, row.site->y + shift.y, row.site->z + shift.z);
        if (withU) {
            // A site without a thermal parameter still needs a value in this column, or the loop
            // would lose its row length; "." is CIF's mark for a value that does not apply.
            if (row.site->thermalEllipsoid())
                out += platform::format("  %.4f", uEquivalentOfEllipsoid(*row.site->thermalEllipsoid(), crystal, r));
            else
                out += "  .  ";
        }
        out += "\n";
    }
    out += "\n";

    bool anyAnisotropic = false;
    // Checked before the heading is written, because a CIF loop must have at least one row.
    for (const Row& row : rows) anyAnisotropic = anyAnisotropic || isAnisotropic(*row.site);
    if (anyAnisotropic) {
        out += "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
               "_atom_site_aniso_U_33\n_atom_site_aniso_U_23\n_atom_site_aniso_U_13\n_atom_site_aniso_U_12\n";
        // Occupants sharing a site each repeat its tensor under their own label, so these labels
        // match those of the atom loop.
        for (const Row& row : rows) {
            if (!isAnisotropic(*row.site)) continue;
            const std::optional<MatrixRec> uij = uijOfEllipsoid(*row.site->thermalEllipsoid(), r);
            // An anisotropic parameter that is neither of the two known forms yields no tensor and
            // gets no row.
            if (!uij) continue;
            const MatrixRec& u = *uij;
            // The values must keep the order of the names in the loop heading: 11, 22, 33, 23, 13,
            // 12.
            out += platform::format("%s   %.4f %.4f %.4f %.4f %.4f %.4f\n", cifValue(row.label).c_str(), u.m11, u.m22,
                                    u.m33, u.m23, u.m13, u.m12);
        }
    }
    return out;
}

bool writeCIFToURL(const VLCrystal& crystal, const std::string& path, const std::string& title, std::string* error) {
    return writeText(path, cifTextForCrystal(crystal, title), "CIF", error);
}

} // namespace velmora
