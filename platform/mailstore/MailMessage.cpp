// One message of mail on disk: its fields from the header block (read at
// list time), its bodies from the whole file (read when asked).
#include <windows.h>

#include "app/ErrorText.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mime/Mime.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// Names this file as the source of each cError it raises.
constexpr char kSource[] = "MailMessage";

// The plain text as a minimal RTF document: every character outside ASCII
// as a Unicode escape, so that nothing is lost.
std::string PlainToRtf(const std::string& p_sText) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs20 ";
    const std::wstring wide = Widen(p_sText);
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        // Carriage returns are dropped, so CRLF and a lone LF each give one \par.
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

}  // namespace

// Each address gives its name, or its address when the name is empty, joined with "; "; an empty
// list gives "".
std::string DisplayList(const std::vector<mime::Address>& p_list) {
    std::string text;
    for (const auto& address : p_list) {
        if (!text.empty()) text += "; ";
        text += address.name.empty() ? address.address : address.name;
    }
    return text;
}

MailMessage::MailMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile)
    : m_folder(std::move(p_folder)), m_sFile(std::move(p_sFile)) {
    const auto folder = m_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    std::string relative = m_sFile;
    // The store folder's prefix is stripped only when the path starts with it exactly (case
    // matters), so the id does not depend on where the store lies.
    if (store && relative.rfind(store->DiskFolder(), 0) == 0) relative.erase(0, store->DiskFolder().size());
    m_sEntryId = StableId("message:" + (store ? store->StoreID() : std::string()) + ":" + relative);
    // The file's times and size are read once here and are not refreshed later.
    const FileFacts facts = ReadFileFacts(m_sFile);
    m_fileCreated = facts.created;
    m_fileWritten = facts.written;
    m_lFileSize = facts.size;
}

MailMessage::~MailMessage() = default;

const mime::Headers& MailMessage::HeadersRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    // Only the header block is read, on first use, and it is kept for the object's life; Unload
    // does not drop it.
    if (!m_headers) m_headers = std::make_unique<mime::Headers>(mime::ReadHeaders(ReadMessageBytes(m_sFile, true)));
    return *m_headers;
}

const mime::Message& MailMessage::MessageRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    if (!m_message) {
        // The bytes are kept beside the parsed message until Unload.
        m_sBytes = ReadMessageBytes(m_sFile, false);
        m_message = std::make_unique<mime::Message>(mime::ReadMessage(m_sBytes));
    }
    return *m_message;
}

void MailMessage::Unload() {
    m_message.reset();
    // Swapping with an empty string frees the buffer, which clear() would keep.
    std::string().swap(m_sBytes);
}

std::string MailMessage::Subject() { return HeadersRead().subject; }
std::string MailMessage::To() { return DisplayList(HeadersRead().to); }
std::string MailMessage::CC() { return DisplayList(HeadersRead().cc); }
std::string MailMessage::BCC() { return DisplayList(HeadersRead().bcc); }
std::string MailMessage::SenderEmailAddress() { return HeadersRead().from.address; }

std::string MailMessage::SenderName() {
    const auto& from = HeadersRead().from;
    return from.name.empty() ? from.address : from.name;
}

MailTime MailMessage::SentOn() {
    const auto& date = HeadersRead().date;
    return date ? MailTime(date->UnixTime()) : std::nullopt;
}

MailTime MailMessage::ReceivedTime() {
    const auto& received = HeadersRead().received;
    // Without a Received field, the file's write time stands in.
    return received ? MailTime(received->UnixTime()) : m_fileWritten;
}

MailTime MailMessage::CreationTime() { return m_fileCreated; }

int64_t MailMessage::Size() { return m_lFileSize; }

std::vector<MailRecipient> MailMessage::Recipients() {
    const auto& headers = HeadersRead();
    std::vector<MailRecipient> recipients;
    auto add = [&](const std::vector<mime::Address>& p_list, int p_lType) {
        for (const auto& address : p_list) recipients.push_back({address.name, address.address, p_lType});
    };
    // The types 1, 2 and 3 are MailRecipient's To, Cc and Bcc.
    add(headers.to, 1);
    add(headers.cc, 2);
    add(headers.bcc, 3);
    return recipients;
}

std::string MailMessage::StoreID() {
    const auto folder = m_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this message is closed.");
    return store->StoreID();
}

std::string MailMessage::Body() {
    const auto& message = MessageRead();
    std::string plain = message.PlainBody();
    // Only when there is no plain part is the HTML body turned into text.
    if (plain.empty()) plain = HtmlToText(message.HtmlBody());
    return plain;
}

std::string MailMessage::HTMLBody() { return MessageRead().HtmlBody(); }

std::string MailMessage::RTFBody() { return PlainToRtf(Body()); }

std::string MailMessage::Fields(uint32_t p_lTag) {
    switch (p_lTag) {
        case kTagTransportHeaders: return HeadersRead().rawText;
        case kTagSubject: return Subject();
        case kTagSenderName: return SenderName();
        case kTagSenderEmailAddress: return SenderEmailAddress();
        case kTagDisplayTo: return To();
        case kTagDisplayCc: return CC();
        case kTagDisplayBcc: return BCC();
        case kTagEntryId: return EntryID();
        // Any other tag raises kErrSaveAsType, with the tag in hex in the text.
        default: throw cError(kErrSaveAsType, kSource, "The property " + HexNumber(static_cast<int32_t>(p_lTag)) + " is not available.");
    }
}

void MailMessage::Delete(int p_lFlags) {
    (void)p_lFlags;  // every delete moves the message: nothing is destroyed
    // A second delete of the same object does nothing.
    if (m_bDeleted) return;
    const auto folder = m_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this message is closed.");
    const auto bin = store->DeletedItemsFolder();
    // The relative paths are compared without regard to case; a message already in Deleted Items
    // is only marked deleted, and its file stays where it is.
    if (_stricmp(folder->RelativePath().c_str(), bin->RelativePath().c_str()) == 0) {
        m_bDeleted = true;  // already in Deleted Items: it stays there
        return;
    }
    // If the path has no backslash, npos + 1 wraps to 0 and the whole path is taken.
    std::string name = m_sFile.substr(m_sFile.find_last_of('\\') + 1);
    std::string stem = name;
    const auto dot = stem.find_last_of('.');
    // Only ".eml" is removed, so it is not doubled; "a.txt" becomes "a.txt.eml".
    if (dot != std::string::npos && _stricmp(stem.c_str() + dot, ".eml") == 0) stem.erase(dot);
    // Maildir names may hold ':' flags, which Windows file names cannot.
    for (auto& c : stem) {
        if (c == ':') c = '_';
    }
    const std::string target = EnsureTrailingBackslash(bin->DiskFolder());
    std::string path = target + stem + ".eml";
    // If "x.eml" is taken, "x (2).eml" is tried, then "x (3).eml", skipping names used by files or
    // folders.
    for (int n = 2; FileExists(path) || FolderExists(path); ++n) path = target + stem + " (" + std::to_string(n) + ").eml";
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes by copy and delete; without
    // MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail instead of being
    // overwritten.
    if (!MoveFileExW(LongPathW(m_sFile).c_str(), LongPathW(path).c_str(), MOVEFILE_COPY_ALLOWED)) {
        throw cError(kErrStoreWrite, kSource, "The message could not be moved to \"Deleted Items\".");
    }
    // The message is marked deleted only after the move succeeds.
    m_bDeleted = true;
    Unload();
}

}  // namespace qm
