// Titles of new and duplicated patterns that no pattern of the document
// carries yet: the pattern list, the window's commands and the document share them.
#pragma once

#include <string>
#include <vector>

namespace velmora {

// The title, or the title followed by " 2", " 3" … when a pattern already has it.
std::string uniqueTitle(const std::string& title, const std::vector<std::string>& taken);

// The title a copy starts from: "A" gives "A copy"; "A copy" and "A copy 3"
// give "A copy" (numbering goes on from there); "A copy B" gives "A copy B copy".
std::string duplicateTitleBase(const std::string& title);

} // namespace velmora
