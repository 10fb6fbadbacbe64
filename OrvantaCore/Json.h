#pragma once

// JSON coding of the optimizer's stored values.
//
// Writing: every field is written under its own name; enumerations as their raw-value texts;
// points in time as seconds since 2001-01-01 UTC (with the fraction); UUIDs as upper-case text;
// sets as arrays. Numbers that are not finite are written as null (and so do not read back).
//
// Reading never throws and never returns a half-filled value: fromJson<T>() and decode<T>() give
// a Decoded<T> holding either the whole value or a JsonError that names the offending key path
// (e.g. "schedules[1].window.weekdays[0]") and the reason. Every listed key is required, keys
// that are not listed are ignored, integers must be whole numbers within 64 bits, and a value
// of the wrong JSON type fails the whole read.

#include "OrvantaCore/Time.h"
#include "OrvantaCore/Uuid.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvanta {

using Json = nlohmann::json;

struct JsonError {
    std::string key;     // path of the value that failed; empty for the document itself
    std::string reason;  // e.g. "missing", "expected a string", "not a valid UUID"

    std::string message() const { return key.empty() ? reason : key + ": " + reason; }
    bool operator==(const JsonError&) const = default;
};

template <class T>
class Decoded {
public:
    Decoded(T value) : result_(std::move(value)) {}
    Decoded(JsonError error) : result_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(result_); }
    explicit operator bool() const { return ok(); }

    // Only when ok(); otherwise std::bad_variant_access.
    const T& value() const& { return std::get<T>(result_); }
    T&& value() && { return std::get<T>(std::move(result_)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // Only when !ok(); otherwise std::bad_variant_access.
    const JsonError& error() const { return std::get<JsonError>(result_); }

private:
    std::variant<T, JsonError> result_;
};

// Specialised for each stored type next to its declaration.
template <class T>
Decoded<T> fromJson(const Json& json);

// An enumeration from its raw-value text; specialised for each enumeration.
template <class Enum>
std::optional<Enum> fromRawValue(std::string_view text);

// Reads UTF-8 JSON text; text that is not JSON fails with an empty key.
template <class T>
Decoded<T> decode(std::string_view text)
{
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        return JsonError{"", "not valid JSON"};
    }
    return fromJson<T>(json);
}

// Compact UTF-8 text; invalid UTF-8 inside texts is replaced rather than thrown on.
template <class T>
std::string encode(const T& value)
{
    return toJson(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace detail {

// Thrown by the readers below and caught by decodeWith(); never leaves the module.
struct DecodeFailure {
    JsonError error;
};

[[noreturn]] void fail(std::string key, std::string reason);
std::string childKey(const std::string& parent, std::string_view key);
std::string elementKey(const std::string& parent, size_t index);

const Json& member(const Json& object, const std::string& parent, std::string_view key);
void requireObject(const Json& json, const std::string& key);
void requireArray(const Json& json, const std::string& key);
std::string readString(const Json& json, const std::string& key);
bool readBool(const Json& json, const std::string& key);
int64_t readInteger(const Json& json, const std::string& key);
double readNumber(const Json& json, const std::string& key);
Time readTime(const Json& json, const std::string& key);
Uuid readUuid(const Json& json, const std::string& key);
Json writeNumber(double value);

template <class Enum, size_t N>
std::optional<Enum> findRawValue(const std::array<Enum, N>& cases, std::string_view text)
{
    for (const Enum value : cases) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// `what` completes "not ...", e.g. "a tier (alwaysOn, checkPeriodically or canWait)".
template <class Enum>
Enum readEnum(const Json& json, const std::string& key, const char* what)
{
    const auto value = fromRawValue<Enum>(readString(json, key));
    if (!value) {
        fail(key, std::string{"not "} + what);
    }
    return *value;
}

template <class T, class Read>
Decoded<T> decodeWith(const Json& json, Read read)
{
    try {
        return read(json, std::string{});
    } catch (const DecodeFailure& failure) {
        return failure.error;
    } catch (const std::exception& e) {
        return JsonError{"", e.what()};
    }
}

}  // namespace detail

}  // namespace orvanta
