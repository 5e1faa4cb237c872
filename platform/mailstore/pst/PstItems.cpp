// Appointments, meetings, contacts, tasks and notes as calendars and address
// books read them. See PstItems.h.
#include "platform/mailstore/pst/PstItems.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <cstring>

namespace qm::pst {
namespace {

// The property sets of the items' named properties.
constexpr Guid kPsetAppointment = MakeGuid(0x00062002, 0, 0, 0xC000000000000046);
constexpr Guid kPsetTask = MakeGuid(0x00062003, 0, 0, 0xC000000000000046);
constexpr Guid kPsetAddress = MakeGuid(0x00062004, 0, 0, 0xC000000000000046);
constexpr Guid kPsetCommon = MakeGuid(0x00062008, 0, 0, 0xC000000000000046);
constexpr Guid kPsetMeeting = MakeGuid(0x6ED8DA90, 0x450B, 0x101B, 0x98DA00AA003F1305);

// Seconds from 1601 to 1970 expressed in minutes (11644473600 / 60 = 194074560), because
// recurrence patterns count their dates and times in minutes since 1601.
constexpr std::int64_t kFileTimeTo1970 = 11644473600LL;      // seconds from 1601 to 1970
constexpr std::int64_t kMinutes1601To1970 = 11644473600LL / 60;

// Reads a little-endian 16-bit value at p_ib. If the value would run past the end, it throws
// cPstError instead of reading out of bounds, so every reader below that builds on it reports a
// short buffer as that error.
std::uint16_t Le16(const Bytes& p_ab, std::size_t p_ib)
{
    if (p_ib + 2 > p_ab.size())
        throw cPstError("the value breaks off at offset " + std::to_string(p_ib));
    return static_cast<std::uint16_t>(p_ab[p_ib] | (p_ab[p_ib + 1] << 8));
}

std::uint32_t Le32(const Bytes& p_ab, std::size_t p_ib)
{
    // Built from two Le16 reads, so the second read's bounds check guards all four bytes. For
    // example, the bytes 01 02 03 04 give 0x04030201.
    return static_cast<std::uint32_t>(Le16(p_ab, p_ib)) | (static_cast<std::uint32_t>(Le16(p_ab, p_ib + 2)) << 16);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts the year from March, so a leap day falls at the end of it. Trace for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct cCivil {
    int y = 1970;
    unsigned m = 1, d = 1, hh = 0, mm = 0, ss = 0;
    unsigned dow = 4;   // 0 Sunday
};

cCivil CivilFromSeconds(std::int64_t p_t)
{
    // Floors toward minus infinity so negative times keep a time of day between 0 and 86399. For
    // example, t = −1 gives days = −1 and secs = 86399, which is 23:59:59 on 1969-12-31.
    std::int64_t days = p_t >= 0 ? p_t / 86400 : -((-p_t + 86399) / 86400);
    const std::int64_t secs = p_t - days * 86400;
    cCivil c;
    c.hh = static_cast<unsigned>(secs / 3600);
    c.mm = static_cast<unsigned>(secs / 60 % 60);
    c.ss = static_cast<unsigned>(secs % 60);
    // Day 0 (1970-01-01) was a Thursday, so it maps to 4. Adding 11 keeps the sum positive,
    // because days % 7 is never below −6. For example, day −1 gives (−1 + 11) % 7 = 3, a
    // Wednesday.
    c.dow = static_cast<unsigned>(((days % 7) + 11) % 7);
    // Moves the epoch to 0000-03-01 and runs DaysFromCivil in reverse. mp counts months from
    // March, so months 10 and 11 of that count are January and February of the next year.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    c.d = doy - (153 * mp + 2) / 5 + 1;
    c.m = mp < 10 ? mp + 3 : mp - 9;
    c.y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (c.m <= 2));
    return c;
}

std::int64_t SecondsFromFileTime(std::uint64_t p_ft) { return static_cast<std::int64_t>(p_ft / 10000000ULL) - kFileTimeTo1970; }
std::int64_t SecondsFromMinutes1601(std::uint32_t p_n) { return (static_cast<std::int64_t>(p_n) - kMinutes1601To1970) * 60; }

// Output is written with vsnprintf into a 256-byte buffer, so a result longer than 255 bytes is
// cut at that length.
std::string Format(const char* p_sFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* p_sFormat, ...)
{
    char ac[256];
    va_list args;
    va_start(args, p_sFormat);
    std::vsnprintf(ac, sizeof ac, p_sFormat, args);
    va_end(args);
    return ac;
}

// A parameter value: between quotes when it holds a separator; quotes and
// line ends, which no parameter may hold, become what is closest.
std::string EscapeParam(std::string_view p_s)
{
    // For example, "Smith, John" comes back as "Smith, John" in double quotes. The text Say "hi"
    // comes back as Say 'hi', unquoted, because it holds no separator.
    std::string s;
    bool bQuote = false;
    for (char c : p_s) {
        if (c == '"')
            c = '\'';
        else if (c == '\r' || c == '\n')
            c = ' ';
        if (c == ',' || c == ';' || c == ':')
            bQuote = true;
        s += c;
    }
    return bQuote ? '"' + s + '"' : s;
}

std::string IcalDate(std::int64_t p_t)
{
    // Writes the seconds as given, with no zone applied. Callers pass either a local time or UTC,
    // and only IcalUtc marks the result as UTC.
    const cCivil c = CivilFromSeconds(p_t);
    return Format("%04d%02u%02u", c.y, c.m, c.d);
}
std::string IcalDateTime(std::int64_t p_t)
{
    const cCivil c = CivilFromSeconds(p_t);
    return Format("%04d%02u%02uT%02u%02u%02u", c.y, c.m, c.d, c.hh, c.mm, c.ss);
}
// Appends Z, so the caller must pass a UTC instant and not a local time.
std::string IcalUtc(std::int64_t p_t) { return IcalDateTime(p_t) + "Z"; }

std::string OffsetText(std::int32_t p_lMinutes)
{
    // The argument is minutes east of UTC. For example, −300 gives "-0500" and 330 gives "+0530";
    // zero counts as positive and gives "+0000".
    const char sign = p_lMinutes < 0 ? '-' : '+';
    const std::int32_t a = p_lMinutes < 0 ? -p_lMinutes : p_lMinutes;
    return Format("%c%02d%02d", sign, a / 60, a % 60);
}

// The local time (seconds since 1970, as if UTC) of a yearly change in p_nYear.
std::int64_t ChangeInYear(const cTzTime& p_st, int p_nYear)
{
    std::int64_t day;
    // A nonzero year means a single fixed date. A zero year means a yearly rule: the wDay-th
    // wDayOfWeek of wMonth, where 5 means the last one.
    if (p_st.wYear != 0) {
        day = DaysFromCivil(p_st.wYear, p_st.wMonth, p_st.wDay);
    } else {
        const std::int64_t first = DaysFromCivil(p_nYear, p_st.wMonth, 1);
        const unsigned dowFirst = CivilFromSeconds(first * 86400).dow;
        // Worked example for the second Sunday of March 2024: March 1 is a Friday (dow 5), (0 + 7
        // − 5) % 7 = 2 gives March 3, and one more week gives March 10. A wDay of 0 is treated as
        // 1.
        std::int64_t d = first + (p_st.wDayOfWeek + 7 - dowFirst) % 7 + 7 * (std::max<int>(p_st.wDay, 1) - 1);
        const unsigned month = p_st.wMonth;
        // Worked example for the last Sunday of October 2024: the first Sunday is October 6, and
        // four more weeks overshoot to November 3. One step back gives October 27.
        while (CivilFromSeconds(d * 86400).m != month)
            d -= 7;   // week 5: the last such day of the month
        day = d;
    }
    // Only the time of day is added, with no offset, so the result is a local wall time. Callers
    // subtract the offset themselves.
    return day * 86400 + p_st.wHour * 3600 + p_st.wMinute * 60 + p_st.wSecond;
}

// Indexed by day of week with 0 for Sunday, matching cCivil::dow and the bit positions of
// recurrence day masks. kMonthNames is indexed by month minus one.
const char* const kDayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// --- reading an item's values ---------------------------------------------

const cPropValue* Named(const cMessage& p_o, const Guid& p_guid, std::uint32_t p_lid)
{
    // Gives null both when the message has no mapping for the name and when the mapped property is
    // absent.
    const auto id = p_o.FindNamedProperty(p_guid, p_lid);
    return id ? p_o.Props().Find(*id) : nullptr;
}

std::string NamedString(const cMessage& p_o, const Guid& p_guid, std::uint32_t p_lid)
{
    const cPropValue* pv = Named(p_o, p_guid, p_lid);
    // Only the two string types are converted. A property of any other type reads as an empty
    // string, just like a missing one.
    if (!pv || (pv->wType != kPtUnicode && pv->wType != kPtString8))
        return {};
    return pv->AsString(p_o.CodePage(), p_o.Decoder());
}

std::optional<std::int64_t> NamedInteger(const cMessage& p_o, const Guid& p_guid, std::uint32_t p_lid)
{
    const cPropValue* pv = Named(p_o, p_guid, p_lid);
    return pv ? pv->AsInteger() : std::nullopt;
}

// A time value (FILETIME) as seconds since 1970; nothing when absent.
std::optional<std::int64_t> NamedTime(const cMessage& p_o, const Guid& p_guid, std::uint32_t p_lid)
{
    const cPropValue* pv = Named(p_o, p_guid, p_lid);
    if (!pv || pv->wType != kPtSysTime)
        return std::nullopt;
    const auto o = pv->AsInteger();
    // Rejects zero, negative and very large FILETIMEs before converting, so that the conversion to
    // seconds cannot overflow or run backwards.
    if (!o || *o <= 0 || *o >= 0x7FFFFFFFFFFFFFFFLL / 2)
        return std::nullopt;
    // Outlook's "none" date (4501-01-01) is no date.
    const std::int64_t t = SecondsFromFileTime(static_cast<std::uint64_t>(*o));
    if (t >= 79365542400LL)
        return std::nullopt;
    return t;
}

std::optional<std::int64_t> TimeOf(const cMessage& p_o, std::uint16_t p_wId)
{
    // Works like NamedTime, but for a plain property id. It has no upper check on the raw value,
    // only the same cutoff for the "none" date.
    const cPropValue* pv = p_o.Props().Find(p_wId);
    if (!pv || pv->wType != kPtSysTime)
        return std::nullopt;
    const auto o = pv->AsInteger();
    if (!o || *o <= 0)
        return std::nullopt;
    const std::int64_t t = SecondsFromFileTime(static_cast<std::uint64_t>(*o));
    if (t >= 79365542400LL)
        return std::nullopt;
    return t;
}

Bytes NamedBinary(const cMessage& p_o, const Guid& p_guid, std::uint32_t p_lid)
{
    const cPropValue* pv = Named(p_o, p_guid, p_lid);
    return pv && pv->wType == kPtBinary ? pv->data : Bytes();
}

std::vector<std::string> Categories(const cMessage& p_o)
{
    std::vector<std::string> a;
    // The categories are the "Keywords" name in the public strings set. They may be stored as one
    // string or as a multi-valued list.
    const auto id = p_o.FindNamedProperty(kPsPublicStrings, std::string("Keywords"));
    const cPropValue* pv = id ? p_o.Props().Find(*id) : nullptr;
    if (!pv)
        return a;
    if (pv->wType & kPtMultiValued) {
        for (const cPropValue& v : pv->Values())
            a.push_back(v.AsString(p_o.CodePage(), p_o.Decoder()));
    } else {
        a.push_back(pv->AsString(p_o.CodePage(), p_o.Decoder()));
    }
    // Drops empty entries, so an item whose categories are all blank yields an empty list and no
    // CATEGORIES line.
    a.erase(std::remove(a.begin(), a.end(), std::string()), a.end());
    return a;
}

std::string PlainText(const cMessage& p_o)
{
    // Uses the plain body when present, and otherwise converts the RTF body. A conversion error
    // leaves the text empty rather than failing the whole item.
    std::string s = p_o.Body();
    if (s.empty() && p_o.HasRtf()) {
        try {
            s = TextFromRtf(p_o.Rtf(), p_o.Decoder());
        } catch (const cPstError&) {
        }
    }
    // Line ends as one kind; the writers give them as the format wants.
    std::string out;
    // For example, "a\r\nb\rc\0" becomes "a\nb\nc": CRLF and lone CR both become LF, and NUL bytes
    // are dropped.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else if (s[i] != '\0') {
            out += s[i];
        }
    }
    // Trailing line ends and spaces are trimmed, so a body that is only whitespace counts as
    // empty, and callers skip the property.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::string HexUpper(const Bytes& p_ab)
{
    // Two uppercase hex digits per byte, high nibble first. For example, {0x0A, 0xFF} gives
    // "0AFF".
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : p_ab) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// Every kind decision in this file goes through this property, read as a string and matched by
// ItemKindOf.
std::string MessageClass(const cMessage& p_o) { return p_o.String(0x001A); }

// --- the parts of a calendar item -----------------------------------------

// The occurrences taken out of a series: the deleted dates (original ones,
// at midnight) lists both those and the changed ones, which the exceptions
// name by their original start.
std::vector<std::uint32_t> TakenOut(const cRecurrence& p_o)
{
    // Times are minutes since 1601, and n − n % 1440 is midnight of that day. An exception whose
    // original start is minute 600 of day D hides the deleted entry for D's midnight, because that
    // occurrence is written as its own component and must not also be an EXDATE.
    std::set<std::uint32_t> setChanged;
    for (const cRecurrenceException& e : p_o.aExceptions)
        setChanged.insert(e.nOriginalStart - e.nOriginalStart % 1440);
    std::vector<std::uint32_t> a;
    for (std::uint32_t n : p_o.aDeleted)
        if (setChanged.count(n - n % 1440) == 0)
            a.push_back(n);
    return a;
}

struct cTimes {
    // Times are seconds since 1970 in UTC. When the zones are absent, the writers fall back to UTC
    // text.
    std::optional<std::int64_t> tStart, tEnd;   // UTC
    std::optional<cTimeZone> oStartZone, oEndZone;
    bool bAllDay = false;
};

int YearOf(std::int64_t p_t) { return CivilFromSeconds(p_t).y; }

cTimes TimesOf(const cMessage& p_o, bool p_bTask)
{
    cTimes o;
    // Tasks take the start and due dates from the task set and are always treated as all-day, so
    // no zone is looked up.
    if (p_bTask) {
        o.tStart = NamedTime(p_o, kPsetTask, 0x8104);
        o.tEnd = NamedTime(p_o, kPsetTask, 0x8105);
        o.bAllDay = true;
        return o;
    }
    // Each time comes from the appointment set first and the common set second.
    o.tStart = NamedTime(p_o, kPsetAppointment, 0x820D);
    if (!o.tStart)
        o.tStart = NamedTime(p_o, kPsetCommon, 0x8516);
    o.tEnd = NamedTime(p_o, kPsetAppointment, 0x820E);
    if (!o.tEnd)
        o.tEnd = NamedTime(p_o, kPsetCommon, 0x8517);
    o.bAllDay = NamedInteger(p_o, kPsetAppointment, 0x8215).value_or(0) != 0;
    // The year selects which rule of a zone definition applies. Without a start time, 2000 is
    // used.
    const int nYear = o.tStart ? YearOf(*o.tStart) : 2000;
    // Zone sources are tried in this order: the start and end definitions, then a third definition
    // for the start, and finally the older fixed structure for the start, named by its stored
    // description or "Local".
    o.oStartZone = ParseTimeZoneDefinition(NamedBinary(p_o, kPsetAppointment, 0x825E), nYear);
    o.oEndZone = ParseTimeZoneDefinition(NamedBinary(p_o, kPsetAppointment, 0x825F), o.tEnd ? YearOf(*o.tEnd) : nYear);
    if (!o.oStartZone)
        o.oStartZone = ParseTimeZoneDefinition(NamedBinary(p_o, kPsetAppointment, 0x8260), nYear);
    if (!o.oStartZone) {
        std::string sName = NamedString(p_o, kPsetAppointment, 0x8234);
        o.oStartZone = ParseTimeZoneStruct(NamedBinary(p_o, kPsetAppointment, 0x8233), sName.empty() ? "Local" : sName);
    }
    // An end zone that cannot be read borrows the start zone, so the end is never written in UTC
    // while the start has a zone.
    if (!o.oEndZone)
        o.oEndZone = o.oStartZone;
    return o;
}

std::string VTimezone(const cTimeZone& p_oZone, int p_nYear)
{
    std::string s = FoldLine("BEGIN:VTIMEZONE") + FoldLine("TZID:" + EscapeText(p_oZone.sName));
    // The biases are minutes west of UTC, so the sign is flipped. For example, lBias 300 and
    // lStandardBias 0 give −300, which OffsetText writes as "-0500".
    const std::int32_t lStd = -(p_oZone.lBias + p_oZone.lStandardBias);
    const std::int32_t lDst = -(p_oZone.lBias + p_oZone.lDaylightBias);
    if (!p_oZone.HasDaylight()) {
        // A zone without daylight time gets a single STANDARD part starting in 1601, with equal
        // offsets on both sides.
        s += FoldLine("BEGIN:STANDARD") + FoldLine("DTSTART:16010101T000000") + FoldLine("TZOFFSETFROM:" + OffsetText(lStd)) +
             FoldLine("TZOFFSETTO:" + OffsetText(lStd)) + FoldLine("END:STANDARD");
    } else {
        // The rule as it holds from the year before the item's: its first
        // change that year starts it (so that the item's own times lie
        // after an onset), RRULE the following ones.
        auto Part = [&](const char* p_sKind, const cTzTime& p_st, std::int32_t p_lFrom, std::int32_t p_lTo) {
            std::string sPart = FoldLine(std::string("BEGIN:") + p_sKind) +
                                FoldLine("DTSTART:" + IcalDateTime(ChangeInYear(p_st, p_nYear - 1)));
            if (p_st.wYear == 0) {
                // wDay 5 means the last such weekday of the month, which a yearly rule expresses
                // as BYDAY=-1.
                const int nWeek = p_st.wDay >= 5 ? -1 : p_st.wDay;
                sPart += FoldLine(Format("RRULE:FREQ=YEARLY;BYMONTH=%u;BYDAY=%d%s", p_st.wMonth, nWeek, kDayCodes[p_st.wDayOfWeek % 7]));
            }
            return sPart + FoldLine("TZOFFSETFROM:" + OffsetText(p_lFrom)) + FoldLine("TZOFFSETTO:" + OffsetText(p_lTo)) +
                   FoldLine(std::string("END:") + p_sKind);
        };
        // STANDARD switches from the daylight offset to the standard one, and DAYLIGHT switches
        // the other way.
        s += Part("STANDARD", p_oZone.stStandard, lDst, lStd);
        s += Part("DAYLIGHT", p_oZone.stDaylight, lStd, lDst);
    }
    return s + FoldLine("END:VTIMEZONE");
}

// "DTSTART;TZID=...:20110622T073000", or UTC, or a date.
std::string TimeProperty(const std::string& p_sName, std::int64_t p_tUtc, const std::optional<cTimeZone>& p_oZone, bool p_bDate)
{
    if (p_bDate) {
        // Dates are taken in the item's zone. An all-day start at local midnight in UTC+2 is
        // stored as 22:00 UTC of the day before, and converting it back to local time restores the
        // right date.
        const std::int64_t t = p_oZone ? p_oZone->ToLocal(p_tUtc) : p_tUtc;
        return FoldLine(p_sName + ";VALUE=DATE:" + IcalDate(t));
    }
    if (p_oZone)
        return FoldLine(p_sName + ";TZID=" + EscapeParam(p_oZone->sName) + ":" + IcalDateTime(p_oZone->ToLocal(p_tUtc)));
    return FoldLine(p_sName + ":" + IcalUtc(p_tUtc));
}

struct cPerson {
    std::string sName, sAddress;
    std::int32_t nType = 0, nFlags = 0, nTrack = 0;
};

// An address as a URI value: what a file holds may hold line ends, which
// would start lines of their own in the calendar or card.
std::string NoControls(std::string_view p_s)
{
    std::string s;
    // Drops bytes below 0x20 and DEL. Bytes of 0x80 and above are kept, so UTF-8 addresses
    // survive.
    for (char c : p_s)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            s += c;
    return s;
}

std::string CalAddress(const std::string& p_sAddress)
{
    // An Exchange directory name or nothing: no mail address to give.
    return p_sAddress.empty() ? std::string("mailto:invalid:nomail") : "mailto:" + NoControls(p_sAddress);
}

std::string PersonParams(const cPerson& p_o)
{
    std::string s;
    if (!p_o.sName.empty())
        s += ";CN=" + EscapeParam(p_o.sName);
    return s;
}

const char* PartStat(std::int32_t p_nTrack)
{
    // Maps a recipient's track status to PARTSTAT. Any value other than 2, 3 or 4 becomes
    // NEEDS-ACTION.
    switch (p_nTrack) {
        case 2: return "TENTATIVE";
        case 3: return "ACCEPTED";
        case 4: return "DECLINED";
        default: return "NEEDS-ACTION";
    }
}

std::string SenderAddress(const cMessage& p_o)
{
    // For an address type of "EX", properties 0x5D01 and then 0x5D02 are tried first. The first
    // one that is not empty wins.
    if (p_o.String(0x0C1E) == "EX") {
        for (std::uint16_t w : {std::uint16_t(0x5D01), std::uint16_t(0x5D02)})
            if (std::string s = p_o.String(w); !s.empty())
                return s;
    }
    std::string s = p_o.String(0x0065);   // sent representing: whom the meeting is for
    // The represented address stands unless it is empty or has no '@'. In that case the sender
    // address replaces it, but only when that is not empty either.
    if (s.empty() || s.find('@') == std::string::npos)
        s = p_o.SenderAddress().empty() ? s : p_o.SenderAddress();
    return s;
}

std::optional<cPerson> Organizer(const cMessage& p_o, const std::vector<cRecipient>& p_aRecipients)
{
    // The first recipient with flag 0x2 is the organizer. Otherwise the organizer is built from
    // the message's own name and sender properties.
    for (const cRecipient& r : p_aRecipients)
        if (r.nFlags & 0x2)
            return cPerson{r.sName, r.sAddress, r.nType, r.nFlags, r.nTrackStatus};
    cPerson o;
    o.sName = p_o.String(0x0042);
    if (o.sName.empty())
        o.sName = p_o.SenderName();
    o.sAddress = SenderAddress(p_o);
    // Returns nothing when neither a name nor an address could be found, so callers write no
    // organizer.
    if (o.sName.empty() && o.sAddress.empty())
        return std::nullopt;
    return o;
}

std::vector<cPerson> Attendees(const std::vector<cRecipient>& p_aRecipients)
{
    std::vector<cPerson> a;
    for (const cRecipient& r : p_aRecipients) {
        if (r.nFlags & 0x2)
            continue;   // the organizer
        // Only recipient types 1 to 3 become attendees. Event maps type 2 to optional and type 3
        // to a resource, and anything else is required.
        if (r.nType < 1 || r.nType > 3)
            continue;
        a.push_back(cPerson{r.sName, r.sAddress, r.nType, r.nFlags, r.nTrackStatus});
    }
    return a;
}

std::string JoinNames(const std::vector<cPerson>& p_a)
{
    std::string s;
    for (const cPerson& o : p_a) {
        if (!s.empty())
            s += "; ";
        // Writes "name <address>", or just the name when the address is empty or the same, or just
        // the address when there is no name. Entries are separated by "; ".
        s += o.sName.empty() ? o.sAddress : (o.sAddress.empty() || o.sAddress == o.sName ? o.sName : o.sName + " <" + o.sAddress + ">");
    }
    return s;
}

std::string Uid(const cMessage& p_o)
{
    // Tries meeting-set ids 0x0023 and then 0x0003. The id needs at least 20 bytes, because bytes
    // 16 to 19 are zeroed.
    for (std::uint32_t lid : {0x0023u, 0x0003u}) {
        Bytes ab = NamedBinary(p_o, kPsetMeeting, lid);
        if (ab.size() >= 20) {
            // The id of the whole series: the instance date (bytes 16 to 19)
            // is zero in it.
            std::fill(ab.begin() + 16, ab.begin() + 20, 0);
            return HexUpper(ab);
        }
    }
    // Without a meeting id, the hex form of binary 0x300B or 0x0FF9 is used. Failing both, the
    // node id is used: node 0x200044 gives "item-00200044@outlook-data-file".
    for (std::uint16_t w : {std::uint16_t(0x300B), std::uint16_t(0x0FF9)}) {
        const cPropValue* pv = p_o.Props().Find(w);
        if (pv && pv->wType == kPtBinary && !pv->data.empty())
            return HexUpper(pv->data) + "@outlook-data-file";
    }
    return Format("item-%08X@outlook-data-file", p_o.Nid());
}

const char* BusyStatusText(std::int64_t p_l)
{
    // Value 2 and any unknown value map to BUSY.
    switch (p_l) {
        case 0: return "FREE";
        case 1: return "TENTATIVE";
        case 3: return "OOF";
        case 4: return "WORKINGELSEWHERE";
        default: return "BUSY";
    }
}

std::string Stamps(const cMessage& p_o)
{
    std::string s;
    const auto tCreated = TimeOf(p_o, 0x3007);
    const auto tModified = TimeOf(p_o, 0x3008);
    // DTSTAMP is when this file's information was made: the item's last
    // change keeps every export of the same item the same.
    const std::int64_t tStamp = tModified ? *tModified : tCreated ? *tCreated : 0;
    // With neither time present, tStamp is 0 and DTSTAMP reads 19700101T000000Z.
    s += FoldLine("DTSTAMP:" + IcalUtc(tStamp));
    if (tCreated)
        s += FoldLine("CREATED:" + IcalUtc(*tCreated));
    if (tModified)
        s += FoldLine("LAST-MODIFIED:" + IcalUtc(*tModified));
    return s;
}

std::string CategoriesLine(const cMessage& p_o)
{
    const std::vector<std::string> a = Categories(p_o);
    if (a.empty())
        return {};
    std::string s = "CATEGORIES:";
    for (std::size_t i = 0; i < a.size(); ++i)
        s += (i ? "," : "") + EscapeText(a[i]);
    return FoldLine(s);
}

std::string Event(const cMessage& p_o, eItemKind p_eKind, std::string& p_sZones)
{
    // Builds the master VEVENT in s and the changed occurrences in sChanged. VTIMEZONE blocks go
    // out through p_sZones, which the caller must place before the returned text.
    const cTimes oTimes = TimesOf(p_o, false);
    const std::vector<cRecipient> aRecipients = p_o.Recipients();
    const std::string sUid = Uid(p_o);
    std::string s = FoldLine("BEGIN:VEVENT") + FoldLine("UID:" + sUid) + Stamps(p_o);
    if (auto o = NamedInteger(p_o, kPsetAppointment, 0x8201))
        s += FoldLine(Format("SEQUENCE:%lld", static_cast<long long>(*o)));
    s += FoldLine("SUMMARY:" + EscapeText(p_o.Subject()));
    std::set<std::string> setZones;
    auto AddZone = [&](const std::optional<cTimeZone>& p_oZone, std::int64_t p_t) {
        // Each zone name is written once, even when the start and end share it. All-day events get
        // no VTIMEZONE, since their dates carry no zone.
        if (p_oZone && !oTimes.bAllDay && setZones.insert(p_oZone->sName).second)
            p_sZones += VTimezone(*p_oZone, YearOf(p_t));
    };
    if (oTimes.tStart) {
        AddZone(oTimes.oStartZone, *oTimes.tStart);
        s += TimeProperty("DTSTART", *oTimes.tStart, oTimes.oStartZone, oTimes.bAllDay);
    }
    if (oTimes.tEnd) {
        std::optional<cTimeZone> oEndZone = oTimes.oEndZone;
        // An end zone with the same name as the start zone is replaced by it. The TZID then refers
        // to the single block written for the start.
        if (oEndZone && oTimes.oStartZone && oEndZone->sName == oTimes.oStartZone->sName)
            oEndZone = oTimes.oStartZone;
        AddZone(oEndZone, *oTimes.tEnd);
        s += TimeProperty("DTEND", *oTimes.tEnd, oEndZone, oTimes.bAllDay);
    }
    // The recurrence: its rule, the occurrences taken out, and each changed
    // occurrence as a component of its own behind the series.
    std::string sChanged;
    const Bytes abRecur = NamedBinary(p_o, kPsetAppointment, 0x8216);
    // A recurrence is written only when there is a start time. Without one, the series has no
    // anchor.
    if (!abRecur.empty() && oTimes.tStart) {
        try {
            const cRecurrence oRecur = ParseRecurrence(abRecur);
            const std::optional<cTimeZone>& oZone = oTimes.oStartZone;
            auto LocalToUtc = [&](std::int64_t p_tLocal) { return oZone ? oZone->ToUtc(p_tLocal) : p_tLocal; };
            std::string sUntil;
            if (oRecur.nEndType == 0x2021) {
                // The end date's midnight plus the start offset gives the local start of the last
                // occurrence. For example, an offset of 540 means 09:00 that day. It is converted
                // to UTC unless the event is all-day.
                const std::int64_t tLast = SecondsFromMinutes1601(oRecur.nEndDate) + 60LL * oRecur.nStartOffset;
                sUntil = oTimes.bAllDay ? IcalDate(tLast) : IcalUtc(LocalToUtc(tLast));
            }
            s += FoldLine("RRULE:" + RecurrenceRule(oRecur, sUntil));
            auto Instance = [&](const std::string& p_sName, std::uint32_t p_nLocalMinutes) {
                // The minute counts are local wall times. With a zone they are written with TZID.
                // Without one, the local time is written as if it were UTC.
                const std::int64_t tLocal = SecondsFromMinutes1601(p_nLocalMinutes);
                if (oTimes.bAllDay)
                    return FoldLine(p_sName + ";VALUE=DATE:" + IcalDate(tLocal));
                if (oZone)
                    return FoldLine(p_sName + ";TZID=" + EscapeParam(oZone->sName) + ":" + IcalDateTime(tLocal));
                return FoldLine(p_sName + ":" + IcalUtc(tLocal));
            };
            for (std::uint32_t nDeleted : TakenOut(oRecur))
                s += Instance("EXDATE", nDeleted + oRecur.nStartOffset);
            const std::string sLocation = NamedString(p_o, kPsetAppointment, 0x8208);
            // Each changed occurrence repeats the UID and names its original start in
            // RECURRENCE-ID. A subject or location that the exception does not carry falls back to
            // the master's.
            for (const cRecurrenceException& e : oRecur.aExceptions) {
                sChanged += FoldLine("BEGIN:VEVENT") + FoldLine("UID:" + sUid) + Stamps(p_o);
                sChanged += Instance("RECURRENCE-ID", e.nOriginalStart);
                sChanged += FoldLine("SUMMARY:" + EscapeText(e.sSubject ? *e.sSubject : p_o.Subject()));
                sChanged += Instance("DTSTART", e.nStart) + Instance("DTEND", e.nEnd);
                if (const std::string sWhere = e.sLocation ? *e.sLocation : sLocation; !sWhere.empty())
                    sChanged += FoldLine("LOCATION:" + EscapeText(sWhere));
                if (e.lBusyStatus)
                    sChanged += FoldLine(std::string("X-MICROSOFT-CDO-BUSYSTATUS:") + BusyStatusText(*e.lBusyStatus));
                sChanged += FoldLine("END:VEVENT");
            }
        } catch (const cPstError&) {
            // A pattern that cannot be read leaves the first occurrence.
        }
    }
    if (const std::string sLocation = NamedString(p_o, kPsetAppointment, 0x8208); !sLocation.empty())
        s += FoldLine("LOCATION:" + EscapeText(sLocation));
    if (const std::string sBody = PlainText(p_o); !sBody.empty())
        s += FoldLine("DESCRIPTION:" + EscapeText(sBody));
    const auto oOrganizer = Organizer(p_o, aRecipients);
    const std::vector<cPerson> aAttendees = Attendees(aRecipients);
    if (oOrganizer && (!aAttendees.empty() || p_eKind != eItemKind::Appointment))
        s += FoldLine("ORGANIZER" + PersonParams(*oOrganizer) + ":" + CalAddress(oOrganizer->sAddress));
    if (p_eKind == eItemKind::MeetingResponse && oOrganizer) {
        // A reply: its sender answers, as its class says.
        const std::string sClass = MessageClass(p_o);
        // For example, "IPM.Schedule.Meeting.Resp.Pos" gives ACCEPTED and ".Neg" gives DECLINED.
        // Any other reply class is TENTATIVE.
        const char* sStat = sClass.find(".Pos") != std::string::npos   ? "ACCEPTED"
                            : sClass.find(".Neg") != std::string::npos ? "DECLINED"
                                                                       : "TENTATIVE";
        cPerson oSender{p_o.SenderName(), SenderAddress(p_o)};
        s += FoldLine("ATTENDEE" + PersonParams(oSender) + ";PARTSTAT=" + sStat + ":" + CalAddress(oSender.sAddress));
    } else {
        for (const cPerson& a : aAttendees) {
            const char* sRole = a.nType == 2 ? "OPT-PARTICIPANT" : a.nType == 3 ? "NON-PARTICIPANT" : "REQ-PARTICIPANT";
            std::string sLine = "ATTENDEE" + PersonParams(a) + (a.nType == 3 ? ";CUTYPE=RESOURCE" : "") + ";ROLE=" + sRole +
                                ";PARTSTAT=" + PartStat(a.nTrack) + ":" + CalAddress(a.sAddress);
            s += FoldLine(sLine);
        }
    }
    // A missing busy status counts as 2, which is BUSY and OPAQUE. Only 0 makes the event
    // TRANSPARENT.
    const std::int64_t lBusy = NamedInteger(p_o, kPsetAppointment, 0x8205).value_or(2);
    s += FoldLine(lBusy == 0 ? "TRANSP:TRANSPARENT" : "TRANSP:OPAQUE");
    s += FoldLine(std::string("X-MICROSOFT-CDO-BUSYSTATUS:") + BusyStatusText(lBusy));
    // A cancellation is always CANCELLED. Otherwise a tentative busy status gives TENTATIVE and
    // anything else gives CONFIRMED.
    if (p_eKind == eItemKind::MeetingCancel)
        s += FoldLine("STATUS:CANCELLED");
    else if (lBusy == 1)
        s += FoldLine("STATUS:TENTATIVE");
    else
        s += FoldLine("STATUS:CONFIRMED");
    s += CategoriesLine(p_o);
    // Sensitivity 2 gives PRIVATE and 3 gives CONFIDENTIAL. Other values add no CLASS line.
    if (const std::int64_t lSens = p_o.Integer(0x0036).value_or(0); lSens == 2 || lSens == 3)
        s += FoldLine(lSens == 2 ? "CLASS:PRIVATE" : "CLASS:CONFIDENTIAL");
    if (NamedInteger(p_o, kPsetCommon, 0x8503).value_or(0) != 0) {
        // The reminder defaults to 15 minutes when the flag is set but no time is stored. Negative
        // values become 0, so 30 gives TRIGGER:-PT30M.
        const std::int64_t lMinutes = NamedInteger(p_o, kPsetCommon, 0x8501).value_or(15);
        s += FoldLine("BEGIN:VALARM") + FoldLine("ACTION:DISPLAY") + FoldLine("DESCRIPTION:" + EscapeText(p_o.Subject().empty() ? "Reminder" : p_o.Subject())) +
             FoldLine(Format("TRIGGER:-PT%lldM", static_cast<long long>(lMinutes < 0 ? 0 : lMinutes))) + FoldLine("END:VALARM");
    }
    s += FoldLine("END:VEVENT");
    // Changed occurrences follow the master's END:VEVENT as separate components in the same
    // calendar.
    return s + sChanged;
}

std::string Todo(const cMessage& p_o)
{
    const cTimes oTimes = TimesOf(p_o, true);
    std::string s = FoldLine("BEGIN:VTODO") + FoldLine("UID:" + Uid(p_o)) + Stamps(p_o);
    s += FoldLine("SUMMARY:" + EscapeText(p_o.Subject()));
    // A task's dates are days: midnight of the day, kept as if it were UTC.
    if (oTimes.tStart)
        s += FoldLine("DTSTART;VALUE=DATE:" + IcalDate(*oTimes.tStart));
    if (oTimes.tEnd)
        s += FoldLine("DUE;VALUE=DATE:" + IcalDate(*oTimes.tEnd));
    // A missing status is 0. The table index is clamped, so values outside 0 to 4 read as
    // NEEDS-ACTION, and status 3 also maps to NEEDS-ACTION.
    const std::int64_t lStatus = NamedInteger(p_o, kPsetTask, 0x8101).value_or(0);
    static const char* const kStatus[] = {"NEEDS-ACTION", "IN-PROCESS", "COMPLETED", "NEEDS-ACTION", "CANCELLED"};
    s += FoldLine(std::string("STATUS:") + kStatus[lStatus >= 0 && lStatus <= 4 ? lStatus : 0]);
    // The fraction is a double, copied in the machine's byte order. For example, 0.755 gives 75.5
    // + 0.5, which truncates to 76, and the result is clamped to 0 to 100.
    if (const cPropValue* pv = Named(p_o, kPsetTask, 0x8102); pv && pv->wType == kPtDouble && pv->data.size() >= 8) {
        double d = 0;
        std::memcpy(&d, pv->data.data(), 8);
        const int n = static_cast<int>(d * 100 + 0.5);
        s += FoldLine(Format("PERCENT-COMPLETE:%d", std::clamp(n, 0, 100)));
    }
    if (auto t = NamedTime(p_o, kPsetTask, 0x810F))
        s += FoldLine("COMPLETED:" + IcalUtc(*t));
    const std::int64_t lImportance = p_o.Integer(0x0017).value_or(1);
    // Importance 2 or more maps to PRIORITY:1, 0 or less to 9, and 1 or a missing value to 5.
    s += FoldLine(lImportance >= 2 ? "PRIORITY:1" : lImportance <= 0 ? "PRIORITY:9" : "PRIORITY:5");
    if (const std::string sBody = PlainText(p_o); !sBody.empty())
        s += FoldLine("DESCRIPTION:" + EscapeText(sBody));
    s += CategoriesLine(p_o);
    if (NamedInteger(p_o, kPsetCommon, 0x8503).value_or(0) != 0) {
        // A task's reminder is an absolute UTC time. With the flag set but no time stored, no
        // VALARM is written.
        if (auto t = NamedTime(p_o, kPsetCommon, 0x8502))
            s += FoldLine("BEGIN:VALARM") + FoldLine("ACTION:DISPLAY") + FoldLine("DESCRIPTION:" + EscapeText(p_o.Subject())) +
                 FoldLine("TRIGGER;VALUE=DATE-TIME:" + IcalUtc(*t)) + FoldLine("END:VALARM");
    }
    return s + FoldLine("END:VTODO");
}

// --- contacts ---------------------------------------------------------------

struct cPhoneKind {
    std::uint16_t wId;
    const char* sTypes;
    const char* sLabel;
};
// This table's order fixes the order of TEL lines in cards and of phone rows in ItemRows.
const cPhoneKind kPhones[] = {
    {0x3A08, "WORK,VOICE", "Business phone"},   {0x3A1B, "WORK,VOICE", "Business phone 2"},
    {0x3A09, "HOME,VOICE", "Home phone"},       {0x3A2F, "HOME,VOICE", "Home phone 2"},
    {0x3A1C, "CELL,VOICE", "Mobile phone"},     {0x3A1E, "CAR,VOICE", "Car phone"},
    {0x3A21, "PAGER", "Pager"},                 {0x3A24, "WORK,FAX", "Business fax"},
    {0x3A25, "HOME,FAX", "Home fax"},           {0x3A23, "FAX", "Other fax"},
    {0x3A1A, "PREF,VOICE", "Primary phone"},    {0x3A57, "WORK,VOICE,X-COMPANY", "Company main phone"},
    {0x3A1F, "VOICE", "Other phone"},           {0x3A2E, "VOICE,X-ASSISTANT", "Assistant's phone"},
    {0x3A02, "VOICE,X-CALLBACK", "Callback"},   {0x3A1D, "VOICE,X-RADIO", "Radio phone"},
    {0x3A2D, "ISDN", "ISDN"},                   {0x3A4B, "VOICE,X-TTYTDD", "TTY/TDD phone"},
    {0x3A2C, "X-TELEX", "Telex"},
};

struct cAddressKind {
    const char* sType;
    const char* sLabel;
    std::uint16_t wPoBox, wStreet, wCity, wState, wPostal, wCountry;
    std::uint32_t lidStreet, lidCity, lidState, lidPostal, lidCountry;   // the named copy (work address)
};
// Only the work address has named fallbacks. A zero lid means none, and Part then skips the named
// lookup.
const cAddressKind kAddresses[] = {
    {"WORK", "Business address", 0x3A2B, 0x3A29, 0x3A27, 0x3A28, 0x3A2A, 0x3A26, 0x8045, 0x8046, 0x8047, 0x8048, 0x8049},
    {"HOME", "Home address", 0x3A5E, 0x3A5D, 0x3A59, 0x3A5C, 0x3A5B, 0x3A5A, 0, 0, 0, 0, 0},
    {"POSTAL", "Other address", 0x3A64, 0x3A63, 0x3A5F, 0x3A62, 0x3A61, 0x3A60, 0, 0, 0, 0, 0},
};

struct cEmail {
    std::string sAddress, sName;
};

std::vector<cEmail> Emails(const cMessage& p_o)
{
    std::vector<cEmail> a;
    // Three slots, each with the display name at the base id, the address type at +2, the address
    // at +3 and the original name at +4.
    for (std::uint32_t lidBase : {0x8080u, 0x8090u, 0x80A0u}) {
        cEmail e;
        const std::string sType = NamedString(p_o, kPsetAddress, lidBase + 2);
        e.sAddress = NamedString(p_o, kPsetAddress, lidBase + 3);
        // An Exchange-type entry, or any address without '@', is replaced by the original name
        // only when that one has an '@'.
        if (sType == "EX" || e.sAddress.find('@') == std::string::npos) {
            // An Exchange entry keeps its SMTP form as the original name.
            const std::string sOriginal = NamedString(p_o, kPsetAddress, lidBase + 4);
            if (sOriginal.find('@') != std::string::npos)
                e.sAddress = sOriginal;
        }
        e.sName = NamedString(p_o, kPsetAddress, lidBase);
        // Slots without an address are dropped. A position in the list is therefore not the slot
        // number, and the first address present becomes the preferred one.
        if (!e.sAddress.empty())
            a.push_back(std::move(e));
    }
    return a;
}

std::optional<std::int64_t> DayOf(const cMessage& p_o, std::uint16_t p_wId, std::uint32_t p_lidLocal)
{
    // The local form, when kept, is the day at midnight; the other is
    // local midnight in UTC, a few hours to either side of it.
    if (auto t = NamedTime(p_o, kPsetAddress, p_lidLocal))
        return *t;
    // Twelve hours are added so the date survives any offset of up to 12 hours. For example, local
    // midnight 2000-05-10 in UTC+2 is 2000-05-09T22:00Z, and +12 h lands on 2000-05-10.
    if (auto t = TimeOf(p_o, p_wId))
        return *t + 12 * 3600;
    return std::nullopt;
}

std::string IsoDate(std::int64_t p_t)
{
    const cCivil c = CivilFromSeconds(p_t);
    return Format("%04d-%02u-%02u", c.y, c.m, c.d);
}

std::string Base64(const Bytes& p_ab)
{
    static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (std::size_t i = 0; i < p_ab.size(); i += 3) {
        // Packs up to three bytes into 24 bits and pads missing ones with '='. For example, "Ma"
        // (0x4D 0x61) becomes "TWE=".
        const std::uint32_t n = (p_ab[i] << 16) | (i + 1 < p_ab.size() ? p_ab[i + 1] << 8 : 0) | (i + 2 < p_ab.size() ? p_ab[i + 2] : 0);
        s += k[(n >> 18) & 63];
        s += k[(n >> 12) & 63];
        s += i + 1 < p_ab.size() ? k[(n >> 6) & 63] : '=';
        s += i + 2 < p_ab.size() ? k[n & 63] : '=';
    }
    return s;
}

// The contact's picture: the attachment Outlook marks as it.
std::optional<std::pair<Bytes, std::string>> Photo(const cMessage& p_o)
{
    try {
        // Takes the first attachment whose property 0x7FFF is true and whose data is not empty.
        // Any read error yields no photo.
        for (const cAttachment& a : p_o.Attachments()) {
            const cPropertyContext oPc(cNodeData::FromSubnode(p_o.Props().Ndb(), p_o.Props().Subnodes(), a.nid));
            const cPropValue* pv = oPc.Find(0x7FFF);
            if (!pv || !pv->AsBool())
                continue;
            Bytes ab = p_o.AttachmentData(a);
            if (ab.empty())
                continue;
            std::string sType = "JPEG";
            // The type is chosen by the leading bytes, and anything not recognised is written as
            // JPEG.
            if (ab.size() > 4 && ab[0] == 0x89 && ab[1] == 'P')
                sType = "PNG";
            else if (ab.size() > 3 && ab[0] == 'G' && ab[1] == 'I')
                sType = "GIF";
            else if (ab.size() > 2 && ab[0] == 'B' && ab[1] == 'M')
                sType = "BMP";
            return std::make_pair(std::move(ab), sType);
        }
    } catch (const cPstError&) {
    }
    return std::nullopt;
}

std::string StructuredValue(std::initializer_list<std::string> p_a)
{
    // Each component is escaped and joined with ';', and empty components are kept so positions
    // hold. For example, {"Doe","John","","",""} gives "Doe;John;;;".
    std::string s;
    bool bFirst = true;
    for (const std::string& x : p_a) {
        if (!bFirst)
            s += ';';
        bFirst = false;
        s += EscapeText(x);
    }
    return s;
}

std::string Card(const cMessage& p_o)
{
    auto S = [&](std::uint16_t w) { return p_o.String(w); };
    std::string s = FoldLine("BEGIN:VCARD") + FoldLine("VERSION:3.0");
    std::string sDisplay = S(0x3001);
    const std::string sGiven = S(0x3A06), sFamily = S(0x3A11), sMiddle = S(0x3A44), sPrefix = S(0x3A45), sSuffix = S(0x3A05);
    const std::vector<cEmail> aEmails = Emails(p_o);
    // FN falls back through file-as, subject and the first e-mail address, because a card needs
    // some FN.
    if (sDisplay.empty())
        sDisplay = NamedString(p_o, kPsetAddress, 0x8005);   // file under
    if (sDisplay.empty())
        sDisplay = p_o.Subject();
    if (sDisplay.empty() && !aEmails.empty())
        sDisplay = aEmails.front().sAddress;
    s += FoldLine("FN:" + EscapeText(sDisplay));
    s += FoldLine("N:" + StructuredValue({sFamily, sGiven, sMiddle, sPrefix, sSuffix}));
    if (const std::string sNick = S(0x3A4F); !sNick.empty())
        s += FoldLine("NICKNAME:" + EscapeText(sNick));
    for (std::size_t i = 0; i < aEmails.size(); ++i) {
        std::string sLine = "EMAIL;TYPE=INTERNET";
        // The first address found is marked PREF.
        if (i == 0)
            sLine += ",PREF";
        if (!aEmails[i].sName.empty() && aEmails[i].sName != aEmails[i].sAddress)
            sLine += ";X-DISPLAY-NAME=" + EscapeParam(aEmails[i].sName);
        s += FoldLine(sLine + ":" + EscapeText(aEmails[i].sAddress));
    }
    for (const cPhoneKind& k : kPhones)
        if (const std::string sPhone = S(k.wId); !sPhone.empty())
            s += FoldLine(std::string("TEL;TYPE=") + k.sTypes + ":" + EscapeText(sPhone));
    for (const cAddressKind& k : kAddresses) {
        // Reads the plain property first, and the named copy only when that is empty and a lid is
        // given.
        auto Part = [&](std::uint16_t w, std::uint32_t lid) {
            std::string x = S(w);
            if (x.empty() && lid)
                x = NamedString(p_o, kPsetAddress, lid);
            return x;
        };
        const std::string sStreet = Part(k.wStreet, k.lidStreet), sCity = Part(k.wCity, k.lidCity),
                          sState = Part(k.wState, k.lidState), sPostal = Part(k.wPostal, k.lidPostal),
                          sCountry = Part(k.wCountry, k.lidCountry), sPoBox = Part(k.wPoBox, 0);
        // An address whose parts are all empty writes no ADR line.
        if ((sStreet + sCity + sState + sPostal + sCountry + sPoBox).empty())
            continue;
        // ADR parts are, in order: PO box, an always-empty extended address, street, city, region,
        // postal code and country.
        s += FoldLine(std::string("ADR;TYPE=") + k.sType + ":" + StructuredValue({sPoBox, "", sStreet, sCity, sState, sPostal, sCountry}));
    }
    const std::string sCompany = S(0x3A16), sDepartment = S(0x3A18);
    if (!sCompany.empty() || !sDepartment.empty())
        s += FoldLine("ORG:" + StructuredValue({sCompany, sDepartment}));
    if (const std::string sTitle = S(0x3A17); !sTitle.empty())
        s += FoldLine("TITLE:" + EscapeText(sTitle));
    if (const std::string sRole = S(0x3A4A); !sRole.empty())
        s += FoldLine("ROLE:" + EscapeText(sRole));
    if (auto t = DayOf(p_o, 0x3A42, 0x80DE))
        s += FoldLine("BDAY:" + IsoDate(*t));
    if (auto t = DayOf(p_o, 0x3A41, 0x80DF))
        s += FoldLine("X-ANNIVERSARY:" + IsoDate(*t));
    // The web page is taken from the named property first, then 0x3A51, then 0x3A50.
    std::string sWeb = NamedString(p_o, kPsetAddress, 0x802B);
    if (sWeb.empty())
        sWeb = S(0x3A51);
    if (sWeb.empty())
        sWeb = S(0x3A50);
    if (!sWeb.empty())
        s += FoldLine("URL:" + EscapeText(sWeb));
    if (const std::string sIm = NamedString(p_o, kPsetAddress, 0x8062); !sIm.empty())
        s += FoldLine("X-MS-IMADDRESS:" + EscapeText(sIm));
    if (const std::string sBody = PlainText(p_o); !sBody.empty())
        s += FoldLine("NOTE:" + EscapeText(sBody));
    const std::vector<std::string> aCategories = Categories(p_o);
    if (!aCategories.empty()) {
        std::string sLine = "CATEGORIES:";
        for (std::size_t i = 0; i < aCategories.size(); ++i)
            sLine += (i ? "," : "") + EscapeText(aCategories[i]);
        s += FoldLine(sLine);
    }
    if (auto o = Photo(p_o))
        s += FoldLine("PHOTO;ENCODING=b;TYPE=" + o->second + ":" + Base64(o->first));
    if (auto t = TimeOf(p_o, 0x3008))
        s += FoldLine("REV:" + IcalUtc(*t));
    return s + FoldLine("END:VCARD");
}

// The members of a distribution list: the one-off entry ids Outlook keeps
// beside the members' own ids, each with the member's name and address.
std::vector<cEmail> ListMembers(const cMessage& p_o)
{
    std::vector<cEmail> a;
    const cPropValue* pv = Named(p_o, kPsetAddress, 0x8054);
    if (!pv || pv->wType != (kPtBinary | kPtMultiValued))
        return a;
    static const std::uint8_t kOneOff[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                             0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    for (const cPropValue& v : pv->Values()) {
        const Bytes& ab = v.data;
        // Entries shorter than 24 bytes, or whose 16 bytes after the first 4 differ from kOneOff,
        // are skipped.
        if (ab.size() < 24 || !std::equal(kOneOff, kOneOff + 16, ab.begin() + 4))
            continue;
        // A 16-bit flag word sits at bytes 22 and 23. Bit 0x8000 selects UTF-16 strings over
        // code-page text.
        const bool bUnicode = (ab[22] | (ab[23] << 8)) & 0x8000;
        std::vector<std::string> aText;
        std::size_t ib = 24;
        // Reads up to three NUL-terminated strings: name, address type, address. An entry that
        // ends before all three is dropped.
        while (aText.size() < 3 && ib < ab.size()) {
            std::size_t ibEnd = ib;
            if (bUnicode) {
                // A UTF-16 string ends at a pair of zero bytes, or at the end of the buffer when
                // there is no terminator.
                while (ibEnd + 1 < ab.size() && (ab[ibEnd] || ab[ibEnd + 1]))
                    ibEnd += 2;
                aText.push_back(cPropValue{kPtUnicode, Bytes(ab.begin() + ib, ab.begin() + ibEnd)}.AsString());
                ib = ibEnd + 2;
            } else {
                while (ibEnd < ab.size() && ab[ibEnd])
                    ++ibEnd;
                aText.push_back(DecodeText(p_o.CodePage(), std::string(ab.begin() + ib, ab.begin() + ibEnd), p_o.Decoder()));
                ib = ibEnd + 1;
            }
        }
        if (aText.size() == 3)
            a.push_back(cEmail{aText[2], aText[0]});
    }
    return a;
}

std::string ListCards(const cMessage& p_o)
{
    std::string sName = NamedString(p_o, kPsetAddress, 0x8053);
    if (sName.empty())
        sName = p_o.Subject();
    const std::vector<cEmail> aMembers = ListMembers(p_o);
    // One card for the list, which address books that know groups take as
    // one, then a card for each member for those that do not.
    std::string s = FoldLine("BEGIN:VCARD") + FoldLine("VERSION:3.0") + FoldLine("FN:" + EscapeText(sName)) +
                    FoldLine("N:" + StructuredValue({sName, "", "", "", ""})) + FoldLine("X-ADDRESSBOOKSERVER-KIND:group");
    for (const cEmail& m : aMembers)
        s += FoldLine("X-ADDRESSBOOKSERVER-MEMBER:mailto:" + NoControls(m.sAddress));
    if (const std::string sBody = PlainText(p_o); !sBody.empty())
        s += FoldLine("NOTE:" + EscapeText(sBody));
    s += FoldLine("END:VCARD");
    for (const cEmail& m : aMembers) {
        // Each member card names the list in CATEGORIES, so address books without groups can still
        // gather the members.
        s += FoldLine("BEGIN:VCARD") + FoldLine("VERSION:3.0") + FoldLine("FN:" + EscapeText(m.sName.empty() ? m.sAddress : m.sName)) +
             FoldLine("N:" + StructuredValue({m.sName.empty() ? m.sAddress : m.sName, "", "", "", ""})) +
             FoldLine("EMAIL;TYPE=INTERNET:" + EscapeText(m.sAddress)) + FoldLine("CATEGORIES:" + EscapeText(sName)) + FoldLine("END:VCARD");
    }
    return s;
}

std::string WhenText(const cMessage& p_o)
{
    // Produces, for example, "Saturday, 22 June 2024 07:30-08:00 (name)" in the item's zones, or
    // "(UTC)" without one.
    const cTimes o = TimesOf(p_o, false);
    if (!o.tStart)
        return {};
    auto Local = [&](std::int64_t t, const std::optional<cTimeZone>& z) { return z ? z->ToLocal(t) : t; };
    const cCivil a = CivilFromSeconds(Local(*o.tStart, o.oStartZone));
    std::string s = Format("%s, %u %s %d", kDayNames[a.dow], a.d, kMonthNames[a.m - 1], a.y);
    if (o.bAllDay) {
        if (o.tEnd) {
            // The end of an all-day event is the midnight after its last day.
            const cCivil b = CivilFromSeconds(Local(*o.tEnd, o.oEndZone) - 86400);
            // A one-day all-day event shows only its start date.
            if (b.y != a.y || b.m != a.m || b.d != a.d)
                s += Format(" to %s, %u %s %d", kDayNames[b.dow], b.d, kMonthNames[b.m - 1], b.y);
        }
        return s + " (all day)";
    }
    s += Format(" %02u:%02u", a.hh, a.mm);
    if (o.tEnd) {
        const cCivil b = CivilFromSeconds(Local(*o.tEnd, o.oEndZone));
        // An end on the start's day shows just the time. Otherwise the full end date and time are
        // written.
        if (b.y == a.y && b.m == a.m && b.d == a.d)
            s += Format("-%02u:%02u", b.hh, b.mm);
        else
            s += Format(" to %s, %u %s %d %02u:%02u", kDayNames[b.dow], b.d, kMonthNames[b.m - 1], b.y, b.hh, b.mm);
    }
    if (o.oStartZone)
        s += " (" + o.oStartZone->sName + ")";
    else
        s += " (UTC)";
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------

eItemKind ItemKindOf(std::string_view p_sMessageClass)
{
    // Matches case-insensitively on a prefix ending at a dot or at the end. "ipm.appointment.x" is
    // an Appointment, but "IPM.AppointmentX" is not.
    auto Is = [&](std::string_view p_sKind) {
        if (p_sMessageClass.size() < p_sKind.size())
            return false;
        for (std::size_t i = 0; i < p_sKind.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(p_sMessageClass[i])) != std::tolower(static_cast<unsigned char>(p_sKind[i])))
                return false;
        return p_sMessageClass.size() == p_sKind.size() || p_sMessageClass[p_sKind.size()] == '.';
    };
    if (Is("IPM.Appointment"))
        return eItemKind::Appointment;
    if (Is("IPM.Schedule.Meeting.Request"))
        return eItemKind::MeetingRequest;
    if (Is("IPM.Schedule.Meeting.Canceled"))
        return eItemKind::MeetingCancel;
    if (Is("IPM.Schedule.Meeting.Resp"))
        return eItemKind::MeetingResponse;
    if (Is("IPM.Contact"))
        return eItemKind::Contact;
    if (Is("IPM.DistList"))
        return eItemKind::DistList;
    if (Is("IPM.Task"))
        return eItemKind::Task;
    if (Is("IPM.StickyNote"))
        return eItemKind::Note;
    if (Is("IPM.Activity"))
        return eItemKind::Journal;
    // Any class not matched above, including an empty one, is Mail.
    return eItemKind::Mail;
}

bool IsCalendarKind(eItemKind p_eKind)
{
    return p_eKind == eItemKind::Appointment || p_eKind == eItemKind::MeetingRequest || p_eKind == eItemKind::MeetingResponse ||
           p_eKind == eItemKind::MeetingCancel;
}

std::int32_t cTimeZone::OffsetAt(std::int64_t p_tUtc) const
{
    // The result is minutes east of UTC, the same sign as OffsetText expects.
    const std::int32_t lStd = -(lBias + lStandardBias);
    if (!HasDaylight())
        return lStd;
    const std::int32_t lDst = -(lBias + lDaylightBias);
    // The year is judged in local standard time, so a UTC instant late on 31 December west of UTC
    // uses the rules of that local year.
    const int nYear = CivilFromSeconds(p_tUtc + 60LL * lStd).y;
    // Each change happens at a local time of the offset before it.
    const std::int64_t tDstStarts = ChangeInYear(stDaylight, nYear) - 60LL * lStd;
    const std::int64_t tDstEnds = ChangeInYear(stStandard, nYear) - 60LL * lDst;
    // When daylight time starts before it ends, as in the north, it lies between the two.
    // Otherwise, as in the south, it is everything outside the standard interval.
    const bool bDst = tDstStarts < tDstEnds ? (p_tUtc >= tDstStarts && p_tUtc < tDstEnds)
                                            : !(p_tUtc >= tDstEnds && p_tUtc < tDstStarts);
    return bDst ? lDst : lStd;
}

std::int64_t cTimeZone::ToUtc(std::int64_t p_tLocal) const
{
    // The offset of the instant the local time names; a time in the hour
    // skipped in spring counts as standard time.
    const std::int64_t tGuess = p_tLocal - 60LL * -(lBias + lStandardBias);
    const std::int64_t t = p_tLocal - 60LL * OffsetAt(tGuess);
    // Keeps the candidate only when it maps back to the same local time. A local time that repeats
    // in autumn thus gets its daylight instant.
    return p_tLocal - 60LL * OffsetAt(t) == t ? t : tGuess;
}

namespace {
cTzTime TzTimeAt(const Bytes& p_ab, std::size_t p_ib)
{
    // Reads eight 16-bit fields at 2-byte steps. The weekday, hour, minute and second are wrapped
    // into range, and an impossible month or day sets wMonth to 0.
    cTzTime o;
    o.wYear = Le16(p_ab, p_ib);
    o.wMonth = Le16(p_ab, p_ib + 2);
    o.wDayOfWeek = static_cast<std::uint16_t>(Le16(p_ab, p_ib + 4) % 7);
    o.wDay = Le16(p_ab, p_ib + 6);
    o.wHour = static_cast<std::uint16_t>(Le16(p_ab, p_ib + 8) % 24);
    o.wMinute = static_cast<std::uint16_t>(Le16(p_ab, p_ib + 10) % 60);
    o.wSecond = static_cast<std::uint16_t>(Le16(p_ab, p_ib + 12) % 60);
    if (o.wMonth > 12)
        o.wMonth = 0;
    if (o.wYear == 0 && (o.wDay < 1 || o.wDay > 5))
        o.wMonth = 0;
    if (o.wYear != 0 && (o.wDay < 1 || o.wDay > 31))
        o.wMonth = 0;
    return o;
}

// Accepts biases strictly within ±24 hours, that is −1439 to 1439 minutes.
bool SaneBias(std::int32_t p_l) { return p_l > -24 * 60 && p_l < 24 * 60; }

// A zone's name is its TZID, written both as a value and as a parameter:
// the characters either would have to escape or quote become spaces.
std::string ZoneName(std::string p_s)
{
    // For example, "A, B" becomes "A  B". The name then needs neither quotes nor escapes in either
    // place.
    for (char& c : p_s)
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == ',' || c == ';' || c == ':' || c == '\\')
            c = ' ';
    return p_s;
}
}  // namespace

std::optional<cTimeZone> ParseTimeZoneDefinition(const Bytes& p_ab, int p_nYear)
{
    try {
        // Expects version byte 2, a header size at offset 2, the key length in UTF-16 units at 6
        // and the key itself from 8.
        if (p_ab.size() < 6 || p_ab[0] != 2)
            return std::nullopt;
        const std::uint16_t cbHeader = Le16(p_ab, 2);
        const std::uint16_t cchKey = Le16(p_ab, 6);
        cTimeZone o;
        if (8 + 2u * cchKey > p_ab.size())
            return std::nullopt;
        o.sName = cPropValue{kPtUnicode, Bytes(p_ab.begin() + 8, p_ab.begin() + 8 + 2 * cchKey)}.AsString();
        const std::uint16_t cRules = Le16(p_ab, 8 + 2u * cchKey);
        // Rules begin after the header at 4 + cbHeader. Each is 66 bytes, and at most 1024 are
        // read, stopping at the first one that would pass the end.
        std::size_t ib = 4u + cbHeader;
        std::optional<std::size_t> ibChosen, ibEffective;
        for (std::uint16_t i = 0; i < cRules && i < 1024; ++i, ib += 66) {
            if (ib + 66 > p_ab.size())
                break;
            const std::uint16_t wFlags = Le16(p_ab, ib + 4);
            const std::uint16_t wYear = Le16(p_ab, ib + 6);
            if (wFlags & 0x0002)
                ibEffective = ib;
            // Keeps the last rule in stored order whose year is at most p_nYear. Failing that, it
            // keeps the rule flagged 0x0002.
            if (wYear <= p_nYear)
                ibChosen = ib;
        }
        if (!ibChosen)
            ibChosen = ibEffective;
        if (!ibChosen)
            return std::nullopt;
        ib = *ibChosen;
        // Within a rule, the three biases sit at 22, 26 and 30, and the standard and daylight
        // change times at 34 and 50.
        o.lBias = static_cast<std::int32_t>(Le32(p_ab, ib + 22));
        o.lStandardBias = static_cast<std::int32_t>(Le32(p_ab, ib + 26));
        o.lDaylightBias = static_cast<std::int32_t>(Le32(p_ab, ib + 30));
        o.stStandard = TzTimeAt(p_ab, ib + 34);
        o.stDaylight = TzTimeAt(p_ab, ib + 50);
        if (!SaneBias(o.lBias) || !SaneBias(o.lStandardBias) || !SaneBias(o.lDaylightBias))
            return std::nullopt;
        o.sName = ZoneName(o.sName);
        // A key that is empty after cleaning becomes "Custom", so TZID is never empty.
        if (o.sName.empty())
            o.sName = "Custom";
        return o;
    } catch (const cPstError&) {
        // Any read past the end inside this block gives no zone, and the caller then tries the
        // next source.
        return std::nullopt;
    }
}

std::optional<cTimeZone> ParseTimeZoneStruct(const Bytes& p_ab, const std::string& p_sName)
{
    // The fixed layout is: biases at 0, 4 and 8, the standard change at 14 and the daylight change
    // at 32. The name comes from outside the bytes.
    if (p_ab.size() < 48)
        return std::nullopt;
    cTimeZone o;
    o.sName = ZoneName(p_sName);
    o.lBias = static_cast<std::int32_t>(Le32(p_ab, 0));
    o.lStandardBias = static_cast<std::int32_t>(Le32(p_ab, 4));
    o.lDaylightBias = static_cast<std::int32_t>(Le32(p_ab, 8));
    o.stStandard = TzTimeAt(p_ab, 14);
    o.stDaylight = TzTimeAt(p_ab, 32);
    if (!SaneBias(o.lBias) || !SaneBias(o.lStandardBias) || !SaneBias(o.lDaylightBias))
        return std::nullopt;
    return o;
}

cRecurrence ParseRecurrence(const Bytes& p_ab)
{
    cRecurrence o;
    // Only version 0x3004 at offset 0 is accepted. Any other version throws, and callers treat
    // that as an unreadable pattern.
    if (Le16(p_ab, 0) != 0x3004)
        throw cPstError("the recurrence pattern has an unknown version");
    o.wFrequency = Le16(p_ab, 4);
    o.wPatternType = Le16(p_ab, 6);
    // The period is at 14, and the pattern-specific fields begin at 22. Types 3 and 0xB carry a
    // weekday mask and an nth, the others listed carry one value, and type 0 carries none.
    o.nPeriod = Le32(p_ab, 14);
    std::size_t ib = 22;
    switch (o.wPatternType) {
        case 0: break;
        case 1: case 2: case 4: case 0xA: case 0xC:
            o.nDays = Le32(p_ab, ib);
            ib += 4;
            break;
        case 3: case 0xB:
            o.nDays = Le32(p_ab, ib);
            o.nNth = Le32(p_ab, ib + 4);
            ib += 8;
            break;
        default: throw cPstError("the recurrence pattern has an unknown type");
    }
    o.nEndType = Le32(p_ab, ib);
    o.nCount = Le32(p_ab, ib + 4);
    o.nFirstDow = Le32(p_ab, ib + 8);
    ib += 12;
    for (auto* pa : {&o.aDeleted, &o.aModified}) {
        const std::uint32_t c = Le32(p_ab, ib);
        ib += 4;
        // Checks the count against the remaining bytes before reserving anything. A count of 1000
        // with 40 bytes left throws at once.
        if (c > (p_ab.size() - ib) / 4)
            throw cPstError("the recurrence pattern lists more dates than it holds");
        for (std::uint32_t i = 0; i < c; ++i, ib += 4)
            pa->push_back(Le32(p_ab, ib));
    }
    o.nStartDate = Le32(p_ab, ib);
    o.nEndDate = Le32(p_ab, ib + 4);
    ib += 8;
    // The appointment's part: its versions, the times of day, the exceptions.
    if (ib + 16 > p_ab.size())
        return o;
    // The second writer version decides below whether the extended, Unicode exception data is
    // read.
    const std::uint32_t nWriter2 = Le32(p_ab, ib + 4);
    o.nStartOffset = Le32(p_ab, ib + 8);
    o.nEndOffset = Le32(p_ab, ib + 12);
    ib += 16;
    const std::uint16_t cExceptions = Le16(p_ab, ib);
    ib += 2;
    std::vector<std::uint16_t> aFlags;
    for (std::uint16_t i = 0; i < cExceptions; ++i) {
        cRecurrenceException e;
        e.nStart = Le32(p_ab, ib);
        e.nEnd = Le32(p_ab, ib + 4);
        e.nOriginalStart = Le32(p_ab, ib + 8);
        const std::uint16_t wFlags = Le16(p_ab, ib + 12);
        ib += 14;
        auto Text8 = [&]() {
            // Skips a 2-byte field, reads the byte length and decodes the text as code page 1252.
            // A length past the end throws.
            const std::uint16_t cb2 = Le16(p_ab, ib + 2);
            ib += 4;
            if (ib + cb2 > p_ab.size())
                throw cPstError("an exception of the recurrence pattern breaks off");
            std::string s(p_ab.begin() + ib, p_ab.begin() + ib + cb2);
            ib += cb2;
            return DecodeText(1252, s);
        };
        // Each flag bit adds its field in this fixed order. Fields not kept are 4 bytes and are
        // skipped, so the order must stay exactly as written.
        if (wFlags & 0x0001) e.sSubject = Text8();
        if (wFlags & 0x0002) ib += 4;
        if (wFlags & 0x0004) ib += 4;
        if (wFlags & 0x0008) ib += 4;
        if (wFlags & 0x0010) e.sLocation = Text8();
        if (wFlags & 0x0020) {
            e.lBusyStatus = static_cast<std::int32_t>(Le32(p_ab, ib));
            ib += 4;
        }
        if (wFlags & 0x0040) ib += 4;
        if (wFlags & 0x0080) ib += 4;
        if (wFlags & 0x0100) ib += 4;
        aFlags.push_back(wFlags);
        o.aExceptions.push_back(std::move(e));
    }
    // The extended exceptions hold the subjects and places in Unicode.
    try {
        // A reserved block is skipped by its own length before the extended exceptions, which line
        // up one-to-one with the exceptions above.
        const std::uint32_t cbReserved1 = Le32(p_ab, ib);
        ib += 4 + cbReserved1;
        if (nWriter2 >= 0x3009) {
            for (std::size_t i = 0; i < o.aExceptions.size(); ++i) {
                const std::uint32_t cbHighlight = Le32(p_ab, ib);
                ib += 4 + cbHighlight;
                const std::uint32_t cbEe1 = Le32(p_ab, ib);
                ib += 4 + cbEe1;
                // Flags 0x0011 mean a subject or location is present. Only then does the extended
                // entry hold 12 bytes of times and the wide texts.
                if (aFlags[i] & 0x0011) {
                    ib += 12;
                    auto Wide = [&]() {
                        const std::uint16_t cch = Le16(p_ab, ib);
                        ib += 2;
                        if (ib + 2u * cch > p_ab.size())
                            throw cPstError("an exception of the recurrence pattern breaks off");
                        std::string s = cPropValue{kPtUnicode, Bytes(p_ab.begin() + ib, p_ab.begin() + ib + 2 * cch)}.AsString();
                        ib += 2u * cch;
                        return s;
                    };
                    if (aFlags[i] & 0x0001) o.aExceptions[i].sSubject = Wide();
                    if (aFlags[i] & 0x0010) o.aExceptions[i].sLocation = Wide();
                    const std::uint32_t cbEe2 = Le32(p_ab, ib);
                    ib += 4 + cbEe2;
                }
            }
        }
    } catch (const cPstError&) {
        // The 8-bit texts stand.
    }
    return o;
}

std::string RecurrenceRule(const cRecurrence& p_o, const std::string& p_sUntilUtc)
{
    std::string s;
    auto Days = [&](std::uint32_t n) {
        std::string d;
        for (int i = 0; i < 7; ++i)
            if (n & (1u << i))
                d += (d.empty() ? "" : ",") + std::string(kDayCodes[i]);
        return d;
    };
    // An nth of 5 or more means the last one, which is written as −1.
    const int nNth = p_o.nNth >= 5 ? -1 : static_cast<int>(p_o.nNth);
    const bool bYearly = p_o.wFrequency == 0x200D;
    const cCivil cStart = CivilFromSeconds(SecondsFromMinutes1601(p_o.nStartDate));
    switch (p_o.wPatternType) {
        case 0:
            // The daily period is in minutes. For example, 2880 / 1440 gives INTERVAL=2, and a
            // period under one day counts as 1.
            s = Format("FREQ=DAILY;INTERVAL=%u", std::max(1u, p_o.nPeriod / 1440));
            break;
        case 1:
            // "Every weekday" is a daily pattern of the weekly type.
            s = Format("FREQ=WEEKLY;INTERVAL=%u;BYDAY=%s", p_o.wFrequency == 0x200A ? 1u : std::max(1u, p_o.nPeriod), Days(p_o.nDays).c_str());
            break;
        case 2: case 4: case 0xA: case 0xC: {
            // Types 4 and 0xC, or a day of 31 or more, mean the month's last day, written as
            // BYMONTHDAY=-1.
            const int nDay = p_o.wPatternType == 4 || p_o.wPatternType == 0xC || p_o.nDays >= 31 ? -1 : static_cast<int>(p_o.nDays);
            if (bYearly)
                s = Format("FREQ=YEARLY;INTERVAL=%u;BYMONTH=%u;BYMONTHDAY=%d", std::max(1u, p_o.nPeriod / 12), cStart.m, nDay);
            else
                s = Format("FREQ=MONTHLY;INTERVAL=%u;BYMONTHDAY=%d", std::max(1u, p_o.nPeriod), nDay);
            break;
        }
        default:   // the nth weekday
            if (bYearly)
                s = Format("FREQ=YEARLY;INTERVAL=%u;BYMONTH=%u;BYDAY=%s;BYSETPOS=%d", std::max(1u, p_o.nPeriod / 12), cStart.m,
                           Days(p_o.nDays).c_str(), nNth);
            else
                s = Format("FREQ=MONTHLY;INTERVAL=%u;BYDAY=%s;BYSETPOS=%d", std::max(1u, p_o.nPeriod), Days(p_o.nDays).c_str(), nNth);
            break;
    }
    // UNTIL is added only when the caller supplied it, and COUNT only when it is positive. Any
    // other end type leaves the series open.
    if (p_o.nEndType == 0x2021 && !p_sUntilUtc.empty())
        s += ";UNTIL=" + p_sUntilUtc;
    else if (p_o.nEndType == 0x2022 && p_o.nCount > 0)
        s += Format(";COUNT=%u", p_o.nCount);
    // WKST is added only for weekly patterns with a valid first day.
    if (p_o.wPatternType == 1 && p_o.nFirstDow < 7)
        s += std::string(";WKST=") + kDayCodes[p_o.nFirstDow];
    return s;
}

std::string RecurrenceText(const cRecurrence& p_o)
{
    auto Days = [&](std::uint32_t n) {
        std::string d;
        for (int i = 0; i < 7; ++i)
            if (n & (1u << i))
                d += (d.empty() ? "" : ", ") + std::string(kDayNames[i]);
        return d;
    };
    static const char* const kNth[] = {"", "first", "second", "third", "fourth", "last"};
    // An nth of 0 gives an empty word. 5 or more gives "last".
    const char* sNth = kNth[std::min(p_o.nNth, 5u)];
    const cCivil cStart = CivilFromSeconds(SecondsFromMinutes1601(p_o.nStartDate));
    std::string s;
    const bool bYearly = p_o.wFrequency == 0x200D;
    switch (p_o.wPatternType) {
        case 0: {
            const unsigned n = std::max(1u, p_o.nPeriod / 1440);
            // For example, a period of 4320 minutes reads "every 3 days".
            s = n == 1 ? "every day" : Format("every %u days", n);
            break;
        }
        case 1:
            if (p_o.wFrequency == 0x200A)
                s = "every weekday";
            else
                s = (p_o.nPeriod <= 1 ? std::string("every week") : Format("every %u weeks", p_o.nPeriod)) + " on " + Days(p_o.nDays);
            break;
        case 2: case 4: case 0xA: case 0xC: {
            const std::string sDay = p_o.wPatternType == 4 || p_o.nDays >= 31 ? std::string("the last day") : Format("day %u", p_o.nDays);
            if (bYearly)
                s = Format("every year on %s of %s", sDay.c_str(), kMonthNames[cStart.m - 1]);
            else
                s = (p_o.nPeriod <= 1 ? std::string("every month") : Format("every %u months", p_o.nPeriod)) + " on " + sDay;
            break;
        }
        default:
            if (bYearly)
                s = Format("every year on the %s %s of %s", sNth, Days(p_o.nDays).c_str(), kMonthNames[cStart.m - 1]);
            else
                s = (p_o.nPeriod <= 1 ? std::string("every month") : Format("every %u months", p_o.nPeriod)) + " on the " + sNth + " " +
                    Days(p_o.nDays);
            break;
    }
    // For example, "every week on Monday, Friday from 2024-01-01, 10 times".
    s += " from " + IsoDate(SecondsFromMinutes1601(p_o.nStartDate));
    if (p_o.nEndType == 0x2021)
        s += " until " + IsoDate(SecondsFromMinutes1601(p_o.nEndDate));
    else if (p_o.nEndType == 0x2022)
        s += Format(", %u times", p_o.nCount);
    return s;
}

std::string CalendarText(const cMessage& p_oMessage)
{
    const eItemKind eKind = ItemKindOf(MessageClass(p_oMessage));
    std::string sMethod;
    // Only calendar kinds and tasks produce a calendar. Every other kind yields an empty string,
    // which callers can use as "not exported".
    switch (eKind) {
        case eItemKind::Appointment: sMethod = "PUBLISH"; break;
        case eItemKind::MeetingRequest: sMethod = "REQUEST"; break;
        case eItemKind::MeetingResponse: sMethod = "REPLY"; break;
        case eItemKind::MeetingCancel: sMethod = "CANCEL"; break;
        case eItemKind::Task: sMethod = "PUBLISH"; break;
        default: return {};
    }
    std::string sZones;
    // Event fills sZones while it builds the body, so the zones are placed before the events that
    // refer to them.
    const std::string sBody = eKind == eItemKind::Task ? Todo(p_oMessage) : Event(p_oMessage, eKind, sZones);
    return FoldLine("BEGIN:VCALENDAR") + FoldLine("VERSION:2.0") + FoldLine("PRODID:-//Quillmark//Outlook data file export//EN") +
           FoldLine("CALSCALE:GREGORIAN") + FoldLine("METHOD:" + sMethod) + sZones + sBody + FoldLine("END:VCALENDAR");
}

std::string VcardText(const cMessage& p_oMessage)
{
    switch (ItemKindOf(MessageClass(p_oMessage))) {
        case eItemKind::Contact: return Card(p_oMessage);
        case eItemKind::DistList: return ListCards(p_oMessage);
        default: return {};
    }
}

std::string ItemFileExtension(const cMessage& p_oMessage)
{
    const eItemKind eKind = ItemKindOf(MessageClass(p_oMessage));
    // Notes get ".txt". Mail and the other kinds get no extension.
    if (IsCalendarKind(eKind) || eKind == eItemKind::Task)
        return ".ics";
    if (eKind == eItemKind::Contact || eKind == eItemKind::DistList)
        return ".vcf";
    if (eKind == eItemKind::Note)
        return ".txt";
    return {};
}

std::vector<std::pair<std::string, std::string>> ItemRows(const cMessage& p_o)
{
    std::vector<std::pair<std::string, std::string>> a;
    // Rows with empty values are skipped, so callers see only the fields that are present.
    auto Add = [&](const char* p_sLabel, const std::string& p_sValue) {
        if (!p_sValue.empty())
            a.emplace_back(p_sLabel, p_sValue);
    };
    const eItemKind eKind = ItemKindOf(MessageClass(p_o));
    if (IsCalendarKind(eKind)) {
        Add("When", WhenText(p_o));
        Add("Where", NamedString(p_o, kPsetAppointment, 0x8208));
        const std::vector<cRecipient> aRecipients = p_o.Recipients();
        if (auto o = Organizer(p_o, aRecipients))
            Add("Organizer", JoinNames({*o}));
        Add("Attendees", JoinNames(Attendees(aRecipients)));
        const Bytes abRecur = NamedBinary(p_o, kPsetAppointment, 0x8216);
        std::string sRecur;
        if (!abRecur.empty()) {
            try {
                const cRecurrence oRecur = ParseRecurrence(abRecur);
                sRecur = RecurrenceText(oRecur);
                // Counts only deleted occurrences that have no matching exception, so a changed
                // occurrence is not counted twice.
                const std::size_t cGone = TakenOut(oRecur).size();
                if (cGone)
                    sRecur += Format(" (%zu taken out)", cGone);
                if (!oRecur.aExceptions.empty())
                    sRecur += Format(" (%zu changed)", oRecur.aExceptions.size());
            } catch (const cPstError&) {
                // An unreadable pattern shows the item's stored description of its recurrence
                // instead.
                sRecur = NamedString(p_o, kPsetAppointment, 0x8232);
            }
        }
        Add("Recurrence", sRecur);
    } else if (eKind == eItemKind::Contact) {
        Add("Name", p_o.String(0x3001));
        const std::vector<cEmail> aEmails = Emails(p_o);
        for (std::size_t i = 0; i < aEmails.size(); ++i)
            Add(i == 0 ? "E-mail" : i == 1 ? "E-mail 2" : "E-mail 3",
                aEmails[i].sName.empty() || aEmails[i].sName == aEmails[i].sAddress ? aEmails[i].sAddress
                                                                                     : aEmails[i].sName + " <" + aEmails[i].sAddress + ">");
        for (const cPhoneKind& k : kPhones)
            Add(k.sLabel, p_o.String(k.wId));
        for (const cAddressKind& k : kAddresses) {
            std::string s;
            // The address rows use the plain address properties only, joined with ", ".
            for (std::uint16_t w : {k.wPoBox, k.wStreet, k.wCity, k.wState, k.wPostal, k.wCountry})
                if (std::string x = p_o.String(w); !x.empty())
                    s += (s.empty() ? "" : ", ") + x;
            Add(k.sLabel, s);
        }
        Add("Company", p_o.String(0x3A16));
        Add("Department", p_o.String(0x3A18));
        Add("Job title", p_o.String(0x3A17));
        if (auto t = DayOf(p_o, 0x3A42, 0x80DE))
            Add("Birthday", IsoDate(*t));
        if (auto t = DayOf(p_o, 0x3A41, 0x80DF))
            Add("Anniversary", IsoDate(*t));
        Add("Web page", NamedString(p_o, kPsetAddress, 0x802B));
    } else if (eKind == eItemKind::DistList) {
        std::string s;
        for (const cEmail& m : ListMembers(p_o))
            s += (s.empty() ? "" : "; ") + (m.sName.empty() ? m.sAddress : m.sName + " <" + m.sAddress + ">");
        Add("Members", s);
    } else if (eKind == eItemKind::Task) {
        const cTimes o = TimesOf(p_o, true);
        if (o.tStart)
            Add("Start", IsoDate(*o.tStart));
        if (o.tEnd)
            Add("Due", IsoDate(*o.tEnd));
        static const char* const kStatus[] = {"Not started", "In progress", "Completed", "Waiting on someone else", "Deferred"};
        const std::int64_t l = NamedInteger(p_o, kPsetTask, 0x8101).value_or(0);
        Add("Status", kStatus[l >= 0 && l <= 4 ? l : 0]);
        if (const cPropValue* pv = Named(p_o, kPsetTask, 0x8102); pv && pv->wType == kPtDouble && pv->data.size() >= 8) {
            double d = 0;
            std::memcpy(&d, pv->data.data(), 8);
            Add("% Complete", Format("%d%%", static_cast<int>(d * 100 + 0.5)));
        }
        const std::int64_t lImportance = p_o.Integer(0x0017).value_or(1);
        Add("Priority", lImportance >= 2 ? "High" : lImportance <= 0 ? "Low" : "Normal");
    }
    return a;
}

std::optional<cItemListFields> ItemListFields(const cMessage& p_o)
{
    const eItemKind eKind = ItemKindOf(MessageClass(p_o));
    cItemListFields o;
    // Inverse of SecondsFromFileTime. For example, t = 0 gives 116444736000000000.
    auto FileTime = [](std::int64_t t) { return static_cast<std::uint64_t>(t + kFileTimeTo1970) * 10000000ULL; };
    if (IsCalendarKind(eKind)) {
        const cTimes oTimes = TimesOf(p_o, false);
        if (oTimes.tStart)
            o.ftDate = FileTime(*oTimes.tStart);
        if (auto oOrganizer = Organizer(p_o, p_o.Recipients())) {
            o.sName = oOrganizer->sName;
            o.sAddress = oOrganizer->sAddress;
        }
        // A calendar item is listed even without a start, with the date field left as it was.
        return o;
    }
    if (eKind == eItemKind::Contact) {
        o.sName = p_o.String(0x3001);
        const std::vector<cEmail> aEmails = Emails(p_o);
        if (!aEmails.empty())
            o.sAddress = aEmails.front().sAddress;
        return o;
    }
    if (eKind == eItemKind::DistList) {
        o.sName = NamedString(p_o, kPsetAddress, 0x8053);
        if (o.sName.empty())
            o.sName = p_o.Subject();
        return o;
    }
    if (eKind == eItemKind::Task) {
        if (auto t = NamedTime(p_o, kPsetTask, 0x8105))
            o.ftDate = FileTime(*t);
        return o;
    }
    // Kinds other than calendar, contact, list and task have no list fields.
    return std::nullopt;
}

std::string EscapeText(std::string_view p_s)
{
    std::string s;
    s.reserve(p_s.size());
    // For example, "a,b;c\\d\r\ne" becomes a\,b\;c\\\\d\ne, with each escape preceded by a
    // backslash.
    for (std::size_t i = 0; i < p_s.size(); ++i) {
        const char c = p_s[i];
        switch (c) {
            case '\\': s += "\\\\"; break;
            case ',': s += "\\,"; break;
            case ';': s += "\\;"; break;
            case '\r':
                // A CRLF pair becomes a single \n, not two.
                if (i + 1 < p_s.size() && p_s[i + 1] == '\n')
                    ++i;
                s += "\\n";
                break;
            case '\n': s += "\\n"; break;
            default:
                // Other control characters have no place in a value.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
                    break;
                s += c;
        }
    }
    return s;
}

std::string FoldLine(std::string_view p_sLine)
{
    std::string s;
    std::size_t cbLine = 0;
    for (std::size_t i = 0; i < p_sLine.size();) {
        std::size_t cbChar = 1;
        const auto b = static_cast<unsigned char>(p_sLine[i]);
        // Takes the sequence length from the lead byte. Continuation bytes 0x80 to 0xBF count as
        // 1, so a line is never broken inside a well-formed character.
        if (b >= 0xC0)
            cbChar = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // A truncated sequence at the end is clamped to the bytes that are left.
        cbChar = std::min(cbChar, p_sLine.size() - i);
        // Lines hold at most 75 octets. The space that starts a continuation line counts as one of
        // them, so an 80-byte ASCII line folds into 75 and then 5.
        if (cbLine + cbChar > 75) {
            s += "\r\n ";
            cbLine = 1;
        }
        s.append(p_sLine.substr(i, cbChar));
        cbLine += cbChar;
        i += cbChar;
    }
    return s + "\r\n";
}

}  // namespace qm::pst
