// The reader of TWTX text: one crystal structure given line by line, each
// line introduced by a four-letter card (cell, lattice letter, space group,
// operators, atoms, occupancies, displacement parameters, notes). It makes one
// crystal pattern, and it can also give a short summary of the file (formula,
// notes, space group, density, volume) without building a crystal.
#pragma once

#include "formats/VLFileImporter.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

class VLCrystal;
class VLSite;

class VLTWTXFileImporter : public VLFileImporter {
public:
    // Longest label and element symbol read; longer fields make the line unreadable.
    static constexpr std::size_t kMaxLabelLength = 255;
    static constexpr std::size_t kMaxSymbolLength = 15;

    explicit VLTWTXFileImporter(platform::Bytes data);
    ~VLTWTXFileImporter() override;

    Kind kind() const override { return Kind::TWTX; }
    bool importData() override;
    bool readFormula(std::optional<std::string>& formula, std::optional<std::string>& notes,
                     std::optional<std::string>& spaceGroup, double& density, double& volume) override;
    std::string iconImage() const override { return "doc-twtx"; }

    // The card of a line: its first four characters; a line of three gets a blank.
    static std::string cardOfLine(std::string_view line);
    // A line where blocks end: "END", "END " or four capitals or underscores
    // ending the line or followed by a blank or a tab.
    static bool isCardLine(std::string_view line);
    static bool isCommentLine(std::string_view line);

    // The comment that the writer puts on the line after NOTE: the lines of
    // that note are then the lines of the notes (each written after one
    // blank, an empty line an empty line of the notes). Without it lines are
    // joined by blanks and an empty line starts a paragraph, as other
    // programs write and read them; they skip the comment.
    static constexpr std::string_view kNoteLinesMarker = "! Notes line by line";

private:
    void prepareContent();
    bool isSkipped(std::string_view line) const { return line.size() < 3 || isCommentLine(line); }
    // The index of the next card line after `from`, or the number of lines.
    std::size_t nextCardLine(std::size_t from) const;
    // Where reading goes on after a block whose card line is at `cardLine`
    // and which ended at `end`.
    std::size_t resumeAfterBlock(std::size_t cardLine, std::size_t end) const;

    bool readCell(std::string_view line);
    bool readOriginShift(std::string_view line);
    void readLattice(std::string_view line);
    // Reads the note that starts at the current line; leaves the index on the
    // card line that ended it.
    std::string readNote();
    // The same for a note written line by line (after kNoteLinesMarker), in
    // which CR LF is one line break.
    std::string readNoteLineByLine();
    // The empty line that a CR LF pair leaves between its two characters.
    bool isBetweenCRAndLF(std::string_view line) const;
    bool readAtomBlock();
    bool readOccupancyBlock();
    bool readDisplacementBlock(int kind);
    VLSite* siteWithLabel(const std::string& label);

    std::string text_;
    std::vector<std::string_view> lines_;
    std::size_t lineIndex_ = 0;
    bool cellRead_ = false;
    bool atomsRead_ = false;
    long rejectedAnisotropic_ = 0;
    std::string rejectedLabels_;
    std::shared_ptr<VLCrystal> crystal_;
    std::vector<std::shared_ptr<VLSite>> sites_;
    std::map<std::string, VLSite*> sitesByLabel_;
    bool sitesByLabelBuilt_ = false;
};
