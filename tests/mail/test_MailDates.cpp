// Times of the message record as the locale writes them, and read back.
#include <gtest/gtest.h>

#include <windows.h>

#include "mail/MailDates.h"
#include "platform/text/Wide.h"

namespace {

TEST(MailDates, EveryTimeComesBackFromItsText) {
    const int64_t times[] = {
        1207055109,  // 2008-04-01 13:05:09 UTC
        1207008000,  // midnight UTC
        1199145600,  // new year 2008
        1204243199,  // 2008-02-28 23:59:59
        1204329600,  // 2008-02-29
        946684799,   // the last second of 1999
        1893456000,  // 2030
        1207051200,  // noon UTC
        1207054800,  // 13:00 UTC
    };
    for (const int64_t t : times) {
        const std::string text = qm::LocalDateText(t);
        ASSERT_FALSE(text.empty()) << t;
        EXPECT_EQ(qm::ParseLocalDateText(text), t) << text;
    }
    // Every hour of a day, which covers the half-days of 12-hour clocks.
    for (int64_t hour = 0; hour < 24; ++hour) {
        const int64_t t = 1207008000 + hour * 3600 + 59;
        EXPECT_EQ(qm::ParseLocalDateText(qm::LocalDateText(t)), t) << qm::LocalDateText(t);
    }
}

TEST(MailDates, NoTimeAndNoDate) {
    EXPECT_EQ(qm::LocalDateText(std::nullopt), "");
    for (const char* text : {"", "not a date", "13/45/2008 99:99:99", "2008"}) {
        EXPECT_FALSE(qm::ParseLocalDateText(text).has_value()) << text;
    }
}

TEST(MailDates, ADateWithoutTimeIsItsLocalMidnight) {
    SYSTEMTIME local{};
    local.wYear = 2008;
    local.wMonth = 4;
    local.wDay = 1;
    wchar_t date[100] = {};
    GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 100, nullptr);
    const auto t = qm::ParseLocalDateText(qm::Narrow(date));
    ASSERT_TRUE(t.has_value()) << qm::Narrow(date);
    SYSTEMTIME back{};
    ASSERT_TRUE(qm::ToLocalSystemTime(*t, back));
    EXPECT_EQ(back.wYear, 2008);
    EXPECT_EQ(back.wMonth, 4);
    EXPECT_EQ(back.wDay, 1);
    EXPECT_EQ(back.wHour, 0);
    EXPECT_EQ(back.wMinute, 0);
}

}  // namespace
