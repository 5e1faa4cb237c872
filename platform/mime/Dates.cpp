// Dates as mail writes them. Beside the standard form we read what mailers
// really send: no weekday, the month before the day, two-digit years,
// missing seconds, zone names, the ctime order, ISO dates, comments.
#include <cstdlib>

#include "platform/mime/Internal.h"

namespace qm::mime {
namespace {

using detail::IsBlank;
using detail::LowerAscii;

// Counts days from 1970-01-01 on the proleptic Gregorian calendar, with years starting in March so
// the leap day falls last. For 1970-01-01: the year becomes 1969, era 4, yearOfEra 369, dayOfYear
// 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t p_lYear, int p_nMonth, int p_nDay) {
    const int64_t year = p_lYear - (p_nMonth <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (p_nMonth + (p_nMonth > 2 ? -3 : 9)) + 2) / 5 + p_nDay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int p_nYear) { return (p_nYear % 4 == 0 && p_nYear % 100 != 0) || p_nYear % 400 == 0; }

// p_nMonth must be 1..12 because it indexes kDays directly.
int DaysInMonth(int p_nYear, int p_nMonth) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return p_nMonth == 2 && IsLeapYear(p_nYear) ? 29 : kDays[p_nMonth - 1];
}

// Empty text is not a number.
bool AllDigits(std::string_view p_sText) {
    if (p_sText.empty()) return false;
    for (char c : p_sText) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Only the first nine digits are read, so the value stays within int; non-digits are not checked
// here.
int Number(std::string_view p_sDigits) {
    int value = 0;
    for (char c : p_sDigits.substr(0, 9)) value = value * 10 + (c - '0');
    return value;
}

// Expects a lower-case word and checks only its first three letters, so "sept", "october" and
// "Marz" lowered all match.
int MonthNamed(std::string_view p_sWord) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (p_sWord.size() < 3) return 0;
    for (int i = 0; i < 12; ++i) {
        if (p_sWord.substr(0, 3) == kMonths[i]) return i + 1;
    }
    return 0;
}

// Zone names in use; names that mean different zones in different places
// (IST, for one) are not guessed.
bool ZoneNamed(std::string_view p_sWord, int& p_nOffset) {
    static const struct {
        std::string_view name;
        int minutes;
    } kZones[] = {
        {"ut", 0},      {"utc", 0},     {"gmt", 0},     {"z", 0},       {"est", -300},  {"edt", -240},
        {"cst", -360},  {"cdt", -300},  {"mst", -420},  {"mdt", -360},  {"pst", -480},  {"pdt", -420},
        {"akst", -540}, {"akdt", -480}, {"hst", -600},  {"wet", 0},     {"west", 60},   {"bst", 60},
        {"cet", 60},    {"met", 60},    {"cest", 120},  {"mest", 120},  {"mesz", 120},  {"eet", 120},
        {"eest", 180},  {"msk", 180},   {"hkt", 480},   {"jst", 540},   {"kst", 540},   {"aest", 600},
        {"aedt", 660},  {"nzst", 720},  {"nzdt", 780},
    };
    for (const auto& zone : kZones) {
        if (p_sWord == zone.name) {
            p_nOffset = zone.minutes;
            return true;
        }
    }
    return false;
}

// A -1 means "not seen". Minute and second default to 0 so "hh:mm" is enough, and hour -1 means no
// time was given. yearText views the input digits so ParseDate can tell "12" from "2012".
struct DateParts {
    int day = -1, month = -1, year = -1;
    int hour = -1, minute = 0, second = 0;
    bool pm = false, am = false;
    bool zone = false;
    int offset = 0;
    std::string_view yearText;
};

// "+0100", "-05", "+05:30"; false when the text is no zone offset.
bool ReadOffset(std::string_view p_sText, DateParts& p_parts) {
    // At least a sign and two characters are needed. Colons are dropped, so "+05:30" becomes
    // "0530".
    if (p_sText.size() < 3 || (p_sText[0] != '+' && p_sText[0] != '-')) return false;
    std::string digits;
    for (char c : p_sText.substr(1)) {
        if (c != ':') digits.push_back(c);
    }
    if (!AllDigits(digits) || (digits.size() != 4 && digits.size() != 2)) return false;
    const int hours = Number(std::string_view(digits).substr(0, 2));
    const int minutes = digits.size() == 4 ? Number(std::string_view(digits).substr(2)) : 0;
    // The first offset wins; a later one is still consumed, so it is not read as anything else.
    if (p_parts.zone) return true;
    p_parts.zone = true;
    // An offset no clock has is read as an unknown zone.
    p_parts.offset = hours <= 23 && minutes <= 59 ? (hours * 60 + minutes) * (p_sText[0] == '-' ? -1 : 1) : 0;
    return true;
}

// "hh:mm", "hh:mm:ss", "hh:mm:ss.fff", perhaps with a zone glued to it.
bool ReadTime(std::string_view p_sText, DateParts& p_parts) {
    // The search starts at 1 to find a glued zone: in "22:48:39Z" zoneAt is 8.
    size_t zoneAt = p_sText.find_first_of("+-Zz", 1);
    std::string_view time = p_sText.substr(0, zoneAt);
    int values[3] = {0, 0, 0};
    int count = 0;
    while (!time.empty() && count < 3) {
        const size_t colon = time.find(':');
        std::string_view piece = time.substr(0, colon);
        if (count == 2) piece = piece.substr(0, piece.find('.'));  // fractions of a second
        // Each piece must be one or two digits, so "123:00" is not a time.
        if (!AllDigits(piece) || piece.size() > 2) return false;
        values[count++] = Number(piece);
        if (colon == std::string_view::npos) break;
        time.remove_prefix(colon + 1);
    }
    // Fewer than two pieces fail. A second time is accepted but leaves the first one standing.
    if (count < 2 || p_parts.hour >= 0) return count >= 2;
    p_parts.hour = values[0];
    p_parts.minute = values[1];
    p_parts.second = values[2];
    if (zoneAt != std::string_view::npos) {
        const std::string_view zone = p_sText.substr(zoneAt);
        if (zone == "Z" || zone == "z") {
            p_parts.zone = true;
        } else {
            ReadOffset(zone, p_parts);
        }
    }
    return true;
}

void ReadNumber(std::string_view p_sDigits, DateParts& p_parts) {
    const int value = Number(p_sDigits);
    // Three or more digits, or a value over 31, is a year; otherwise the first small number is the
    // day and the next the year. "18 Oct 12" gives day 18 and year 12.
    if (p_sDigits.size() >= 3 || value > 31) {
        if (p_parts.year < 0) {
            p_parts.year = value;
            p_parts.yearText = p_sDigits;
        }
    } else if (p_parts.day < 0) {
        p_parts.day = value;
    } else if (p_parts.year < 0) {
        p_parts.year = value;
        p_parts.yearText = p_sDigits;
    }
}

// "2012-10-18", "18-Oct-2012", "18.10.2012", "2012-10-18T22:48:39Z".
bool ReadDashedDate(std::string_view p_sText, DateParts& p_parts) {
    // A dash anywhere chooses '-', otherwise '.'.
    const char separator = p_sText.find('-') != std::string_view::npos ? '-' : '.';
    std::string_view rest = p_sText;
    std::string_view time;
    // The split needs a digit before the T, so "18-Oct-2012" is not cut at the t of "Oct".
    if (const size_t t = rest.find_first_of("Tt"); t != std::string_view::npos && separator == '-' && t > 0 &&
                                                     rest[t - 1] >= '0' && rest[t - 1] <= '9') {
        time = rest.substr(t + 1);
        rest = rest.substr(0, t);
    }
    std::string_view pieces[3];
    for (int i = 0; i < 3; ++i) {
        const size_t at = rest.find(separator);
        // Exactly two separators are required, giving three pieces.
        if ((at == std::string_view::npos) != (i == 2)) return false;
        pieces[i] = rest.substr(0, at);
        if (at != std::string_view::npos) rest.remove_prefix(at + 1);
    }
    if (!AllDigits(pieces[0]) || !AllDigits(pieces[2])) return false;
    int month = 0;
    if (AllDigits(pieces[1]) && pieces[1].size() <= 2) {
        month = Number(pieces[1]);
    } else {
        std::string word;
        for (char c : pieces[1]) word.push_back(LowerAscii(c));
        month = MonthNamed(word);
    }
    if (month < 1 || month > 12) return false;
    // A later date is consumed but changes nothing.
    if (p_parts.month >= 0) return true;
    // A four-digit first piece means year-month-day, otherwise day-month-year; "10.18.2012" fails
    // because 18 is no month.
    const bool yearFirst = pieces[0].size() == 4;
    p_parts.month = month;
    p_parts.day = Number(yearFirst ? pieces[2] : pieces[0]);
    p_parts.yearText = yearFirst ? pieces[0] : pieces[2];
    p_parts.year = Number(p_parts.yearText);
    if (!time.empty()) ReadTime(time, p_parts);
    return true;
}

void ReadToken(std::string_view p_sToken, DateParts& p_parts) {
    if (p_sToken.empty()) return;
    // Offsets are tried first; the dashed-date test then applies only when a '-' or '.' comes
    // before any colon.
    if (ReadOffset(p_sToken, p_parts)) return;
    const size_t colon = p_sToken.find(':');
    if (p_sToken[0] >= '0' && p_sToken[0] <= '9' && p_sToken.find_first_of("-.") < colon &&
        ReadDashedDate(p_sToken, p_parts)) {
        return;
    }
    if (colon != std::string_view::npos) {
        ReadTime(p_sToken, p_parts);
        return;
    }
    if (AllDigits(p_sToken)) {
        ReadNumber(p_sToken, p_parts);
        return;
    }
    std::string word;
    for (char c : p_sToken) {
        if (c != '.') word.push_back(LowerAscii(c));
    }
    int offset = 0;
    // A month name counts only once, and only up to nine letters ("september").
    if (const int month = MonthNamed(word); month != 0 && p_parts.month < 0 && word.size() <= 9) {
        p_parts.month = month;
    } else if (word == "am" || word == "pm") {
        (word == "pm" ? p_parts.pm : p_parts.am) = true;
    } else if (ZoneNamed(word, offset)) {
        if (!p_parts.zone) {
            p_parts.zone = true;
            p_parts.offset = offset;
        }
    } else if (word.size() > 3 && (word.rfind("gmt", 0) == 0 || word.rfind("utc", 0) == 0)) {
        ReadOffset(p_sToken.substr(3), p_parts);  // "GMT+0100"
    }
    // Anything else (weekdays, junk) says nothing about the time.
}

}  // namespace

// Subtracting the offset turns local time into UTC: 10:00 at +0100 gives 09:00 UTC.
int64_t DateTime::UnixTime() const {
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
           static_cast<int64_t>(offsetMinutes) * 60;
}

DateTime DateTime::FromUnixTime(int64_t p_lSeconds) {
    // Division truncates toward zero, so negative input is corrected to floor. For example, -1
    // gives day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
    int64_t days = p_lSeconds / 86400;
    int64_t seconds = p_lSeconds % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // The inverse of DaysFromCivil.
    const int64_t shifted = days + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months are counted from March; indexes 10 and 11 are January and February of the following
    // year, hence the year bump below.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    DateTime time;
    time.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    time.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(seconds / 3600);
    time.minute = static_cast<int>(seconds / 60 % 60);
    time.second = static_cast<int>(seconds % 60);
    return time;
}

// Tokens are split at blanks, commas and comments, and at most 64 are read.
std::optional<DateTime> ParseDate(std::string_view p_sText) {
    DateParts parts;
    size_t i = 0;
    int tokens = 0;
    while (i < p_sText.size() && tokens < 64) {
        const char c = p_sText[i];
        if (IsBlank(c) || c == ',') {
            ++i;
        } else if (c == '(') {
            // Comments may nest; an unclosed one runs to the end of the text.
            int depth = 0;
            for (; i < p_sText.size(); ++i) {
                if (p_sText[i] == '(') ++depth;
                if (p_sText[i] == ')' && --depth == 0) break;
            }
            ++i;
        } else {
            size_t end = i;
            while (end < p_sText.size() && !IsBlank(p_sText[end]) && p_sText[end] != ',' && p_sText[end] != '(') ++end;
            ReadToken(p_sText.substr(i, end - i), parts);
            ++tokens;
            i = end;
        }
    }
    // Day, month and year are required; the time is optional and defaults to midnight.
    if (parts.day < 1 || parts.month < 1 || parts.month > 12 || parts.year < 0) return std::nullopt;
    DateTime time;
    time.year = parts.year;
    // Years 0..49 become the 2000s and 50..99 the 1900s; a three-digit year adds 1900, so "112" is
    // 2012.
    if (parts.yearText.size() <= 2) {
        time.year += time.year < 50 ? 2000 : 1900;  // as RFC 5322 reads two-digit years
    } else if (parts.yearText.size() == 3) {
        time.year += 1900;
    }
    time.month = parts.month;
    time.day = parts.day;
    // The day is checked against the month's length, so 29 Feb 2023 fails.
    if (time.year < 1 || time.year > 9999 || time.day > DaysInMonth(time.year, time.month)) return std::nullopt;
    if (parts.hour >= 0) {
        time.hour = parts.hour;
        if (parts.pm && time.hour < 12) time.hour += 12;
        // For example, "12:30 am" becomes 00:30.
        if (parts.am && time.hour == 12) time.hour = 0;
        time.minute = parts.minute;
        time.second = parts.second == 60 ? 59 : parts.second;  // a leap second
        if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
    }
    // Without a zone the offset stays 0, so the time is read as UTC.
    time.offsetMinutes = parts.offset;
    return time;
}

}  // namespace qm::mime
