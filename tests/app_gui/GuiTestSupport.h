// The Qt application that the application's tests run in (headless, on the
// offscreen platform), and a way to let its event loop turn.
#pragma once

#include "pattern/VLPattern.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VLDocument;
class VLWindowController;

namespace velmora::test {

// Runs Qt's events (and with them the main queue) until the predicate holds
// or the time is up; answers the predicate's last value.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Runs the events that are ready now.
void pumpEvents();
// Rock salt, F m -3 m, a = 5.64 Å, Na at 0 0 0 and Cl at ½ ½ ½: as CIF text
// and as a TWTX crystal.
inline constexpr const char* kRockSaltCif = R"(data_NaCl
_cell_length_a 5.64
_cell_length_b 5.64
_cell_length_c 5.64
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'F m -3 m'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
Na1 Na 0 0 0
Cl1 Cl 0.5 0.5 0.5
)";
inline constexpr const char* kRockSaltTwtx = "TITL  Rock salt\n"
                                             "CELL  5.64 5.64 5.64  90 90 90\n"
                                             "SPGR  F m -3 m\n"
                                             "ATOM\n"
                                             "Na  1  0 0 0\n"
                                             "Cl  2  0.5 0.5 0.5\n";

// Opens the file as a document whose window is resized to the given size
// once it shows; null when the file does not open.
// A new untitled document's window of the given size, shown with its
// sidebar and made active (null when it could not be made active).
VLWindowController* newActiveWindowWithSidebar(std::shared_ptr<VLDocument>& document, int width, int height);
// A small measured pattern of three points under the title.
VLPattern::Ptr smallMeasuredPattern(const std::string& title, bool visible = true);

// Lets the events run until the window's imports have ended.
void waitForImports(VLWindowController* window);
// The window's import of the files (the File menu's path), waited for; the patterns it added.
VLPattern::PatternList addFiles(VLWindowController* window, const std::vector<std::string>& paths);

std::shared_ptr<VLDocument> openDocumentInWindow(const std::string& path, int width, int height);
// Rock salt written as a CIF of its own into the folder (a document closed a
// moment ago may still be going) and its path.
std::string freshRockSaltCif(const std::string& folder);
// The same, then the window made the active one and its graph laid out.
std::shared_ptr<VLDocument> openActiveDocumentWindow(const std::string& path, int width, int height);

} // namespace velmora::test
