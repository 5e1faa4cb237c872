#pragma once
// A small JSON reader for test oracles (expected values written by scripts).
// It reads what such scripts write: objects, arrays, strings with escapes
// (\uXXXX pairs included), numbers, true, false and null. Malformed input
// throws std::runtime_error.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qmtest {

class JsonValue {
public:
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

    Kind kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    bool IsNull() const { return kind == Kind::kNull; }
    const JsonValue& operator[](const std::string& p_sName) const;  // null value when missing
    const JsonValue& operator[](size_t p_lIndex) const { return items.at(p_lIndex); }
    int64_t Integer() const { return static_cast<int64_t>(number); }
};

JsonValue ParseJson(std::string_view p_sText);

}  // namespace qmtest
