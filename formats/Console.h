// The system console of the file formats: lines for the developer, not the
// user (the standard error stream unless a handler takes them; tests read
// them, fuzzing silences them).
#pragma once

#include <functional>
#include <string>

namespace velmora {

void writeToConsole(const std::string& line);
// Null restores the standard error stream.
void setConsoleHandler(std::function<void(const std::string&)> handler);

} // namespace velmora
