#pragma once
// The values that travel through a call by name: an operation's arguments and
// its result. A value is empty (no value at all: what a failed call returns),
// a Boolean, a 32-bit integer, a double or UTF-8 text.
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace qm {

class InvokeValue {
public:
    InvokeValue() = default;  // empty
    InvokeValue(bool p_bValue) : m_value(p_bValue) {}
    InvokeValue(int32_t p_lValue) : m_value(p_lValue) {}
    InvokeValue(double p_dValue) : m_value(p_dValue) {}
    InvokeValue(std::string p_sValue) : m_value(std::move(p_sValue)) {}
    InvokeValue(const char* p_sValue) : m_value(std::string(p_sValue ? p_sValue : "")) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    bool IsBool() const { return std::holds_alternative<bool>(m_value); }
    bool IsLong() const { return std::holds_alternative<int32_t>(m_value); }
    bool IsDouble() const { return std::holds_alternative<double>(m_value); }
    bool IsText() const { return std::holds_alternative<std::string>(m_value); }

    // The value as a parameter of that type takes it. Empty gives the type's
    // zero value; Booleans, integers and doubles convert into one another
    // (True is -1, as the program's Booleans are; doubles round half to even);
    // every value converts to text. Text does not convert to a number or a
    // Boolean, and a double outside the integer range does not convert to an
    // integer: both throw std::invalid_argument / std::out_of_range.
    bool ToBool() const;
    int32_t ToLong() const;
    double ToDouble() const;
    std::string ToText() const;

    friend bool operator==(const InvokeValue&, const InvokeValue&) = default;

private:
    std::variant<std::monostate, bool, int32_t, double, std::string> m_value;
};

// An argument list, first argument first.
using InvokeArgs = std::vector<InvokeValue>;

// An argument converted to an operation's parameter type (a parameter taken
// by const reference gets a value that lives for the call).
template <class T>
std::remove_cvref_t<T> FromInvokeValue(const InvokeValue& p_vValue) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, InvokeValue>) {
        return p_vValue;
    } else if constexpr (std::is_same_v<U, bool>) {
        return p_vValue.ToBool();
    } else if constexpr (std::is_same_v<U, int32_t>) {
        return p_vValue.ToLong();
    } else if constexpr (std::is_same_v<U, double>) {
        return p_vValue.ToDouble();
    } else if constexpr (std::is_same_v<U, std::string>) {
        return p_vValue.ToText();
    } else if constexpr (std::is_enum_v<U>) {
        return static_cast<U>(p_vValue.ToLong());
    } else {
        static_assert(!sizeof(U), "a parameter called by name must be bool, int32_t, double, std::string, an enum "
                                  "or InvokeValue");
    }
}

// An operation's result as a value.
template <class T>
InvokeValue ToInvokeValue(T&& p_result) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, InvokeValue> || std::is_same_v<U, bool> || std::is_same_v<U, int32_t> ||
                  std::is_same_v<U, double> || std::is_same_v<U, std::string>) {
        return InvokeValue(std::forward<T>(p_result));
    } else if constexpr (std::is_enum_v<U>) {
        return InvokeValue(static_cast<int32_t>(p_result));
    } else {
        static_assert(!sizeof(U), "a result returned by name must be bool, int32_t, double, std::string, an enum "
                                  "or InvokeValue");
    }
}

}  // namespace qm
