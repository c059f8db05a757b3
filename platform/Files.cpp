#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

void setError(std::string* error, const std::string& what, const std::string& path, int err) {
    if (error) *error = what + " " + path + ": " + std::strerror(err);
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<Bytes> readFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "Cannot open", path, errno);
        return std::nullopt;
    }
    Bytes out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, "Cannot read", path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    ::close(fd);
    return out;
}

std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::string> readTextFile(const std::string& path, std::string* error) {
    auto bytes = readFile(path, error);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<MappedFile> MappedFile::open(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "Cannot open", path, errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "Not a regular file:", path, errno ? errno : EINVAL);
        ::close(fd);
        return std::nullopt;
    }
    if (st.st_size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        setError(error, "Cannot map", path, err);
        return std::nullopt;
    }
    return MappedFile(static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(st.st_size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

namespace {

// The letters of a temporary's six-character tail, as mkstemp draws them.
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTemporaryTail = 6;
// The mark in the name of every temporary of an atomic write: users and
// other programs name their hidden files ".name.backup" or ".name.Ab12Cd",
// never so.
constexpr std::string_view kTemporaryTag = ".velmora-tmp.";
// The longest name a folder entry may have (NAME_MAX of Linux's file systems).
constexpr std::size_t kMaxEntryName = 255;
// A temporary that nobody holds is left alone until it has not been written
// for this long: the writer takes its lock just after creating it, and a
// writer on another machine may not see our locks.
constexpr std::chrono::minutes kStaleTemporaryAge{10};

// ".name.velmora-tmp.", the head of the temporaries of the file `name`; a
// long name is cut so that head and tail fit in one folder entry.
std::string temporaryHeadOf(std::string_view name) {
    const std::size_t room = kMaxEntryName - 1 - kTemporaryTag.size() - kTemporaryTail;
    std::string head = ".";
    head += name.substr(0, room);
    head += kTemporaryTag;
    return head;
}

// The path a write to `path` lands on: a symbolic link at the path is followed,
// link after link, to its final target (which need not exist yet). Folders on
// the way are left to the system. Empty, with ELOOP in errno, for a loop.
std::string finalTargetOf(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return current; // changed meanwhile
        target.resize(static_cast<std::size_t>(n));
        current = target[0] == '/' ? target : parentOf(current) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// A new temporary beside the file, ".name.velmora-tmp.XXXXXX", made
// exclusively with the mode less the umask (and with a folder's default ACL),
// as any new file is. The descriptor, or -1 with errno.
int createTemporaryBeside(const std::string& target, mode_t mode, std::string& temp) {
    const std::string head = parentOf(target) + "/" + temporaryHeadOf(nameOf(target));
    static std::atomic<std::uint64_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t bits = 0;
        if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits))
            bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                   static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        bits += counter.fetch_add(0x2545F4914F6CDD1Dull);
        temp = head;
        for (std::size_t k = 0; k < kTemporaryTail; ++k) {
            temp.push_back(kTemporaryLetters[bits % kTemporaryLetters.size()]);
            bits /= kTemporaryLetters.size();
        }
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// True for the head of the file's temporaries and a tail of six letters and
// digits: a name only our atomic writes make.
bool isTemporaryNameOf(std::string_view entry, std::string_view head) {
    if (entry.size() != head.size() + kTemporaryTail || !entry.starts_with(head)) return false;
    for (char c : entry.substr(head.size()))
        if (kTemporaryLetters.find(c) == std::string_view::npos) return false;
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, std::string* error) {
    if (path.empty() || path.back() == '/') {
        if (error) *error = "Cannot write to the path \"" + path + "\"";
        return false;
    }
    // Through a symbolic link the link stays and its target is replaced.
    const std::string target = finalTargetOf(path);
    if (target.empty()) {
        setError(error, "Cannot follow the links of", path, errno);
        return false;
    }
    // A new file is made 0666 less the umask. The temporary of a file being
    // replaced stays private until it takes that file's mode below.
    struct stat st {};
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    std::string temp;
    int fd = createTemporaryBeside(target, replacing ? 0600 : 0666, temp);
    if (fd < 0) {
        setError(error, "Cannot create a file beside", path, errno);
        return false;
    }
    // Held while the temporary exists, so that removeStaleTemporariesBeside
    // leaves a write in progress alone; a duplicate keeps it past the close.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const int holdFd = ::dup(fd);
    auto release = [&] {
        if (holdFd >= 0) ::close(holdFd);
    };
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        release();
        setError(error, what, path, err);
        return false;
    };
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A file being replaced keeps its mode.
    if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
        return fail("Cannot set the mode of");
    if (::fsync(fd) != 0) return fail("Cannot flush");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        release();
        setError(error, "Cannot close", path, err);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        release();
        setError(error, "Cannot replace", path, err);
        return false;
    }
    release();
    removeStaleTemporariesBeside(target);
    return true;
}

std::size_t removeStaleTemporariesBeside(const std::string& path) {
    const std::string target = finalTargetOf(path);
    if (target.empty() || target.back() == '/') return 0;
    const std::string name = nameOf(target);
    const std::string head = temporaryHeadOf(name);
    int dirFd = ::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    std::vector<std::string> candidates;
    if (int listFd = ::dup(dirFd); listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            while (dirent* e = ::readdir(dir))
                if (isTemporaryNameOf(e->d_name, head)) candidates.emplace_back(e->d_name);
            ::closedir(dir);
        } else {
            ::close(listFd);
        }
    }
    struct stat file {};
    const bool fileExists = ::fstatat(dirFd, name.c_str(), &file, 0) == 0;
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    for (const std::string& entry : candidates) {
        // Opened without following a link and without waiting on a pipe; only
        // this user's plain files with one name, not the file itself, none
        // that a write holds locked and none written lately.
        const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {}, again {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                          st.st_nlink == 1 && !(fileExists && st.st_dev == file.st_dev && st.st_ino == file.st_ino);
        const auto written = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (ours && now - written >= kStaleTemporaryAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, entry.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
            again.st_ino == st.st_ino && ::unlinkat(dirFd, entry.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

bool makeDirectories(const std::string& path, std::string* error) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            setError(error, "Cannot create the folder", partial, errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = "Not a folder: " + path;
        return false;
    }
    return true;
}

bool writeNewFile(const std::string& path, const void* data, std::size_t size, std::string* error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, "Cannot create", path, errno);
        return false;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            setError(error, "Cannot write", path, err);
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        setError(error, "Cannot close", path, err);
        return false;
    }
    return true;
}

// ---- the private temporary folder ----------------------------------------------------

namespace {

constexpr const char* kPrivatePrefix = "velmora-";

// Deletes what the open folder holds; links are removed, never followed.
// Answers how many of its own entries went.
std::size_t removeTreeContents(int dirFd, bool keepHidden) {
    int listFd = ::dup(dirFd);
    if (listFd < 0) return 0;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (keepHidden && name[0] == '.') continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            removeTreeContents(sub, false);
            ::close(sub);
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        } else if (::unlinkat(dirFd, name.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

bool isPrivateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The process id in a name "velmora-<uid>-<pid>-XXXXXX" of this user's
// folders; 0 for any other name.
pid_t processOfPrivateName(const std::string& name) {
    std::string head = kPrivatePrefix + std::to_string(::getuid()) + "-";
    if (name.compare(0, head.size(), head) != 0) return 0;
    std::size_t pos = head.size();
    long long pid = 0;
    std::size_t digits = 0;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && digits < 10) {
        pid = pid * 10 + (name[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || pos >= name.size() || name[pos] != '-' || name.size() - pos - 1 != 6) return 0;
    if (pid <= 0 || pid > 0x7fffffff) return 0;
    return static_cast<pid_t>(pid);
}

bool processRuns(pid_t pid) {
    if (pid == ::getpid()) return true;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

struct PrivateFolder {
    std::mutex mutex;
    bool tried = false;
    std::string path;
    pid_t owner = 0;
    int lockFd = -1;
};

PrivateFolder& privateFolder() {
    static PrivateFolder* folder = new PrivateFolder; // outlives the exit handler
    return *folder;
}

void removePrivateFolderAtExit() {
    PrivateFolder& f = privateFolder();
    if (f.path.empty() || f.owner != ::getpid() || f.lockFd < 0) return;
    removeTreeContents(f.lockFd, false);
    ::rmdir(f.path.c_str());
}

} // namespace

std::string temporaryBaseDirectory() {
    // The runtime folder is the user's own by design; check rather than trust.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st {};
        if (::lstat(runtime, &st) == 0 && isPrivateFolder(st)) {
            std::string dir = runtime;
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp && tmp[0] == '/') ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string temporaryDirectory() {
    PrivateFolder& f = privateFolder();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.tried && f.owner == ::getpid()) return f.path;
    // First use, or a forked child: each process has a folder of its own.
    f.tried = true;
    f.path.clear();
    f.owner = ::getpid();
    if (f.lockFd >= 0) ::close(f.lockFd);
    f.lockFd = -1;

    std::string path = temporaryBaseDirectory() + "/" + kPrivatePrefix + std::to_string(::getuid()) + "-" +
                       std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(path.data())) return {}; // made exclusively, mode 0700
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !isPrivateFolder(st) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) ::close(fd);
        ::rmdir(path.c_str());
        return {};
    }
    f.lockFd = fd;
    f.path = path;
    static bool registered = false;
    if (!registered) registered = std::atexit(removePrivateFolderAtExit) == 0;
    return f.path;
}

std::size_t removeStaleTemporaryDirectories(const std::string& base) {
    int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    std::vector<std::string> candidates;
    if (int listFd = ::dup(baseFd); listFd >= 0) {
        if (DIR* dir = ::fdopendir(listFd)) {
            while (dirent* e = ::readdir(dir))
                if (processOfPrivateName(e->d_name) != 0) candidates.emplace_back(e->d_name);
            ::closedir(dir);
        } else {
            ::close(listFd);
        }
    }
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        if (processRuns(processOfPrivateName(name))) continue;
        // O_NOFOLLOW: a link under our name is not ours and stays.
        int fd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A held lock means a live owner (possibly in another pid namespace).
        if (::fstat(fd, &st) == 0 && isPrivateFolder(st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removeTreeContents(fd, false);
            if (::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        }
        ::close(fd);
    }
    ::close(baseFd);
    return removed;
}

std::size_t removeDirectoryContents(const std::string& dir, bool keepHidden) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t removed = removeTreeContents(fd, keepHidden);
    ::close(fd);
    return removed;
}

std::string configDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/velmora";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/velmora";
}

std::string dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/velmora";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/velmora";
}

} // namespace platform
