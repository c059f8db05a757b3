// Pattern events from another program of the same user: a crystal structure
// as text of the TWTX format, to add as a new crystal pattern or to replace
// the pattern the same sender sent before. This is the message as it travels
// over the application's local endpoint, without any socket:
//
//   "VLDP"  1 (version byte)  "addP" | "Rplc"  then fields up to the end:
//   key (4 ASCII bytes)  length (unsigned 32 bits, big-endian)  value
//
// Keys: "Sndr" (4 bytes, signed 32 bits big-endian, required), "Titl" (UTF-8
// title), "fURL" (a file:// URL or an absolute path of a file holding the
// text), "Data" (the text itself). "fURL" wins over "Data"; unknown keys are
// skipped.
//
// A second launch of the application hands its files to the running one
// over the same endpoint: "VLDP" 1 "Open", then one "Path" field per file
// (an absolute path). Without a path the running application comes forward.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct IncomingPatternEvent {
    bool replace = false;
    std::optional<std::int32_t> sender;
    std::optional<std::string> title; // valid UTF-8 only
    std::optional<std::string> filePath;
    std::optional<platform::Bytes> data;
};

// The largest structure text taken, from "Data" or from a file.
inline constexpr std::size_t kIncomingPatternTextLimit = 16u << 20;
// The largest message the endpoint reads.
inline constexpr std::size_t kIncomingPatternMessageLimit = kIncomingPatternTextLimit + (64u << 10);

// The event of a whole message; none, with the reason, for a message that is
// not one (wrong header or version, a field running past the end, too long).
std::optional<IncomingPatternEvent> decodeIncomingPatternEvent(std::string_view message, std::string* reason);
// The message of an event (what a sending program writes).
std::string encodeIncomingPatternEvent(const IncomingPatternEvent& event);

// Whether the message is an open request rather than a pattern event.
bool isOpenRequest(std::string_view message);
// The files of an open request, in order; none, with the reason, for a
// message that is not one or a path that is not absolute.
std::optional<std::vector<std::string>> decodeOpenRequest(std::string_view message, std::string* reason);
std::string encodeOpenRequest(const std::vector<std::string>& paths);

// The structure text of the event: the file's contents when it names a file
// (a regular file of at most the limit, read whole), else its data. None,
// with the reason, when there is no text or the file cannot be taken.
std::optional<platform::Bytes> incomingPatternText(const IncomingPatternEvent& event, std::string* reason);

} // namespace velmora
