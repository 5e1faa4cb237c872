// The layout of a message file: its property lists and the walk over its
// storages and streams.
#include "platform/msgfile/MsgLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm::msgfile {
namespace {

// --- Property types and tags ---

constexpr uint16_t kPtLong = 0x0003;
constexpr uint16_t kPtBoolean = 0x000B;
constexpr uint16_t kPtSysTime = 0x0040;
constexpr uint16_t kPtObject = 0x000D;
constexpr uint16_t kPtUnicode = 0x001F;
constexpr uint16_t kPtBinary = 0x0102;

// Flags of a property entry, as Outlook sets them: the attachment method
// and the rendering position are mandatory, what the store computes (the
// display lists, the normalized subject, times, counts, numbers) is only
// readable, everything else readable and writable.
constexpr uint32_t kMandatory = 0x1;
constexpr uint32_t kReadable = 0x2;
constexpr uint32_t kWritable = 0x4;
constexpr uint32_t kNormalFlags = kReadable | kWritable;
constexpr uint32_t kComputedFlags = kReadable;

// Message properties.
constexpr uint16_t kPidImportance = 0x0017;
constexpr uint16_t kPidMessageClass = 0x001A;
constexpr uint16_t kPidSensitivity = 0x0036;
constexpr uint16_t kPidSubject = 0x0037;
constexpr uint16_t kPidClientSubmitTime = 0x0039;
constexpr uint16_t kPidSentRepresentingSearchKey = 0x003B;
constexpr uint16_t kPidSubjectPrefix = 0x003D;
constexpr uint16_t kPidSentRepresentingEntryId = 0x0041;
constexpr uint16_t kPidSentRepresentingName = 0x0042;
constexpr uint16_t kPidSentRepresentingAddrType = 0x0064;
constexpr uint16_t kPidSentRepresentingEmailAddress = 0x0065;
constexpr uint16_t kPidConversationTopic = 0x0070;
constexpr uint16_t kPidTransportMessageHeaders = 0x007D;
constexpr uint16_t kPidSenderEntryId = 0x0C19;
constexpr uint16_t kPidSenderName = 0x0C1A;
constexpr uint16_t kPidSenderSearchKey = 0x0C1D;
constexpr uint16_t kPidSenderAddrType = 0x0C1E;
constexpr uint16_t kPidSenderEmailAddress = 0x0C1F;
constexpr uint16_t kPidDisplayBcc = 0x0E02;
constexpr uint16_t kPidDisplayCc = 0x0E03;
constexpr uint16_t kPidDisplayTo = 0x0E04;
constexpr uint16_t kPidMessageDeliveryTime = 0x0E06;
constexpr uint16_t kPidMessageFlags = 0x0E07;
constexpr uint16_t kPidHasAttachments = 0x0E1B;
constexpr uint16_t kPidNormalizedSubject = 0x0E1D;
constexpr uint16_t kPidBody = 0x1000;
constexpr uint16_t kPidHtml = 0x1013;
constexpr uint16_t kPidInternetMessageId = 0x1035;
constexpr uint16_t kPidRtfCompressed = 0x1009;
constexpr uint16_t kPidRtfInSync = 0x0E1F;
constexpr uint16_t kPidCreationTime = 0x3007;
constexpr uint16_t kPidLastModificationTime = 0x3008;
constexpr uint16_t kPidStoreSupportMask = 0x340D;
constexpr uint16_t kPidInternetCodepage = 0x3FDE;
constexpr uint16_t kPidMessageCodepage = 0x3FFD;
constexpr uint16_t kPidSenderSmtpAddress = 0x5D01;
constexpr uint16_t kPidSentRepresentingSmtpAddress = 0x5D02;

// Recipient properties.
constexpr uint16_t kPidRecipientType = 0x0C15;
constexpr uint16_t kPidObjectType = 0x0FFE;
constexpr uint16_t kPidEntryId = 0x0FFF;
constexpr uint16_t kPidRowId = 0x3000;
constexpr uint16_t kPidDisplayName = 0x3001;
constexpr uint16_t kPidAddrType = 0x3002;
constexpr uint16_t kPidEmailAddress = 0x3003;
constexpr uint16_t kPidSearchKey = 0x300B;
constexpr uint16_t kPidDisplayType = 0x3900;
constexpr uint16_t kPidSmtpAddress = 0x39FE;
constexpr uint16_t kPidTransmittableDisplayName = 0x3A20;
constexpr uint16_t kPidRecipientDisplayName = 0x5FF6;
constexpr uint16_t kPidRecipientFlags = 0x5FFD;

// Attachment properties.
constexpr uint16_t kPidAttachSize = 0x0E20;
constexpr uint16_t kPidAttachNumber = 0x0E21;
constexpr uint16_t kPidAttachDataBinary = 0x3701;
constexpr uint16_t kPidAttachExtension = 0x3703;
constexpr uint16_t kPidAttachFilename = 0x3704;
constexpr uint16_t kPidAttachMethod = 0x3705;
constexpr uint16_t kPidAttachLongFilename = 0x3707;
constexpr uint16_t kPidRenderingPosition = 0x370B;
constexpr uint16_t kPidAttachMimeTag = 0x370E;
constexpr uint16_t kPidAttachContentId = 0x3712;
constexpr uint16_t kPidAttachFlags = 0x3714;
constexpr uint16_t kPidAttachmentHidden = 0x7FFE;

// Values.
constexpr int32_t kMsgFlagRead = 0x01;
constexpr int32_t kMsgFlagHasAttach = 0x10;
constexpr int32_t kStoreUnicodeOk = 0x00040000;
constexpr int32_t kStoreHtmlOk = 0x00010000;
constexpr int32_t kCodepageUtf8 = 65001;
constexpr int32_t kImportanceNormal = 1;
constexpr int32_t kObjectTypeMailUser = 6;
constexpr int32_t kObjectTypeAttachment = 7;
constexpr int32_t kDisplayTypeMailUser = 0;
constexpr int32_t kRecipientSendable = 1;
constexpr int32_t kAttachByValue = 1;
constexpr int32_t kAttachEmbeddedMessage = 5;
constexpr int32_t kAttachMhtmlReference = 0x4;

// A .msg file holds at most this many recipient and attachment storages.
constexpr size_t kMaxSubobjects = 2048;

constexpr uint32_t Tag(uint16_t p_wId, uint16_t p_wType) { return (static_cast<uint32_t>(p_wId) << 16) | p_wType; }

void PutUInt32(std::string& p_sOut, uint32_t p_lValue) {
    for (int i = 0; i < 4; ++i) p_sOut.push_back(static_cast<char>((p_lValue >> (8 * i)) & 0xFF));
}

void PutUInt64(std::string& p_sOut, uint64_t p_lValue) {
    for (int i = 0; i < 8; ++i) p_sOut.push_back(static_cast<char>((p_lValue >> (8 * i)) & 0xFF));
}

// UTF-16LE bytes of a UTF-8 text, without a terminator.
std::string Utf16Bytes(std::string_view p_sText) {
    const std::wstring wide = Widen(p_sText);
    std::string out;
    out.reserve(wide.size() * 2);
    for (wchar_t ch : wide) {
        const auto unit = static_cast<uint16_t>(ch);
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

std::string AsciiUpper(std::string_view p_sText) {
    std::string out(p_sText);
    for (auto& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
}

// The entry id of a recipient that lives in no address book, as Outlook
// makes it for an SMTP address: Unicode strings, no rich (TNEF) content.
std::string OneOffEntryId(std::string_view p_sName, std::string_view p_sAddress) {
    static const unsigned char kOneOffProvider[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                                      0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    constexpr uint16_t kOneOffUnicode = 0x8000;
    constexpr uint16_t kOneOffNoRichInfo = 0x0001;
    std::string out;
    PutUInt32(out, 0);
    out.append(reinterpret_cast<const char*>(kOneOffProvider), sizeof kOneOffProvider);
    out.append(2, '\0');  // version
    const uint16_t flags = kOneOffUnicode | kOneOffNoRichInfo;
    out.push_back(static_cast<char>(flags & 0xFF));
    out.push_back(static_cast<char>(flags >> 8));
    for (std::string_view part : {p_sName, std::string_view("SMTP"), p_sAddress}) {
        out += Utf16Bytes(part);
        out.append(2, '\0');
    }
    return out;
}

// The search key of an SMTP address: "SMTP:" and the address in capitals,
// with a terminating zero byte.
std::string SearchKey(std::string_view p_sAddress) {
    std::string key = "SMTP:" + AsciiUpper(p_sAddress);
    key.push_back('\0');
    return key;
}

std::string ExtensionOf(const std::string& p_sFileName) {
    const auto dot = p_sFileName.rfind('.');
    if (dot == std::string::npos || dot + 1 >= p_sFileName.size()) return "";
    return p_sFileName.substr(dot);
}

// A file name extension for an attachment that came without a name.
std::string ExtensionForMediaType(const std::string& p_sMediaType) {
    struct Pair {
        const char* mediaType;
        const char* extension;
    };
    static const Pair kKnown[] = {
        {"image/png", ".png"},       {"image/jpeg", ".jpg"},     {"image/gif", ".gif"},       {"image/bmp", ".bmp"},
        {"image/webp", ".webp"},     {"text/plain", ".txt"},     {"text/html", ".htm"},       {"text/calendar", ".ics"},
        {"application/pdf", ".pdf"}, {"message/rfc822", ".eml"}, {"application/zip", ".zip"},
    };
    std::string type = p_sMediaType;
    for (auto& ch : type) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    const auto cut = type.find(';');
    if (cut != std::string::npos) type.resize(cut);
    type = Trim(type);
    for (const auto& known : kKnown) {
        if (type == known.mediaType) return known.extension;
    }
    return ".dat";
}

// --- Property lists ---

struct Property {
    uint32_t tag = 0;
    uint32_t flags = kNormalFlags;
    uint64_t value = 0;                   // fixed-length properties
    std::string owned;                    // variable-length: the stream's bytes ...
    const std::string* shared = nullptr;  // ... or the caller's bytes, not copied

    bool Variable() const { return (tag & 0xFFFF) == kPtUnicode || (tag & 0xFFFF) == kPtBinary; }
    const std::string& Bytes() const { return shared ? *shared : owned; }
};

class PropertyList {
public:
    void Long(uint16_t p_wId, int32_t p_lValue, uint32_t p_lFlags = kNormalFlags) {
        Fixed(Tag(p_wId, kPtLong), static_cast<uint32_t>(p_lValue), p_lFlags);
    }
    void Boolean(uint16_t p_wId, bool p_bValue, uint32_t p_lFlags = kNormalFlags) {
        Fixed(Tag(p_wId, kPtBoolean), p_bValue ? 1 : 0, p_lFlags);
    }
    // An object property (the storage of an attached message): its entry
    // holds no size, only 0xFFFFFFFF, and the 1 that Outlook puts beside it.
    void Object(uint16_t p_wId) { Fixed(Tag(p_wId, kPtObject), 0x00000001FFFFFFFFull, kNormalFlags); }
    void Time(uint16_t p_wId, const std::optional<int64_t>& p_lSeconds, uint32_t p_lFlags = kNormalFlags) {
        if (p_lSeconds) Fixed(Tag(p_wId, kPtSysTime), FileTimeFromUnix(*p_lSeconds), p_lFlags);
    }
    void Text(uint16_t p_wId, std::string_view p_sText, uint32_t p_lFlags = kNormalFlags) {
        Property property;
        property.tag = Tag(p_wId, kPtUnicode);
        property.flags = p_lFlags;
        property.owned = Utf16Bytes(p_sText);
        m_items.push_back(std::move(property));
    }
    void Binary(uint16_t p_wId, std::string p_sBytes) {
        Property property;
        property.tag = Tag(p_wId, kPtBinary);
        property.owned = std::move(p_sBytes);
        m_items.push_back(std::move(property));
    }
    // The bytes stay where they are; p_sBytes must outlive the list.
    void SharedBinary(uint16_t p_wId, const std::string& p_sBytes) {
        Property property;
        property.tag = Tag(p_wId, kPtBinary);
        property.shared = &p_sBytes;
        m_items.push_back(std::move(property));
    }

    const std::vector<Property>& Items() const { return m_items; }

    // The property stream: the header, then one 16-byte entry per property.
    // A variable-length entry holds the size of its stream, counted with
    // the terminator for strings.
    std::string PropertyStream(const std::string& p_sHeader) const {
        std::string out = p_sHeader;
        out.reserve(p_sHeader.size() + 16 * m_items.size());
        for (const auto& property : m_items) {
            PutUInt32(out, property.tag);
            PutUInt32(out, property.flags);
            if (property.Variable()) {
                const bool text = (property.tag & 0xFFFF) == kPtUnicode;
                PutUInt32(out, static_cast<uint32_t>(property.Bytes().size() + (text ? 2 : 0)));
                PutUInt32(out, 0);
            } else {
                PutUInt64(out, property.value);
            }
        }
        return out;
    }

private:
    void Fixed(uint32_t p_lTag, uint64_t p_lValue, uint32_t p_lFlags) {
        Property property;
        property.tag = p_lTag;
        property.flags = p_lFlags;
        property.value = p_lValue;
        m_items.push_back(std::move(property));
    }

    std::vector<Property> m_items;
};

std::string JoinNames(const std::vector<MsgRecipient>& p_recipients, eRecipientType p_type) {
    std::string out;
    for (const auto& recipient : p_recipients) {
        if (recipient.type != p_type) continue;
        if (!out.empty()) out += "; ";
        out += recipient.name.empty() ? recipient.address : recipient.name;
    }
    return out;
}

PropertyList MessageProperties(const MsgContent& p_content) {
    PropertyList list;
    list.Text(kPidMessageClass, p_content.messageClass.empty() ? "IPM.Note" : p_content.messageClass);
    list.Long(kPidStoreSupportMask, kStoreUnicodeOk | kStoreHtmlOk, kComputedFlags);
    list.Long(kPidImportance, kImportanceNormal);
    list.Long(kPidSensitivity, 0);
    list.Long(kPidMessageFlags, kMsgFlagRead | (p_content.attachments.empty() ? 0 : kMsgFlagHasAttach));
    list.Boolean(kPidHasAttachments, !p_content.attachments.empty(), kComputedFlags);
    list.Long(kPidMessageCodepage, kCodepageUtf8);
    list.Long(kPidInternetCodepage, kCodepageUtf8);

    const SubjectParts subject = SplitSubject(p_content.subject);
    list.Text(kPidSubject, p_content.subject);
    list.Text(kPidSubjectPrefix, subject.prefix);
    list.Text(kPidNormalizedSubject, subject.normalized, kComputedFlags);
    list.Text(kPidConversationTopic, subject.normalized);

    list.Time(kPidClientSubmitTime, p_content.sentTime);
    list.Time(kPidMessageDeliveryTime, p_content.receivedTime);
    list.Time(kPidCreationTime, p_content.creationTime, kComputedFlags);
    list.Time(kPidLastModificationTime, p_content.modificationTime, kComputedFlags);

    // The sender, and the same person as the one the message was sent for.
    const std::string& address = p_content.senderAddress;
    const std::string name = p_content.senderName.empty() ? address : p_content.senderName;
    if (!name.empty()) {
        list.Text(kPidSenderName, name);
        list.Text(kPidSentRepresentingName, name);
    }
    if (!address.empty()) {
        list.Text(kPidSenderAddrType, "SMTP");
        list.Text(kPidSenderEmailAddress, address);
        list.Text(kPidSenderSmtpAddress, address);
        list.Binary(kPidSenderEntryId, OneOffEntryId(name, address));
        list.Binary(kPidSenderSearchKey, SearchKey(address));
        list.Text(kPidSentRepresentingAddrType, "SMTP");
        list.Text(kPidSentRepresentingEmailAddress, address);
        list.Text(kPidSentRepresentingSmtpAddress, address);
        list.Binary(kPidSentRepresentingEntryId, OneOffEntryId(name, address));
        list.Binary(kPidSentRepresentingSearchKey, SearchKey(address));
    }

    const auto display = [&](const std::string& p_sGiven, eRecipientType p_type) {
        return p_sGiven.empty() ? JoinNames(p_content.recipients, p_type) : p_sGiven;
    };
    list.Text(kPidDisplayTo, display(p_content.displayTo, kTo), kComputedFlags);
    list.Text(kPidDisplayCc, display(p_content.displayCc, kCc), kComputedFlags);
    list.Text(kPidDisplayBcc, display(p_content.displayBcc, kBcc), kComputedFlags);

    // Outlook keeps a plain text body beside the HTML one; readers that
    // show only plain text rely on it.
    if (!p_content.plainBody.empty()) {
        list.Text(kPidBody, p_content.plainBody);
    } else if (!p_content.htmlBody.empty()) {
        list.Text(kPidBody, HtmlToText(p_content.htmlBody));
    } else {
        list.Text(kPidBody, "");
    }
    if (!p_content.htmlBody.empty()) {
        // The HTML is stored as UTF-8 (code page 65001): a meta declaration
        // of the charset it first came in would have readers decode it wrongly.
        std::optional<std::string> declared = HtmlDeclaredAsUtf8(p_content.htmlBody);
        if (declared) {
            list.Binary(kPidHtml, std::move(*declared));
        } else {
            list.SharedBinary(kPidHtml, p_content.htmlBody);
        }
    }
    if (!p_content.transportHeaders.empty()) list.Text(kPidTransportMessageHeaders, p_content.transportHeaders);
    if (!p_content.internetMessageId.empty()) list.Text(kPidInternetMessageId, p_content.internetMessageId);
    if (!p_content.rtfCompressed.empty()) {
        list.SharedBinary(kPidRtfCompressed, p_content.rtfCompressed);
        // Without an HTML body the RTF is the message's formatted body; the
        // plain one is its text.
        list.Boolean(kPidRtfInSync, p_content.htmlBody.empty());
    }
    return list;
}

PropertyList RecipientProperties(const MsgRecipient& p_recipient, size_t p_lRow) {
    PropertyList list;
    const std::string name = p_recipient.name.empty() ? p_recipient.address : p_recipient.name;
    list.Long(kPidRowId, static_cast<int32_t>(p_lRow));
    list.Long(kPidRecipientType, p_recipient.type);
    list.Long(kPidObjectType, kObjectTypeMailUser);
    list.Long(kPidDisplayType, kDisplayTypeMailUser);
    list.Long(kPidRecipientFlags, kRecipientSendable);
    list.Text(kPidDisplayName, name);
    list.Text(kPidRecipientDisplayName, name);
    list.Text(kPidTransmittableDisplayName, name);
    list.Text(kPidAddrType, "SMTP");
    list.Text(kPidEmailAddress, p_recipient.address);
    list.Text(kPidSmtpAddress, p_recipient.address);
    if (!p_recipient.address.empty()) {
        list.Binary(kPidEntryId, OneOffEntryId(name, p_recipient.address));
        list.Binary(kPidSearchKey, SearchKey(p_recipient.address));
    }
    return list;
}

// The name an attachment without one shows: "Untitled attachment 00003"
// for the third, with p_sExtension.
std::string UntitledName(size_t p_lNumber, const std::string& p_sExtension) {
    char number[16];
    std::snprintf(number, sizeof number, "%05u", static_cast<unsigned>(p_lNumber + 1));
    return std::string("Untitled attachment ") + number + p_sExtension;
}

// An attached message: Outlook names the attachment after the message's
// subject and writes neither a long name, an extension nor a media type;
// the message itself is the object property's storage.
PropertyList EmbeddedAttachmentProperties(const MsgAttachment& p_attachment, size_t p_lNumber) {
    PropertyList list;
    const std::string& subject = p_attachment.embedded->subject;
    const std::string name = subject.empty() ? UntitledName(p_lNumber, "") : subject;
    list.Long(kPidAttachNumber, static_cast<int32_t>(p_lNumber), kComputedFlags);
    list.Long(kPidObjectType, kObjectTypeAttachment, kComputedFlags);
    list.Long(kPidAttachMethod, kAttachEmbeddedMessage, kMandatory | kNormalFlags);
    list.Long(kPidRenderingPosition, -1, kMandatory | kNormalFlags);
    list.Long(kPidAttachFlags, p_attachment.isInline ? kAttachMhtmlReference : 0);
    list.Boolean(kPidAttachmentHidden, p_attachment.isInline);
    list.Object(kPidAttachDataBinary);
    list.Text(kPidDisplayName, name);
    list.Text(kPidAttachFilename, name);
    if (!p_attachment.contentId.empty()) list.Text(kPidAttachContentId, p_attachment.contentId);
    return list;
}

PropertyList AttachmentProperties(const MsgAttachment& p_attachment, size_t p_lNumber,
                                  std::set<std::string>& p_shortNames) {
    if (p_attachment.embedded) return EmbeddedAttachmentProperties(p_attachment, p_lNumber);
    PropertyList list;
    std::string longName = p_attachment.fileName;
    if (longName.empty()) longName = UntitledName(p_lNumber, ExtensionForMediaType(p_attachment.mediaType));
    // Two attachments of one name ("image001.png" in every reply) need two
    // short names: the second and later get a tail of their own.
    std::string shortName;
    for (int tail = 1;; ++tail) {
        shortName = ShortFileName(longName, tail);
        if (p_shortNames.insert(shortName).second) break;
    }
    list.Long(kPidAttachNumber, static_cast<int32_t>(p_lNumber), kComputedFlags);
    list.Long(kPidObjectType, kObjectTypeAttachment, kComputedFlags);
    list.Long(kPidAttachMethod, kAttachByValue, kMandatory | kNormalFlags);
    list.Long(kPidRenderingPosition, -1, kMandatory | kNormalFlags);
    list.Long(kPidAttachSize, static_cast<int32_t>(std::min<size_t>(p_attachment.data.size(), INT32_MAX)),
              kComputedFlags);
    list.Long(kPidAttachFlags, p_attachment.isInline ? kAttachMhtmlReference : 0);
    list.Boolean(kPidAttachmentHidden, p_attachment.isInline);
    list.SharedBinary(kPidAttachDataBinary, p_attachment.data);
    list.Text(kPidDisplayName, longName);
    list.Text(kPidAttachLongFilename, longName);
    list.Text(kPidAttachFilename, shortName);
    const std::string extension = ExtensionOf(longName);
    if (!extension.empty()) list.Text(kPidAttachExtension, extension);
    list.Text(kPidAttachMimeTag, p_attachment.mediaType.empty() ? "application/octet-stream" : p_attachment.mediaType);
    if (!p_attachment.contentId.empty()) list.Text(kPidAttachContentId, p_attachment.contentId);
    return list;
}

// --- The walk over storages and streams ---

// The header of a message's property stream: reserved, next recipient id,
// next attachment id, recipient count, attachment count, and at the top
// level 8 more reserved bytes (an attached message's header stops before).
std::string MessageHeader(size_t p_lRecipients, size_t p_lAttachments, bool p_bTopLevel) {
    std::string header(8, '\0');
    PutUInt32(header, static_cast<uint32_t>(p_lRecipients));   // next recipient id
    PutUInt32(header, static_cast<uint32_t>(p_lAttachments));  // next attachment id
    PutUInt32(header, static_cast<uint32_t>(p_lRecipients));
    PutUInt32(header, static_cast<uint32_t>(p_lAttachments));
    if (p_bTopLevel) header.append(8, '\0');
    return header;
}

// Every storage and stream of one message below its open storage: the

std::string Hex8(uint32_t p_lValue) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(p_lValue));
    return text;
}

// One object (message, recipient or attachment): its variable-length
// property streams, then the property stream.
bool LayOutObject(MsgLayoutSink& p_sink, const PropertyList& p_list, const std::string& p_sHeader) {
    for (const auto& property : p_list.Items()) {
        if (!property.Variable()) continue;
        if (!p_sink.Stream("__substg1.0_" + Hex8(property.tag), property.Bytes())) return false;
    }
    return p_sink.Stream("__properties_version1.0", p_list.PropertyStream(p_sHeader));
}

// Every storage and stream of one message below its storage: the file's
// root (p_lDepth 0) or an attached message's storage (depth 1 and more).
bool LayOutMessage(MsgLayoutSink& p_sink, const MsgContent& p_content, int p_lDepth) {
    const bool topLevel = p_lDepth == 0;
    if (topLevel) {
        // No named properties, but readers expect the mapping storage and its
        // three streams (GUIDs, entries, names) all the same. It serves the
        // attached messages too: they have none of their own.
        if (!p_sink.OpenStorage("__nameid_version1.0")) return false;
        for (const char* name : {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"}) {
            if (!p_sink.Stream(name, "")) return false;
        }
        if (!p_sink.CloseStorage()) return false;
    }

    for (size_t i = 0; i < p_content.recipients.size(); ++i) {
        if (!p_sink.OpenStorage("__recip_version1.0_#" + Hex8(static_cast<uint32_t>(i)))) return false;
        if (!LayOutObject(p_sink, RecipientProperties(p_content.recipients[i], i), std::string(8, '\0'))) return false;
        if (!p_sink.CloseStorage()) return false;
    }

    std::set<std::string> shortNames;
    for (size_t i = 0; i < p_content.attachments.size(); ++i) {
        const MsgAttachment& attachment = p_content.attachments[i];
        if (!p_sink.OpenStorage("__attach_version1.0_#" + Hex8(static_cast<uint32_t>(i)))) return false;
        if (attachment.embedded) {
            if (!p_sink.OpenStorage("__substg1.0_" + Hex8(Tag(kPidAttachDataBinary, kPtObject)))) return false;
            if (!LayOutMessage(p_sink, *attachment.embedded, p_lDepth + 1)) return false;
            if (!p_sink.CloseStorage()) return false;
        }
        if (!LayOutObject(p_sink, AttachmentProperties(attachment, i, shortNames), std::string(8, '\0'))) return false;
        if (!p_sink.CloseStorage()) return false;
    }

    return LayOutObject(p_sink, MessageProperties(p_content),
                        MessageHeader(p_content.recipients.size(), p_content.attachments.size(), topLevel));
}

// p_lDepth is 0 for the message being saved. Messages come from outside (a
// data file may nest them without end, or hold one that contains itself),
// so the depth is checked before each step down.
std::string CheckContent(const MsgContent& p_content, int p_lDepth) {
    const std::string whose = p_lDepth == 0 ? "a message file" : "an attached message";
    if (p_content.recipients.size() > kMaxSubobjects) return whose + " holds at most 2048 recipients";
    if (p_content.attachments.size() > kMaxSubobjects) return whose + " holds at most 2048 attachments";
    for (const auto& attachment : p_content.attachments) {
        if (attachment.embedded) {
            if (p_lDepth + 1 > kMaxEmbeddingDepth) {
                return "attached messages are nested more than " + std::to_string(kMaxEmbeddingDepth) +
                       " deep; a message file holds no deeper nesting";
            }
            std::string reason = CheckContent(*attachment.embedded, p_lDepth + 1);
            if (!reason.empty()) return reason;
        } else if (attachment.data.size() >= 0x7FFFFFFFu) {
            // Sizes in the property stream are 32-bit; the file format stops at 2 GB anyway.
            return "the attachment \"" + attachment.fileName + "\" is too large for a message file";
        }
    }
    return {};
}

}  // namespace

std::string CheckContent(const MsgContent& p_content) { return CheckContent(p_content, 0); }

bool LayOutMessage(MsgLayoutSink& p_sink, const MsgContent& p_content) { return LayOutMessage(p_sink, p_content, 0); }

uint64_t FileTimeFromUnix(int64_t p_lSeconds) {
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
    constexpr int64_t kTicksPerSecond = 10000000LL;
    if (p_lSeconds < -kSecondsFrom1601To1970) return 0;
    return static_cast<uint64_t>(p_lSeconds + kSecondsFrom1601To1970) * kTicksPerSecond;
}

std::optional<std::string> HtmlDeclaredAsUtf8(const std::string& p_sHtml) {
    std::string lower = p_sHtml;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t body = lower.find("<body");
    const size_t end = body == std::string::npos ? lower.size() : body;
    std::vector<std::pair<size_t, size_t>> values;  // where each declared name stands
    for (size_t meta = lower.find("<meta"); meta < end; meta = lower.find("<meta", meta + 5)) {
        const size_t close = lower.find('>', meta);
        if (close == std::string::npos) break;
        // Only within this tag: a document of many meta elements without a
        // charset is read once, not once per element.
        const size_t inTag = std::string_view(lower).substr(meta, close - meta).find("charset");
        if (inTag == std::string_view::npos) continue;
        const size_t charset = meta + inTag;
        size_t at = charset + 7;
        while (at < close && (lower[at] == ' ' || lower[at] == '\t')) ++at;
        if (at >= close || lower[at] != '=') continue;
        ++at;
        while (at < close && (lower[at] == ' ' || lower[at] == '\t' || lower[at] == '"' || lower[at] == '\'')) ++at;
        size_t stop = at;
        while (stop < close && std::string_view(" \t\"';/>").find(lower[stop]) == std::string_view::npos) ++stop;
        const std::string_view name(lower.data() + at, stop - at);
        if (!name.empty() && name != "utf-8" && name != "utf8") values.emplace_back(at, stop - at);
    }
    if (values.empty()) return std::nullopt;
    // One pass over the text, however many names it declares.
    std::string html;
    html.reserve(p_sHtml.size() + values.size() * 5);
    size_t copied = 0;
    for (const auto& [at, length] : values) {
        html.append(p_sHtml, copied, at - copied).append("utf-8");
        copied = at + length;
    }
    return html.append(p_sHtml, copied, std::string::npos);
}

SubjectParts SplitSubject(const std::string& p_sSubject) {
    // One to three letters; digits, blanks and punctuation end the search.
    // A character outside ASCII counts as a letter ("Ответ", "回复").
    size_t i = 0;
    int letters = 0;
    while (i < p_sSubject.size() && letters <= 3) {
        const auto ch = static_cast<unsigned char>(p_sSubject[i]);
        if (ch == ':') break;
        if (ch < 0x80) {
            if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return {"", p_sSubject};
            ++i;
        } else {
            ++i;
            while (i < p_sSubject.size() && (static_cast<unsigned char>(p_sSubject[i]) & 0xC0) == 0x80) ++i;
        }
        ++letters;
    }
    if (letters < 1 || letters > 3 || i + 1 >= p_sSubject.size() || p_sSubject[i] != ':' || p_sSubject[i + 1] != ' ') {
        return {"", p_sSubject};
    }
    return {p_sSubject.substr(0, i + 2), p_sSubject.substr(i + 2)};
}

std::string ShortFileName(const std::string& p_sLongName, int p_lTail) {
    if (p_sLongName.empty()) return "";
    static const std::string_view kAllowed = "!#$%&'()-@^_`{}~";
    bool changed = false;
    const auto clean = [&](std::string_view p_sPart) {
        std::string out;
        for (char ch : p_sPart) {
            const auto c = static_cast<unsigned char>(ch);
            if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kAllowed.find(ch) != std::string_view::npos) {
                out.push_back(ch);
            } else if (c >= 'a' && c <= 'z') {
                out.push_back(static_cast<char>(c - 'a' + 'A'));
            } else {
                changed = true;
            }
        }
        return out;
    };
    const auto dot = p_sLongName.rfind('.');
    std::string base =
        clean(dot == std::string::npos ? std::string_view(p_sLongName) : std::string_view(p_sLongName).substr(0, dot));
    std::string extension = dot == std::string::npos ? "" : clean(std::string_view(p_sLongName).substr(dot + 1));
    if (extension.size() > 3) {
        extension.resize(3);
        changed = true;
    }
    if (base.empty()) {
        base = "ATTACH";
        changed = true;
    }
    if (changed || base.size() > 8 || p_lTail > 1) {
        const std::string tail = "~" + std::to_string(p_lTail < 1 ? 1 : p_lTail);
        base = base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
    }
    return extension.empty() ? base : base + "." + extension;
}

}  // namespace qm::msgfile
