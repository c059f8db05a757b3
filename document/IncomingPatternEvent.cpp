/*
 * Converts pattern events and open requests to and from their byte messages, and fetches the
 * structure text an event points to. Decoding checks the header first, then hands the fields one
 * at a time to a callback that stores them or returns the reason to stop. Encoding writes the same
 * layout through one field helper. A receiver asks isOpenRequest which decoder applies, and passes
 * a decoded event to incomingPatternText, which is the only step that touches the disk. Failures
 * come back as an empty optional, with the reason written only if the caller passed a place for
 * it.
 */
#include "document/IncomingPatternEvent.h"

#include "platform/Files.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::string_view kMagic = "VLDP";
constexpr char kVersion = 1;

// Needs at least four bytes; the callers check that. Each goes through uint8_t first, because a
// plain char may be signed and a byte such as 0xFF would otherwise spread its sign over the higher
// bits. The bytes 00 00 01 02 give 258.
std::uint32_t readUint32(std::string_view bytes) {
    return (std::uint32_t(std::uint8_t(bytes[0])) << 24) | (std::uint32_t(std::uint8_t(bytes[1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[2])) << 8) | std::uint32_t(std::uint8_t(bytes[3]));
}

void appendUint32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xffu));
}

// The key must be exactly four characters, since the decoder cuts it out by position and not by a
// separator.
void appendField(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    appendUint32(out, static_cast<std::uint32_t>(value.size()));
    out.append(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The absolute path of a file URL ("file:///…" or "file://localhost/…") or of
// an absolute path itself; none for anything else.
std::optional<std::string> pathOfFileReference(std::string_view text) {
    if (text.rfind("file://", 0) == 0) {
        text.remove_prefix(7);
        if (text.rfind("localhost/", 0) == 0) text.remove_prefix(9);
        std::string path;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%') {
                // An escape needs two more characters: "%20" gives 2 * 16 + 0 = 32, a space, while
                // a text ending in "%2" is refused.
                if (i + 2 >= text.size()) return std::nullopt;
                const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                path.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
            } else if (text[i] == '?' || text[i] == '#') {
                // A bare query or fragment mark is refused, as it is no part of a path; a file
                // name holding one must write it as %3F or %23.
                return std::nullopt;
            } else {
                path.push_back(text[i]);
            }
        }
        // The checks run on the decoded text, so a zero byte written as %00 is caught too. The
        // view now points into the local string, hence the copy on return.
        text = path;
        if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
        return std::string(text);
    }
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::string(text);
}

// Calls `field` with each key and value after the header; the reason of a
// malformed message, else null.
template <typename Field>
const char* forEachField(std::string_view message, Field&& field) {
    // Skips the header: four bytes of magic, one of version, four of event id. The message must
    // hold at least these nine bytes, as substr throws beyond the end; both decoders make sure of
    // it before calling.
    std::string_view rest = message.substr(9);
    while (!rest.empty()) {
        if (rest.size() < 8) return "a field of the message is cut short";
        const std::string_view key = rest.substr(0, 4);
        const std::uint32_t length = readUint32(rest.substr(4, 4));
        rest.remove_prefix(8);
        // The length is compared with what is left rather than added to a position, so a huge
        // value cannot overflow. It must come before the value is cut out, because substr would
        // silently shorten it.
        if (length > rest.size()) return "a field of the message runs past its end";
        // Key and value are views into the message, so a callback has to copy what it keeps. Its
        // first non-null answer ends the walk.
        if (const char* why = field(key, rest.substr(0, length))) return why;
        rest.remove_prefix(length);
    }
    return nullptr;
}

// The event id of a message with a valid header; empty otherwise.
std::string_view eventIdOfMessage(std::string_view message) {
    // The size test comes first, since the others read fixed positions.
    if (message.size() < 9 || message.substr(0, 4) != kMagic || message[4] != kVersion) return {};
    return message.substr(5, 4);
}

} // namespace

bool isOpenRequest(std::string_view message) {
    return eventIdOfMessage(message) == "Open";
}

std::optional<std::vector<std::string>> decodeOpenRequest(std::string_view message, std::string* reason) {
    auto fail = [&](const char* why) -> std::optional<std::vector<std::string>> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (message.size() > kIncomingPatternMessageLimit) return fail("the message is too long");
    if (!isOpenRequest(message)) return fail("the message is not an open request");
    std::vector<std::string> paths;
    if (const char* why =
            forEachField(message, [&](std::string_view key, std::string_view value) -> const char* {
                // Other keys are passed over, so a sender may add fields without breaking this
                // reader.
                if (key != "Path") return nullptr;
                // One bad path refuses the whole request, even when earlier paths were good.
                if (value.empty() || value.front() != '/' || value.find('\0') != std::string_view::npos)
                    return "a path of the open request is not absolute";
                paths.emplace_back(value);
                return nullptr;
            }))
        return fail(why);
    return paths;
}

std::string encodeOpenRequest(const std::vector<std::string>& paths) {
    std::string out(kMagic);
    out.push_back(kVersion);
    out.append("Open");
    for (const std::string& path : paths) appendField(out, "Path", path);
    return out;
}

std::optional<IncomingPatternEvent> decodeIncomingPatternEvent(std::string_view message, std::string* reason) {
    auto fail = [&](const char* why) -> std::optional<IncomingPatternEvent> {
        if (reason) *reason = why;
        return std::nullopt;
    };
    if (message.size() > kIncomingPatternMessageLimit) return fail("the message is too long");
    // The header is tested in steps here, not through eventIdOfMessage, so that a wrong magic,
    // version and event id each give their own reason.
    if (message.size() < 9 || message.substr(0, 4) != kMagic) return fail("the message is not a pattern event");
    if (message[4] != kVersion) return fail("the message has an unknown version");
    IncomingPatternEvent event;
    const std::string_view id = message.substr(5, 4);
    if (id == "Rplc")
        event.replace = true;
    else if (id != "addP")
        return fail("the message names an unknown event");
    // A key that occurs twice overwrites the earlier value, so the last one counts.
    if (const char* why =
            forEachField(message, [&](std::string_view key, std::string_view value) -> const char* {
                if (key == "Sndr") {
                    if (value.size() != 4) return "the sender is not a 32-bit number";
                    // The four bytes are read as unsigned and then reinterpreted, so FF FF FF FF
                    // is the sender -1.
                    event.sender = static_cast<std::int32_t>(readUint32(value));
                } else if (key == "Titl") {
                    // A title that is not UTF-8 is no title.
                    if (platform::isValidUtf8(value)) event.title = std::string(value);
                } else if (key == "fURL") {
                    event.filePath = pathOfFileReference(value);
                    if (!event.filePath) return "the file reference is not an absolute path or file URL";
                } else if (key == "Data") {
                    // The message limit lies 64 KiB above the text limit to leave room for the
                    // other fields, so a message of allowed length can still carry a text that is
                    // too long.
                    if (value.size() > kIncomingPatternTextLimit) return "the structure text is too long";
                    event.data = platform::Bytes(value.begin(), value.end());
                }
                return nullptr;
            }))
        return fail(why);
    return event;
}

// A member that is not set writes no field, which the decoder gives back as unset; an empty title
// is written with length 0 and stays distinct from none.
std::string encodeIncomingPatternEvent(const IncomingPatternEvent& event) {
    std::string out(kMagic);
    out.push_back(kVersion);
    out.append(event.replace ? "Rplc" : "addP");
    if (event.sender) {
        std::string v;
        appendUint32(v, static_cast<std::uint32_t>(*event.sender));
        appendField(out, "Sndr", v);
    }
    if (event.title) appendField(out, "Titl", *event.title);
    if (event.filePath) appendField(out, "fURL", *event.filePath);
    if (event.data)
        appendField(out, "Data", std::string_view(reinterpret_cast<const char*>(event.data->data()), event.data->size()));
    return out;
}

std::optional<platform::Bytes> incomingPatternText(const IncomingPatternEvent& event, std::string* reason) {
    auto fail = [&](std::string why) -> std::optional<platform::Bytes> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    if (event.filePath) {
        // Only a regular file, checked on the descriptor that is read (no
        // device, pipe or folder, and no swap between the check and the read).
        const int fd = ::open(event.filePath->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        // The error text is taken at once, before another call can change errno.
        if (fd < 0) return fail("the file cannot be opened: " + std::string(std::strerror(errno)));
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return fail("the file reference does not name a regular file");
        }
        // Tested before the buffer is allocated, so the size of the file cannot ask for more
        // memory than the limit.
        if (static_cast<std::uint64_t>(info.st_size) > kIncomingPatternTextLimit) {
            ::close(fd);
            return fail("the file is too large");
        }
        platform::Bytes bytes(static_cast<std::size_t>(info.st_size));
        const std::size_t done = platform::readUpTo(fd, bytes.data(), bytes.size());
        ::close(fd);
        // Drops the unread tail if the file became shorter after its size was taken; text added
        // since then is not read.
        bytes.resize(done);
        return bytes;
    }
    if (event.data) return *event.data;
    return fail("the event carries no structure text");
}

} // namespace velmora
