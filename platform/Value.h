// Property-list values: what user defaults, notifications' user info and keyed
// archives carry. A value is empty, a boolean, an integer, a double, a text, a
// byte block, an array of values or a dictionary from text to value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class Value;
using Bytes = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
// Ordered by text; looked up by any text without making a string.
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
public:
    enum class Type { Null, Bool, Integer, Double, String, Data, Array, Dictionary };

    Value() = default;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Bytes d) : v_(std::move(d)) {}
    Value(platform::Array a) : v_(std::move(a)) {}
    Value(platform::Dictionary d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const {
        return type() == Type::Bool || type() == Type::Integer || type() == Type::Double;
    }

    // Numeric reads convert between bool, integer and double (and read a
    // leading number from a text); anything else gives the fallback.
    bool toBool(bool fallback = false) const;
    std::int64_t toInt(std::int64_t fallback = 0) const;
    double toDouble(double fallback = 0.0) const;

    // Typed access: null when the value has another type.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Bytes* data() const { return std::get_if<Bytes>(&v_); }
    const platform::Array* array() const { return std::get_if<platform::Array>(&v_); }
    const platform::Dictionary* dictionary() const { return std::get_if<platform::Dictionary>(&v_); }
    platform::Array* array() { return std::get_if<platform::Array>(&v_); }
    platform::Dictionary* dictionary() { return std::get_if<platform::Dictionary>(&v_); }

    // A dictionary member, or null.
    const Value* find(std::string_view key) const;

    bool operator==(const Value& o) const { return v_ == o.v_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, platform::Array,
                 platform::Dictionary>
        v_;
};

// Binary form of a value (used by keyed archives and the defaults file).
// Decoding checks every length against the input and the nesting depth, and
// answers nothing for malformed bytes.
Bytes encodeValue(const Value& value);
std::optional<Value> decodeValue(const std::uint8_t* bytes, std::size_t size);
inline std::optional<Value> decodeValue(const Bytes& b) {
    return decodeValue(b.data(), b.size());
}

} // namespace platform
