#include "platform/KeyedArchive.h"

#include <cmath>

namespace platform {

namespace {

constexpr const char* kClassKey = "$class";
constexpr const char* kRootKey = "$root";
constexpr const char* kArchiverKey = "$archiver";
constexpr const char* kArchiverName = "VelmoraKeyedArchive";
constexpr const char* kColorClass = "$Color";

Value colorValue(const Color& c) {
    Dictionary d;
    d[kClassKey] = Value(kColorClass);
    d["red"] = Value(c.red);
    d["green"] = Value(c.green);
    d["blue"] = Value(c.blue);
    d["alpha"] = Value(c.alpha);
    return Value(std::move(d));
}

std::optional<Color> colorFromValue(const Value* v) {
    if (!v || !v->dictionary()) return std::nullopt;
    const Value* cls = v->find(kClassKey);
    if (!cls || !cls->string() || *cls->string() != kColorClass) return std::nullopt;
    Color c;
    double* parts[4] = {&c.red, &c.green, &c.blue, &c.alpha};
    const char* names[4] = {"red", "green", "blue", "alpha"};
    for (int i = 0; i < 4; ++i) {
        const Value* p = v->find(names[i]);
        if (!p || p->type() != Value::Type::Double || !std::isfinite(p->toDouble())) return std::nullopt;
        *parts[i] = p->toDouble();
    }
    return c;
}

} // namespace

void KeyedArchiver::encodeColor(const std::string& key, const Color& c) {
    keys_[key] = colorValue(c);
}

void KeyedArchiver::encodeObject(const std::string& key, const Archivable* object) {
    if (object) keys_[key] = objectValue(*object);
}

Value KeyedArchiver::objectValue(const Archivable& object) {
    KeyedArchiver coder;
    object.encodeWithCoder(coder);
    coder.keys_[kClassKey] = Value(object.archiveClassName());
    return Value(std::move(coder.keys_));
}

Bytes KeyedArchiver::archivedData(const Archivable& root) {
    Dictionary top;
    top[kArchiverKey] = Value(kArchiverName);
    top[kRootKey] = objectValue(root);
    return platform::encodeValue(Value(std::move(top)));
}

std::shared_ptr<Archivable> objectFromValue(const Value& v, const ArchiveClasses& allowed) {
    const Dictionary* d = v.dictionary();
    if (!d) return nullptr;
    const Value* cls = v.find(kClassKey);
    if (!cls || !cls->string()) return nullptr;
    for (const ArchiveClass& c : allowed) {
        if (c.name == *cls->string() && c.make) {
            KeyedUnarchiver coder(*d, allowed);
            return c.make(coder);
        }
    }
    return nullptr;
}

std::shared_ptr<Archivable> KeyedUnarchiver::unarchivedRoot(const Bytes& data,
                                                            const ArchiveClasses& allowed) {
    std::optional<Value> top = platform::decodeValue(data);
    if (!top) return nullptr;
    const Value* archiver = top->find(kArchiverKey);
    if (!archiver || !archiver->string() || *archiver->string() != kArchiverName) return nullptr;
    const Value* root = top->find(kRootKey);
    return root ? objectFromValue(*root, allowed) : nullptr;
}

const Value* KeyedUnarchiver::decodeValue(const std::string& key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
}

bool KeyedUnarchiver::decodeBool(const std::string& key) const {
    const Value* v = decodeValue(key);
    return v && v->isNumber() ? v->toBool() : false;
}

long long KeyedUnarchiver::decodeInteger(const std::string& key) const {
    const Value* v = decodeValue(key);
    return v && v->isNumber() ? v->toInt() : 0;
}

double KeyedUnarchiver::decodeDouble(const std::string& key) const {
    const Value* v = decodeValue(key);
    return v && v->isNumber() ? v->toDouble() : 0.0;
}

std::optional<std::string> KeyedUnarchiver::decodeString(const std::string& key) const {
    const Value* v = decodeValue(key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

std::optional<Bytes> KeyedUnarchiver::decodeData(const std::string& key) const {
    const Value* v = decodeValue(key);
    if (!v || !v->data()) return std::nullopt;
    return *v->data();
}

std::optional<Color> KeyedUnarchiver::decodeColor(const std::string& key) const {
    return colorFromValue(decodeValue(key));
}

std::shared_ptr<Archivable> KeyedUnarchiver::decodeAnyObject(const std::string& key) const {
    const Value* v = decodeValue(key);
    return v ? objectFromValue(*v, allowed_) : nullptr;
}

std::vector<std::shared_ptr<Archivable>> KeyedUnarchiver::decodeAnyObjects(const std::string& key) const {
    std::vector<std::shared_ptr<Archivable>> out;
    const Value* v = decodeValue(key);
    if (!v || !v->array()) return out;
    for (const Value& e : *v->array())
        if (auto o = objectFromValue(e, allowed_)) out.push_back(std::move(o));
    return out;
}

Bytes archivedColorData(const Color& c) {
    return encodeValue(colorValue(c));
}

std::optional<Color> colorFromArchivedData(const Bytes& data) {
    std::optional<Value> v = platform::decodeValue(data);
    return v ? colorFromValue(&*v) : std::nullopt;
}

} // namespace platform
