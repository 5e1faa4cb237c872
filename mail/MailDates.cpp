/*
 * Converts store times to and from the text the user's locale shows for a date with its time.
 * Writing formats the local time with the short date and the default time format. Reading walks
 * that same picture with PictureReader, checks the ranges of the fields and turns the local time
 * into seconds since 1970 UTC. It falls back to the OLE date parser only when the picture does not
 * fit.
 */
#include "mail/MailDates.h"

#include <windows.h>
#include <oleauto.h>

#include <cwctype>
#include <vector>

#include "platform/text/Wide.h"

namespace qm {
namespace {

// Empty when the query fails, including for a value longer than the 128-character buffer; callers
// treat empty as absent, such as a locale without AM/PM designators.
std::wstring LocaleText(LCTYPE p_lType) {
    wchar_t buffer[128] = {};
    const int got = GetLocaleInfoW(LOCALE_USER_DEFAULT, p_lType, buffer, 128);
    return got > 0 ? std::wstring(buffer) : std::wstring();
}

// Takes p_local as wall-clock time in the current time zone and converts it to UTC, then to
// FILETIME ticks of 100 nanoseconds.
std::optional<int64_t> LocalToUnix(const SYSTEMTIME& p_local) {
    SYSTEMTIME universal{};
    FILETIME file{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &p_local, &universal) || !SystemTimeToFileTime(&universal, &file)) {
        return std::nullopt;
    }
    const uint64_t ticks = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    // Ten million ticks make one second counted from 1601; subtracting 11644473600 moves the
    // origin to 1970, so 116444736000000000 ticks (1 January 1970 UTC) give 0.
    return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;
}

bool StartsWithNoCase(std::wstring_view p_sText, size_t p_lAt, const std::wstring& p_sWord) {
    // An empty word never matches, so Name and the 't' field do not accept a locale value that
    // came back empty.
    if (p_sWord.empty() || p_lAt + p_sWord.size() > p_sText.size()) return false;
    return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, p_sText.data() + p_lAt,
                           static_cast<int>(p_sWord.size()), p_sWord.data(), static_cast<int>(p_sWord.size()), nullptr,
                           nullptr, 0) == CSTR_EQUAL;
}

// Reads the text against the locale's own picture of a date and a time
// ("M/d/yyyy h:mm:ss tt"), the picture LocalDateText wrote it with.
class PictureReader {
public:
    explicit PictureReader(std::wstring_view p_sText) : m_sText(p_sText) {}

    // Matches the picture token by token and fails at the first mismatch. For "M/d/yyyy h:mm:ss
    // tt" and "4/1/2008 1:05:09 PM", the runs give month 4, day 1, year 2008, hour 1, minute 5,
    // second 9 and meridiem 2.
    bool Read(std::wstring_view p_sPicture) {
        size_t p = 0;
        while (p < p_sPicture.size()) {
            const wchar_t c = p_sPicture[p];
            if (c == L'\'') {  // quoted literal; '' is one quote
                size_t end = p + 1;
                std::wstring literal;
                while (end < p_sPicture.size()) {
                    if (p_sPicture[end] == L'\'') {
                        if (end + 1 < p_sPicture.size() && p_sPicture[end + 1] == L'\'') {
                            literal += L'\'';
                            end += 2;
                            continue;
                        }
                        break;
                    }
                    literal += p_sPicture[end++];
                }
                if (m_sText.compare(m_lAt, literal.size(), literal) != 0) return false;
                m_lAt += literal.size();
                // Skips the closing quote; an unclosed literal runs to the end of the picture.
                p = end + 1;
                continue;
            }
            size_t run = 1;
            while (p + run < p_sPicture.size() && p_sPicture[p + run] == c) ++run;
            if (!Field(c, run)) return false;
            p += run;
        }
        return true;
    }

    // Read leaves any trailing text alone, so ReadWithPicture also demands AtEnd to reject text
    // after the time.
    bool AtEnd() const { return m_lAt == m_sText.size(); }

    // A field the picture lacks keeps its starting value: a missing year, month or day stays -1
    // and fails the range check, and a missing time reads as midnight.
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
    int meridiem = 0;  // 0 none, 1 before noon, 2 after noon

private:
    // With p_bExact, exactly p_lMaxDigits digits are needed; otherwise one up to that many. When
    // there is no digit, the call fails without moving the position.
    bool Number(size_t p_lMaxDigits, bool p_bExact, int& p_lOut) {
        size_t digits = 0;
        int value = 0;
        while (m_lAt + digits < m_sText.size() && digits < p_lMaxDigits && iswdigit(m_sText[m_lAt + digits])) {
            value = value * 10 + (m_sText[m_lAt + digits] - L'0');
            ++digits;
        }
        if (digits == 0 || (p_bExact && digits != p_lMaxDigits)) return false;
        m_lAt += digits;
        p_lOut = value;
        return true;
    }

    // Relies on the twelve month-name constants from p_lFirst on being consecutive; p_lOut is the
    // 1-based month of the longest match, and no match fails without moving.
    bool Name(LCTYPE p_lFirst, int& p_lOut) {
        // The longest name that matches wins ("June" before "Jun").
        size_t best = 0;
        for (int i = 0; i < 12; ++i) {
            const std::wstring name = LocaleText(p_lFirst + static_cast<LCTYPE>(i));
            if (name.size() > best && StartsWithNoCase(m_sText, m_lAt, name)) {
                best = name.size();
                p_lOut = i + 1;
            }
        }
        m_lAt += best;
        return best > 0;
    }

    bool Field(wchar_t p_cLetter, size_t p_lRun) {
        switch (p_cLetter) {
            case L'd':
                if (p_lRun >= 3) {  // a day name: letters the date does not need
                    const size_t from = m_lAt;
                    while (m_lAt < m_sText.size() && iswalpha(m_sText[m_lAt])) ++m_lAt;
                    return m_lAt > from;
                }
                return Number(2, false, day);
            case L'M':
                if (p_lRun == 3) return Name(LOCALE_SABBREVMONTHNAME1, month);
                if (p_lRun >= 4) return Name(LOCALE_SMONTHNAME1, month);
                return Number(2, false, month);
            case L'y':
                if (p_lRun <= 2) {
                    // With "yy", exactly two digits are needed: 29 gives 2029 and 30 gives 1930.
                    int y = 0;
                    if (!Number(2, p_lRun == 2, y)) return false;
                    year = y < 30 ? 2000 + y : 1900 + y;  // the usual two-digit window
                    return true;
                }
                return Number(4, false, year);
            case L'g':  // era: skipped
                while (m_lAt < m_sText.size() && !iswspace(m_sText[m_lAt]) && !iswdigit(m_sText[m_lAt])) ++m_lAt;
                return true;
            case L'h':
            case L'H': return Number(2, false, hour);
            case L'm': return Number(2, false, minute);
            case L's': return Number(2, false, second);
            case L't': {
                const std::wstring am = LocaleText(LOCALE_S1159), pm = LocaleText(LOCALE_S2359);
                if (am.empty() && pm.empty()) return true;
                // A single 't' means the first character of the designator: "t" expects "P" where
                // "tt" expects "PM".
                const std::wstring amPart = p_lRun == 1 ? am.substr(0, 1) : am;
                const std::wstring pmPart = p_lRun == 1 ? pm.substr(0, 1) : pm;
                if (StartsWithNoCase(m_sText, m_lAt, amPart)) {
                    m_lAt += amPart.size();
                    meridiem = 1;
                } else if (StartsWithNoCase(m_sText, m_lAt, pmPart)) {
                    m_lAt += pmPart.size();
                    meridiem = 2;
                } else {
                    return false;
                }
                return true;
            }
            default: {
                // Any other picture character stands for itself.
                for (size_t i = 0; i < p_lRun; ++i) {
                    if (m_lAt >= m_sText.size() || m_sText[m_lAt] != p_cLetter) return false;
                    ++m_lAt;
                }
                return true;
            }
        }
    }

    std::wstring_view m_sText;
    size_t m_lAt = 0;
};

std::optional<int64_t> ReadWithPicture(const std::wstring& p_sText) {
    PictureReader reader(p_sText);
    const std::wstring picture = LocaleText(LOCALE_SSHORTDATE) + L" " + LocaleText(LOCALE_STIMEFORMAT);
    if (!reader.Read(picture) || !reader.AtEnd()) return std::nullopt;
    int hour = reader.hour;
    // Converts to 24 hours: 1 PM becomes 13, 12 AM becomes 0 and 12 PM stays 12; without a
    // designator, the hour stays as read.
    if (reader.meridiem == 2 && hour < 12) hour += 12;
    if (reader.meridiem == 1 && hour == 12) hour = 0;
    // 1601 is the earliest year a FILETIME holds.
    if (reader.year < 1601 || reader.month < 1 || reader.month > 12 || reader.day < 1 || reader.day > 31 || hour > 23 ||
        reader.minute > 59 || reader.second > 59) {
        return std::nullopt;
    }
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(reader.year);
    local.wMonth = static_cast<WORD>(reader.month);
    local.wDay = static_cast<WORD>(reader.day);
    local.wHour = static_cast<WORD>(hour);
    local.wMinute = static_cast<WORD>(reader.minute);
    local.wSecond = static_cast<WORD>(reader.second);
    // The FILETIME is discarded; the call only tests that the calendar date exists.
    FILETIME check{};
    if (!SystemTimeToFileTime(&local, &check)) return std::nullopt;  // 31 February and the like
    return LocalToUnix(local);
}

}  // namespace

// Empty for no time or for a time that cannot be made local; otherwise the layout that
// ReadWithPicture expects.
std::string LocalDateText(const MailTime& p_time) {
    if (!p_time) return {};
    SYSTEMTIME local{};
    if (!ToLocalSystemTime(*p_time, local)) return {};
    wchar_t date[128] = {}, time[128] = {};
    if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 128) <= 0) return {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, 128) <= 0) return {};
    return Narrow(std::wstring(date) + L" " + time);
}

std::optional<int64_t> ParseLocalDateText(std::string_view p_sText) {
    if (p_sText.empty()) return std::nullopt;
    std::wstring text = Widen(p_sText);
    // Text written by LocalDateText is read field by field in the locale's own order before the
    // looser parser is tried.
    if (auto exact = ReadWithPicture(text)) return exact;
    // Any other text the locale reads as a date (a date without time, a
    // text from another program).
    DATE value = 0;
    SYSTEMTIME local{};
    if (FAILED(VarDateFromStr(text.data(), LOCALE_USER_DEFAULT, 0, &value)) ||
        !VariantTimeToSystemTime(value, &local)) {
        return std::nullopt;
    }
    // The parsed value is taken as local time and converted to UTC, as on the picture path.
    return LocalToUnix(local);
}

}  // namespace qm
