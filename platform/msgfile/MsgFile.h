#pragma once
// The .msg writer: one message as an Outlook message file, a compound file
// written through the system's structured storage, with Unicode string
// properties, recipient and attachment substorages and the named-property
// mapping storage, as Outlook itself writes it. An attachment may itself be
// a message (a forwarded mail carries the original that way); it is written
// as an embedded message storage inside the attachment's storage.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm::msgfile {

enum eRecipientType : int { kTo = 1, kCc = 2, kBcc = 3 };

struct MsgContent;

// How deep attached messages may be nested inside each other: an attachment
// of the message itself is at depth 1. The writer refuses deeper nesting.
constexpr int kMaxEmbeddingDepth = 32;

struct MsgRecipient {
    std::string name;     // display name (UTF-8)
    std::string address;  // SMTP address
    eRecipientType type = kTo;
};

struct MsgAttachment {
    std::string fileName;   // long file name; may be empty
    std::string mediaType;  // MIME type, e.g. "image/png"
    std::string contentId;  // without angle brackets; "" when none
    bool isInline = false;  // shown inside the HTML body
    std::string data;       // the bytes
    // When set, the attachment is this message itself (an embedded message):
    // fileName, data and mediaType are not written, the attachment is named
    // after the message's subject.
    std::shared_ptr<const MsgContent> embedded;
};

struct MsgContent {
    std::string messageClass = "IPM.Note";
    std::string subject;
    std::string senderName, senderAddress;
    std::string displayTo, displayCc, displayBcc;  // "; "-joined display names
    // Seconds since 1970-01-01 UTC; nothing when unknown.
    std::optional<int64_t> sentTime, receivedTime, creationTime, modificationTime;
    std::string plainBody;         // UTF-8
    std::string htmlBody;          // UTF-8; written as PR_HTML bytes with code page 65001
    std::string transportHeaders;  // the header block as received
    std::string internetMessageId;
    // The RTF body exactly as a store keeps it (compressed RTF); "" when none.
    std::string rtfCompressed;
    std::vector<MsgRecipient> recipients;
    std::vector<MsgAttachment> attachments;
};

// Writes p_content to the file p_sPath (created or replaced). On failure
// returns the failing HRESULT and puts a readable reason into p_psError.
//
// The file is written beside p_sPath under a temporary name and moved into
// place only when it is complete: a failed save leaves neither a partial
// message nor a changed file behind; a read-only file is not replaced.
// Filled in the way Outlook fills them: an empty display To/CC/BCC is built
// from the recipients of that kind, a recipient or sender without a name
// shows the address, an HTML-only message also gets the body as plain text,
// an attachment without a file name (or an attached message without a
// subject) gets an "Untitled attachment" name.
// Attached messages are written with their own recipients and attachments,
// nested up to kMaxEmbeddingDepth deep; deeper nesting (or a message that
// contains itself) fails with E_INVALIDARG before anything is written.
// With p_bReplace false an existing file is never replaced, not even one
// that appears at p_sPath while the message is written: the write then
// fails with the file-exists error.
HRESULT WriteMsgFile(const std::string& p_sPath, const MsgContent& p_content, std::string* p_psError = nullptr,
                     bool p_bReplace = true);

// --- Pieces of the file's content, usable on their own ---

// A subject split the way Outlook keeps it: a prefix of one to three
// letters followed by ": " ("RE: ", "FW: ", "AW: ") and the rest. Without
// such a prefix, prefix is "" and normalized is the whole subject; always
// prefix + normalized == the subject.
struct SubjectParts {
    std::string prefix;
    std::string normalized;
};
SubjectParts SplitSubject(const std::string& p_sSubject);

// The HTML with every charset its meta elements declare (before the body)
// changed to "utf-8", as the file stores HTML in UTF-8; nothing when none
// declares another charset.
std::optional<std::string> HtmlDeclaredAsUtf8(const std::string& p_sHtml);

// The 8.3 short form of a long file name for an attachment: upper case,
// characters that a short name cannot hold dropped, the base cut to six
// characters plus "~N" (N = p_lTail) when it does not fit as it is, the
// extension cut to three. "Quarterly report.xlsx" -> "QUARTE~1.XLS".
std::string ShortFileName(const std::string& p_sLongName, int p_lTail = 1);

// A time in seconds since 1970-01-01 UTC as a FILETIME count (100 ns since
// 1601-01-01 UTC), as PT_SYSTIME properties hold it.
uint64_t FileTimeFromUnix(int64_t p_lSeconds);

}  // namespace qm::msgfile
