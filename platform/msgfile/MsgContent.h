#pragma once
// One message as a message file holds it: its properties, recipients and
// attachments (attached messages nested inside). Portable: the mail store
// layer fills it, the .msg writer and the page builders read it.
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
    // Whether the properties are the message's own record, kept beside a
    // copy of its header block that may be cut or partial (a saved message
    // file's, which tools write): then they give the fields that block
    // lacks. False when the header block is the message's own (mail on
    // disk) or stands as it is (a data file's).
    bool propertiesFillHeaders = false;
    std::string internetMessageId;
    // The RTF body exactly as a store keeps it (compressed RTF); "" when none.
    std::string rtfCompressed;
    std::vector<MsgRecipient> recipients;
    std::vector<MsgAttachment> attachments;
    // What the store could not read and the content goes without, one text
    // each ("attachment \"a.pdf\": block 0x1c is damaged (CRC mismatch)").
    std::vector<std::string> leftOut;
};

}  // namespace qm::msgfile
