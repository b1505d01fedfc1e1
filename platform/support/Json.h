// A small JSON value for the platform's local channels (the inspector and
// tools). Objects keep their keys in insertion order; Serialize() always
// writes one line, so one value can travel as one line of a stream.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

class Json {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;

    // Caps for parsing outside input.
    struct Limits {
        size_t maxInput = 8u << 20;   // bytes of the whole text
        int maxDepth = 64;            // nested arrays and objects
        size_t maxString = 1u << 20;  // bytes of one decoded string or key
    };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool value) : fType(Type::kBool), fBool(value) {}
    Json(double value) : fType(Type::kNumber), fDouble(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char>)
    Json(T value) : fType(Type::kNumber)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64)) {
            if (value > uint64(INT64_MAX)) {
                fDouble = double(value);
                return;
            }
        }
        fIsInt = true;
        fInt = int64(value);
        fDouble = double(value);
    }
    Json(const char* value) : fType(Type::kString), fString(value ? value : "") {}
    Json(std::string value) : fType(Type::kString), fString(std::move(value)) {}
    Json(std::string_view value) : fType(Type::kString), fString(value) {}

    static Json MakeArray();
    static Json MakeObject();
    static Json MakeArray(Array elements);
    // The members are taken as given; keep the keys unique.
    static Json MakeObject(Object members);

    Type GetType() const { return fType; }
    bool IsNull() const { return fType == Type::kNull; }
    bool IsBool() const { return fType == Type::kBool; }
    bool IsNumber() const { return fType == Type::kNumber; }
    // A number that an int64 holds exactly.
    bool IsInt() const;
    bool IsString() const { return fType == Type::kString; }
    bool IsArray() const { return fType == Type::kArray; }
    bool IsObject() const { return fType == Type::kObject; }

    // Typed reads; a value of another type gives the default.
    bool AsBool(bool fallback = false) const;
    int64 AsInt(int64 fallback = 0) const;
    double AsDouble(double fallback = 0) const;
    std::string AsString(std::string_view fallback = {}) const;
    // The string itself (empty for other types), without a copy.
    const std::string& StringRef() const;

    // Object access. get() gives a null value when the key is missing or
    // this is not an object.
    const Json& get(std::string_view key) const;
    bool has(std::string_view key) const;
    // Replaces the value of an existing key in place, else appends; turns a
    // null value into an object first. Returns the stored value.
    Json& set(std::string_view key, Json value);
    bool erase(std::string_view key);
    const Object& members() const;

    // Array access. at() gives a null value past the end.
    const Json& at(size_t index) const;
    // Appends; turns a null value into an array first.
    Json& push(Json value);
    const Array& elements() const;

    // Elements of an array or members of an object; 0 otherwise.
    size_t size() const;

    // One line of JSON. Bytes of a string that are not valid UTF-8 are
    // written as U+FFFD; control characters, U+2028 and U+2029 are escaped.
    // Numbers that JSON cannot hold (NaN, infinities) are written as null.
    std::string Serialize() const;
    void SerializeTo(std::string& out) const;

    // Strict parse of one value surrounded by optional white space. On
    // failure `out` is untouched and `error` tells what and at which byte.
    static bool Parse(std::string_view text, Json& out, std::string& error, const Limits& limits);
    static bool Parse(std::string_view text, Json& out, std::string& error);

    // Deep equality; numbers compare by value (1 equals 1.0).
    bool operator==(const Json& other) const;

private:
    Type fType = Type::kNull;
    bool fBool = false;
    bool fIsInt = false;
    int64 fInt = 0;
    double fDouble = 0;
    std::string fString;
    Array fArray;
    Object fObject;
};

}  // namespace platform
