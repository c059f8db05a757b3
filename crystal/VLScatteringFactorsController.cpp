/*
 * Keeps a list of shared scattering-factor objects, fills it from the user defaults or from text
 * tables, and writes it back to both. Table text is split into lines, each line is parsed into a
 * symbol, numbers and a note, and the append methods put these into factors found by symbol.
 * observations_ holds the watch on each factor by its address, and a change reported there redraws
 * the graph and saves the defaults. Bulk changes therefore stop the watching first and resume it
 * afterwards. The panel is optional: without it nothing is redrawn or saved, and exports use the
 * list's own order.
 */
#include "crystal/VLScatteringFactorsController.h"

#include "core/Elements.h"

#include "services/VLAppController.h"
#include "platform/Files.h"
#include "platform/KeyedArchive.h"
#include "platform/NumberText.h"
#include "platform/UserDefaults.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

#ifndef VELMORA_RESOURCES_DIR
// Used when the build sets no folder. The path is relative, so it is then resolved against the
// working directory.
#define VELMORA_RESOURCES_DIR "resources"
#endif
#ifndef VELMORA_VERSION_MAJOR
// Appears in the header of exported tables through productLine.
#define VELMORA_VERSION_MAJOR 0
#endif

namespace {

// The four keys are shared by factoryDefaults and recordDefaults. A renamed key would leave the
// setting already stored under the old name unread.
constexpr const char* kFactorsKey = "AtomicScatteringFactors";
constexpr const char* kYAxisKey = "AtomicScatteringFactorsYAxis";
constexpr const char* kXAxisKey = "AtomicScatteringFactorsXAxis";
constexpr const char* kSelectionKey = "AtomicScatteringFactorsSelection";
constexpr const char* kTablesFolder = "Scattering Factors";

// Shared by the parser and the export check, so that a symbol which can be written can also be
// read back.
constexpr std::size_t kMaxSymbolLength = 31;
// Counted in bytes, not characters; clippedUTF8 makes the cut.
constexpr std::size_t kMaxNoteLength = 1023;
// Also the size of DataLine::numbers. It must cover the longest row that the append methods read,
// which is the electron row with ten numbers.
constexpr int kMaxNumbersPerLine = 10;
// Table files hold one short line per element; anything far larger is not one.
constexpr std::uintmax_t kMaxTableFileSize = 16u << 20;

// ---- the archived list -------------------------------------------------------------

class FactorListArchive : public platform::Archivable {
public:
    // This name is stored in the archive and looked up again in allowedArchiveClasses; changing it
    // would make lists already saved unreadable.
    static constexpr const char* kClassName = "VLAtomicScatteringFactorList";
    VLScatteringFactorList factors;
    std::string archiveClassName() const override { return kClassName; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override {
        coder.encodeObjects("factors", factors);
    }
};

const platform::ArchiveClasses& allowedArchiveClasses() {
    // Just these two classes may be created while the stored list is decoded: the wrapper and the
    // factor it contains. A further archived type inside a factor would have to be added here.
    static const platform::ArchiveClasses classes = {
        {FactorListArchive::kClassName,
         [](const platform::KeyedUnarchiver& coder) -> std::shared_ptr<platform::Archivable> {
             // Answering null keeps an archive without the key from passing as a valid list that
             // happens to be empty.
             if (!coder.containsValueForKey("factors")) return nullptr;
             auto list = std::make_shared<FactorListArchive>();
             list->factors = coder.decodeObjects<VLAtomicScatteringFactor>("factors");
             return list;
         }},
        VLAtomicScatteringFactor::archiveClass()};
    return classes;
}

platform::Bytes archivedFactors(const VLScatteringFactorList& factors) {
    FactorListArchive archive;
    // Copies the shared pointers, not the factors, so building the wrapper is cheap and the
    // archive shows their present values.
    archive.factors = factors;
    return platform::KeyedArchiver::archivedData(archive);
}

// ---- resource folder ---------------------------------------------------------------

std::mutex& resourcesMutex() {
    // A local static exists from its first use on, so the folder can be set or asked for even
    // while other statics are being initialised.
    static std::mutex m;
    return m;
}
// Gives access to shared state: hold resourcesMutex for as long as the reference is used. An empty
// string means that no override is set.
std::string& resourcesOverride() {
    static std::string path;
    return path;
}

// ---- table-file lines --------------------------------------------------------------

void console(const std::string& line) {
    // The text goes out through fputs and not as a format, so a percent sign quoted from a table
    // line is printed as it is.
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
// Compared character by character because std::isspace depends on the locale and must not be given
// the negative char values that UTF-8 bytes can have.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

// The result points into the caller's string and copies nothing, so that string must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Expects trimmed text. An empty line counts as a comment, which lets the readers skip both with
// one test.
bool isComment(std::string_view t) {
    return t.empty() || t.front() == '!' || t.front() == '/';
}

// Well-formed UTF-8 without NUL characters.
bool isUTF8Text(const platform::Bytes& b) {
    // NUL is valid UTF-8 and so needs its own test. Text in UTF-16 would be full of such bytes,
    // and a NUL would cut short the messages that print a line with c_str().
    std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    return text.find('\0') == std::string_view::npos && platform::isValidUtf8(text);
}

// At most `limit` bytes of UTF-8 text, cut before a character that would not fit.
std::string clippedUTF8(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return std::string(s);
    // s[end] is the first byte left out. While it is a continuation byte, the cut lies inside a
    // character and moves back. With limit 1023 and a two-byte character at 1022 and 1023, end
    // drops to 1022 and the whole character goes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end));
}

// One data line: the symbol, up to ten numbers and the note.
struct DataLine {
    std::string symbol;
    // Slots from count onwards stay 0.0, so a reader must compare count or fields() with what it
    // needs before it uses them.
    double numbers[kMaxNumbersPerLine] = {};
    int count = 0; // numbers read
    // Absent both when the line has no quotes and when nothing stands between them.
    std::optional<std::string> note;
    bool symbolTooLong = false;
    // The symbol counts as one field and the note as none: a symbol with nine numbers gives 10.
    int fields() const { return 1 + count; }
};

// Expects a trimmed line that is not a comment. For H 0.5 1.25 "test" it gives the symbol H, two
// numbers, the note test and fields() of 3.
DataLine parseDataLine(std::string_view t) {
    DataLine d;
    std::size_t i = 0;
    while (i < t.size() && !isSpace(t[i])) ++i;
    // The flag lets callers refuse the line. The shortened symbol alone could match a different
    // factor.
    if (i > kMaxSymbolLength) d.symbolTooLong = true;
    d.symbol = std::string(t.substr(0, std::min(i, kMaxSymbolLength)));
    std::string_view rest = t.substr(i);
    // Stops at the first text that is no number, normally the opening quote of the note. Numbers
    // after the tenth are ignored, so a longer row also counts as ten.
    while (d.count < kMaxNumbersPerLine) {
        std::size_t used = 0;
        double v = platform::leadingDouble(rest, &used);
        // A number too large for a double ("1e999") is not data: the line
        // then holds too few numbers and is refused like a short one.
        if (used == 0 || !std::isfinite(v)) break;
        d.numbers[d.count++] = v;
        rest.remove_prefix(used);
    }
    // The note is searched for in the whole line, independently of where the numbers ended.
    // Without a closing quote it runs to the end of the line.
    std::size_t open = t.find('"');
    if (open != std::string_view::npos) {
        std::size_t close = t.find('"', open + 1);
        std::string_view note =
            close == std::string_view::npos ? t.substr(open + 1) : t.substr(open + 1, close - open - 1);
        if (!note.empty()) d.note = clippedUTF8(note, kMaxNoteLength);
    }
    return d;
}

// Reads the data line, or writes why it cannot be used and answers none.
std::optional<DataLine> usableDataLine(const std::string& line, std::string_view t, int needed) {
    // needed includes the symbol, as fields() does. A refused line is reported and its reader goes
    // on with the next, so one bad row does not lose the table.
    DataLine d = parseDataLine(t);
    if (d.symbolTooLong) {
        console(platform::format("Symbol longer than %zu characters in line '%s'", kMaxSymbolLength,
                                 line.c_str()));
        return std::nullopt;
    }
    if (d.fields() < needed) {
        console(
            platform::format("Read %d data from line '%s' (expected %d)", d.fields(), line.c_str(), needed));
        return std::nullopt;
    }
    return d;
}

// Fields a low-angle data line of the type needs: the symbol and its numbers.
int lowAngleFieldsNeeded(int type) {
    // One for the symbol plus nine x-ray coefficients, ten electron coefficients or a single
    // neutron length. The append loops index numbers on the strength of these minimums.
    return type == VLScatteringFactorsController::kXRay       ? 10
           : type == VLScatteringFactorsController::kElectron ? 11
                                                              : 2;
}

// Whether any line is a data line the low-angle reader of the type can use.
bool holdsUsableLowAngleLine(int type, const std::vector<std::string>& lines) {
    // Applies the same conditions as usableDataLine but prints nothing, so that lines already
    // refused are not reported a second time. The two have to be kept in step.
    for (const std::string& line : lines) {
        std::string_view t = trimmed(line);
        if (isComment(t)) continue;
        const DataLine d = parseDataLine(t);
        if (!d.symbolTooLong && d.fields() >= lowAngleFieldsNeeded(type)) return true;
    }
    return false;
}

std::shared_ptr<VLAtomicScatteringFactor> findSymbol(const VLScatteringFactorList& list,
                                                     const std::string& symbol) {
    // Case matters and the first match wins; null entries are passed over.
    for (const auto& f : list)
        if (f && f->symbol() == symbol) return f;
    return nullptr;
}

// ---- table-file writing ------------------------------------------------------------

std::string padded(std::string line, std::size_t width) {
    // A line already at or past the width is not cut. The width is counted in bytes, so a tab
    // counts as one.
    if (line.size() < width) line.append(width - line.size(), ' ');
    return line + "\n";
}

std::string rule(std::size_t dashes) {
    // The leading '!' makes the rule a comment for the reader. The line is one character longer
    // than the number of dashes.
    return std::string("!").append(dashes, '-').append("\n");
}

std::string productLine() {
    return platform::format("Velmora %d", VELMORA_VERSION_MAJOR);
}

const char* kMakerLine = "! 2025, the Velmora developers";

// A symbol is written only when the reader can take it back: one word without quotes.
bool isWritableSymbol(const std::string& s) {
    // A leading '!' or '/' would turn the row into a comment. Blanks would end the symbol early,
    // and a quote would be taken for the start of the note.
    if (s.empty() || s.size() > kMaxSymbolLength || s.front() == '!' || s.front() == '/') return false;
    for (char c : s)
        if (isSpace(c) || c == '"') return false;
    return true;
}

// The note as the reader takes it back: no double quotes, no line breaks.
std::string writableNote(const std::string& note) {
    // The reader ends a note at the next double quote and a row at a line break, so both are
    // replaced one for one: say "hi" becomes say 'hi'.
    std::string out = note;
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

std::string noteSuffix(const std::optional<std::string>& note) {
    // An empty note is left out altogether, which matches the parser: it reports empty quotes as
    // no note.
    if (!note || note->empty()) return {};
    return "   \"" + writableNote(*note) + "\"";
}

bool skipUnwritable(const VLAtomicScatteringFactor& f) {
    // True means that the caller must leave the row out; the reason goes to the console and the
    // export continues.
    if (isWritableSymbol(f.symbol())) return false;
    console(platform::format("Not exported: the symbol '%s' is not one word of at most %zu characters",
                             f.symbol().c_str(), kMaxSymbolLength));
    return true;
}

} // namespace

// ---- construction ------------------------------------------------------------------

VLScatteringFactorsController::VLScatteringFactorsController() {
    loadDefaultScatteringFactors();
}

void VLScatteringFactorsController::attachTo(VLAppController& services) {
    auto controller = std::make_shared<VLScatteringFactorsController>();
    // Taken before the controller is moved into the call. The address stays valid because the move
    // passes on the pointer, not the object; it lasts as long as the controller does.
    VLScatteringFactorList* list = &controller->scatteringFactors();
    services.setScatteringFactorsController(std::move(controller), list);
}

VLScatteringFactorsController::~VLScatteringFactorsController() {
    // The handlers hold this. Factors are shared and may outlive the controller, so the watching
    // ends before the other members are destroyed.
    observations_.clear();
}

// ---- resources and factory defaults ------------------------------------------------

std::string VLScatteringFactorsController::resourcesDirectory() {
    std::lock_guard<std::mutex> lock(resourcesMutex());
    // Returned by value, so the caller's copy stays unaffected when another thread sets a new
    // folder after the lock is released.
    return resourcesOverride().empty() ? std::string(VELMORA_RESOURCES_DIR) : resourcesOverride();
}

void VLScatteringFactorsController::setResourcesDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(resourcesMutex());
    // An empty path brings the built-in folder back.
    resourcesOverride() = path;
}

std::optional<std::string> VLScatteringFactorsController::pathForResourceTable(const std::string& name) {
    std::string path = resourcesDirectory() + "/" + kTablesFolder + "/" + name + ".txt";
    // With an error code the test answers false for an unreachable path instead of throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

platform::Dictionary VLScatteringFactorsController::factoryDefaults() {
    std::optional<VLScatteringFactorList> list;
    // Low-angle tables must come before high-angle ones, because the high-angle reader fills in
    // known symbols and adds none. A table that is absent is passed over.
    if (auto p = pathForResourceTable("XSF")) list = appendLowAngleScatteringDataOfType(kXRay, *p, nullptr);
    if (auto p = pathForResourceTable("XSF2"); p && list)
        appendHighAngleScatteringDataOfType(kXRay, *p, *list);
    if (auto p = pathForResourceTable("ESF")) {
        // The list is replaced just when the read succeeded, so an unreadable electron table
        // leaves the x-ray data in place. The neutron step works the same way.
        if (auto l = appendLowAngleScatteringDataOfType(kElectron, *p, list ? &*list : nullptr))
            list = std::move(l);
    }
    if (auto p = pathForResourceTable("ESF2"); p && list)
        appendHighAngleScatteringDataOfType(kElectron, *p, *list);
    if (auto p = pathForResourceTable("NSL")) {
        if (auto l = appendLowAngleScatteringDataOfType(kNeutron, *p, list ? &*list : nullptr))
            list = std::move(l);
    }

    platform::Dictionary d;
    // With no table found, an empty list is archived, so the key still has a value that can be
    // decoded.
    d[kFactorsKey] = platform::Value(archivedFactors(list.value_or(VLScatteringFactorList{})));
    d[kYAxisKey] = platform::Value(1);
    d[kXAxisKey] = platform::Value(2);
    d[kSelectionKey] = platform::Value(platform::Array{platform::Value("H")});
    return d;
}

// ---- reading table files -----------------------------------------------------------

std::optional<std::vector<std::string>>
VLScatteringFactorsController::linesFromFileWithPath(const std::string& path) {
    // The kind and size of the file are checked before it is read, so that a folder, a device or a
    // huge file is not loaded into memory. If the size cannot be found, file_size answers the
    // largest value and the file is refused as well.
    std::error_code ec;
    std::string error;
    std::optional<platform::Bytes> data;
    if (!std::filesystem::is_regular_file(path, ec))
        error = "Not a regular file: " + path;
    else if (std::filesystem::file_size(path, ec) > kMaxTableFileSize)
        error = "The file is too large for a scattering-factor table: " + path;
    else
        data = platform::readFile(path, &error);
    if (!data) {
        console("Error loading atomic scattering factors...");
        if (!error.empty())
            console("...dataWithContentsOfFile returned the error message: \"" + error + "\"");
        return std::nullopt;
    }
    // An empty file is refused here, so a caller that gets lines knows that the file had content.
    if (data->empty()) {
        console("Error: data structure has zero length");
        return std::nullopt;
    }
    if (!isUTF8Text(*data)) {
        console("Null atomic scattering factors");
        return std::nullopt;
    }
    // CR and LF each end a line, which covers all the usual line endings. "H 1\r\nHe 2" gives "H
    // 1", an empty line and "He 2"; the readers skip the empty one.
    std::vector<std::string> lines;
    std::string current;
    for (std::uint8_t byte : *data) {
        char c = static_cast<char>(byte);
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is cleared before it collects the
            // next line.
            current.clear();
        } else {
            current += c;
        }
    }
    // Keeps a last line that has no line break. A file that ends with one yields an extra empty
    // line here.
    lines.push_back(std::move(current));
    return lines;
}

std::optional<VLScatteringFactorList>
VLScatteringFactorsController::appendLowAngleScatteringDataOfType(int type, const std::string& path,
                                                                  const VLScatteringFactorList* list) {
    auto lines = linesFromFileWithPath(path);
    if (!lines) return std::nullopt;
    return appendLowAngleScatteringDataOfType(type, *lines, list);
}

std::optional<VLScatteringFactorList> VLScatteringFactorsController::appendLowAngleScatteringDataOfType(
    int type, const std::vector<std::string>& lines, const VLScatteringFactorList* list) {
    static const VLScatteringFactorList kEmpty;
    const VLScatteringFactorList& given = list ? *list : kEmpty;
    // A new list, but of the same factor objects: values set below show at once through the
    // caller's list too. Just the added factors are confined to the result.
    VLScatteringFactorList result = given;
    bool typeChecked = false;
    for (const std::string& line : lines) {
        std::string_view t = trimmed(line);
        if (isComment(t)) continue;
        // The type is checked at the first data line, so a table of comments alone returns the
        // given list even for an unknown type.
        if (!typeChecked) {
            if (type < kXRay || type > kNeutron) {
                console(platform::format("unknown atomic scattering factor type '%d'", type));
                return std::nullopt;
            }
            typeChecked = true;
        }
        auto d = usableDataLine(line, t, lowAngleFieldsNeeded(type));
        if (!d) continue;
        // The search covers the list as it was handed in; factors added during this call are not
        // found by later lines.
        std::shared_ptr<VLAtomicScatteringFactor> f = findSymbol(given, d->symbol);
        if (!f) {
            f = std::make_shared<VLAtomicScatteringFactor>();
            f->setSymbol(d->symbol);
            result.push_back(f);
        }
        // Each kind sets its own flag, values and note and leaves the others alone, so reading the
        // three tables in turn gathers all the data in one factor. A row without a note clears the
        // old one.
        if (type == kXRay) {
            f->setHasXLo(true);
            for (int i = 0; i < VLAtomicScatteringFactor::kXLoCount; ++i) f->setXLo(i, d->numbers[i]);
            f->setXNote(d->note);
        } else if (type == kElectron) {
            f->setHasELo(true);
            for (int i = 0; i < VLAtomicScatteringFactor::kECount; ++i) f->setELo(i, d->numbers[i]);
            f->setENote(d->note);
        } else {
            f->setHasB(true);
            f->setB(d->numbers[0]);
            f->setNNote(d->note);
        }
    }
    return result;
}

void VLScatteringFactorsController::appendHighAngleScatteringDataOfType(int type, const std::string& path,
                                                                        const VLScatteringFactorList& list) {
    // There is no result to return: the values go straight into the shared factors of the list. An
    // unreadable file leaves them unchanged.
    auto lines = linesFromFileWithPath(path);
    if (!lines) return;
    bool typeChecked = false;
    for (const std::string& line : *lines) {
        std::string_view t = trimmed(line);
        if (isComment(t)) continue;
        if (!typeChecked) {
            // Neutron data have no high-angle table, so any other type ends the call without a
            // message.
            if (type != kXRay && type != kElectron) return;
            typeChecked = true;
        }
        // Both counts include the symbol: four numbers for x-ray, ten for electron.
        auto d = usableDataLine(line, t, type == kXRay ? 5 : 11);
        if (!d) continue;
        auto f = findSymbol(list, d->symbol);
        // A symbol without low-angle data in the list is skipped, not added.
        if (!f) continue;
        if (type == kXRay) {
            f->setHasXHi(true);
            for (int i = 0; i < VLAtomicScatteringFactor::kXHiCount; ++i) f->setXHi(i, d->numbers[i]);
        } else {
            f->setHasEHi(true);
            for (int i = 0; i < VLAtomicScatteringFactor::kECount; ++i) f->setEHi(i, d->numbers[i]);
        }
    }
}

int VLScatteringFactorsController::scatteringFactorTypeOfLines(const std::vector<std::string>& lines) {
    // The header names the kind in its first line that mentions one.
    for (const std::string& line : lines) {
        std::string_view t = trimmed(line);
        // isComment also accepts empty lines, hence the separate test. Just header lines are
        // wanted here.
        if (t.empty() || !isComment(t)) continue;
        std::string lower(t);
        // Lowers ASCII letters alone, so the bytes of other UTF-8 characters stay intact whatever
        // the locale.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        const bool xray = lower.find("x-ray") != std::string::npos || lower.find("xray") != std::string::npos;
        const bool electron = lower.find("electron") != std::string::npos;
        const bool neutron = lower.find("neutron") != std::string::npos;
        const int named = int(xray) + int(electron) + int(neutron);
        // Headers that name no kind are passed over. The high-angle test comes after this one, so
        // it counts just in a line that names a kind; the answer 0 then makes importDataFile
        // refuse the file.
        if (named == 0) continue;
        if (lower.find("high-angle") != std::string::npos || lower.find("high angle") != std::string::npos)
            return 0;
        if (named == 1) return xray ? kXRay : electron ? kElectron : kNeutron;
        break; // names more than one kind: the data decide
    }
    // Otherwise the count of numbers that most data lines hold: 9, 10 or 1.
    int votes[4] = {0, 0, 0, 0};
    // The counts must match exactly, and rows with any other count have no vote. The kinds serve
    // as indices into votes, with slot 0 standing for no kind.
    for (const std::string& line : lines) {
        std::string_view t = trimmed(line);
        if (isComment(t)) continue;
        DataLine d = parseDataLine(t);
        if (d.count == 9)
            ++votes[kXRay];
        else if (d.count == 10)
            ++votes[kElectron];
        else if (d.count == 1)
            ++votes[kNeutron];
    }
    // A larger count clears an earlier tie. Votes of 5, 5 and 7 first tie the first two kinds,
    // then the third wins; 5, 5 and 0 stay tied and give 0, as does a file without votes.
    int best = 0;
    bool tie = false;
    for (int k = 1; k <= 3; ++k) {
        if (votes[k] == 0) continue;
        if (best == 0 || votes[k] > votes[best]) {
            best = k;
            tie = false;
        } else if (votes[k] == votes[best]) {
            tie = true;
        }
    }
    return tie ? 0 : best;
}

// ---- element tables ----------------------------------------------------------------

double VLScatteringFactorsController::massForElementSymbol(std::optional<std::string_view> symbol) {
    // No symbol gives a mass of 0.0.
    return symbol ? velmora::elementMass(*symbol) : 0.0;
}

std::optional<std::string> VLScatteringFactorsController::symbolForAtomicNumber(int z) {
    return velmora::elementSymbolForAtomicNumber(z);
}

int VLScatteringFactorsController::atomicNumberForSymbol(std::string_view symbol) {
    return velmora::atomicNumberForSymbol(symbol);
}

const std::vector<std::string>& VLScatteringFactorsController::allowedElementSymbols() {
    return velmora::allowedElementSymbols();
}

// ---- the list ----------------------------------------------------------------------

void VLScatteringFactorsController::setScatteringFactors(VLScatteringFactorList list) {
    // Compares the pointers, not the values: a list of the same factors in the same order returns
    // here even if their coefficients have changed, and nothing is announced or saved.
    if (list == scatteringFactors_) return;
    willChangeValueForKey("scatteringFactors");
    // Must precede the assignment, which can free factors whose addresses are still keys in
    // observations_.
    stopObservingScatteringFactors();
    scatteringFactors_ = std::move(list);
    if (panel_) panel_->scatteringFactorsDidChange();
    startObservingScatteringFactors();
    didChangeValueForKey("scatteringFactors");
    // Comes last, so that the panel has already taken up the new list when its arranged order is
    // saved.
    recordDefaults();
}

void VLScatteringFactorsController::insertObjectInScatteringFactorsAtIndex(
    std::shared_ptr<VLAtomicScatteringFactor> factor, std::size_t index) {
    if (!factor) return;
    // An index past the end means append.
    index = std::min(index, scatteringFactors_.size());
    startObservingScatteringFactor(factor);
    // Both calls carry the index and must enclose the insertion, so that observers of the list can
    // follow it step by step.
    willChange("scatteringFactors", platform::ChangeKind::Insertion, {index});
    scatteringFactors_.insert(scatteringFactors_.begin() + static_cast<std::ptrdiff_t>(index),
                              std::move(factor));
    didChange("scatteringFactors", platform::ChangeKind::Insertion, {index});
}

bool VLScatteringFactorsController::removeObjectFromScatteringFactorsAtIndex(std::size_t index) {
    if (index >= scatteringFactors_.size()) return false;
    // Has to happen while the list still holds the factor, since the erase may destroy it and
    // leave a dangling key behind.
    stopObservingScatteringFactor(scatteringFactors_[index].get());
    willChange("scatteringFactors", platform::ChangeKind::Removal, {index});
    scatteringFactors_.erase(scatteringFactors_.begin() + static_cast<std::ptrdiff_t>(index));
    didChange("scatteringFactors", platform::ChangeKind::Removal, {index});
    return true;
}

void VLScatteringFactorsController::loadDefaultScatteringFactors() {
    // Removal from the end shifts no other element, and each step is announced. The list is
    // already empty when the stored data are looked at, so it stays empty if they are absent or
    // damaged.
    while (!scatteringFactors_.empty())
        removeObjectFromScatteringFactorsAtIndex(scatteringFactors_.size() - 1);

    auto data = platform::UserDefaults::standard().dataForKey(kFactorsKey);
    if (!data) {
        VLAppController::writeToLog("No default scattering factors found");
        return;
    }
    auto archive =
        platform::KeyedUnarchiver::unarchivedObject<FactorListArchive>(*data, allowedArchiveClasses());
    if (!archive) {
        VLAppController::writeErrorToLog(
            "Error: failed to load default scattering factors! ('The stored list is damaged or holds other "
            "objects than atomic scattering factors.')");
        return;
    }
    VLAppController::writeToLog(
        platform::format("Loaded %ld atomic scattering factors", static_cast<long>(archive->factors.size())));
    clearTabulatedData();
    // Goes through the insert method so that each factor is watched and announced; null entries
    // are dropped there.
    for (auto& f : archive->factors) insertObjectInScatteringFactorsAtIndex(f, scatteringFactors_.size());
    if (panel_) panel_->scatteringFactorsDidChange();
}

VLScatteringFactorList VLScatteringFactorsController::factorsInTableOrder() const {
    // Exports thus follow the order the user sees in the panel's table.
    return panel_ ? panel_->arrangedScatteringFactors() : scatteringFactors_;
}

void VLScatteringFactorsController::recordDefaults() {
    // Order and selection come from the panel, so without one there is nothing complete to save
    // and the stored values stay as they are.
    if (!panel_) return;
    auto& defaults = platform::UserDefaults::standard();
    // The arranged order is stored, so the next load brings the factors back in that order.
    defaults.set(kFactorsKey, platform::Value(archivedFactors(panel_->arrangedScatteringFactors())));
    defaults.set(kYAxisKey, platform::Value(scatteringFactorType_));
    defaults.set(kXAxisKey, platform::Value(scatteringFactorXAxisType_));
    platform::Array selection;
    for (const std::string& s : panel_->selectedSymbols()) selection.emplace_back(s);
    defaults.set(kSelectionKey, platform::Value(std::move(selection)));
}

void VLScatteringFactorsController::resetScatteringFactors() {
    auto& defaults = platform::UserDefaults::standard();
    // The stored list has to go before the reload, which would otherwise bring the same values
    // back. The final recordDefaults then saves the list that was loaded.
    defaults.removeObject(kFactorsKey);
    defaults.synchronize();
    loadDefaultScatteringFactors();
    if (panel_) panel_->updateGraph();
    recordDefaults();
}

void VLScatteringFactorsController::clearTabulatedData() {
    if (panel_) panel_->clearTabulatedData();
}

bool VLScatteringFactorsController::changeKeyPath(const std::string& keyPath,
                                                  VLAtomicScatteringFactor& object,
                                                  const platform::Value& value) {
    // Does no redrawing or saving of its own; that follows through factorDidChange when the factor
    // reports a key from observedKeys.
    return object.setValueForKey(keyPath, value);
}

void VLScatteringFactorsController::setScatteringFactorType(int type) {
    willChangeValueForKey("scatteringFactorType");
    // The number is stored unchecked, and neither the panel nor the defaults are updated here. A
    // caller that needs this does it afterwards, as importDataFile does.
    scatteringFactorType_ = type;
    didChangeValueForKey("scatteringFactorType");
}

void VLScatteringFactorsController::setScatteringFactorXAxisType(int type) {
    willChangeValueForKey("scatteringFactorXAxisType");
    scatteringFactorXAxisType_ = type;
    didChangeValueForKey("scatteringFactorXAxisType");
}

// ---- watching the factors ----------------------------------------------------------

const std::vector<std::string>& VLScatteringFactorsController::observedKeys() {
    // Built once, on first use. The low-angle coefficients are listed by index, as "xLo0" and so
    // on; the high-angle values and the flags are not watched.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = {"symbol"};
        for (int i = 0; i < VLAtomicScatteringFactor::kXLoCount; ++i) k.push_back("xLo" + std::to_string(i));
        for (int i = 0; i < VLAtomicScatteringFactor::kECount; ++i) k.push_back("eLo" + std::to_string(i));
        k.insert(k.end(), {"b", "xNote", "eNote", "nNote"});
        return k;
    }();
    return keys;
}

void VLScatteringFactorsController::startObservingScatteringFactor(
    const std::shared_ptr<VLAtomicScatteringFactor>& factor) {
    if (!factor) return;
    // Its address serves as the context; the value is not used.
    static const char context = 0;
    // The map is keyed by address and emplace keeps an existing entry. An entry left behind by a
    // destroyed factor would therefore block the watch on a new one at the same address.
    observations_.emplace(
        factor.get(),
        factor->addPropertyObserver(observedKeys(), &context,
                                    [this](const platform::PropertyChange& c) { factorDidChange(c); }));
}

void VLScatteringFactorsController::stopObservingScatteringFactor(const VLAtomicScatteringFactor* factor) {
    // A factor that is not being watched, or null, is simply not found.
    auto it = observations_.find(factor);
    if (it != observations_.end()) observations_.erase(it);
}

void VLScatteringFactorsController::startObservingScatteringFactors() {
    for (const auto& f : scatteringFactors_) startObservingScatteringFactor(f);
}

void VLScatteringFactorsController::stopObservingScatteringFactors() {
    // Dropping the observations is what ends the watching.
    observations_.clear();
}

void VLScatteringFactorsController::factorDidChange(const platform::PropertyChange& change) {
    // The notice sent ahead of a change is ignored, since the new value is not there yet.
    if (change.prior) return;
    // A note does not affect the curve, so the graph is left alone, but the text still has to be
    // saved.
    const bool note = change.key == "xNote" || change.key == "eNote" || change.key == "nNote";
    if (!note && panel_) panel_->updateGraph();
    recordDefaults();
}

// ---- import and export -------------------------------------------------------------

bool VLScatteringFactorsController::importDataFile(const std::string& path) {
    auto lines = linesFromFileWithPath(path);
    if (!lines) {
        VLAppController::showAlertWithMessageText("Error reading data from file", std::string());
        return false;
    }
    // The type is settled before any factor is touched, so an unrecognised file leaves the list
    // unchanged.
    const int type = scatteringFactorTypeOfLines(*lines);
    if (type == 0) {
        VLAppController::showAlertWithMessageText(
            "Error reading data from file",
            std::string(
                "The file holds no low-angle x-ray, electron or neutron table that can be recognised."));
        return false;
    }
    // Many values change at once: the panel hears of them once, at the end.
    stopObservingScatteringFactors();
    auto result = appendLowAngleScatteringDataOfType(type, *lines, &scatteringFactors_);
    // Resumed before the checks below, so that each early return leaves the factors watched.
    // Factors added by the file are not in the list yet; setScatteringFactors takes care of them.
    startObservingScatteringFactors();
    if (!result) {
        VLAppController::showAlertWithMessageText("Error reading data from file", std::string());
        return false;
    }
    // Every data line refused (too few numbers, or numbers too large): nothing
    // was read, and the list is as it was.
    if (!holdsUsableLowAngleLine(type, *lines)) {
        VLAppController::showAlertWithMessageText(
            "Error reading data from file", std::string("No data line of the file could be read: each holds "
                                                        "too few numbers or a number out of range."));
        return false;
    }
    // The displayed kind switches just after the file has proved usable, and before the new list
    // arrives.
    if (type != scatteringFactorType_) {
        setScatteringFactorType(type);
        if (panel_) panel_->scatteringFactorTypeDidChange();
    }
    setScatteringFactors(std::move(*result));
    // Needed although setScatteringFactors tells the panel too: a file that just updates known
    // symbols gives an equal list of pointers, and that call then returns at once. The same holds
    // for the saving below.
    if (panel_) panel_->scatteringFactorsDidChange();
    recordDefaults();
    if (panel_) panel_->updateGraph();
    return true;
}

bool VLScatteringFactorsController::writeTable(const std::string& path, const std::string& text) const {
    std::string error;
    // An atomic write leaves an earlier file at the path whole if the new one cannot be completed.
    if (platform::writeFileAtomically(path, std::string_view(text), &error)) return true;
    console(error);
    VLAppController::showAlertOnMainThreadWithMessage("Error opening file", std::string());
    return false;
}

bool VLScatteringFactorsController::exportXRayScatteringFactorsToFile(const std::string& path) const {
    std::string out;
    // Header lines start with '!' so that the reader skips them. This first one also names the
    // kind, from which scatteringFactorTypeOfLines recognises the table on import; changing its
    // wording can break that.
    out += padded("! Low-angle x-ray scattering factors, " + productLine(), 80);
    out += padded(kMakerLine, 80);
    out += padded("!", 80);
    out += padded("! Col. 1:     Element symbol (no spaces).", 80);
    out += padded("!", 80);
    out += padded("! Cols. 2-10:\tNine coefficients for the analytical approximation to the", 80);
    out += padded("!\t            x-ray atomic scattering factor,", 80);
    out += padded("!", 80);
    out += padded("!\t            f = Sum[ a(i) exp( - b(i) sin^2 theta / lambda^2 ) ](i=1,4) + c", 80);
    out += padded("!", 80);
    out += padded("!             (for the range: 0 < { sin(theta) / lambda } < 2 A^-1)", 80);
    out += padded("!", 80);
    out += padded("! Col. 11:    (Optional) Note. Must be enclosed within a pair of double", 80);
    out += padded("!             quotation marks, like \"this note here\".", 78);
    out += padded("!", 80);
    out += rule(136);
    out += padded(
        "!         a(1)        b(1)        a(2)        b(2)        a(3)        b(3)        a(4)        "
        "b(4)        c           Note",
        137);
    out += rule(136);
    for (const auto& f : factorsInTableOrder()) {
        // Factors without low-angle x-ray data are left out silently, unwritable symbols with a
        // message. High-angle values are not part of the file.
        if (!f || !f->hasXLo() || skipUnwritable(*f)) continue;
        // Six decimals are kept, so an import gives back rounded values. The nine numbers must
        // stay in the order of xLo, since the reader assigns them by position.
        out += platform::format("%-5s %12.6f%12.6f%12.6f%12.6f%12.6f%12.6f%12.6f%12.6f%12.6f",
                                f->symbol().c_str(), f->xLo(0), f->xLo(1), f->xLo(2), f->xLo(3), f->xLo(4),
                                f->xLo(5), f->xLo(6), f->xLo(7), f->xLo(8));
        out += noteSuffix(f->xNote()) + "\n";
    }
    return writeTable(path, out);
}

bool VLScatteringFactorsController::exportElectronScatteringFactorsToFile(const std::string& path) const {
    // The columns as the amplitude-exponent pairs that the evaluation reads.
    std::string labels = "!    ";
    // Each label is nine characters wide, like a blank and %8.4f in the rows below. Five
    // characters at the start and ten labels make 95, the width of the header.
    for (int i = 1; i <= 5; ++i) labels += platform::format("       a%d       b%d", i, i);
    std::string out;
    // The word "electron" must stay the one kind named here, or the import would have to judge the
    // file by its columns.
    out += padded("! Low-angle electron scattering factors, " + productLine() + " for Linux", 95);
    out += padded(kMakerLine, 95);
    out += padded("!", 95);
    out += padded("! Col. 1:      Element symbol (no spaces).", 95);
    out += padded("!", 95);
    out += padded("! Cols. 2-11:  Ten coefficients for the analytical approximation to the", 95);
    out += padded("!              electron atomic scattering factor,", 95);
    out += padded("!", 95);
    out += padded("!              f(e) = SUM(i=1,5) a_i exp( -b_i s^2)", 95);
    out += padded("!", 95);
    out += padded("!              where a(i=1,5) and b(i=1,5) are tabulated below;", 95);
    out += padded("!              and s = sin(theta) / lambda for the range: 0 < x < 2 A^-1)", 95);
    out += padded("!", 95);
    out += rule(94);
    out += padded(labels, 95);
    out += rule(94);
    for (const auto& f : factorsInTableOrder()) {
        if (!f || !f->hasELo() || skipUnwritable(*f)) continue;
        // Written in storage order, amplitude and exponent in turn, with four decimals. The blank
        // before each number keeps neighbours apart even when one outgrows its width.
        out += platform::format("%-5s %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f",
                                f->symbol().c_str(), f->eLo(0), f->eLo(1), f->eLo(2), f->eLo(3), f->eLo(4),
                                f->eLo(5), f->eLo(6), f->eLo(7), f->eLo(8), f->eLo(9));
        out += noteSuffix(f->eNote()) + "\n";
    }
    return writeTable(path, out);
}

bool VLScatteringFactorsController::exportNeutronScatteringLengthsToFile(const std::string& path) const {
    std::string out;
    // Names neutron as the kind, which spares the import from counting columns.
    out += padded("! Neutron Scattering Lengths, " + productLine(), 80);
    out += padded(kMakerLine, 80);
    out += padded("!", 80);
    out += padded("! Col. 2:\t\tCoherent nuclear scattering length, in femto-metres (fm), where", 77);
    out += padded("!\t\t\t\t1 fm = 1E-15 m.", 71);
    out += padded("!", 80);
    out += padded("!\t\t\t\t(We do not include any coefficients for anomalous scattering.)", 71);
    out += padded("!", 80);
    out += rule(79);
    out += "!       b\n";
    out += rule(79);
    for (const auto& f : factorsInTableOrder()) {
        if (!f || !f->hasB() || skipUnwritable(*f)) continue;
        // One number per row, the least the reader accepts for this kind. The sign is kept, so
        // negative lengths come back as they were.
        out += platform::format("%-5s %8.4f", f->symbol().c_str(), f->b());
        out += noteSuffix(f->nNote()) + "\n";
    }
    return writeTable(path, out);
}
