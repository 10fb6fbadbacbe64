#include "OrvantaCore/Json.h"

#include <cmath>
#include <limits>

#include "OrvantaCore/NoQt.h"

namespace orvanta::detail {

void fail(std::string key, std::string reason) { throw DecodeFailure{JsonError{std::move(key), std::move(reason)}}; }

std::string childKey(const std::string& parent, std::string_view key)
{
    return parent.empty() ? std::string{key} : parent + "." + std::string{key};
}

std::string elementKey(const std::string& parent, size_t index)
{
    return parent + "[" + std::to_string(index) + "]";
}

const Json& member(const Json& object, const std::string& parent, std::string_view key)
{
    requireObject(object, parent);
    const auto found = object.find(key);
    if (found == object.end()) {
        fail(childKey(parent, key), "missing");
    }
    return *found;
}

void requireObject(const Json& json, const std::string& key)
{
    if (!json.is_object()) {
        fail(key, "expected an object");
    }
}

void requireArray(const Json& json, const std::string& key)
{
    if (!json.is_array()) {
        fail(key, "expected an array");
    }
}

std::string readString(const Json& json, const std::string& key)
{
    if (!json.is_string()) {
        fail(key, "expected a string");
    }
    return json.get_ref<const std::string&>();
}

bool readBool(const Json& json, const std::string& key)
{
    if (!json.is_boolean()) {
        fail(key, "expected true or false");
    }
    return json.get<bool>();
}

int64_t readInteger(const Json& json, const std::string& key)
{
    if (json.is_number_unsigned()) {
        const auto value = json.get<uint64_t>();
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(key, "integer out of range");
        }
        return static_cast<int64_t>(value);
    }
    if (json.is_number_integer()) {
        return json.get<int64_t>();
    }
    if (json.is_number_float()) {
        // 540.0 is the whole number 540; 540.5 is not an integer.
        const double value = json.get<double>();
        if (!std::isfinite(value) || std::trunc(value) != value) {
            fail(key, "expected a whole number");
        }
        if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
            fail(key, "integer out of range");
        }
        return static_cast<int64_t>(value);
    }
    fail(key, "expected an integer");
}

double readNumber(const Json& json, const std::string& key)
{
    if (!json.is_number()) {
        fail(key, "expected a number");
    }
    return json.get<double>();
}

Time readTime(const Json& json, const std::string& key) { return timeFromReference(readNumber(json, key)); }

Uuid readUuid(const Json& json, const std::string& key)
{
    const auto uuid = Uuid::parse(readString(json, key));
    if (!uuid) {
        fail(key, "not a valid UUID");
    }
    return *uuid;
}

Json writeNumber(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace orvanta::detail
