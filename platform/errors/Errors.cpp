/*
 * Builds and relays failures. CurrentError turns the exception being handled into a cError.
 * FormatErrorString lays a failure out as a ruled block with optional class, method, line, number
 * and date lines. PassOnError throws a new cError under the caller's class number, whose
 * description is that block behind a hexadecimal prefix. Each pass-on nests the inner text inside
 * the outer one, so the description grows by one block per level it climbs.
 */
#include "platform/errors/Errors.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>

namespace {

const char kRule[] = "=========================================";  // 41 equals signs
const char kCrLf[] = "\r\n";

}  // namespace

// The base is constructed before the members, so p_sDescription is copied into what() before
// m_sDescription moves from it.
cError::cError(int32_t p_lNumber, std::string p_sSource, std::string p_sDescription)
    : std::runtime_error(p_sDescription),
      m_lNumber(p_lNumber),
      m_sSource(std::move(p_sSource)),
      m_sDescription(std::move(p_sDescription)) {}

std::string FormatErrorString(std::string_view p_sDescription, int32_t p_lNumber, std::string_view p_sClass,
                              std::string_view p_sMethod, int32_t p_lLine, std::string_view p_sDate) {
    std::string text;
    text.append(kRule).append(kCrLf);
    text.append(p_sDescription).append(kCrLf);
    text.append(kRule);
    if (!p_sClass.empty()) text.append(kCrLf).append("Class: ").append(p_sClass);
    if (!p_sMethod.empty()) text.append(kCrLf).append("Method: ").append(p_sMethod);
    // A zero line or zero number counts as absent, so a failure numbered 0 shows no Number line.
    if (p_lLine != 0) text.append(kCrLf).append("Line: ").append(std::to_string(p_lLine));
    if (p_lNumber != 0) text.append(kCrLf).append("Number: ").append(std::to_string(p_lNumber));
    if (!p_sDate.empty()) text.append(kCrLf).append("Date: ").append(p_sDate);
    return text;
}

std::string ErrorDateText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return buf;
}

cError CurrentError() {
    try {
        // This rethrows the exception being handled; with none being handled, std::terminate is
        // called.
        throw;
    } catch (const cError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return cError(7, "", "Out of memory");
    } catch (const std::exception& e) {
        return cError(51, "", e.what());
    } catch (...) {
        return cError(51, "", "Internal error");
    }
}

std::string HexNumber(int32_t p_lNumber) {
    char buf[16];
    // The double cast keeps the bit pattern, so kErrPackrat, negative as int32_t, prints as
    // 8003C000.
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint32_t>(p_lNumber)));
    return buf;
}

std::string PassOnDescription(int32_t p_lClassNumber, std::string_view p_sErrorText) {
    std::string text("(");
    text.append(HexNumber(p_lClassNumber)).append(") - Error ").append(kCrLf).append(p_sErrorText);
    return text;
}

void PassOnError(int32_t p_lClassNumber, std::string_view p_sClass, std::string_view p_sMethod, int32_t p_lLine) {
    const cError inner = CurrentError();
    const std::string text =
        FormatErrorString(inner.Description(), inner.Number(), p_sClass, p_sMethod, p_lLine, ErrorDateText());
    // The new number and source are the passing class's own, so the inner number survives only
    // inside the text.
    throw cError(p_lClassNumber, std::string(p_sClass), PassOnDescription(p_lClassNumber, text));
}
