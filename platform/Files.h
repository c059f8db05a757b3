// Files: whole and memory-mapped reading, atomic writing, and the
// application's private folders.
#pragma once

#include "platform/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The whole file, or nothing (with the reason in `error` when given).
std::optional<Bytes> readFile(const std::string& path, std::string* error = nullptr);
std::optional<std::string> readTextFile(const std::string& path, std::string* error = nullptr);

// A read-only memory map of a whole file; an empty file maps to no bytes.
class MappedFile {
public:
    static std::optional<MappedFile> open(const std::string& path, std::string* error = nullptr);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Writes the bytes to a new file beside the destination and renames it into
// place, so that the destination holds either its old or its whole new
// contents. False (with the reason) on any failure; the destination is then
// untouched.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string* error = nullptr);
inline bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string* error = nullptr) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}
inline bool writeFileAtomically(const std::string& path, std::string_view text,
                                std::string* error = nullptr) {
    return writeFileAtomically(path, text.data(), text.size(), error);
}

// Creates the folder and its parents (mode 0700 for new ones).
bool makeDirectories(const std::string& path, std::string* error = nullptr);

// The application's temporary folder, $TMPDIR/velmora-<uid> (or /tmp), made
// on first use with mode 0700. It must be a real folder owned by this user
// and closed to others; otherwise the answer is empty.
std::string temporaryDirectory();

// The folder of the user's settings: $XDG_CONFIG_HOME/velmora, or
// ~/.config/velmora. Not created here.
std::string configDirectory();

} // namespace platform
