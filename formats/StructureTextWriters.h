// Writers of one crystal structure as text: TWTX (which the TWTX reader
// reads back into the same cell, symmetry, sites, occupancies, displacement
// parameters and notes) and CIF with data names of the core dictionary.
//
// Labels and symbols are written so that a reader takes them back as they
// are meant: every label distinct and free of blanks, none that a TWTX
// reader would take for a card, a comment or a number. A title or notes
// with line breaks cannot add lines of their own.
#pragma once

#include <map>
#include <optional>
#include <string>

class VLCrystal;
class VLSite;

namespace velmora {

// The TWTX text of the crystal; "Unknown Title" when no title is given.
std::string twtxTextForCrystal(const VLCrystal& crystal, const std::optional<std::string>& title);
// The CIF text of the crystal: one data block named after the title.
std::string cifTextForCrystal(const VLCrystal& crystal, const std::string& title);

// The texts written atomically (a temporary file renamed into place). False,
// with the reason in `error` and an error line in the log, when the file
// could not be written; the file is then as it was.
bool writeTWTXToURL(const VLCrystal& crystal, const std::string& path, const std::optional<std::string>& title,
                    std::string* error = nullptr);
bool writeCIFToURL(const VLCrystal& crystal, const std::string& path, const std::string& title,
                   std::string* error = nullptr);

// The label of every site as the TWTX writer writes it: the crystal's unique
// labels with blanks and control characters made underscores, a label of
// digits prefixed by its symbol (as the reader makes it), a label that reads
// as a card or a comment changed, and any repeat made unique again.
std::map<const VLSite*, std::string> writableSiteLabels(const VLCrystal& crystal);

} // namespace velmora
