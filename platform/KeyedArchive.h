// Keyed archives: objects written as typed values under text keys, read back
// only as classes the reader allows (the pasteboard and drag and drop take
// archives from other processes, so decoding trusts nothing in the bytes).
#pragma once

#include "platform/Color.h"
#include "platform/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written into a keyed archive.
class Archivable {
public:
    virtual ~Archivable() = default;
    virtual std::string archiveClassName() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// One class a reader accepts, with the way to make it from its keys.
struct ArchiveClass {
    std::string name;
    std::function<std::shared_ptr<Archivable>(const KeyedUnarchiver&)> make;
};
using ArchiveClasses = std::vector<ArchiveClass>;

class KeyedArchiver {
public:
    void encodeBool(const std::string& key, bool v) { keys_[key] = Value(v); }
    void encodeInteger(const std::string& key, long long v) { keys_[key] = Value(v); }
    void encodeDouble(const std::string& key, double v) { keys_[key] = Value(v); }
    void encodeString(const std::string& key, const std::string& v) { keys_[key] = Value(v); }
    void encodeData(const std::string& key, const Bytes& v) { keys_[key] = Value(v); }
    void encodeColor(const std::string& key, const Color& c);
    void encodeValue(const std::string& key, const Value& v) { keys_[key] = v; }
    // A null object writes nothing under the key.
    void encodeObject(const std::string& key, const Archivable* object);
    template <class T>
    void encodeObjects(const std::string& key, const std::vector<std::shared_ptr<T>>& objects) {
        Array a;
        for (const auto& o : objects)
            if (o) a.push_back(objectValue(*o));
        keys_[key] = Value(std::move(a));
    }

    // Objects kept by value in a list.
    template <class T>
    void encodeObjectValues(const std::string& key, const std::vector<T>& objects) {
        Array a;
        a.reserve(objects.size());
        for (const T& o : objects) a.push_back(objectValue(o));
        keys_[key] = Value(std::move(a));
    }

    // The archive bytes of one root object.
    static Bytes archivedData(const Archivable& root);
    // The keys of one object as a dictionary value (with its class name).
    static Value objectValue(const Archivable& object);

private:
    Dictionary keys_;
};

class KeyedUnarchiver {
public:
    // The root object of an archive when the bytes are a well-formed archive
    // whose root class is allowed and is a T; otherwise null.
    template <class T>
    static std::shared_ptr<T> unarchivedObject(const Bytes& data, const ArchiveClasses& allowed) {
        return std::dynamic_pointer_cast<T>(unarchivedRoot(data, allowed));
    }
    static std::shared_ptr<Archivable> unarchivedRoot(const Bytes& data, const ArchiveClasses& allowed);

    KeyedUnarchiver(const Dictionary& keys, const ArchiveClasses& allowed) : keys_(keys), allowed_(allowed) {}

    bool containsValueForKey(const std::string& key) const { return keys_.count(key) != 0; }
    // Absent keys and values of another type give false, 0, 0.0 and empty texts.
    bool decodeBool(const std::string& key) const;
    long long decodeInteger(const std::string& key) const;
    double decodeDouble(const std::string& key) const;
    std::optional<std::string> decodeString(const std::string& key) const;
    std::optional<Bytes> decodeData(const std::string& key) const;
    std::optional<Color> decodeColor(const std::string& key) const;
    const Value* decodeValue(const std::string& key) const;

    // An object of an allowed class under the key that is a T; null when the
    // key is absent, the class is not allowed or the object is not a T.
    template <class T>
    std::shared_ptr<T> decodeObject(const std::string& key) const {
        return std::dynamic_pointer_cast<T>(decodeAnyObject(key));
    }
    // The objects of an array under the key that are allowed and are T;
    // others are left out.
    template <class T>
    std::vector<std::shared_ptr<T>> decodeObjects(const std::string& key) const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : decodeAnyObjects(key))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }

    // Objects kept by value: the allowed elements of the array that are T, copied.
    template <class T>
    std::vector<T> decodeObjectValues(const std::string& key) const {
        std::vector<T> out;
        for (auto& o : decodeAnyObjects(key))
            if (auto* t = dynamic_cast<T*>(o.get())) out.push_back(*t);
        return out;
    }

    const ArchiveClasses& allowedClasses() const { return allowed_; }

private:
    std::shared_ptr<Archivable> decodeAnyObject(const std::string& key) const;
    std::vector<std::shared_ptr<Archivable>> decodeAnyObjects(const std::string& key) const;

    const Dictionary& keys_;
    const ArchiveClasses& allowed_;
};

// Decodes one object value (a dictionary with its class name) under the allowed classes.
std::shared_ptr<Archivable> objectFromValue(const Value& v, const ArchiveClasses& allowed);

// Colours kept in user defaults as archived colour data.
Bytes archivedColorData(const Color& c);
std::optional<Color> colorFromArchivedData(const Bytes& data);

} // namespace platform
