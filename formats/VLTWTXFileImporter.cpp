/*
 * Turns the lines of a text file into one crystal and wraps it in a pattern. The constructor
 * decodes the bytes and cuts them into lines, and importData then walks these with a shared line
 * index, choosing a reader by the first four characters of each line. Block readers move the index
 * themselves and add to a shared list of sites, which later occupancy and displacement blocks look
 * up by label, so atoms have to come before them. The sites reach the crystal only after the last
 * line, when duplicates are merged, the operators settled and the unit cell generated. A second,
 * lighter walk over the same lines collects a summary and leaves the crystal alone.
 */
#include "formats/VLTWTXFileImporter.h"

#include "core/TWSymmetryOperator.h"
#include "core/VectorRoutines.h"
#include "crystal/TWAnisotropicThermalEllipsoid.h"
#include "crystal/VLCrystal.h"
#include "formats/TextDecoding.h"
#include "pattern/VLCrystalPattern.h"
#include "platform/NumberText.h"
#include "services/VLAppController.h"

#include <cmath>
#include <optional>

namespace {

// The blanks are spelled out because the standard isspace depends on the locale.
bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads a line field by field the way scanf's "%s", "%lf" and "%c" do,
// independently of the locale. Numbers that are not finite are not read.
struct LineScanner {
    // The text being read and the index of its next unread character. A failed read moves the
    // index past blanks at most, so the next read starts at the text that did not fit.
    std::string_view s;
    std::size_t i = 0;

    void skipSpace() {
        while (i < s.size() && isScanSpace(s[i])) ++i;
    }
    // The word is a view into the scanned line, so it lives no longer than that line's text. At
    // the end of the line it is empty and the answer is false.
    bool word(std::string_view& w) {
        skipSpace();
        const std::size_t start = i;
        while (i < s.size() && !isScanSpace(s[i])) ++i;
        w = s.substr(start, i - start);
        return i > start;
    }
    bool number(double& v) {
        skipSpace();
        std::size_t used = 0;
        const double value = platform::leadingDouble(s.substr(i), &used);
        // Nothing consumed means that no number starts here. In that case, as for infinity and
        // NaN, the caller's variable keeps its value.
        if (used == 0 || !std::isfinite(value)) return false;
        i += used;
        v = value;
        return true;
    }
    bool character(char& c) {
        skipSpace();
        if (i >= s.size()) return false;
        c = s[i++];
        return true;
    }
    // A word and up to `count` numbers; answers the fields read, as scanf does.
    int wordAndNumbers(std::string_view& w, double* values, int count) {
        // The word counts as one field, so a line with a word and six numbers answers 7. Counting
        // stops at the first field that is no number: "CELL 5 5 x 90" answers 3.
        if (!word(w)) return 0;
        int n = 1;
        for (int k = 0; k < count && number(values[k]); ++k) ++n;
        return n;
    }
};

bool isCardLetter(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_';
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// For fields where a bad value must not refuse the line: infinity and NaN become 0, so neither
// gets into an occupancy, an origin shift, a density or a volume.
double numberOrZero(std::string_view word) {
    std::size_t used = 0;
    const double v = platform::leadingDouble(word, &used);
    return std::isfinite(v) ? v : 0.0;
}

// The value of an SPGR or SYMM line: from the first character above the
// blank at index 5 or later (or from the start when there is none) to the
// last character above the blank.
std::string_view cardValue(std::string_view line) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
    // accented or other non-ASCII characters would count as blanks.
    auto above = [](char c) { return static_cast<unsigned char>(c) > ' '; };
    std::size_t start = 0;
    // Index 5 lies behind the four letters of the card and one separator. "SPGR  F m -3 m " starts
    // at index 6 and loses its last blank, which gives "F m -3 m".
    for (std::size_t k = 5; k < line.size(); ++k)
        if (above(line[k])) {
            start = k;
            break;
        }
    std::size_t end = line.size();
    while (end > start && !above(line[end - 1])) --end;
    return line.substr(start, end - start);
}

// The comparisons are negated so that NaN fails them too. Edges must be above 0 and angles
// strictly between 0 and 180. The volume catches angles that are fine one by one but cannot meet
// in a cell: for 30, 30 and 90 degrees the term under the root is 1 - 0.75 - 0.75 = -0.5.
bool isPlausibleCell(const double v[6]) {
    for (int k = 0; k < 3; ++k)
        if (!(v[k] > 0.0) || !(v[k + 3] > 0.0 && v[k + 3] < 180.0)) return false;
    const double volume = VLCrystal::cellVolumeWithA(v[0], v[1], v[2], v[3], v[4], v[5]);
    return std::isfinite(volume) && volume > 0.0;
}

} // namespace

VLTWTXFileImporter::VLTWTXFileImporter(platform::Bytes data) : VLFileImporter(std::move(data)) {
    prepareContent();
}

VLTWTXFileImporter::~VLTWTXFileImporter() = default;

// Puts every field back to its starting state before the text is split. The lines are views into
// text_, so text_ must be in place before the split and must not change while lines_ is in use.
// Bytes that cannot be decoded leave both empty, which importData reports.
void VLTWTXFileImporter::prepareContent() {
    text_.clear();
    lines_.clear();
    lineIndex_ = 0;
    cellRead_ = false;
    atomsRead_ = false;
    rejectedAnisotropic_ = 0;
    rejectedLabels_.clear();
    crystal_ = std::make_shared<VLCrystal>();
    sites_.clear();
    sitesByLabel_.clear();
    sitesByLabelBuilt_ = false;
    if (std::optional<std::string> text = velmora::decodeTextBytes(data())) {
        text_ = std::move(*text);
        lines_ = velmora::linesSeparatedByCRorLF(text_);
    }
}

// ---- lines and cards ------------------------------------------------------------------------

std::string VLTWTXFileImporter::cardOfLine(std::string_view line) {
    // The added blank lets a bare "END" compare equal to "END ", the form the dispatch in
    // importData tests for.
    if (line.size() == 3) return std::string(line) + " ";
    return std::string(line.substr(0, 4));
}

// Digits and lower-case letters rule a line out, so "Fe1A 0.5" stays data within a block while
// "ATOM" or "CELL 5 5 5" ends it. A data line whose first word is four capitals ends the block as
// well.
bool VLTWTXFileImporter::isCardLine(std::string_view line) {
    if (line == "END" || line == "END ") return true;
    if (line.size() < 4) return false;
    for (std::size_t k = 0; k < 4; ++k)
        if (!isCardLetter(line[k])) return false;
    return line.size() == 4 || line[4] == ' ' || line[4] == '\t';
}

// Only the first column is looked at, so a blank before the mark makes the line ordinary text. The
// note readers depend on this.
bool VLTWTXFileImporter::isCommentLine(std::string_view line) {
    return line.starts_with('!') || line.starts_with('*') || line.starts_with("//");
}

// The search starts one line further on, so the answer is greater than `from` and a caller that
// moves there makes progress.
std::size_t VLTWTXFileImporter::nextCardLine(std::size_t from) const {
    std::size_t k = from + 1;
    while (k < lines_.size() && !isCardLine(lines_[k])) ++k;
    return k;
}

std::size_t VLTWTXFileImporter::resumeAfterBlock(std::size_t cardLine, std::size_t end) const {
    // The line before the one that ended the block is looked at again; an
    // empty block goes on at the card line that ended it.
    return end - 1 > cardLine ? end - 1 : end;
}

// ---- reading ------------------------------------------------------------------------------------

bool VLTWTXFileImporter::importData() {
    // An empty file is refused without a message; the alert below is for a file that has bytes but
    // gave no text.
    if (data().empty()) return false;
    if (text_.empty()) {
        showErrorAlertWithMessage("Unable to read file!",
                                  "This file does not appear to contain any readable data. (Velmora expects "
                                  "plain text, in UTF-8 or Latin-1.)");
        return false;
    }
    // Kept aside until all lines are read. When NOTE cards are separated by other cards, the last
    // note replaces the earlier ones.
    std::string note;
    lineIndex_ = 0;
    // Each branch has to move lineIndex_ forward or leave the function, otherwise the loop would
    // not end. The note and block readers set the index themselves; the one-line readers leave
    // that to the branch.
    while (lineIndex_ < lines_.size()) {
        const std::string_view line = lines_[lineIndex_];
        if (isSkipped(line)) {
            ++lineIndex_;
            continue;
        }
        const std::string card = cardOfLine(line);
        if (card == "CELL") {
            if (!readCell(line)) return false;
            ++lineIndex_;
        } else if (card == "LATC") {
            readLattice(line);
            ++lineIndex_;
        } else if (card == "SPGR") {
            crystal_->setSpaceGroupSymbol(VLCrystal::symbolTextFromOutside(
                cardValue(line), platform::format("\"%s\"", filename().c_str())));
            ++lineIndex_;
        } else if (card == "SYMM") {
            // Works on a copy of the operator list, which goes back through setGeps only once the
            // new operator has been read. At the limit a further line is reported and skipped, and
            // the file is still read.
            VLCrystal::OperatorList operators = crystal_->geps();
            if (operators.size() < VLCrystal::kMaxOperators) {
                // The operators may stay the crystal's own, so each must be a
                // symmetry operation: a line that holds none refuses the file.
                std::string why;
                std::optional<TWSymmetryOperator> op = TWSymmetryOperator::fromText(cardValue(line), &why);
                if (!op) {
                    writeToConsole(platform::format("A SYMM line of \"%s\" cannot be read: %s",
                                                    filename().c_str(), why.c_str()));
                    return false;
                }
                operators.push_back(std::make_shared<TWSymmetryOperator>(*op));
                crystal_->setGeps(std::move(operators));
            } else {
                writeToConsole(platform::format("More than %zu symmetry operators in \"%s\"; the rest are ignored",
                                                VLCrystal::kMaxOperators, filename().c_str()));
            }
            ++lineIndex_;
        } else if (card == "OSHF") {
            if (!readOriginShift(line)) return false;
            ++lineIndex_;
        } else if (card == "NOTE") {
            note = readNote();
        } else if (card == "ATOM" || card == "END ") {
            if (!readAtomBlock()) return false;
        } else if (card == "UISO") {
            if (!readDisplacementBlock(1)) return false;
        } else if (card == "UANI") {
            if (!readDisplacementBlock(2)) return false;
        } else if (card == "BANI") {
            if (!readDisplacementBlock(3)) return false;
        } else if (card == "OCCU") {
            if (!readOccupancyBlock()) return false;
        } else if (card == "MOLE") {
            // A molecule has no place in a crystal pattern, so this card refuses the whole file,
            // whatever was read before it.
            return false;
        } else {
            // Skips a card not handled here together with the lines below it. The last data line
            // of a finished block, to which resumeAfterBlock returns, usually passes through here
            // as well.
            lineIndex_ = nextCardLine(lineIndex_);
        }
    }
    // Cell and atoms may come in either order, so both are checked only at the end. Without one of
    // them the answer is still true, but no pattern is set.
    if (!cellRead_ || !atomsRead_) return true;

    VLCrystal& crystal = *crystal_;
    crystal.setNotes(note);
    // All occupancy and displacement blocks have been applied by now, so merging sees the final
    // sites. The centring operators are added before the space group is looked for, so that the
    // search has them too, and the unit cell is generated after the operators are settled.
    crystal.setSites(sites_);
    crystal.mergeDuplicateSites();
    crystal.sortSitesByLabel();
    crystal.appendLatticeCentringGeps();
    // Operators of a setting the tables do not hold stay the crystal's own.
    if (!crystal.detectSpacegroupKeepingOwnOperators(crystal.spaceGroupSymbol()))
        VLAppController::writeToLog(
            platform::format("The symmetry operators of \"%s\" are those of no setting in the space-group "
                             "tables; they are used as they are",
                             filename().c_str()));
    crystal.generateUnitCell();

    auto pattern = std::make_shared<VLCrystalPattern>();
    pattern->setTitle(filename());
    pattern->setCrystal(crystal_);
    pattern->setVisible(true);
    pattern->setSelected(true);
    setPatterns(PatternList{pattern});

    // Refused ellipsoids do not fail the import: the pattern is already set, and the alert only
    // tells which sites lost their data.
    if (rejectedAnisotropic_ > 0)
        showErrorAlertWithMessage(
            "Invalid data detected!",
            platform::format("Invalid thermal ellipsoid data were detected for %ld sites and have been discarded. "
                             "A diffraction pattern will be plotted, but may not match the expected result. "
                             "Please check your data for:\n\n%s",
                             rejectedAnisotropic_, rejectedLabels_.c_str()));
    return true;
}

bool VLTWTXFileImporter::readCell(std::string_view line) {
    LineScanner scan{line};
    std::string_view word;
    double v[6] = {0, 0, 0, 0, 0, 0};
    // Seven fields are the card and six numbers: three edges, then three angles. A line with fewer
    // refuses the file.
    if (scan.wordAndNumbers(word, v, 6) < 7) return false;
    if (!isPlausibleCell(v)) {
        writeToConsole(platform::format("No unit cell has the edges and angles of the CELL line of \"%s\"",
                                        filename().c_str()));
        return false;
    }
    VLCrystal& c = *crystal_;
    c.setA(v[0]);
    c.setB(v[1]);
    c.setC(v[2]);
    c.setAlpha(v[3]);
    c.setBeta(v[4]);
    c.setGamma(v[5]);
    // The reciprocal edges are needed during reading already, because readDisplacementBlock passes
    // them on for UANI lines. cellRead_ is therefore set only after this call.
    c.calculateReciprocalCell();
    c.calculateMetricTensor();
    cellRead_ = true;
    return true;
}

void VLTWTXFileImporter::readLattice(std::string_view line) {
    LineScanner scan{line};
    std::string_view word;
    char letter = 'P';
    // Takes only the first character after the card, and keeps P when there is none.
    if (scan.word(word) && scan.character(letter)) {
        // The comparison is case-sensitive, so "LATC f" is reported and read as P.
        if (std::string_view("PABCFIR").find(letter) == std::string_view::npos) {
            writeToConsole(platform::format("Unknown lattice letter '%c' in \"%s\"; P is taken", letter,
                                            filename().c_str()));
            letter = 'P';
        }
    }
    crystal_->setLtyp(letter);
}

bool VLTWTXFileImporter::readOriginShift(std::string_view line) {
    const std::vector<std::string_view> words = velmora::wordsSeparatedByBlanks(line);
    // The card and three components, as in "OSHF 0 0 0.25". Any other number of words refuses the
    // file.
    if (words.size() != 4) return false;
    crystal_->setOriginShift(makeVectorRec(numberOrZero(words[1]), numberOrZero(words[2]), numberOrZero(words[3])));
    return true;
}

std::string VLTWTXFileImporter::readNote() {
    const std::size_t first = lineIndex_;
    std::size_t next = first + 1;
    // The lines are cut at CR and at LF alike, so in a CR LF file an empty line stands between the
    // NOTE line and the marker.
    if (next < lines_.size() && isBetweenCRAndLF(lines_[next])) ++next;
    if (next < lines_.size() && velmora::trimmedOfControlAndBlanks(lines_[next]) == kNoteLinesMarker)
        return readNoteLineByLine();
    std::string note;
    bool previousNotEmpty = false;
    bool previousWasBreak = false;
    std::size_t k = first;
    for (; k < lines_.size(); ++k) {
        const std::string_view line = lines_[k];
        const bool cardLine = isCardLine(line);
        // A further NOTE card continues the same note; any other card ends it. The first line is
        // exempt, so the index moves on by at least one line.
        if (k != first && cardLine && cardOfLine(line) != "NOTE") break;
        std::string_view contribution;
        if (k == first || cardLine) {
            contribution = velmora::trimmedOfControlAndBlanks(line.size() > 4 ? line.substr(4) : std::string_view());
        } else if (line.empty()) {
            // Both flags are set so that no blank is put in front of the next paragraph. "NOTE
            // Rock", "salt", an empty line and "Cubic" become "Rock salt", two line breaks and
            // "Cubic".
            note += "\n\n";
            previousNotEmpty = true;
            previousWasBreak = true;
            continue;
        } else if (isCommentLine(line)) {
            continue;
        } else {
            // A line may start with a blank so that it is read as text, not
            // as a card or a comment; the blank is not part of the note.
            contribution = velmora::trimmedOfControlAndBlanks(line);
        }
        if (previousNotEmpty && !previousWasBreak && !contribution.empty()) note += ' ';
        note += contribution;
        // A line of blanks adds nothing and leaves the flags alone, so it neither doubles the
        // joining blank nor hides a paragraph break.
        if (!contribution.empty()) {
            previousNotEmpty = true;
            previousWasBreak = false;
        }
    }
    lineIndex_ = k;
    return std::string(velmora::trimmedOfControlAndBlanks(note));
}

bool VLTWTXFileImporter::isBetweenCRAndLF(std::string_view line) const {
    if (!line.empty()) return false;
    // The offset comes from the view's address, so the line must be an element of lines_ and not a
    // copy. In "a\r\nb" the empty line starts at offset 2, with CR at 1 and LF at 2.
    const std::size_t at = static_cast<std::size_t>(line.data() - text_.data());
    return at > 0 && at < text_.size() && text_[at - 1] == '\r' && text_[at] == '\n';
}

// Collects the lines first and joins them afterwards, so that empty lines can be dropped at both
// ends but kept in the middle.
std::string VLTWTXFileImporter::readNoteLineByLine() {
    const std::size_t first = lineIndex_;
    std::vector<std::string_view> texts;
    std::size_t k = first;
    for (; k < lines_.size(); ++k) {
        const std::string_view line = lines_[k];
        const bool cardLine = isCardLine(line);
        if (k != first && cardLine && cardOfLine(line) != "NOTE") break;
        if (k == first || cardLine) {
            texts.push_back(
                velmora::trimmedOfControlAndBlanks(line.size() > 4 ? line.substr(4) : std::string_view()));
            continue;
        }
        // This also drops the marker line itself, since it starts with an exclamation mark.
        if (isCommentLine(line)) continue;
        // Without this, each CR LF would add an empty line to the note. Empty lines that do not
        // lie inside such a pair are kept.
        if (isBetweenCRAndLF(line)) continue;
        // Without the one blank that keeps the line from reading as a card or
        // a comment, and without blanks at its end.
        std::string_view text = line.starts_with(' ') ? line.substr(1) : line;
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
        // Only one leading blank has been taken off, so a line written with three blanks keeps an
        // indent of two.
        texts.push_back(text);
    }
    lineIndex_ = k;
    auto begin = texts.begin(), end = texts.end();
    while (begin != end && begin->empty()) ++begin;
    while (end != begin && (end - 1)->empty()) --end;
    std::string note;
    for (auto it = begin; it != end; ++it) {
        if (it != begin) note += '\n';
        note += *it;
    }
    return note;
}

// Adds one site for each readable line up to the next card. Lines that do not fit are passed over,
// but a block without a single atom refuses the file.
bool VLTWTXFileImporter::readAtomBlock() {
    const std::size_t cardLine = lineIndex_;
    const std::size_t end = nextCardLine(cardLine);
    std::size_t found = 0;
    for (std::size_t k = cardLine + 1; k < end; ++k) {
        const std::string_view line = lines_[k];
        if (isSkipped(line)) continue;
        std::string_view symbol, label;
        double xyz[3] = {0, 0, 0};
        LineScanner scan{line};
        bool readable = scan.word(symbol) && scan.word(label) && scan.number(xyz[0]) && scan.number(xyz[1]) &&
                        scan.number(xyz[2]);
        // The label may be missing. In "Na 0 0 0" the first attempt takes a 0 as the label and
        // finds only two numbers, so the line is read again from its start with the symbol as
        // label.
        if (!readable) {
            LineScanner again{line};
            readable = again.word(symbol) && again.number(xyz[0]) && again.number(xyz[1]) && again.number(xyz[2]);
            label = symbol;
        }
        if (!readable) continue;
        if (symbol.size() > kMaxSymbolLength || label.size() > kMaxLabelLength) {
            // Lines are counted from 0 here and from 1 in the message.
            writeToConsole(platform::format("Atom line %zu of \"%s\" has a symbol or label that is too long",
                                            k + 1, filename().c_str()));
            continue;
        }
        // A label of digits alone gets the symbol in front: "Na 1 0 0 0" gives the label "Na1".
        // Later blocks must use this full label to find the site.
        std::string siteLabel = allDigits(label) ? std::string(symbol) + std::string(label) : std::string(label);
        // The site starts fully occupied by one element; an OCCU line for its label replaces this
        // list.
        VLSite::OccupantList occupants{std::make_shared<VLSiteOccupant>(std::string(symbol), 1.0)};
        sites_.push_back(
            std::make_shared<VLSite>(xyz[0], xyz[1], xyz[2], std::move(siteLabel), std::move(occupants)));
        ++found;
    }
    if (found == 0) {
        writeToConsole(platform::format("No atoms found in TWTX file \"%s\"", filename().c_str()));
        return false;
    }
    atomsRead_ = true;
    lineIndex_ = resumeAfterBlock(cardLine, end);
    return true;
}

// The index is built at the first lookup and not extended afterwards, so atoms read later are not
// found through it. When several sites share a label, the last one is found. The plain pointers
// stay valid because sites_ owns the sites.
VLSite* VLTWTXFileImporter::siteWithLabel(const std::string& label) {
    if (!sitesByLabelBuilt_) {
        for (const auto& site : sites_) sitesByLabel_[site->label()] = site.get();
        sitesByLabelBuilt_ = true;
    }
    auto it = sitesByLabel_.find(label);
    return it == sitesByLabel_.end() ? nullptr : it->second;
}

bool VLTWTXFileImporter::readOccupancyBlock() {
    const std::size_t cardLine = lineIndex_;
    const std::size_t end = nextCardLine(cardLine);
    for (std::size_t k = cardLine + 1; k < end; ++k) {
        const std::string_view line = lines_[k];
        if (isSkipped(line)) continue;
        const std::vector<std::string_view> words = velmora::wordsSeparatedByBlanks(line);
        // The shortest useful line is a label, a symbol and an occupancy. Shorter lines and
        // unknown labels are passed over without a message.
        if (words.size() < 3) continue;
        VLSite* site = siteWithLabel(std::string(words[0]));
        if (!site) continue;
        VLSite::OccupantList occupants;
        // Symbol and occupancy come in pairs after the label: "M1 Mg 0.6 Fe 0.4" is read at words
        // 1 and 3. A last symbol without a value is ignored, and a symbol that is too long drops
        // only its own pair.
        for (std::size_t w = 1; w + 1 < words.size(); w += 2) {
            if (words[w].size() > kMaxSymbolLength) continue;
            occupants.push_back(std::make_shared<VLSiteOccupant>(std::string(words[w]), numberOrZero(words[w + 1])));
        }
        // The values as written: no rebalancing while the list is replaced.
        site->stopObservingContent();
        site->stopObservingChildren();
        site->setOccupants(std::move(occupants));
        site->startObservingChildren();
        site->startObservingContent();
    }
    lineIndex_ = resumeAfterBlock(cardLine, end);
    return true;
}

bool VLTWTXFileImporter::readDisplacementBlock(int kind) {
    const std::size_t cardLine = lineIndex_;
    const std::size_t end = nextCardLine(cardLine);
    // Kind 1 is one isotropic U, kind 2 the six values of U and kind 3 the six values of beta.
    const int wanted = kind == 1 ? 1 : 6;
    for (std::size_t k = cardLine + 1; k < end; ++k) {
        const std::string_view line = lines_[k];
        if (isSkipped(line)) continue;
        LineScanner scan{line};
        std::string_view label;
        double v[6] = {0, 0, 0, 0, 0, 0};
        // Stricter than the atom and occupancy blocks: a line with too few numbers refuses the
        // file, even when its label belongs to no site.
        if (scan.wordAndNumbers(label, v, wanted) < wanted + 1) return false;
        // Only the U tensor is converted with the reciprocal edges, so only UANI needs the cell to
        // be read before it.
        if (kind == 2 && !cellRead_) {
            writeToConsole(platform::format("UANI before CELL in \"%s\"", filename().c_str()));
            return false;
        }
        VLSite* site = siteWithLabel(std::string(label));
        if (!site) continue;
        if (kind == 1) {
            site->setThermalEllipsoid(TWThermalEllipsoid::initWithUiso(v[0]));
        } else {
            MatrixRec m{};
            // The file gives the order 11, 22, 33, 12, 13, 23. Each of the last three values fills
            // two mirrored places, which keeps the matrix symmetric.
            m.m11 = v[0];
            m.m22 = v[1];
            m.m33 = v[2];
            m.m12 = m.m21 = v[3];
            m.m13 = m.m31 = v[4];
            m.m23 = m.m32 = v[5];
            std::shared_ptr<TWAnisotropicThermalEllipsoid> ellipsoid =
                kind == 3 ? TWAnisotropicThermalEllipsoid::initWithBetaij(m)
                          : TWAnisotropicThermalEllipsoid::initWithUij(m, crystal_->aStar(), crystal_->bStar(),
                                                                       crystal_->cStar());
            if (ellipsoid) {
                site->setThermalEllipsoid(ellipsoid);
            } else {
                // The site keeps the ellipsoid it had, for instance one from an earlier UISO
                // block. The message lists nine labels and then "..." once, while the count goes
                // on: twelve refusals give nine labels and the number 12.
                ++rejectedAnisotropic_;
                if (rejectedAnisotropic_ < 10) {
                    rejectedLabels_ += site->label();
                    rejectedLabels_ += "  ";
                } else if (rejectedAnisotropic_ == 10) {
                    rejectedLabels_ += "...";
                }
            }
        }
        if (site->thermalEllipsoid()) crystal_->setHasEllipsoids(true);
    }
    lineIndex_ = resumeAfterBlock(cardLine, end);
    return true;
}

// ---- the summary ----------------------------------------------------------------------------------

bool VLTWTXFileImporter::readFormula(std::optional<std::string>& formula, std::optional<std::string>& notes,
                                     std::optional<std::string>& spaceGroup, double& density, double& volume) {
    // Uses the lines split by the constructor and sets the shared index back to the start, so it
    // does not depend on importData having run.
    if (data().empty()) return false;
    lineIndex_ = 0;
    while (lineIndex_ < lines_.size()) {
        // Stops early once all five values are there. Zero stands for a density or volume not yet
        // read, so the caller should pass in zeros and empty optionals: a value already set counts
        // as found.
        if (formula && notes && spaceGroup && density != 0.0 && volume != 0.0) break;
        const std::string_view line = lines_[lineIndex_];
        if (isSkipped(line)) {
            ++lineIndex_;
            continue;
        }
        const std::string card = cardOfLine(line);
        const std::string_view rest = line.size() > 4 ? line.substr(4) : std::string_view();
        if (card == "FORM") {
            std::string_view f = line.size() > 6 ? line.substr(6) : std::string_view();
            while (!f.empty() && static_cast<unsigned char>(f.front()) <= ' ') f.remove_prefix(1);
            formula = std::string(f);
            ++lineIndex_;
        } else if (card == "SPGR") {
            std::string symbol =
                VLCrystal::symbolTextFromOutside(rest, platform::format("\"%s\"", filename().c_str()));
            // The origin choice is not part of the symbol in the summary: "F d -3 m [origin 2]"
            // becomes "F d -3 m" after the blanks are trimmed. The inner loop removes repeated
            // marks too.
            for (const char* origin : {"[origin 1]", "[origin 2]"}) {
                for (std::size_t at = symbol.find(origin); at != std::string::npos; at = symbol.find(origin))
                    symbol.erase(at, std::char_traits<char>::length(origin));
            }
            std::string_view trimmed = symbol;
            while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
            spaceGroup = std::string(trimmed);
            ++lineIndex_;
        } else if (card == "DENS") {
            density = numberOrZero(rest);
            ++lineIndex_;
        } else if (card == "VOLU") {
            volume = numberOrZero(rest);
            ++lineIndex_;
        } else if (card == "NOTE") {
            notes = readNote();
        } else {
            // Skips everything the summary does not use, atom and displacement blocks included,
            // without checking it.
            lineIndex_ = nextCardLine(lineIndex_);
        }
    }
    // True says only that there was data to look through. What was not found stays as the caller
    // passed it in.
    return true;
}
