// Messages whose bytes are MIME, and the one kind kept as files of their own:
// fields from the header block (read at list time), bodies from the whole
// message (read when asked).
#include <windows.h>

#include "platform/errors/Errors.h"
#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/routines/Sha256.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// Source name passed with every cError raised in this file.
constexpr char kSource[] = "MailMessage";

}  // namespace

std::string PlainToRtf(const std::string& p_sText) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 ";
    const std::wstring wide = Widen(p_sText);
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c == L'\r') continue;
        if (c == L'\n') {
            rtf += "\\par\r\n";
        } else if (c == L'\\' || c == L'{' || c == L'}') {
            rtf += '\\';
            rtf += static_cast<char>(c);
        } else if (c == L'\t') {
            rtf += "\\tab ";
        } else if (c >= 0x20 && c < 0x80) {
            rtf += static_cast<char>(c);
        } else if (c >= 0x80) {
            rtf += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
        }
    }
    rtf += "}";
    return rtf;
}

namespace {

// The id depends only on the store's id and the file path relative to the store's disk path. If
// the folder or store is gone, or the path does not start with the store path (a case-sensitive
// prefix test), the full path is used with an empty store part.
std::string MessageEntryId(const std::weak_ptr<MailFolder>& p_folder, const std::string& p_sFile) {
    const auto folder = p_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    std::string relative = p_sFile;
    if (store && relative.rfind(store->DiskPath(), 0) == 0) relative.erase(0, store->DiskPath().size());
    return StableId("message:" + (store ? store->StoreID() : std::string()) + ":" + relative);
}

}  // namespace

MimeBytesMessage::MimeBytesMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sEntryId, MailTime p_written,
                                   int64_t p_lSize)
    : MailMessage(std::move(p_folder), std::move(p_sEntryId)), m_written(p_written), m_lSize(p_lSize) {}

// The header fields a list needs, kept after the first read so listing never parses bodies.
struct MimeBytesMessage::ListFields {
    std::string subject;
    mime::Address from;
    std::vector<mime::Address> to, cc, bcc;
    MessageTimes times;
};

MimeBytesMessage::~MimeBytesMessage() = default;

// Parses once and caches. If the whole message is already loaded its headers are reused, otherwise
// only the header block is read. Unload does not drop this cache, so list fields survive unloading
// the body.
const MimeBytesMessage::ListFields& MimeBytesMessage::FieldsRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    if (!m_fields) {
        mime::Headers headers = m_message ? m_message->headers : mime::ReadHeaders(ReadBytes(true));
        auto fields = std::make_unique<ListFields>();
        fields->subject = std::move(headers.subject);
        fields->from = std::move(headers.from);
        fields->to = std::move(headers.to);
        fields->cc = std::move(headers.cc);
        fields->bcc = std::move(headers.bcc);
        fields->times = MimeMessageTimes(headers, m_written);
        m_fields = std::move(fields);
    }
    return *m_fields;
}

// Reads and parses the whole message once, keeping the raw bytes in m_sBytes for ReadFingerprint
// and MimeBytes; both stay until Unload.
const mime::Message& MimeBytesMessage::MessageRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    if (!m_message) {
        m_sBytes = ReadBytes(false);
        // Of these bytes, worked out when asked for (a preview never is).
        m_sFingerprint.clear();
        m_message = std::make_unique<mime::Message>(mime::ReadMessage(m_sBytes));
    }
    return *m_message;
}

// The fingerprint recorded is of exactly the bytes returned, not of a second read.
std::string MimeBytesMessage::WholeBytes() {
    std::string bytes = ReadBytes(false);
    m_sFingerprint = Sha256Hex(bytes);
    return bytes;
}

// Without a loaded message this hashes a fresh read and caches nothing; with one, it hashes the
// kept bytes and caches the result.
std::string MimeBytesMessage::ReadFingerprint() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    // The bytes read for the message's content while it is loaded: those are
    // what a save wrote.
    if (!m_message) return Sha256Hex(ReadBytes(false));
    m_sFingerprint = Sha256Hex(m_sBytes);
    return m_sFingerprint;
}

// Swapping with an empty string releases the buffer's capacity, which clear alone would keep.
void MimeBytesMessage::Unload() {
    m_message.reset();
    std::string().swap(m_sBytes);
    m_sFingerprint.clear();
}

std::string MimeBytesMessage::Subject() { return FieldsRead().subject; }
std::string MimeBytesMessage::To() { return DisplayList(FieldsRead().to); }
std::string MimeBytesMessage::CC() { return DisplayList(FieldsRead().cc); }
std::string MimeBytesMessage::BCC() { return DisplayList(FieldsRead().bcc); }
std::string MimeBytesMessage::SenderEmailAddress() { return FieldsRead().from.address; }

// Falls back to the bare address when the display name is empty.
std::string MimeBytesMessage::SenderName() {
    const auto& from = FieldsRead().from;
    return from.name.empty() ? from.address : from.name;
}

MailTime MimeBytesMessage::SentOn() { return FieldsRead().times.sent; }
MailTime MimeBytesMessage::ReceivedTime() { return FieldsRead().times.received; }
MailTime MimeBytesMessage::CreationTime() { return FieldsRead().times.created; }

// Recipient type 1 is To, 2 CC, 3 BCC, listed in that order.
std::vector<MailRecipient> MimeBytesMessage::Recipients() {
    const ListFields& headers = FieldsRead();
    std::vector<MailRecipient> recipients;
    auto add = [&](const std::vector<mime::Address>& p_list, int p_lType) {
        for (const auto& address : p_list) recipients.push_back({address.name, address.address, p_lType});
    };
    add(headers.to, 1);
    add(headers.cc, 2);
    add(headers.bcc, 3);
    return recipients;
}

// The plain part if there is one, else the HTML part turned into text; empty when the message has
// neither.
std::string MimeBytesMessage::Body() {
    const auto& message = MessageRead();
    std::string plain = message.PlainBody();
    if (plain.empty()) plain = HtmlToText(message.HtmlBody());
    return plain;
}

std::string MimeBytesMessage::HTMLBody() { return MessageRead().HtmlBody(); }

// Derived from Body, so an HTML-only message gives RTF of its text form.
std::string MimeBytesMessage::RTFBody() { return PlainToRtf(Body()); }

// Raw header text, from the loaded message or from a header-only read, without loading the body.
std::string MimeBytesMessage::TransportHeaders() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    return m_message ? m_message->headers.rawText : mime::ReadHeaders(ReadBytes(true)).rawText;
}

// Everything the message holds, as a message file keeps it.
msgfile::MsgContent MimeBytesMessage::Content() {
    const mime::Message& message = MessageRead();
    msgfile::MsgContent content = MimeMessageContent(message, MimeMessageTimes(message.headers, m_written));
    // Remembers what the conversion dropped, so it can be asked for after the content is taken.
    m_vLeftOut = content.leftOut;
    return content;
}

// Loaded: the kept bytes. Otherwise a fresh read that also records its fingerprint.
std::string MimeBytesMessage::MimeBytes() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    // The bytes as they are: nothing of them is left out.
    m_vLeftOut.clear();
    return m_message ? m_sBytes : WholeBytes();
}

DiskMessage::DiskMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile, const FileFacts& p_facts)
    : MimeBytesMessage(p_folder, MessageEntryId(p_folder, p_sFile), p_facts.written, p_facts.size),
      m_sFile(std::move(p_sFile)) {}

std::string DiskMessage::ReadBytes(bool p_bHeaderOnly) { return ReadMessageBytes(m_sFile, p_bHeaderOnly); }

// Deleting moves the file into the store's Deleted Items folder. Folder paths are compared
// case-insensitively. The object keeps its old file path, and after the move any read throws
// kErrMessageDeleted.
void DiskMessage::Delete(int p_lFlags) {
    (void)p_lFlags;  // every delete moves the message: nothing is destroyed
    if (m_bDeleted) return;
    const auto folder = m_folder.lock();
    const auto store = StoreOrRaise();
    const auto bin = std::static_pointer_cast<DiskFolder>(store->DeletedItemsFolder());
    if (_stricmp(folder->RelativePath().c_str(), bin->RelativePath().c_str()) == 0) {
        m_bDeleted = true;  // already in Deleted Items: it stays there
        return;
    }
    // When there is no backslash, find_last_of gives npos, npos + 1 wraps to 0, and the whole
    // string is the name.
    std::string name = m_sFile.substr(m_sFile.find_last_of('\\') + 1);
    std::string stem = name;
    const auto dot = stem.find_last_of('.');
    if (dot != std::string::npos && _stricmp(stem.c_str() + dot, ".eml") == 0) stem.erase(dot);
    // Maildir names may hold ':' flags, which Windows file names cannot.
    for (auto& c : stem) {
        if (c == ':') c = '_';
    }
    const std::string target = EnsureTrailingBackslash(bin->DiskFolderPath());
    std::string path = target + stem + ".eml";
    // The first free name is taken: for example "1234.host:2,S" becomes "1234.host_2,S.eml", then
    // "1234.host_2,S (2).eml", "(3)" and so on.
    for (int n = 2; FileExists(path) || FolderExists(path); ++n) path = target + stem + " (" + std::to_string(n) + ").eml";
    // Written through: a move across volumes (a copy, then the original's
    // removal) must have the copy on the disk before the original goes.
    if (!MoveFileExW(LongPathW(m_sFile).c_str(), LongPathW(path).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        // A failed move leaves the message undeleted and loaded, so the call can be retried.
        throw cError(kErrStoreWrite, kSource, "The message could not be moved to \"Deleted Items\".");
    }
    m_bDeleted = true;
    Unload();
}

}  // namespace qm
