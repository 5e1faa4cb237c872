/*
 * Converts an InvokeValue to each parameter type by visiting its variant with one lambda per
 * alternative. Empty gives zero, false or "", and True becomes -1. Text throws when a Boolean or
 * number is wanted.
 */
#include "platform/invoke/InvokeValue.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace qm {
namespace {

// Joins the lambdas into one visitor, so std::visit picks the overload that matches the held
// alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Marked noreturn so the text lambdas, which declare a result type, need no return statement after
// the throw.
[[noreturn]] void TypeMismatch(const char* p_sWanted) {
    throw std::invalid_argument(std::string("Type mismatch: text is not a ") + p_sWanted);
}

}  // namespace

bool InvokeValue::ToBool() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](bool b) { return b; },
                          [](int32_t l) { return l != 0; },
                          [](double d) { return d != 0.0; },
                          [](const std::string&) -> bool { TypeMismatch("Boolean"); },
                      },
                      m_value);
}

// For example, 2.5 becomes 2 and 3.5 becomes 4, and True becomes -1.
int32_t InvokeValue::ToLong() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return int32_t{0}; },
                          [](bool b) { return b ? int32_t{-1} : int32_t{0}; },
                          [](int32_t l) { return l; },
                          [](double d) {
                              // The default rounding mode rounds half to even.
                              const double r = std::nearbyint(d);
                              // The negated test also rejects NaN, whose comparisons are all
                              // false, as well as infinities.
                              if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw std::out_of_range("Overflow");
                              // Reached only in range, since converting an out-of-range double to
                              // int32_t is undefined behaviour.
                              return static_cast<int32_t>(r);
                          },
                          [](const std::string&) -> int32_t { TypeMismatch("number"); },
                      },
                      m_value);
}

double InvokeValue::ToDouble() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](bool b) { return b ? -1.0 : 0.0; },
                          [](int32_t l) { return static_cast<double>(l); },
                          [](double d) { return d; },
                          [](const std::string&) -> double { TypeMismatch("number"); },
                      },
                      m_value);
}

std::string InvokeValue::ToText() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return std::string(); },
                          [](bool b) { return std::string(b ? "True" : "False"); },
                          [](int32_t l) { return std::to_string(l); },
                          [](double d) {
                              char buf[64];
                              // Without a format, to_chars writes the shortest text that reads
                              // back as the same double, for example 0.1 as "0.1". 64 bytes hold
                              // any such text.
                              const auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
                              return std::string(buf, end);
                          },
                          [](const std::string& s) { return s; },
                      },
                      m_value);
}

}  // namespace qm
