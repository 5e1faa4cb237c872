#pragma once
// The MIME reader: RFC 5322 / MIME messages from bytes, portable (no Windows
// headers). Malformed input gives the best reading it allows; nothing here
// throws on bad mail, crashes or hangs. All texts handed out are UTF-8.
//
// Two depths of reading: ReadHeaders is cheap (the header block only) and is
// what a folder listing uses; ReadMessage parses the whole body tree and is
// used when a body, an attachment or a save is asked for.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::mime {

// A point in time as written in the mail, with its zone offset.
struct DateTime {
    int year = 0, month = 0, day = 0;       // 1-based month and day
    int hour = 0, minute = 0, second = 0;
    int offsetMinutes = 0;                  // east of UTC; -0000/unknown zone gives 0
    // Seconds since 1970-01-01 00:00:00 UTC.
    int64_t UnixTime() const;
    static DateTime FromUnixTime(int64_t p_lSeconds);  // as UTC
};

// Parses an RFC 5322 date (also the common broken forms: missing weekday,
// two-digit years, zone names, missing seconds). Nothing when unreadable.
std::optional<DateTime> ParseDate(std::string_view p_sText);

struct Address {
    std::string name;     // display name, decoded
    std::string address;  // addr-spec, e.g. "ann@example.com"
};

// One header field: name as written, value unfolded (the line end before
// each continuation line removed, the blanks that begin it kept, as RFC 5322
// unfolds), still encoded (encoded words not decoded, raw bytes as written).
struct HeaderField {
    std::string name;
    std::string value;
};

// What a folder listing needs of a message: the header block, decoded.
struct Headers {
    std::vector<HeaderField> fields;    // in file order
    std::string rawText;                // the header block exactly as in the file (without the blank line)
    std::string subject;                // decoded
    Address from;                       // first From address (Sender when From is missing)
    std::vector<Address> to, cc, bcc;   // decoded
    std::optional<DateTime> date;       // from Date
    std::optional<DateTime> received;   // from the date after the last ';' of the first Received field
    std::string messageId;

    // The first field of that name (letter case ignored), unfolded and
    // with encoded words decoded; "" when missing.
    std::string Get(std::string_view p_sName) const;
};

// A MIME entity: a leaf with a decoded body, or a multipart with children.
struct Part {
    std::vector<HeaderField> fields;
    std::string mediaType;              // lower case, e.g. "text/plain"; "text/plain" when missing
    std::string charset;                // lower case; "" when not given
    std::string disposition;            // lower case: "inline", "attachment" or ""
    std::string fileName;               // decoded (RFC 2231 / encoded words), from disposition or type "name"
    std::string contentId;              // without the angle brackets
    std::string body;                   // leaf: content bytes after transfer decoding (charset NOT converted)
    std::vector<Part> children;         // multipart: its parts; message/rfc822: one child, the message's root part
    std::string preamble, epilogue;     // multipart: the text before the first and after the last boundary
    bool partsLeftOut = false;          // multipart: it has more parts than are read; the rest is in its epilogue
    bool IsMultipart() const { return !children.empty() || mediaType.rfind("multipart/", 0) == 0; }
    // The parameter of Content-Type (or with p_bDisposition of
    // Content-Disposition), RFC 2231 continuations and charsets decoded.
    std::string Param(std::string_view p_sName, bool p_bDisposition = false) const;
};

struct Attachment {
    std::string fileName;   // may be empty
    std::string mediaType;
    std::string contentId;  // without brackets; "" when none
    bool isInline = false;  // referenced from the HTML body (cid:) or disposition inline with a content id
    std::string data;       // decoded bytes
    const Part* part = nullptr;  // the part it came from (valid while the Message lives)
};

struct Message {
    Headers headers;
    Part root;

    // The text bodies converted to UTF-8: the first text/plain resp.
    // text/html leaf that is not an attachment, searching alternatives the
    // way mail readers do. "" when there is none.
    std::string PlainBody() const;
    std::string HtmlBody() const;
    // Every leaf that is not one of the two bodies above.
    std::vector<Attachment> Attachments() const;
    // What the reading had to leave out of the message (the parts of a
    // multipart past the most that are read), one text each; none for a
    // message read whole.
    std::vector<std::string> LeftOut() const;
};

// Reads only the header block.
Headers ReadHeaders(std::string_view p_sBytes);

// Reads the whole message.
Message ReadMessage(std::string_view p_sBytes);

// RFC 2047 encoded words in a header value decoded into UTF-8 (unencoded
// bytes that are not UTF-8 are read as Windows-1252).
std::string DecodeHeaderText(std::string_view p_sValue);

// Bytes in a charset (MIME name, any letter case) converted into UTF-8.
// UTF-8, US-ASCII, ISO-8859-1..16, Windows-1250..1258 and their common
// aliases are built in; other charsets go to the converter set with
// SetCharsetFallback (on Windows: the system's code pages). Unknown charsets
// and undecodable bytes never lose the text: bytes that are valid UTF-8 stay,
// others are read as Windows-1252.
std::string ToUtf8(std::string_view p_sBytes, std::string_view p_sCharset);

// A converter for charsets not built in: returns false when it cannot.
using CharsetConverter = std::function<bool(std::string_view p_sBytes, std::string_view p_sCharset, std::string& p_sUtf8)>;
void SetCharsetFallback(CharsetConverter p_fConverter);

// Transfer decodings, tolerant of junk (invalid characters are skipped).
std::string DecodeBase64(std::string_view p_sText);
// Bytes as base64 in one line, padded.
std::string EncodeBase64(std::string_view p_sBytes);
std::string DecodeQuotedPrintable(std::string_view p_sText, bool p_bHeader = false);

}  // namespace qm::mime
