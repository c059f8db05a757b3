// The reader of Crystallographic Information Files. The text is walked once,
// character by character, without a syntax tree: every data item (a name and
// its value, at top level or in a loop row) goes to an item handler as soon
// as its value is read. The handlers fill the state of the current data
// block: cell, symmetry (operators, Hall symbol, Hermann-Mauguin symbol or
// number), publication, and atom-site records gathered from one or more
// loops. When a block ends, a block with cell and atom data becomes one
// crystal pattern.
#pragma once

#include "formats/TWCIFSite.h"
#include "formats/VLFileImporter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class VLCrystal;
class VLSite;
class TWSymmetryOperator;

class VLCIFFileImporter : public VLFileImporter {
public:
    explicit VLCIFFileImporter(platform::Bytes data);
    ~VLCIFFileImporter() override;

    Kind kind() const override { return Kind::CIF; }
    bool importData() override;
    std::string iconImage() const override { return "doc-cif"; }

    // A number with an optional standard uncertainty in parentheses and an
    // optional exponent: "1.25(3)" gives 1.25 and 0.03, "1.5E-4(2)" gives
    // 1.5e-4 and 2e-5. False, with nothing written, when the text holds no
    // finite number.
    static bool parseCIFNumber(std::string_view text, double& value, double& sigma, bool& hasSigma);
    // The CIF text markup (Greek letters, accents, a few symbols) as UTF-8.
    static std::string translateMarkup(std::string_view text);
    // The element symbol of a type symbol as written: "FE3+" gives Fe, "OH-" OH, "si" Si.
    static std::string validateElementSymbol(std::string_view symbol);
    // The element that a site label begins with: Ca1 gives Ca, C12 gives C, OW2 gives O.
    static std::string elementSymbolWithSiteLabel(std::string_view label);

    // ---- the scanner (public for the tests) ------------------------------------------------
    // The next value of an item; empty when the file gives none (".", "?" or nothing).
    std::string getDatum();
    // Starts scanning the text from its beginning (importData does this itself).
    void setScanText(std::string text);

private:
    // ---- cursor ---------------------------------------------------------------------------
    int getc();
    void putc();
    bool isFirstCharacterOnLine() const;
    bool isWhiteSpaceAfter() const;
    void skipRestOfLine();
    std::string getLine();
    // The text from `at` on begins with the keyword in any case; the cursor does not move.
    bool keywordAt(std::int64_t at, std::string_view lowerKeyword) const;
    std::string getItem();
    // The next value as getDatum reads it, as a view of the text (or of the
    // markup translation); `given` is false when no value stands there.
    std::string_view scanDatum(bool& given);

    // ---- loops ----------------------------------------------------------------------------
    bool processLoop();
    bool stillInLoop();

    // ---- items ----------------------------------------------------------------------------
    // A data name as the handlers take it, worked out once per name (a loop's
    // names once per loop): lower-cased, its handler and, for the atom
    // handler, the field it fills with the axis or tensor component.
    enum class ItemGroup : std::uint8_t {
        Other,
        Symmetry,
        Cell,
        Atom,
        Publication,
        CommonName,
        ChemicalName,
        DatabaseCode
    };
    enum class AtomField : std::uint8_t {
        None,
        Label,
        AnisoLabel,
        CalcFlag,
        TypeSymbol,
        Fract,
        Cartn,
        TranVector,
        TranMatrix,
        Occupancy,
        UIso,
        UAni,
        BIso,
        BAni,
        BetaAni
    };
    struct ItemName {
        std::string name;
        ItemGroup group = ItemGroup::Other;
        AtomField field = AtomField::None;
        std::int8_t i = 0, j = 0; // from 0
    };
    static ItemName itemNameOf(std::string_view written);
    // itemNameOf, worked out once per name written in the file from its
    // second data block on (names seldom repeat within one block).
    const ItemName& knownItemName(std::string_view written);
    bool processItem(const ItemName& item, std::string_view datum);
    bool processSymmetryItem(const std::string& name, const std::string& datum);
    // A Hermann-Mauguin symbol as written, read against the tables: the
    // symbol and origin choice, and whether the tables hold it.
    struct SymbolReading {
        std::string symbol;
        int originChoice = 0;
        bool recognised = false;
    };
    static SymbolReading readSymbolText(const std::string& datum);
    bool processCellItem(const std::string& name, const std::string& datum);
    bool processAtomItem(const ItemName& item, std::string_view datum);
    void processPublicationItem(const std::string& name, const std::string& datum);
    // Reads the number at the start of the datum into the holder (and its
    // uncertainty into sigma); a datum without one leaves them as they are.
    void processCIFFloat(TWCIFFloat& holder, std::string_view datum);
    void processCIFFloat(TWCIFFloat& holder, TWCIFFloat& sigma, std::string_view datum);
    // The number of a site record that an atom item gives; null for the
    // items that give no number of the record.
    static TWCIFFloat* recordValue(TWCIFSite& site, AtomField field, int i, int j);

    // ---- blocks ---------------------------------------------------------------------------
    // The crystal of the current block, made on first use.
    VLCrystal& blockCrystal();
    void resetStructureVariables();
    void unloadActiveSite();
    void endBlock();
    void addCIFStructure();
    bool decideSymmetry();
    // The crystal's detection of its space group from the operators, which
    // it is given; true when found. An operator list met before in the file
    // takes the outcome found then.
    bool detectSpacegroup(VLCrystal& crystal, const std::vector<std::shared_ptr<TWSymmetryOperator>>& operators);
    // Logs when an operator in use changes the cell's metric.
    void checkSymmetryFitsCell();
    // `element` is the element the site scatters as, `written` the symbol as
    // the file writes it (its type symbol, else its label).
    std::shared_ptr<VLSite> convertCIFSite(TWCIFSite& site, std::string_view element,
                                           std::string_view written);
    void reportItemError(const std::string& name, const std::string& datum);
    // The file's name as the user knows it: the last part of its path, or
    // the importer's title for text read from memory.
    std::string fileName() const;
    // The log line that names the file and the block that is not read.
    void noteBlockNotRead();

    // Scanning state.
    std::string text_;
    std::int64_t numChars_ = 0;
    std::int64_t iChar_ = 0;
    // The last getDatum met a value (possibly "?" or "."), not the end of the
    // text, an item name or a reserved word.
    bool lastDatumGiven_ = false;
    // The value of the last scanDatum when its markup was translated.
    std::string markupScratch_;

    // Block state.
    std::shared_ptr<VLCrystal> crystal_;
    std::string curDataBlockName_;
    // Each cell length: not given, given but not a positive number, read.
    enum class CellLength : std::uint8_t { Missing, Invalid, Read };
    CellLength cellLengths_[3] = {CellLength::Missing, CellLength::Missing, CellLength::Missing};
    // Each cell angle given as a text that is no number (an angle not given is 90 degrees).
    bool cellAngleInvalid_[3] = {false, false, false};
    bool hasAsymmetricUnit_ = false;
    bool hasValidSpacegroup_ = false;
    // What set the space-group symbol: a recognised number counts less than a
    // recognised Hermann-Mauguin symbol, and the older number item less than
    // the newer one.
    enum class SymbolSource : std::uint8_t { None, OldNumber, NewNumber, HermannMauguin };
    SymbolSource symbolSource_ = SymbolSource::None;
    bool usesCartesianCoordinates_ = false;
    TWCIFMatrix transformationMatrix_;
    TWCIFVector translationVector_;
    std::optional<std::string> commonName_, chemicalName_;
    std::optional<std::string> publicationAuthors_, publicationTitle_, publicationJournal_;
    std::optional<std::string> publicationFirstPage_, publicationLastPage_;
    int publicationYear_ = 0;
    int publicationVolume_ = 0;
    std::optional<std::string> codDatabaseCode_;
    std::optional<std::string> hallSymbol_;
    std::optional<std::string> hermannMauguinText_;
    std::vector<std::shared_ptr<TWSymmetryOperator>> operators_;
    // The item names met so far in the file, as written.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, ItemName, TextHash, std::equal_to<>> itemNames_;
    ItemName itemNameScratch_;
    long dataBlocksBegun_ = 0;
    // Readings of the symbol and operator texts met so far in the file.
    std::unordered_map<std::string, SymbolReading> symbolReadings_;
    std::unordered_map<std::string, std::shared_ptr<const TWSymmetryOperator>> operatorReadings_;
    // What detection made of an operator list (keyed by the operators'
    // rotations and translations, bit for bit) and of the origin shift it
    // started from: the symbol, origin choice, lattice, shift and operators
    // it left in the crystal.
    struct Detection {
        bool found = false;
        VectorRec shiftBefore{}, shiftAfter{};
        std::string symbol;
        int originChoice = 0;
        char lattice = 'P';
        std::vector<std::shared_ptr<const TWSymmetryOperator>> operators;
    };
    std::unordered_map<std::string, Detection> detections_;
    // The block's site records, the last of them the one that the row being
    // read fills: a row is read in place, and kept by starting the next.
    std::vector<TWCIFSite> sites_ = std::vector<TWCIFSite>(1);
    TWCIFSite& activeSite() { return sites_.back(); }
    std::size_t numSiteRecords() const { return sites_.size() - 1; }
    // Indices into sites_, ascending: by label (each label's first and last
    // record, the others chained through nextWithLabel_), and those without one.
    struct LabelChain {
        std::size_t first, last;
    };
    static constexpr std::size_t kNoSite = static_cast<std::size_t>(-1);
    void chainSite(LabelChain& chain, std::size_t k);
    std::unordered_map<std::string, LabelChain> sitesByLabel_;
    std::vector<std::size_t> nextWithLabel_; // per indexed record: the next of its label, or kNoSite
    std::vector<std::size_t> unlabelledSites_;
    std::size_t indexedSites_ = 0; // sites_ before this one are in the index
    int numAtomSiteLoops_ = 0;
    std::string invalidEllipsoidString_;
    long numEllipsoidWarnings_ = 0;

    PatternList patternsMade_;
    // A message has told the user why something of the file is not read.
    bool reportedRefusal_ = false;
};
