#include "platform/Value.h"

#include "platform/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

bool Value::toBool(bool fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_);
    case Type::Integer:
        return std::get<std::int64_t>(v_) != 0;
    case Type::Double:
        return std::get<double>(v_) != 0.0;
    case Type::String: {
        const std::string& s = std::get<std::string>(v_);
        if (s == "YES" || s == "yes" || s == "true" || s == "TRUE") return true;
        return leadingInteger(s) != 0;
    }
    default:
        return fallback;
    }
}

std::int64_t Value::toInt(std::int64_t fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
        return std::get<std::int64_t>(v_);
    case Type::Double: {
        double d = std::get<double>(v_);
        if (!std::isfinite(d)) return fallback;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    case Type::String:
        return leadingInteger(std::get<std::string>(v_));
    default:
        return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
    case Type::Bool:
        return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer:
        return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Double:
        return std::get<double>(v_);
    case Type::String:
        return leadingDouble(std::get<std::string>(v_));
    default:
        return fallback;
    }
}

const Value* Value::find(std::string_view key) const {
    const auto* d = dictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

// ---- binary form -------------------------------------------------------------

namespace {

constexpr char kMagic[4] = {'V', 'L', 'V', '1'};
constexpr int kMaxDepth = 64;

enum Tag : std::uint8_t { TNull, TFalse, TTrue, TInt, TDouble, TString, TData, TArray, TDict };

void put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putBlock(Bytes& out, const void* p, std::size_t n) {
    put32(out, static_cast<std::uint32_t>(n));
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

void encodeInto(Bytes& out, const Value& v) {
    switch (v.type()) {
    case Value::Type::Null:
        out.push_back(TNull);
        break;
    case Value::Type::Bool:
        out.push_back(v.toBool() ? TTrue : TFalse);
        break;
    case Value::Type::Integer:
        out.push_back(TInt);
        put64(out, static_cast<std::uint64_t>(v.toInt()));
        break;
    case Value::Type::Double: {
        out.push_back(TDouble);
        double d = v.toDouble();
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put64(out, bits);
        break;
    }
    case Value::Type::String:
        out.push_back(TString);
        putBlock(out, v.string()->data(), v.string()->size());
        break;
    case Value::Type::Data:
        out.push_back(TData);
        putBlock(out, v.data()->data(), v.data()->size());
        break;
    case Value::Type::Array:
        out.push_back(TArray);
        put32(out, static_cast<std::uint32_t>(v.array()->size()));
        for (const Value& e : *v.array()) encodeInto(out, e);
        break;
    case Value::Type::Dictionary:
        out.push_back(TDict);
        put32(out, static_cast<std::uint32_t>(v.dictionary()->size()));
        for (const auto& [key, e] : *v.dictionary()) {
            putBlock(out, key.data(), key.size());
            encodeInto(out, e);
        }
        break;
    }
}

class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}

    bool byte(std::uint8_t& b) {
        if (pos_ >= n_) return false;
        b = p_[pos_++];
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (n_ - pos_ < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{p_[pos_ + i]} << (8 * i);
        pos_ += 4;
        return true;
    }
    bool u64(std::uint64_t& v) {
        if (n_ - pos_ < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{p_[pos_ + i]} << (8 * i);
        pos_ += 8;
        return true;
    }
    bool block(const std::uint8_t*& start, std::uint32_t& len) {
        if (!u32(len) || n_ - pos_ < len) return false;
        start = p_ + pos_;
        pos_ += len;
        return true;
    }
    std::size_t remaining() const { return n_ - pos_; }
    bool atEnd() const { return pos_ == n_; }

    bool value(Value& out, int depth) {
        if (depth > kMaxDepth) return false;
        std::uint8_t tag;
        if (!byte(tag)) return false;
        switch (tag) {
        case TNull:
            out = Value();
            return true;
        case TFalse:
            out = Value(false);
            return true;
        case TTrue:
            out = Value(true);
            return true;
        case TInt: {
            std::uint64_t v;
            if (!u64(v)) return false;
            out = Value(static_cast<long long>(v));
            return true;
        }
        case TDouble: {
            std::uint64_t bits;
            if (!u64(bits)) return false;
            double d;
            std::memcpy(&d, &bits, 8);
            out = Value(d);
            return true;
        }
        case TString:
        case TData: {
            const std::uint8_t* s;
            std::uint32_t len;
            if (!block(s, len)) return false;
            if (tag == TString)
                out = Value(std::string(reinterpret_cast<const char*>(s), len));
            else
                out = Value(Bytes(s, s + len));
            return true;
        }
        case TArray: {
            std::uint32_t count;
            if (!u32(count) || !promise(count, kLeastElementBytes)) return false;
            Array a;
            // Only what the bytes can hold is reserved, and at most a small
            // start: the rest grows with the elements actually read.
            a.reserve(std::min<std::size_t>(count, kLargestReserve));
            for (std::uint32_t i = 0; i < count; ++i) {
                promised_ -= kLeastElementBytes;
                Value e;
                if (!value(e, depth + 1)) return false;
                a.push_back(std::move(e));
            }
            out = Value(std::move(a));
            return true;
        }
        case TDict: {
            std::uint32_t count;
            if (!u32(count) || !promise(count, kLeastEntryBytes)) return false;
            Dictionary d;
            for (std::uint32_t i = 0; i < count; ++i) {
                promised_ -= kLeastEntryBytes;
                const std::uint8_t* k;
                std::uint32_t len;
                if (!block(k, len)) return false;
                Value e;
                if (!value(e, depth + 1)) return false;
                d[std::string(reinterpret_cast<const char*>(k), len)] = std::move(e);
            }
            out = Value(std::move(d));
            return true;
        }
        default:
            return false;
        }
    }

private:
    // An array element takes at least its tag byte; a dictionary entry its key
    // length and its value's tag.
    static constexpr std::size_t kLeastElementBytes = 1;
    static constexpr std::size_t kLeastEntryBytes = 5;
    static constexpr std::size_t kLargestReserve = 1024;

    // Takes on `count` members of at least `least` bytes each when the bytes
    // not yet promised to the members of the enclosing containers can hold
    // them; a larger count is malformed. So the counts of all open containers
    // together never exceed the input, however deep the nesting.
    bool promise(std::uint32_t count, std::size_t least) {
        const std::size_t free = remaining() - std::min(promised_, remaining());
        if (count > free / least) return false;
        promised_ += count * least;
        return true;
    }

    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t promised_ = 0; // bytes owed to members of open containers not yet begun
};

} // namespace

Bytes encodeValue(const Value& value) {
    Bytes out(kMagic, kMagic + 4);
    encodeInto(out, value);
    return out;
}

std::optional<Value> decodeValue(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size < 5 || std::memcmp(bytes, kMagic, 4) != 0) return std::nullopt;
    Reader r(bytes + 4, size - 4);
    Value v;
    if (!r.value(v, 0) || !r.atEnd()) return std::nullopt;
    return v;
}

} // namespace platform
