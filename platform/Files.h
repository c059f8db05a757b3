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

// Reads from an open file until `size` bytes are in `data`, the file ends or
// a read fails (interrupted reads are retried); the number of bytes read.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t size);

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

// Writes the bytes to a new file beside the destination,
// ".name.velmora-tmp.XXXXXX" (held under an advisory lock while it is
// written), and renames it into place, so that the destination holds either its old or its
// whole new contents. A symbolic link at the path stays: its final target is
// written. A file being replaced keeps its mode; a new file gets 0666 less the
// umask. After a save, stale temporaries of the file go
// (removeStaleTemporariesBeside). False (with the reason) on any failure; the
// destination is then untouched.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string* error = nullptr);
inline bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string* error = nullptr) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}
inline bool writeFileAtomically(const std::string& path, std::string_view text,
                                std::string* error = nullptr) {
    return writeFileAtomically(path, text.data(), text.size(), error);
}

// Removes the temporaries that interrupted atomic writes of the file left
// beside it (beside its final target for a link): names exactly
// ".name.velmora-tmp.XXXXXX" with a tail of letters and digits, plain files of
// this user with no other name, that no write in progress holds and that
// nothing has written for ten minutes. Links, folders, the file itself and
// every other name (a user's ".name.backup", another program's
// ".name.Ab12Cd") stay. Answers how many went.
std::size_t removeStaleTemporariesBeside(const std::string& path);

// Creates the folder and its parents (mode 0700 for new ones).
bool makeDirectories(const std::string& path, std::string* error = nullptr);

// Writes the bytes to a file that must not exist yet (mode 0600). Nothing at
// the path is followed or replaced, a symbolic link included. False (with the
// reason) when anything is in the way or the write fails; a partly written
// file is removed again.
bool writeNewFile(const std::string& path, const void* data, std::size_t size, std::string* error = nullptr);
inline bool writeNewFile(const std::string& path, std::string_view text, std::string* error = nullptr) {
    return writeNewFile(path, text.data(), text.size(), error);
}

// ---- the process's private temporary folder ------------------------------------
//
// Every process keeps its temporary files in a folder of its own,
// <base>/velmora-<uid>-<pid>-XXXXXX, created exclusively with mode 0700 and
// held under an advisory lock for the life of the process. The base is
// $XDG_RUNTIME_DIR when it names a private folder of this user, else $TMPDIR,
// else /tmp.

// The base folder under which the private folders are made.
std::string temporaryBaseDirectory();

// This process's private folder, made on first use and removed when the
// process exits normally; empty when it cannot be made.
std::string temporaryDirectory();

// Under `base`, removes the private folders that processes of this user left
// behind when they ended: real folders (not symbolic links) owned by this
// user, named like ours, whose lock is free and whose process no longer runs.
// Everything else stays. Answers how many folders went.
std::size_t removeStaleTemporaryDirectories(const std::string& base);

// Deletes the entries of a folder, folders with all they hold, without
// following symbolic links (a link goes, its target stays). Names that begin
// with "." stay when keepHidden is true. Entries that cannot be deleted stay;
// answers how many top-level entries went.
std::size_t removeDirectoryContents(const std::string& dir, bool keepHidden);

// The folder of the user's settings: $XDG_CONFIG_HOME/velmora, or
// ~/.config/velmora. Not created here.
std::string configDirectory();

// The folder of the user's application data: $XDG_DATA_HOME/velmora, or
// ~/.local/share/velmora. Not created here.
std::string dataDirectory();

} // namespace platform
