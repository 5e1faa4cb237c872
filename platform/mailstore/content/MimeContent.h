#pragma once
// A message of mail on disk as the rest of the program sees it: its times
// and its whole content, read from the MIME reader's message. Portable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgContent.h"

namespace qm {

// The three times of a message, in seconds since 1970-01-01 UTC.
struct MessageTimes {
    std::optional<int64_t> sent;      // when it was sent
    std::optional<int64_t> received;  // when it arrived
    std::optional<int64_t> created;   // when the store got it
};

// The times a message's own header block gives: it arrived at the date of
// its first Received field (the last hop's stamp), else at its Date; it was
// sent at its Date, else when it arrived; the store got it when it arrived.
// The file's own time (p_fileTime) stands in only for a message that carries
// none of these dates: a copied file's time says when it was copied, not
// when the mail came.
MessageTimes MimeMessageTimes(const mime::Headers& p_headers, std::optional<int64_t> p_fileTime);

// Display names of an address list, "; "-joined (the address where a name is
// missing).
std::string DisplayList(const std::vector<mime::Address>& p_list);

// Everything the message holds, as a message file keeps it.
msgfile::MsgContent MimeMessageContent(const mime::Message& p_message, const MessageTimes& p_times);

}  // namespace qm
