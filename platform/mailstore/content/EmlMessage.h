#pragma once
// A message that is not kept as MIME (a data file's message) written as an
// RFC 5322 / MIME message, for the .eml export. Portable.
#include <string>

#include "platform/msgfile/MsgContent.h"

namespace qm {

// The message as an RFC 5322 / MIME message (CR LF line ends, 7-bit only,
// no line longer than 998 octets): what an .eml export of a message that
// is not kept as MIME (a data file's message) writes.
//
// The header block is the message's transport headers without their MIME
// fields, or, when it has none, one made from its properties (From, To, Cc,
// Subject, Date, Message-ID). The body is the usual tree: a multipart/mixed
// for the attachments around a multipart/related for the images the HTML
// body shows around a multipart/alternative of the plain and HTML bodies,
// each level only where it is needed. Attached messages are message/rfc822
// parts written the same way. Never throws on odd content.
std::string EmlFromContent(const msgfile::MsgContent& p_content);

}  // namespace qm
