// One message of mail on disk: its fields from the header block (read at
// list time), its bodies from the whole file (read when asked).
#include <windows.h>

#include "platform/errors/Errors.h"
#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/content/MimeContent.h"
#include "platform/mime/Mime.h"
#include "platform/msgfile/MsgFile.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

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

std::string MessageEntryId(const std::weak_ptr<MailFolder>& p_folder, const std::string& p_sFile) {
    const auto folder = p_folder.lock();
    const auto store = folder ? folder->Store() : nullptr;
    std::string relative = p_sFile;
    if (store && relative.rfind(store->DiskPath(), 0) == 0) relative.erase(0, store->DiskPath().size());
    return StableId("message:" + (store ? store->StoreID() : std::string()) + ":" + relative);
}

}  // namespace

DiskMessage::DiskMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile)
    : MailMessage(p_folder, MessageEntryId(p_folder, p_sFile)), m_sFile(std::move(p_sFile)) {
    const FileFacts facts = ReadFileFacts(m_sFile);
    m_fileWritten = facts.written;
    m_lFileSize = facts.size;
}

DiskMessage::~DiskMessage() = default;

const mime::Headers& DiskMessage::HeadersRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    if (!m_headers) m_headers = std::make_unique<mime::Headers>(mime::ReadHeaders(ReadMessageBytes(m_sFile, true)));
    return *m_headers;
}

const mime::Message& DiskMessage::MessageRead() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    if (!m_message) {
        m_sBytes = ReadMessageBytes(m_sFile, false);
        m_message = std::make_unique<mime::Message>(mime::ReadMessage(m_sBytes));
    }
    return *m_message;
}

void DiskMessage::Unload() {
    m_message.reset();
    std::string().swap(m_sBytes);
}

std::string DiskMessage::Subject() { return HeadersRead().subject; }
std::string DiskMessage::To() { return DisplayList(HeadersRead().to); }
std::string DiskMessage::CC() { return DisplayList(HeadersRead().cc); }
std::string DiskMessage::BCC() { return DisplayList(HeadersRead().bcc); }
std::string DiskMessage::SenderEmailAddress() { return HeadersRead().from.address; }

std::string DiskMessage::SenderName() {
    const auto& from = HeadersRead().from;
    return from.name.empty() ? from.address : from.name;
}

MessageTimes DiskMessage::Times() { return MimeMessageTimes(HeadersRead(), m_fileWritten); }

MailTime DiskMessage::SentOn() { return Times().sent; }
MailTime DiskMessage::ReceivedTime() { return Times().received; }
MailTime DiskMessage::CreationTime() { return Times().created; }

int64_t DiskMessage::Size() { return m_lFileSize; }

std::vector<MailRecipient> DiskMessage::Recipients() {
    const auto& headers = HeadersRead();
    std::vector<MailRecipient> recipients;
    auto add = [&](const std::vector<mime::Address>& p_list, int p_lType) {
        for (const auto& address : p_list) recipients.push_back({address.name, address.address, p_lType});
    };
    add(headers.to, 1);
    add(headers.cc, 2);
    add(headers.bcc, 3);
    return recipients;
}

std::string DiskMessage::Body() {
    const auto& message = MessageRead();
    std::string plain = message.PlainBody();
    if (plain.empty()) plain = HtmlToText(message.HtmlBody());
    return plain;
}

std::string DiskMessage::HTMLBody() { return MessageRead().HtmlBody(); }

std::string DiskMessage::RTFBody() { return PlainToRtf(Body()); }

std::string DiskMessage::TransportHeaders() { return HeadersRead().rawText; }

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
    for (int n = 2; FileExists(path) || FolderExists(path); ++n) path = target + stem + " (" + std::to_string(n) + ").eml";
    if (!MoveFileExW(LongPathW(m_sFile).c_str(), LongPathW(path).c_str(), MOVEFILE_COPY_ALLOWED)) {
        throw cError(kErrStoreWrite, kSource, "The message could not be moved to \"Deleted Items\".");
    }
    m_bDeleted = true;
    Unload();
}

// Everything the file holds, as a message file keeps it.
msgfile::MsgContent DiskMessage::Content() {
    const mime::Message& message = MessageRead();
    return MimeMessageContent(message, MimeMessageTimes(message.headers, m_fileWritten));
}

std::string DiskMessage::MimeBytes() {
    if (m_bDeleted) throw cError(kErrMessageDeleted, kSource, "The message has been deleted.");
    return m_message ? m_sBytes : ReadMessageBytes(m_sFile, false);
}

}  // namespace qm
