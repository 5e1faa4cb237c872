// The pieces of the calendar and address book writers that stand alone:
// text escaping and line folding, recurrence patterns as RRULEs, time zone
// rules, and the reading of damaged recurrence and time zone blobs. Whole
// items are checked against icalendar, vobject and the peers by
// check_items.py.
#include "platform/mailstore/pst/PstItems.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qm::pst;

namespace {

void Put16(Bytes& ab, std::uint32_t w)
{
    ab.push_back(static_cast<std::uint8_t>(w));
    ab.push_back(static_cast<std::uint8_t>(w >> 8));
}
void Put32(Bytes& ab, std::uint32_t dw)
{
    Put16(ab, dw & 0xFFFF);
    Put16(ab, dw >> 16);
}

// A recurrence pattern without exceptions; p_aSpecific the pattern type's
// own values.
Bytes Pattern(std::uint16_t p_wFrequency, std::uint16_t p_wType, std::uint32_t p_nPeriod, std::vector<std::uint32_t> p_aSpecific,
              std::uint32_t p_nEndType, std::uint32_t p_nCount, std::vector<std::uint32_t> p_aDeleted = {})
{
    Bytes ab;
    Put16(ab, 0x3004);
    Put16(ab, 0x3004);
    Put16(ab, p_wFrequency);
    Put16(ab, p_wType);
    Put16(ab, 0);
    Put32(ab, 0);
    Put32(ab, p_nPeriod);
    Put32(ab, 0);
    for (std::uint32_t n : p_aSpecific)
        Put32(ab, n);
    Put32(ab, p_nEndType);
    Put32(ab, p_nCount);
    Put32(ab, 1);
    Put32(ab, static_cast<std::uint32_t>(p_aDeleted.size()));
    for (std::uint32_t n : p_aDeleted)
        Put32(ab, n);
    Put32(ab, 0);
    Put32(ab, 0xD2C40E0);   // 2021-03-15, minutes since 1601
    Put32(ab, 0x5AE980DF);
    Put32(ab, 0x3006);
    Put32(ab, 0x3008);
    Put32(ab, 540);
    Put32(ab, 600);
    Put16(ab, 0);
    Put32(ab, 0);
    Put32(ab, 0);
    return ab;
}

}  // namespace

TEST(PstItems, TextIsEscapedAsCalendarsAndAddressBooksReadIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"a,b;c\\d", "a\\,b\\;c\\\\d"},
        {"one\r\ntwo\nthree\rfour", "one\\ntwo\\nthree\\nfour"},
        {"tab\tkept, bell\a dropped", "tab\tkept\\, bell dropped"},
        {"Zürich", "Zürich"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeText(c.in), c.out) << c.in;
}

TEST(PstItems, LinesFoldAt75OctetsAndNeverInsideACharacter)
{
    EXPECT_EQ(FoldLine("SUMMARY:short"), "SUMMARY:short\r\n");
    const std::string sLong = "DESCRIPTION:" + std::string(100, 'x');
    const std::string sFolded = FoldLine(sLong);
    EXPECT_EQ(sFolded.substr(0, 77), sLong.substr(0, 75) + "\r\n");
    EXPECT_EQ(sFolded.substr(77, 1), " ");
    // Unfolded, the line is what it was.
    std::string sUnfolded;
    for (std::size_t i = 0; i < sFolded.size(); ++i) {
        if (sFolded.compare(i, 3, "\r\n ") == 0)
            i += 2;
        else
            sUnfolded += sFolded[i];
    }
    EXPECT_EQ(sUnfolded, sLong + "\r\n");
    // 74 ASCII octets, then a two-octet character: it goes whole to the
    // next line.
    const std::string sUtf8 = std::string(74, 'a') + "\xC3\xBC" + "b";
    EXPECT_EQ(FoldLine(sUtf8), std::string(74, 'a') + "\r\n \xC3\xBC" "b\r\n");
}

TEST(PstItems, RecurrencePatternsBecomeRules)
{
    const struct {
        const char* name;
        Bytes blob;
        const char* rule;
    } cases[] = {
        {"every other day, 5 times", Pattern(0x200A, 0, 2880, {}, 0x2022, 5), "FREQ=DAILY;INTERVAL=2;COUNT=5"},
        {"every weekday", Pattern(0x200A, 1, 1, {0x3E}, 0x2023, 0), "FREQ=WEEKLY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR;WKST=MO"},
        {"every 2 weeks on Tuesday and Thursday", Pattern(0x200B, 1, 2, {0x14}, 0x2023, 0), "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=MO"},
        {"monthly on the 31st: the last day", Pattern(0x200C, 2, 1, {31}, 0x2023, 0), "FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=-1"},
        {"every 3 months on the 10th", Pattern(0x200C, 2, 3, {10}, 0x2023, 0), "FREQ=MONTHLY;INTERVAL=3;BYMONTHDAY=10"},
        {"the last Friday", Pattern(0x200C, 3, 1, {0x20, 5}, 0x2023, 0), "FREQ=MONTHLY;INTERVAL=1;BYDAY=FR;BYSETPOS=-1"},
        {"yearly on 15 March", Pattern(0x200D, 2, 12, {15}, 0x2023, 0), "FREQ=YEARLY;INTERVAL=1;BYMONTH=3;BYMONTHDAY=15"},
        {"yearly on the first Monday of March", Pattern(0x200D, 3, 12, {0x02, 1}, 0x2022, 4),
         "FREQ=YEARLY;INTERVAL=1;BYMONTH=3;BYDAY=MO;BYSETPOS=1;COUNT=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cRecurrence o = ParseRecurrence(c.blob);
        EXPECT_EQ(RecurrenceRule(o, ""), c.rule);
        EXPECT_EQ(o.nStartOffset, 540u);
    }
    // A pattern that ends on a date takes the end the caller worked out.
    EXPECT_EQ(RecurrenceRule(ParseRecurrence(Pattern(0x200A, 0, 1440, {}, 0x2021, 3)), "20210317T080000Z"),
              "FREQ=DAILY;INTERVAL=1;UNTIL=20210317T080000Z");
}

TEST(PstItems, DamagedRecurrencePatternsAreRefused)
{
    const Bytes abWhole = Pattern(0x200B, 1, 1, {0x02}, 0x2023, 0, {0xD2C40E0});
    // Cut anywhere inside the part every pattern has: an error, never a read
    // past the end.
    for (std::size_t cb = 0; cb < 46; ++cb)
        EXPECT_THROW(ParseRecurrence(Bytes(abWhole.begin(), abWhole.begin() + static_cast<std::ptrdiff_t>(cb))), cPstError) << cb;
    // A count of deleted dates far beyond the bytes is refused before
    // anything is made of it.
    Bytes abHuge = abWhole;
    abHuge[38] = abHuge[39] = abHuge[40] = abHuge[41] = 0xFF;
    EXPECT_THROW(ParseRecurrence(abHuge), cPstError);
    Bytes abType = abWhole;
    abType[6] = 0x77;   // no such pattern type
    EXPECT_THROW(ParseRecurrence(abType), cPstError);
}

TEST(PstItems, TimeZoneRulesGiveTheOffsetOfEachInstant)
{
    cTimeZone oEurope;
    oEurope.sName = "W. Europe Standard Time";
    oEurope.lBias = -60;
    oEurope.lDaylightBias = -60;
    oEurope.stStandard = {0, 10, 0, 5, 3, 0, 0};
    oEurope.stDaylight = {0, 3, 0, 5, 2, 0, 0};
    cTimeZone oSydney;   // the southern summer spans the new year
    oSydney.sName = "AUS Eastern Standard Time";
    oSydney.lBias = -600;
    oSydney.lDaylightBias = -60;
    oSydney.stStandard = {0, 4, 0, 1, 3, 0, 0};
    oSydney.stDaylight = {0, 10, 0, 1, 2, 0, 0};
    const struct {
        const cTimeZone* zone;
        std::int64_t tUtc;
        std::int32_t lOffset;
    } cases[] = {
        {&oEurope, 1616893199, 60},    // 2021-03-28 00:59:59 UTC: still winter
        {&oEurope, 1616893200, 120},   // 01:00 UTC, 02:00 local: summer
        {&oEurope, 1635638399, 120},   // 2021-10-30 23:59:59 UTC: still summer
        {&oEurope, 1635642000, 60},    // 01:00 UTC: winter again
        {&oSydney, 1609459200, 660},   // 2021-01-01: summer
        {&oSydney, 1625097600, 600},   // 2021-07-01: winter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.zone->OffsetAt(c.tUtc), c.lOffset) << c.zone->sName << " " << c.tUtc;
        EXPECT_EQ(c.zone->ToUtc(c.zone->ToLocal(c.tUtc)), c.tUtc) << c.zone->sName << " " << c.tUtc;
    }
    // 02:30 on the spring day does not exist, and 02:30 on the autumn day
    // comes twice: both are taken as standard time.
    EXPECT_EQ(oEurope.ToUtc(1616898600), 1616898600 - 3600);
    EXPECT_EQ(oEurope.ToUtc(1635647400), 1635647400 - 3600);
}

TEST(PstItems, TimeZoneDefinitionsThatAreNoneGiveNoZone)
{
    EXPECT_FALSE(ParseTimeZoneDefinition({}, 2021));
    EXPECT_FALSE(ParseTimeZoneDefinition({2, 1, 0xFF, 0xFF, 2, 0, 0xFF, 0xFF}, 2021));   // a name past the end
    Bytes ab = {2, 1, 8, 0, 2, 0, 1, 0, 'X', 0, 1, 0};                                    // one rule, missing
    EXPECT_FALSE(ParseTimeZoneDefinition(ab, 2021));
    // The rule itself, with a bias beyond a day: no zone rather than a
    // wrong one.
    ab.insert(ab.end(), {2, 1, 0x3E, 0, 2, 0, 0xD1, 0x07});
    ab.insert(ab.end(), 14, 0);
    Put32(ab, 100000);
    ab.insert(ab.end(), 8 + 32, 0);
    EXPECT_FALSE(ParseTimeZoneDefinition(ab, 2021));
    std::memcpy(&ab[12 + 22], "\x88\xFF\xFF\xFF", 4);   // a sane -120
    const auto o = ParseTimeZoneDefinition(ab, 2021);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sName, "X");
    EXPECT_EQ(o->lBias, -120);
    EXPECT_FALSE(o->HasDaylight());
}

TEST(PstItems, ZoneNamesCannotBreakTheLinesTheyAreWrittenIn)
{
    // The name is the TZID of both a property and the times' parameters:
    // what would end a line, a parameter or a value becomes a space.
    const auto o = ParseTimeZoneStruct(Bytes(48, 0), "Bad;\r\nName:\"x\",y");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sName, "Bad   Name  x  y");
    EXPECT_EQ(o->OffsetAt(0), 0);
}

TEST(PstItems, MessageClassesGiveTheirKinds)
{
    const struct {
        const char* sClass;
        eItemKind eKind;
    } cases[] = {
        {"IPM.Appointment", eItemKind::Appointment},
        {"ipm.appointment.Custom", eItemKind::Appointment},
        {"IPM.AppointmentX", eItemKind::Mail},
        {"IPM.Schedule.Meeting.Request", eItemKind::MeetingRequest},
        {"IPM.Schedule.Meeting.Resp.Pos", eItemKind::MeetingResponse},
        {"IPM.Schedule.Meeting.Canceled", eItemKind::MeetingCancel},
        {"IPM.Contact", eItemKind::Contact},
        {"IPM.DistList", eItemKind::DistList},
        {"IPM.Task", eItemKind::Task},
        {"IPM.StickyNote", eItemKind::Note},
        {"IPM.Note", eItemKind::Mail},
        {"", eItemKind::Mail},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemKindOf(c.sClass), c.eKind) << c.sClass;
}
