#include "platform/UserDefaults.h"

#include "platform/Files.h"
#include "platform/KeyedArchive.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A change of one value: the new value from the one before (null: none).
using Edit = std::function<Value(const Value&)>;

// The changes of the standard defaults since its file was last written
// (there is no other instance), in order for each key, guarded by its lock.
// Each write, under a lock on the file's folder, makes only these changes to
// the file as it is now, so that the values other running programs wrote
// there are kept, and this process sees them from then on. A value set or
// removed replaces what the file holds; an edit of a list is made to the
// file's list.
std::map<std::string, std::vector<Edit>>& pendingEdits() {
    static std::map<std::string, std::vector<Edit>> edits;
    return edits;
}

Edit replacement(const Value& value) {
    return [value](const Value&) { return value; };
}

// Applies the edit to the key's value in the dictionary.
void applyEdit(Dictionary& values, const std::string& key, const Edit& edit) {
    const auto it = values.find(key);
    Value next = edit(it != values.end() ? it->second : Value());
    if (next.isNull())
        values.erase(key);
    else
        values[key] = std::move(next);
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* d = new UserDefaults;
    return *d;
}

bool UserDefaults::useFileStore(const std::string& path, std::string* problem) {
    UserDefaults& d = standard();
    std::string file = path;
    std::string report;
    if (file.empty()) {
        std::string dir = configDirectory();
        std::string error;
        if (!makeDirectories(dir, &error)) report = "The settings folder cannot be made (" + error + ").";
        file = dir + "/defaults";
    }
    Dictionary stored;
    std::string error;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) {
        // First start: nothing stored yet.
    } else if (auto bytes = readFile(file, &error)) {
        auto v = decodeValue(*bytes);
        if (v && v->dictionary()) {
            stored = *v->dictionary();
        } else {
            // Keep the damaged file for inspection; the next write starts afresh.
            std::string aside = file + ".damaged";
            report = "The settings file " + file + " is damaged; factory settings are used";
            report += std::rename(file.c_str(), aside.c_str()) == 0 ? " (the damaged file was kept as " + aside + ")."
                                                                     : ".";
        }
    } else {
        report = "The settings file cannot be read (" + error + "); factory settings are used.";
    }
    if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
    if (problem) *problem = report;
    std::lock_guard<std::mutex> lock(d.mutex_);
    d.path_ = file;
    d.stored_ = std::move(stored);
    pendingEdits().clear();
    d.answers_.clear();
    return report.empty();
}

void UserDefaults::useInMemoryStore() {
    UserDefaults& d = standard();
    std::lock_guard<std::mutex> lock(d.mutex_);
    d.path_.clear();
    d.stored_.clear();
    pendingEdits().clear();
    d.registered_.clear();
    d.decodedColors_.clear();
    d.answers_.clear();
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, v] : defaults) registered_[k] = v;
    answers_.clear();
}

Dictionary UserDefaults::registeredDefaults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
}

const Value& UserDefaults::valueLocked(std::string_view key) const {
    static const Value none;
    if (const auto known = answers_.find(key); known != answers_.end()) return *known->second;
    auto it = stored_.find(key);
    const Value* answer = &none;
    if (it != stored_.end()) {
        answer = &it->second;
    } else if (it = registered_.find(key); it != registered_.end()) {
        answer = &it->second;
    }
    answers_.emplace(std::string(key), answer);
    return *answer;
}

Value UserDefaults::object(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valueLocked(key);
}

// The scalar getters read the value in place rather than through a copy.
bool UserDefaults::boolForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valueLocked(key).toBool();
}

long long UserDefaults::integerForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valueLocked(key).toInt();
}

double UserDefaults::doubleForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valueLocked(key).toDouble();
}

bool UserDefaults::hasStoredValue(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_.find(key) != stored_.end();
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = object(key);
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
    Value v = object(key);
    if (const Bytes* b = v.data()) return *b;
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value v = object(key);
    if (const Array* a = v.array()) return *a;
    return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = object(key);
    if (const Dictionary* d = v.dictionary()) return *d;
    return std::nullopt;
}

std::optional<Color> UserDefaults::colorForKey(std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Bytes* data = valueLocked(key).data();
    if (!data) return std::nullopt;
    // Every new pattern reads the same few colours: each is decoded once per
    // archived value of its key.
    auto known = decodedColors_.find(key);
    if (known != decodedColors_.end() && known->second.data == *data) return known->second.color;
    std::optional<Color> color = colorFromArchivedData(*data);
    decodedColors_.insert_or_assign(std::string(key), DecodedColor{*data, color});
    return color;
}

void UserDefaults::set(const std::string& key, const Value& value) {
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value.isNull())
            stored_.erase(key);
        else
            stored_[key] = value;
        pendingEdits()[key] = {replacement(value)};
        answers_.clear();
        if (writeLocked(&error)) return;
    }
    writeFailed(error);
}

void UserDefaults::setColor(const std::string& key, const Color& color) {
    set(key, Value(archivedColorData(color)));
}

void UserDefaults::removeObject(const std::string& key) {
    set(key, Value());
}

void UserDefaults::removeObjects(const std::vector<std::string>& keys) {
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t before = stored_.size();
        for (const std::string& key : keys)
            if (stored_.erase(key) != 0) pendingEdits()[key] = {replacement(Value())};
        if (stored_.size() == before) return;
        answers_.clear();
        if (writeLocked(&error)) return;
    }
    writeFailed(error);
}

void UserDefaults::insertAtFrontOfList(const std::string& key, const Value& value, std::size_t limit,
                                       const std::function<bool(const Value&)>& keep) {
    Edit edit = [value, limit, keep](const Value& before) {
        Array list;
        if (limit > 0) list.push_back(value);
        if (const Array* old = before.array())
            for (const Value& entry : *old)
                if (list.size() < limit && entry != value && (!keep || keep(entry))) list.push_back(entry);
        return Value(std::move(list));
    };
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        applyEdit(stored_, key, edit);
        pendingEdits()[key].push_back(std::move(edit));
        answers_.clear();
        if (writeLocked(&error)) return;
    }
    writeFailed(error);
}

std::vector<std::string> UserDefaults::allKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> keys;
    for (const auto& kv : registered_) keys.insert(kv.first);
    for (const auto& kv : stored_) keys.insert(kv.first);
    return {keys.begin(), keys.end()};
}

std::vector<std::string> UserDefaults::storedKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& kv : stored_) keys.push_back(kv.first);
    return keys;
}

bool UserDefaults::synchronize() {
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (writeLocked(&error)) return true;
    }
    writeFailed(error);
    return false;
}

void UserDefaults::setWriteFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    writeFailureHandler_ = std::move(handler);
    reportedWriteFailure_ = false;
}

void UserDefaults::writeFailed(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reportedWriteFailure_ || !writeFailureHandler_) return;
        reportedWriteFailure_ = true;
        handler = writeFailureHandler_;
    }
    handler(error);
}

bool UserDefaults::writeLocked(std::string* error) {
    if (path_.empty()) return true;
    // Other running programs of the user write the same file (see pendingEdits).
    const std::string folder = path_.substr(0, path_.find_last_of('/') + 1);
    const int lock = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    Dictionary merged = stored_;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) {
        merged.clear();
    } else if (const std::optional<Bytes> bytes = readFile(path_)) {
        if (const std::optional<Value> v = decodeValue(*bytes); v && v->dictionary())
            merged = *v->dictionary();
    }
    for (const auto& [key, edits] : pendingEdits())
        for (const Edit& edit : edits) applyEdit(merged, key, edit);
    const bool written = writeFileAtomically(path_, encodeValue(Value(merged)), error);
    if (lock >= 0) ::close(lock);
    if (!written) return false;
    stored_ = std::move(merged);
    pendingEdits().clear();
    answers_.clear();
    return true;
}

} // namespace platform
