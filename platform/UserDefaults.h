// User defaults: the values the user changed, over the factory values that the
// application registers at start-up. The application keeps the changed values
// in a file under its settings folder; tests use a store in memory.
#pragma once

#include "platform/Color.h"
#include "platform/Value.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// Keys that share a prefix ("CrystalPattern" + "LineWidth"), made in one
// buffer: each call answers the prefix and the name, valid until the next.
class PrefixedKey {
public:
    explicit PrefixedKey(std::string_view prefix) : key_(prefix), prefixSize_(prefix.size()) {}
    std::string_view operator()(std::string_view name) {
        key_.resize(prefixSize_);
        key_ += name;
        return key_;
    }

private:
    std::string key_;
    std::size_t prefixSize_;
};

class UserDefaults {
public:
    // The process-wide defaults. Until a store is chosen they live in memory.
    static UserDefaults& standard();
    // Keeps the standard defaults in the given file (reading what it holds now),
    // or, with an empty path, in $XDG_CONFIG_HOME/velmora/defaults. A file that
    // cannot be read as settings is moved aside to "<file>.damaged" and the
    // store starts empty, so the factory values apply: the answer is then false
    // with a sentence for the user in `problem`. A missing file is no problem.
    static bool useFileStore(const std::string& path = {}, std::string* problem = nullptr);
    // Forgets everything and keeps the standard defaults in memory only.
    static void useInMemoryStore();

    // Merges the dictionary into the registered factory values (later keys win).
    void registerDefaults(const Dictionary& defaults);
    Dictionary registeredDefaults() const;

    // The stored value, else the registered one, else null.
    Value object(std::string_view key) const;
    bool hasValue(std::string_view key) const { return !object(key).isNull(); }
    bool hasStoredValue(std::string_view key) const;

    bool boolForKey(std::string_view key) const;
    long long integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    // A colour kept as archived colour data.
    std::optional<Color> colorForKey(std::string_view key) const;

    // Stores a value among the user's own (written through to the file store).
    void set(const std::string& key, const Value& value);
    void setColor(const std::string& key, const Color& color);
    void removeObject(const std::string& key);
    // Removes several stored values with one write.
    void removeObjects(const std::vector<std::string>& keys);
    // Puts the value first in the list stored under the key (its other copies
    // go), keeping only the entries `keep` accepts and at most `limit` in all.
    // The write makes the same edit to the list in the file as it is then, so
    // that entries other running programs added meanwhile stay.
    void insertAtFrontOfList(const std::string& key, const Value& value, std::size_t limit,
                             const std::function<bool(const Value&)>& keep = {});

    // Every key with a stored or registered value.
    std::vector<std::string> allKeys() const;
    std::vector<std::string> storedKeys() const;

    // Writes the stored values to the file store; true in memory.
    bool synchronize();
    // Called once, with the reason, for the first write of the file store
    // that fails (every failure also goes to the standard error stream); the
    // application tells the user. Called without the store's lock held.
    void setWriteFailureHandler(std::function<void(const std::string& reason)> handler);

private:
    UserDefaults() = default;
    bool writeLocked(std::string* error);
    // Reports a failed write (outside the lock).
    void writeFailed(const std::string& error);
    std::function<void(const std::string&)> writeFailureHandler_;
    bool reportedWriteFailure_ = false;
    const Value& valueLocked(std::string_view key) const; // stored, else registered, else null

    mutable std::mutex mutex_;
    Dictionary registered_;
    Dictionary stored_;
    std::string path_; // empty: memory only
    // The colour last decoded for a key, with the archived data it came from:
    // used only while the key still holds the same data.
    struct DecodedColor {
        Bytes data;
        std::optional<Color> color;
    };
    mutable std::map<std::string, DecodedColor, std::less<>> decodedColors_;
    // The value each key looked up answers (stored, registered or null),
    // forgotten whenever a stored or registered value changes.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    mutable std::unordered_map<std::string, const Value*, KeyHash, std::equal_to<>> answers_;
};

} // namespace platform
