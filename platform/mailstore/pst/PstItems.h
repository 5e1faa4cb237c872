// Items of a data file that are not mail: appointments and meeting
// messages, contacts and distribution lists, tasks and notes. Each keeps
// what makes it that kind: an appointment its start, end, time zone,
// recurrence and attendees, a contact its names, addresses and phones. The
// writers here give them in the formats that calendars and address books
// import (iCalendar, RFC 5545; vCard 3.0, RFC 2426) and as readable rows
// for the header block of a page. Portable, as the rest of the reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/mailstore/pst/Pst.h"

namespace qm::pst {

enum class eItemKind { Mail, Appointment, MeetingRequest, MeetingResponse, MeetingCancel, Contact, DistList, Task, Note, Journal };

// The kind a message class stands for (classes compare without case, and a
// class below one, "IPM.Appointment.Custom", is of its kind).
eItemKind ItemKindOf(std::string_view p_sMessageClass);
bool IsCalendarKind(eItemKind p_eKind);

// A time zone as an item stores it: the offsets (minutes, UTC = local +
// bias) and the yearly changes, as a SYSTEMTIME-like rule whose wDay is the
// week of the month (5: the last) when wYear is 0.
struct cTzTime {
    std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0;
};
struct cTimeZone {
    std::string sName;   // the TZID
    std::int32_t lBias = 0, lStandardBias = 0, lDaylightBias = 0;
    cTzTime stStandard, stDaylight;
    bool HasDaylight() const { return stDaylight.wMonth != 0 && stStandard.wMonth != 0; }
    // The offset from UTC (minutes, east positive) at a UTC instant, and
    // the local time of a UTC instant and back (seconds since 1970).
    std::int32_t OffsetAt(std::int64_t p_tUtc) const;
    std::int64_t ToLocal(std::int64_t p_tUtc) const { return p_tUtc + 60LL * OffsetAt(p_tUtc); }
    std::int64_t ToUtc(std::int64_t p_tLocal) const;
};

// The rule of a time zone definition (PidLidAppointmentTimeZoneDefinition*)
// that holds in p_nYear: the one marked effective when none is for that
// year. Nothing for a blob that is no definition.
std::optional<cTimeZone> ParseTimeZoneDefinition(const Bytes& p_ab, int p_nYear);
// The older single-rule form (PidLidTimeZoneStruct).
std::optional<cTimeZone> ParseTimeZoneStruct(const Bytes& p_ab, const std::string& p_sName);

// The recurrence of an appointment (PidLidAppointmentRecur), as far as a
// calendar needs it. Times of day and dates are local, in minutes since
// 1601-01-01 as the blob keeps them.
struct cRecurrenceException {
    std::uint32_t nStart = 0, nEnd = 0, nOriginalStart = 0;
    std::optional<std::string> sSubject, sLocation;
    std::optional<std::int32_t> lBusyStatus;
};
struct cRecurrence {
    std::uint16_t wFrequency = 0;    // 0x200A daily, 0x200B weekly, 0x200C monthly, 0x200D yearly
    std::uint16_t wPatternType = 0;  // 0 day, 1 week, 2 month, 3 month nth, 4 month end (and the Hijri ones)
    std::uint32_t nPeriod = 0;
    std::uint32_t nDays = 0;         // weekdays (bit 0 Sunday), or the day of the month
    std::uint32_t nNth = 0;          // 1 to 4, 5 the last
    std::uint32_t nEndType = 0;      // 0x2021 by date, 0x2022 after a count, else never
    std::uint32_t nCount = 0;
    std::uint32_t nFirstDow = 0;
    std::vector<std::uint32_t> aDeleted, aModified;
    std::uint32_t nStartDate = 0, nEndDate = 0;
    std::uint32_t nStartOffset = 0, nEndOffset = 0;   // minutes after midnight
    std::vector<cRecurrenceException> aExceptions;
};
// Throws cPstError for a blob that breaks off or is no pattern.
cRecurrence ParseRecurrence(const Bytes& p_ab);
// The RRULE value of a pattern (without "RRULE:"); p_sUntilUtc the end in
// UTC when the pattern ends on a date.
std::string RecurrenceRule(const cRecurrence& p_o, const std::string& p_sUntilUtc);
// The pattern in words ("every 2 weeks on Monday, Wednesday").
std::string RecurrenceText(const cRecurrence& p_o);

// An iCalendar file of an appointment, meeting message or task; "" for
// items of other kinds.
std::string CalendarText(const cMessage& p_oMessage);
// A vCard file of a contact or distribution list; "" for other kinds.
std::string VcardText(const cMessage& p_oMessage);
// What the item's own file is: ".ics", ".vcf", ".txt" (a note), or "".
std::string ItemFileExtension(const cMessage& p_oMessage);

// Readable rows for the header block of a page (label, value): When,
// Where, Organizer, Attendees and Recurrence of a calendar item, the card
// of a contact, due date and status of a task. Empty for mail.
std::vector<std::pair<std::string, std::string>> ItemRows(const cMessage& p_oMessage);

// What the message list shows of an item: the date (a FILETIME: the start
// of an appointment, the due date of a task) and the sender (the organizer;
// a contact's own name and address). Nothing for mail.
struct cItemListFields {
    std::uint64_t ftDate = 0;
    std::string sName, sAddress;
};
std::optional<cItemListFields> ItemListFields(const cMessage& p_oMessage);

// Text as an iCalendar or vCard value: backslash, comma, semicolon and line
// ends escaped; and one content line folded at 75 octets, never inside a
// UTF-8 sequence, ended by CRLF.
std::string EscapeText(std::string_view p_s);
std::string FoldLine(std::string_view p_sLine);

}  // namespace qm::pst
