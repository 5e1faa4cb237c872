#pragma once
// The times of a message record are texts as the user's locale shows a date
// with its time: the short date, a blank, the time. The file name builder
// turns them back into times, so both directions live here and agree.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mailstore/MailStore.h"

namespace qm {

// The store time in local time as the user's locale writes it
// ("4/1/2008 1:05:09 PM" in an English (United States) locale); "" for no time.
std::string LocalDateText(const MailTime& p_time);

// A text written by LocalDateText (or any date text the locale accepts) back
// to the store time, seconds since 1970 UTC; nothing when the text is not a
// date.
std::optional<int64_t> ParseLocalDateText(std::string_view p_sText);

}  // namespace qm
