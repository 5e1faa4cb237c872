#pragma once
// Failures and their texts. A failure travels as a cError (number, source,
// description). Operations that pass failures on wrap them with
// PassOnError, so a failure deep inside climbs as a chain of error texts;
// top-level routines show the chain with ReportError.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Numbers raised by each class when it passes a failure on.
enum eClassErrorNumber : int32_t {
    kErrAppMgr = static_cast<int32_t>(0x80039000),
    kErrConfigPackrat = static_cast<int32_t>(0x8003A000),
    kErrPackrat = static_cast<int32_t>(0x8003C000),
    kErrFolder = static_cast<int32_t>(0x80041000),
    kErrMailItem = static_cast<int32_t>(0x80041000),  // shares the folder's number
    kErrAPIs = static_cast<int32_t>(0x80041200),
};

class cError : public std::runtime_error {
public:
    cError(int32_t p_lNumber, std::string p_sSource, std::string p_sDescription);

    int32_t Number() const { return m_lNumber; }
    const std::string& Source() const { return m_sSource; }
    const std::string& Description() const { return m_sDescription; }

private:
    int32_t m_lNumber;
    std::string m_sSource;
    std::string m_sDescription;
};

// The multi-line error text; lines joined by CR LF, no line break at the end.
std::string FormatErrorString(std::string_view p_sDescription, int32_t p_lNumber, std::string_view p_sClass,
                              std::string_view p_sMethod, int32_t p_lLine, std::string_view p_sDate);

// The present local date and time as "YYYY-MM-DD HH:NN:SS".
std::string ErrorDateText();

// The exception being handled, as a cError: a cError as it is, an
// out-of-memory failure as number 7, any other failure as number 51 with its
// own message. Call only inside a catch block.
cError CurrentError();

// Pass-on handler: wraps the failure being handled into the class's own
// failure and throws it. Call only inside a catch block:
//     catch (...) { PassOnError(kErrPackrat, "cPackrat", "Refresh", lLine); }
[[noreturn]] void PassOnError(int32_t p_lClassNumber, std::string_view p_sClass, std::string_view p_sMethod,
                              int32_t p_lLine);

// The description a pass-on handler raises: "(80039000) - Error " CR LF + text.
std::string PassOnDescription(int32_t p_lClassNumber, std::string_view p_sErrorText);

// Upper-case hexadecimal of the number's 32 bits, no leading zeros.
std::string HexNumber(int32_t p_lNumber);
