// Outlook data files as stores: the reader's folders and messages behind the
// store layer's objects.
#include "platform/mailstore/PstStore.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/errors/Errors.h"
#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/mailstore/content/EmlMessage.h"
#include "platform/mailstore/pst/PstItems.h"
#include "platform/routines/Routines.h"
#include "platform/routines/Sha256.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// Every cError raised in this file carries this name as its source.
constexpr char kSource[] = "MailStore";

// The file, shared for reading and writing so that a data file that
// Outlook holds open can still be read; long paths and files past 4 GB
// are read as any other.
class FileSource : public pst::cByteSource {
public:
    explicit FileSource(const std::string& p_sPath) {
        // The path goes through LongPathW before opening, and the open needs the file to exist
        // already. A failure raises cPstError with the system's text for the last error.
        m_hFile = CreateFileW(LongPathW(p_sPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (m_hFile == INVALID_HANDLE_VALUE) throw pst::cPstError(ErrorTextOf(GetLastError()));
        LARGE_INTEGER size{};
        // The error code is taken before CloseHandle, which could change the last error. The
        // handle is closed here because a constructor that throws never reaches the destructor.
        if (!GetFileSizeEx(m_hFile, &size)) {
            const DWORD error = GetLastError();
            CloseHandle(m_hFile);
            throw pst::cPstError(ErrorTextOf(error));
        }
        // The size is read once, when the file is opened, and every Read is checked against this
        // value.
        m_lSize = static_cast<uint64_t>(size.QuadPart);
    }
    ~FileSource() override { CloseHandle(m_hFile); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t Size() const override { return m_lSize; }
    // The first test makes the subtraction in the second one unable to wrap. With a size of 8:
    // offset 10 fails the first test; offset 6 with 3 bytes fails the second (3 > 2); offset 8
    // with 0 bytes passes and reads nothing.
    void Read(uint64_t p_ib, void* p_pv, size_t p_cb) override {
        if (p_ib > m_lSize || p_cb > m_lSize - p_ib) {
            throw pst::cPstError("a read of " + std::to_string(p_cb) + " bytes at offset " + std::to_string(p_ib) +
                                 " runs past the end of the file");
        }
        auto* bytes = static_cast<char*>(p_pv);
        while (p_cb > 0) {
            // ReadFile takes a DWORD count, so a request is split into pieces of at most 1 GiB. A
            // 3 GiB read becomes three calls.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(p_cb, 1u << 30));
            // Each call carries its 64-bit offset in the OVERLAPPED, split into low and high
            // halves, so no file pointer is moved. Offset 0x100000010 gives Offset 0x10 and
            // OffsetHigh 1.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(p_ib);
            at.OffsetHigh = static_cast<DWORD>(p_ib >> 32);
            DWORD read = 0;
            // A call that returns no bytes is an error. Without that test the loop would keep
            // asking at the same offset and never end.
            if (!ReadFile(m_hFile, bytes, chunk, &read, &at) || read == 0) {
                throw pst::cPstError("the file cannot be read at offset " + std::to_string(p_ib));
            }
            // The pointer, offset and count advance by what was actually read, so a short read is
            // finished by the next pass of the loop.
            bytes += read;
            p_ib += read;
            p_cb -= read;
        }
    }

private:
    // Trailing line breaks, spaces and periods are cut off so that callers can set the text inside
    // their own sentence, which ends with its own period. When the system has no text for the
    // code, "error N" is returned instead.
    static std::string ErrorTextOf(DWORD p_lError) {
        wchar_t text[512] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, p_lError, 0, text, 512, nullptr);
        std::string message = Narrow(text);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                    message.back() == '.')) {
            message.pop_back();
        }
        return message.empty() ? "error " + std::to_string(p_lError) : message;
    }

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    uint64_t m_lSize = 0;
};

// 8-bit text of a code page as UTF-8, through the system's code pages.
std::optional<std::string> DecodeCodePage(uint32_t p_lCodePage, std::string_view p_sBytes) {
    // Empty input decodes to an empty string before any other test, even for code page 0.
    if (p_sBytes.empty()) return std::string();
    // Code page 0 gives no text, so that callers fall back to something else. So does input longer
    // than an int can count, since the system call takes an int length.
    if (p_lCodePage == 0 || p_sBytes.size() > 0x7FFFFFFF) return std::nullopt;
    const int size = static_cast<int>(p_sBytes.size());
    // Two calls: the first, with no buffer, measures the result in wide characters; the second
    // fills a string of exactly that size.
    const int chars = MultiByteToWideChar(p_lCodePage, 0, p_sBytes.data(), size, nullptr, 0);
    if (chars <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(p_lCodePage, 0, p_sBytes.data(), size, wide.data(), chars);
    return Narrow(wide);
}

// MB_ERR_INVALID_CHARS makes the conversion fail on any invalid sequence, so a positive count
// means valid UTF-8. Plain ASCII and empty input both count as UTF-8. Input past INT_MAX bytes is
// judged by its first INT_MAX bytes only.
bool IsUtf8(std::string_view p_sBytes) {
    return p_sBytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, p_sBytes.data(),
                                                   static_cast<int>(std::min<size_t>(p_sBytes.size(), 0x7FFFFFFF)),
                                                   nullptr, 0) > 0;
}

// Upper-case digits, two per byte, high nibble first: the bytes {0x0A, 0xF3} give "0AF3".
std::string HexOf(const pst::Bytes& p_bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(p_bytes.size() * 2);
    for (uint8_t b : p_bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// With no separator, find_last_of returns npos and npos + 1 wraps to 0, so the whole string comes
// back. "C:\\mail\\a.pst" gives "a.pst"; "a.pst" gives "a.pst".
std::string FileNameOf(const std::string& p_sPath) { return p_sPath.substr(p_sPath.find_last_of("\\/") + 1); }

// The input is a Windows FILETIME: ticks of 100 ns counted from 1601. Dividing by 10^7 gives
// seconds, and subtracting the seconds from 1601 to 1970 gives Unix time. So 116444736000000000
// maps to 0. Zero means the time is not stored and gives no time.
MailTime UnixTime(uint64_t p_lFileTime) {
    if (p_lFileTime == 0) return std::nullopt;
    return static_cast<int64_t>(p_lFileTime / 10000000ull) - 11644473600ll;
}

// A missing property gives an empty string. A binary value comes back as its raw bytes, undecoded.
// Any other type is decoded by the value itself, with the given code page and DecodeCodePage.
std::string StringOf(const pst::cPropertyContext& p_pc, uint16_t p_wId, uint32_t p_lCodePage) {
    const pst::cPropValue* value = p_pc.Find(p_wId);
    if (!value) return {};
    if (value->wType == pst::kPtBinary) return std::string(value->data.begin(), value->data.end());
    return value->AsString(p_lCodePage, DecodeCodePage);
}

// The message's HTML body as UTF-8: the stored bytes are in the message's
// internet code page.
std::string HtmlOf(const pst::cMessage& p_message) {
    std::string html = p_message.Html();
    // Bytes that are already valid UTF-8, ASCII included, are kept as they are. Otherwise the code
    // page is taken from 0x3FDE, then the message's own code page, then 1252 when that is zero.
    // When decoding fails, the undecoded bytes are returned.
    if (IsUtf8(html)) return html;
    const uint32_t codePage = static_cast<uint32_t>(p_message.Integer(0x3FDE).value_or(p_message.CodePage()));
    if (auto text = DecodeCodePage(codePage ? codePage : 1252, html)) return *text;
    return html;
}

// The plain body: the stored one, else the HTML body's text, else the text
// of the RTF body (many messages keep only that); a broken RTF body gives
// no text rather than no message.
std::string PlainOf(const pst::cMessage& p_message, const std::string& p_sHtml) {
    std::string plain = p_message.Body();
    if (plain.empty() && !p_sHtml.empty()) plain = HtmlToText(p_sHtml);
    if (plain.empty() && p_message.HasRtf()) {
        // Only cPstError is caught here; any other exception from the RTF reading reaches the
        // caller.
        try {
            plain = pst::TextFromRtf(p_message.Rtf(), DecodeCodePage);
        } catch (const pst::cPstError&) {
        }
    }
    return plain;
}

std::string SenderAddressOf(const pst::cMessage& p_message) {
    // Exchange senders carry their SMTP address beside the directory one.
    if (_stricmp(p_message.String(0x0C1E).c_str(), "EX") == 0) {
        for (uint16_t id : {uint16_t(0x5D01), uint16_t(0x5D02)}) {
            std::string smtp = p_message.String(id);
            if (!smtp.empty()) return smtp;
        }
    }
    std::string address = p_message.SenderAddress();
    if (address.empty()) address = p_message.String(0x0065);  // sent-representing address
    return address;
}

std::string SenderNameOf(const pst::cMessage& p_message) {
    std::string name = p_message.SenderName();
    if (name.empty()) name = p_message.String(0x0042);  // sent-representing name
    // The address is the last fallback, so a sender known only by address shows it as the name.
    if (name.empty()) name = SenderAddressOf(p_message);
    return name;
}

// Joins the recipients of one type with "; ", each by name, or by address when it has no name:
// "Ann" and an address-only "b@x" give "Ann; b@x". PstMessageListFields passes types 1, 2 and 3
// for To, Cc and Bcc.
std::string JoinNames(const std::vector<pst::cRecipient>& p_recipients, int p_lType) {
    std::string text;
    for (const auto& recipient : p_recipients) {
        if (recipient.nType != p_lType) continue;
        if (!text.empty()) text += "; ";
        text += recipient.sName.empty() ? recipient.sAddress : recipient.sName;
    }
    return text;
}

// The client's submit time is the message's Date; the delivery time when
// there is none (drafts, messages composed in the file).
MailTime SentTimeOf(const pst::cMessage& p_message) {
    const MailTime submitted = UnixTime(p_message.SubmitTime());
    // A zero submit time becomes an empty MailTime, which tests false, so the delivery time is
    // used in its place.
    return submitted ? submitted : UnixTime(p_message.DeliveryTime());
}

MailTime ReceivedTimeOf(const pst::cMessage& p_message) {
    const MailTime delivered = UnixTime(p_message.ReceiptTime());
    // Receipt time first, then creation time. Both missing gives no time.
    return delivered ? delivered : UnixTime(p_message.CreationTime());
}

std::string FullSubjectOf(const pst::cMessage& p_message) { return p_message.Subject(); }

}  // namespace

// --- store -----------------------------------------------------------------

PstStore::PstStore(std::string p_sName, std::string p_sPath, std::string p_sStoreId, std::unique_ptr<pst::cPstFile> p_file,
                   pst::Bytes p_providerUid)
    : MailStore(std::move(p_sName), std::move(p_sPath), std::move(p_sStoreId)),
      m_file(std::move(p_file)),
      m_providerUid(std::move(p_providerUid)) {}

std::shared_ptr<PstStore> PstStore::Open(const std::string& p_sPath, eIdentity p_eIdentity) {
    // Every failure below, in opening, parsing or building the id, is turned by the catch into
    // kErrStoreDamaged naming only the file name, not its folder.
    const std::string fileName = FileNameOf(p_sPath);
    try {
        auto file = std::make_unique<pst::cPstFile>(std::make_unique<FileSource>(p_sPath));
        file->SetCodePageDecoder(DecodeCodePage);
        std::string name = file->DisplayName();
        // Without a display name, the file name loses its last extension: "Archive.pst" gives
        // "Archive". A name with no dot is kept whole, since substr(0, npos) takes everything.
        if (name.empty()) name = fileName.substr(0, fileName.find_last_of('.'));
        pst::Bytes uid = file->RecordKey();
        // A record key is used as the provider UID only if it is exactly 16 bytes. kFromPath
        // replaces it even then, so that two opened copies of one file get different ids.
        if (uid.size() != 16 || p_eIdentity == eIdentity::kFromPath) {
            // Identifiers that stay the same from one run to the next, made
            // from the path: for a file without its provider UID, and for a
            // copy of a file that is open already.
            const std::string id = StableId("pst:" + p_sPath);
            uid.clear();
            // The id text is read two characters at a time as hexadecimal bytes, up to 16 bytes.
            // Text starting "3fa0" gives 0x3F, 0xA0.
            for (size_t i = 0; i + 1 < id.size() && uid.size() < 16; i += 2) {
                uid.push_back(static_cast<uint8_t>(std::stoi(id.substr(i, 2), nullptr, 16)));
            }
        }
        // The store id is the UID in hex. A 16-byte UID gives 32 characters.
        std::string storeId = HexOf(uid);
        return std::make_shared<PstStore>(std::move(name), p_sPath, std::move(storeId), std::move(file), std::move(uid));
    } catch (const std::exception& error) {
        throw cError(kErrStoreDamaged, kSource,
                     "The mail store file \"" + fileName + "\" could not be opened: " + error.what() + ".");
    }
}

std::shared_ptr<MailFolder> PstStore::RootFolder() {
    // The root folder is built once and cached. When reading it fails, m_root stays empty, so the
    // next call tries again. shared_from_this needs the store to be owned by a shared_ptr, which
    // Open provides.
    if (!m_root) {
        const auto self = std::static_pointer_cast<PstStore>(shared_from_this());
        try {
            const pst::cFolderInfo info = m_file->Folder(m_file->RootFolder());
            m_root = std::make_shared<PstFolder>(self, Name(), "", info.nid, info.sContainerClass);
        } catch (const std::exception& error) {
            RaiseReadError(error);
        }
    }
    return m_root;
}

std::shared_ptr<MailFolder> PstStore::DeletedItemsFolder() {
    // Always throws. PstMessage::Delete calls this so that a delete gets the same read-only error.
    throw cError(kErrStoreReadOnly, kSource,
                 "The mail store \"" + Name() + "\" is an Outlook data file, which Quillmark only reads: nothing is moved or deleted in it.");
}

std::string PstStore::EntryIdOf(uint32_t p_nid) const {
    // Entry id layout: four zero flag bytes, then the provider UID, then the nid least significant
    // byte first. With a 16-byte UID that is 24 bytes, or 48 hex digits. A nid of 0x00200024 ends
    // in the bytes 24 00 20 00.
    pst::Bytes id(4, 0);  // flags
    id.insert(id.end(), m_providerUid.begin(), m_providerUid.end());
    for (int shift = 0; shift < 32; shift += 8) id.push_back(static_cast<uint8_t>(p_nid >> shift));
    return HexOf(id);
}

// Caches one set of fields, keyed by nid; nid 0 is never served from the cache. An open message is
// used as given. Otherwise one is read for the call and dropped. The returned reference is the
// store's single slot, so it is overwritten by the next call for another nid.
const PstListFields& PstStore::ListFieldsOf(uint32_t p_nid, const pst::cMessage* p_message) {
    if (p_nid != 0 && p_nid == m_nidLastFields) return m_lastFields;
    std::unique_ptr<pst::cMessage> read;
    if (!p_message) {
        read = std::make_unique<pst::cMessage>(*m_file, p_nid);
        p_message = read.get();
    }
    m_nidLastFields = 0;  // a read that fails below leaves no half-filled fields behind
    m_lastFields = PstMessageListFields(*p_message);
    // The nid is recorded only after the fields have been filled without throwing.
    m_nidLastFields = p_nid;
    return m_lastFields;
}

// Each display line prefers the stored string and falls back to joining recipients of the matching
// type. Only recipients of types 1 to 3 are listed.
PstListFields PstMessageListFields(const pst::cMessage& p_message) {
    const pst::cMessage& message = p_message;
    PstListFields fields;
    fields.subject = FullSubjectOf(message);
    fields.senderName = SenderNameOf(message);
    fields.senderAddress = SenderAddressOf(message);
    const std::vector<pst::cRecipient> recipients = message.Recipients();
    fields.displayTo = message.DisplayTo();
    if (fields.displayTo.empty()) fields.displayTo = JoinNames(recipients, 1);
    fields.displayCc = message.DisplayCc();
    if (fields.displayCc.empty()) fields.displayCc = JoinNames(recipients, 2);
    fields.displayBcc = message.DisplayBcc();
    if (fields.displayBcc.empty()) fields.displayBcc = JoinNames(recipients, 3);
    fields.sentTime = SentTimeOf(message);
    fields.receivedTime = ReceivedTimeOf(message);
    fields.creationTime = UnixTime(message.CreationTime());
    // The size is 0 when the property is not stored.
    fields.size = message.Integer(0x0E08).value_or(0);
    for (const auto& recipient : recipients) {
        if (recipient.nType >= 1 && recipient.nType <= 3) {
            fields.recipients.push_back({recipient.sName, recipient.sAddress, recipient.nType});
        }
    }
    // An appointment is listed by its start and its organizer, a task by
    // its due date, a contact by its own name and address.
    try {
        if (const auto item = pst::ItemListFields(message)) {
            // An item with a date of its own shows that date as both its sent and its received
            // time.
            if (item->ftDate) fields.sentTime = fields.receivedTime = UnixTime(item->ftDate);
            if (!item->sName.empty() || !item->sAddress.empty()) {
                // The name falls back to the address, as SenderNameOf does for mail.
                fields.senderName = item->sName.empty() ? item->sAddress : item->sName;
                fields.senderAddress = item->sAddress;
            }
        }
    } catch (const pst::cPstError&) {
        // The item's own values cannot be read: it is listed as mail is.
    }
    return fields;
}

std::string PstMessageHtml(const pst::cMessage& p_message) { return HtmlOf(p_message); }
std::string PstMessagePlain(const pst::cMessage& p_message) { return PlainOf(p_message, HtmlOf(p_message)); }
std::string PstMessageRtf(const pst::cMessage& p_message) {
    // No stored RTF, or one that throws any exception while being read, gives an empty string.
    // RTFBody treats an empty result as a message without RTF.
    if (!p_message.HasRtf()) return {};
    try {
        return p_message.Rtf();
    } catch (const std::exception&) {
        return {};  // a damaged RTF body
    }
}
std::optional<std::string> PstDecodeCodePage(uint32_t p_lCodePage, std::string_view p_sBytes) {
    return DecodeCodePage(p_lCodePage, p_sBytes);
}

void PstStore::RaiseReadError(const std::exception& p_error) const {
    // A cError passes through unchanged, keeping its code. Any other exception becomes
    // kErrStoreDamaged with the file name and the exception's text. This function never returns
    // normally.
    if (const auto* error = dynamic_cast<const cError*>(&p_error)) throw *error;
    throw cError(kErrStoreDamaged, kSource,
                 "The mail store file \"" + FileNameOf(DiskPath()) + "\" could not be read: " + p_error.what() + ".");
}

// --- folders ---------------------------------------------------------------

PstFolder::PstFolder(const std::shared_ptr<PstStore>& p_store, std::string p_sName, std::string p_sRelativePath,
                     uint32_t p_nid, std::string p_sContainerClass, std::vector<uint32_t> p_aPath)
    : MailFolder(p_store, std::move(p_sName), std::move(p_sRelativePath), p_store->EntryIdOf(p_nid)),
      m_nid(p_nid),
      m_sContainerClass(std::move(p_sContainerClass)),
      m_aPath(std::move(p_aPath)) {}

std::shared_ptr<PstStore> PstFolder::StoreOrRaise() const {
    // The cast of an empty pointer is empty, so a closed store is caught by the test that follows.
    auto store = std::static_pointer_cast<PstStore>(Store());
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this folder is closed.");
    return store;
}

// A folder that cannot be read (or whose list of subfolders cannot) is left
// out and noted in the store; the other folders of the file stay.
std::vector<std::shared_ptr<MailFolder>> PstFolder::Folders() {
    const auto store = StoreOrRaise();
    // The root folder has an empty relative path, so its messages name the store instead.
    const std::string shown = "\"" + (RelativePath().empty() ? store->Name() : RelativePath()) + "\" of the mail store file \"" +
                              FileNameOf(store->DiskPath()) + "\"";
    std::vector<uint32_t> nids;
    // When the subfolder list cannot be read, the failure is noted and nids stays empty, so this
    // folder shows no children instead of throwing.
    try {
        nids = store->File().SubFolders(m_nid);
    } catch (const std::exception& error) {
        store->NoteUnreadFolder("The subfolders of " + shown + " could not be read: " + error.what() + ".");
    }
    std::vector<std::shared_ptr<MailFolder>> children;
    // m_aPath holds the nids of this folder's ancestors: empty for the root, one entry for its
    // children. When it holds kMaxFolderDepth entries, the children are left out. This is noted
    // only when there were children to leave out.
    if (!nids.empty() && m_aPath.size() >= kMaxFolderDepth) {
        store->NoteUnreadFolder("The subfolders of " + shown + " were left out: they lie more than " +
                                std::to_string(kMaxFolderDepth) + " levels deep.");
        return children;
    }
    // childPath holds the ancestors plus this folder. A child already in it would make the tree
    // loop back on itself, and walking the tree would never end.
    std::vector<uint32_t> childPath = m_aPath;
    childPath.push_back(m_nid);
    for (uint32_t nid : nids) {
        if (std::find(childPath.begin(), childPath.end(), nid) != childPath.end()) {
            store->NoteUnreadFolder("A folder in " + shown + " was left out: it is listed as one of its own subfolders.");
            continue;
        }
        try {
            const pst::cFolderInfo info = store->File().Folder(nid);
            // Paths are joined with a backslash. The root's children get just their own name.
            const std::string path = RelativePath().empty() ? info.sName : RelativePath() + "\\" + info.sName;
            children.push_back(std::make_shared<PstFolder>(store, info.sName, path, nid, info.sContainerClass, childPath));
        } catch (const std::exception& error) {
            store->NoteUnreadFolder("A folder in " + shown + " could not be read: " + error.what() + ".");
        }
    }
    return children;
}

// A container class matches a kind when it is that kind exactly, or that kind followed by a dot,
// in any case. "ipf.contact.custom" matches; "IPF.Contacts" and "IPF.Note" do not.
bool PstFolder::HoldsItems() const {
    static const char* const kNoMail[] = {"IPF.Appointment", "IPF.Contact", "IPF.Task", "IPF.StickyNote", "IPF.Journal"};
    for (const char* kind : kNoMail) {
        const size_t n = strlen(kind);
        if (m_sContainerClass.size() >= n && _strnicmp(m_sContainerClass.c_str(), kind, n) == 0 &&
            (m_sContainerClass.size() == n || m_sContainerClass[n] == '.')) {
            return true;
        }
    }
    return false;
}

std::vector<std::shared_ptr<MailMessage>> PstFolder::ReadMessages(const std::vector<std::shared_ptr<MailMessage>>& p_known) {
    const auto store = StoreOrRaise();
    std::unordered_map<std::string, std::shared_ptr<MailMessage>> known;
    // Messages the caller already holds are reused by entry id, so their loaded state survives a
    // re-read. When two share an entry id, emplace keeps the first.
    for (const auto& message : p_known) known.emplace(message->EntryID(), message);
    std::vector<std::shared_ptr<MailMessage>> messages;
    try {
        size_t skipped = 0;
        // Rows the reader could not list are counted in skipped and passed on to the folder.
        const std::vector<pst::cMessageRow> rows = store->File().MessageRows(m_nid, &skipped);
        SetUnlistedMessages(skipped);
        messages.reserve(rows.size());
        const std::weak_ptr<MailFolder> self = weak_from_this();
        const bool items = HoldsItems();
        for (const pst::cMessageRow& row : rows) {
            auto found = known.find(store->EntryIdOf(row.nid));
            messages.push_back(found != known.end() ? found->second
                                                    : std::make_shared<PstMessage>(self, store, row.nid, items ? 0 : row.deliveryTime));
        }
    } catch (const std::exception& error) {
        store->RaiseReadError(error);
    }
    // The folder is marked read only after every row was listed. A read error throws before this
    // line.
    m_bRead = true;
    return messages;
}

// --- messages --------------------------------------------------------------

PstMessage::PstMessage(std::weak_ptr<MailFolder> p_folder, const std::shared_ptr<PstStore>& p_store, uint32_t p_nid,
                       uint64_t p_lRowDeliveryTime)
    : MailMessage(std::move(p_folder), p_store->EntryIdOf(p_nid)), m_store(p_store), m_nid(p_nid),
      m_lRowDeliveryTime(p_lRowDeliveryTime) {}

// The data file's path, kept once by the store rather than by each of its
// messages.
const std::string& PstMessage::FilePath() const {
    // A static empty string keeps the returned reference valid after the store is gone.
    static const std::string kClosed;
    const auto store = m_store.lock();
    return store ? store->DiskPath() : kClosed;
}

std::shared_ptr<PstStore> PstMessage::Store() const {
    auto store = m_store.lock();
    if (!store) throw cError(kErrStoreGone, kSource, "The store of this message is closed.");
    return store;
}

template <class F>
auto PstMessage::Reading(F&& p_read) -> decltype(p_read()) {
    // The store is held for the whole read, so it cannot close while p_read runs.
    const auto store = Store();
    try {
        return p_read();
    } catch (const cError&) {
        throw;
    } catch (const std::exception& error) {
        store->RaiseReadError(error);
    }
}

const pst::cMessage& PstMessage::Message() {
    // The message is opened on first use and kept. If opening throws, m_message stays empty and
    // the next call tries again.
    if (!m_message) {
        const auto store = Store();
        Reading([&] { m_message = std::make_unique<pst::cMessage>(store->File(), m_nid); });
    }
    return *m_message;
}

const PstListFields& PstMessage::Fields() {
    const auto store = Store();
    // Passing the open message, when there is one, spares ListFieldsOf a second read. When there
    // is none, the message is read for the fields and not kept.
    return Reading([&]() -> const PstListFields& { return store->ListFieldsOf(m_nid, m_message.get()); });
}

MailTime PstMessage::ReceivedTime() {
    // The delivery time from the folder's row needs no opening of the message; only 0 falls back
    // to the fields.
    if (m_lRowDeliveryTime) return UnixTime(m_lRowDeliveryTime);
    return Fields().receivedTime;
}

std::vector<MailRecipient> PstMessage::Recipients() { return Fields().recipients; }

std::string PstMessage::Body() {
    const pst::cMessage& message = Message();
    // The HTML is computed so that PlainOf can use its text when no plain body is stored.
    return Reading([&] { return PlainOf(message, HtmlOf(message)); });
}

std::string PstMessage::HTMLBody() {
    const pst::cMessage& message = Message();
    return Reading([&] { return HtmlOf(message); });
}

std::string PstMessage::RTFBody() {
    const std::string rtf = PstMessageRtf(Message());
    // A message without usable RTF gets its plain body converted by PlainToRtf.
    return rtf.empty() ? PlainToRtf(Body()) : rtf;
}

std::string PstMessage::TransportHeaders() {
    const pst::cMessage& message = Message();
    return Reading([&] { return message.TransportHeaders(); });
}

void PstMessage::Delete(int p_lFlags) {
    (void)p_lFlags;
    Store()->DeletedItemsFolder();  // raises: the file is never changed
}

msgfile::MsgContent PstMessage::Content() {
    const pst::cMessage& message = Message();
    msgfile::MsgContent content = Reading([&] { return PstMessageContent(message); });
    // The parts left out are kept on the message beside the returned content.
    m_vLeftOut = content.leftOut;
    return content;
}

std::optional<MailMessage::ItemFile> PstMessage::OwnItemFile() {
    const pst::cMessage& message = Message();
    return Reading([&]() -> std::optional<ItemFile> {
        // Only the extensions .ics, .vcf and .txt give a file; any other gives none.
        const std::string extension = pst::ItemFileExtension(message);
        if (extension == ".ics") return ItemFile{extension, pst::CalendarText(message)};
        if (extension == ".vcf") return ItemFile{extension, pst::VcardText(message)};
        if (extension == ".txt") {
            // A note is its text: the subject is its first line.
            std::string text = PlainOf(message, HtmlOf(message));
            if (text.empty()) text = message.Subject();
            // The text starts with the UTF-8 byte order mark and ends with CRLF.
            return ItemFile{extension, "\xEF\xBB\xBF" + text + "\r\n"};
        }
        return std::nullopt;
    });
}

std::vector<std::pair<std::string, std::string>> PstMessage::ItemRows() {
    const pst::cMessage& message = Message();
    return Reading([&] { return pst::ItemRows(message); });
}

// The MIME form is built from the full content, with its attachments, so it costs the same read as
// Content.
std::string PstMessage::MimeBytes() { return EmlFromContent(Content()); }

std::string PstMessage::ReadFingerprint() {
    // A message opened only for its fingerprint (the skip check of a large
    // folder) is not kept open afterwards.
    const bool wasOpen = m_message != nullptr;
    // Opening here may throw before wasOpen is used.
    const pst::cMessage& message = Message();
    std::string fingerprint = Reading([&] {
        // Each property as it is stored, behind its id and length, so that
        // no two sets of values run together into the same bytes.
        constexpr uint16_t kIdentifying[] = {
            0x300B,  // search key
            0x1035,  // internet message id
            0x0037,  // subject
            0x0C1F,  // sender's address
            0x0E04,  // display to
            0x0039,  // submit time
            0x0E06,  // delivery time
            0x3007,  // creation time
            0x3008,  // last modification time
            0x0E08,  // message size
        };
        // A fixed prefix, then for each id a label "id:type:length:" in decimal followed by the
        // raw bytes. A 5-byte subject stored with type t gives the label "55:t:5:". A missing
        // property is hashed as type 0, length 0, with no bytes.
        Sha256 hash;
        hash.Add("pst message\n");
        for (uint16_t id : kIdentifying) {
            const pst::cPropValue* value = message.Props().Find(id);
            // Raw stored bytes are hashed, not decoded text, so the result does not depend on code
            // page decoding.
            const std::string bytes = value ? std::string(value->data.begin(), value->data.end()) : std::string();
            const std::string label = std::to_string(id) + ":" + std::to_string(value ? value->wType : 0) + ":" +
                                      std::to_string(bytes.size()) + ":";
            hash.Add(label);
            hash.Add(bytes);
        }
        return hash.HexDigest();
    });
    // The fingerprint is cached only on a message that was already open. A message opened just for
    // this is closed again.
    if (wasOpen) {
        m_sFingerprint = fingerprint;
    } else {
        m_message.reset();
    }
    return fingerprint;
}

namespace {

std::string LeftOutText(const pst::cAttachment& p_attachment, const std::string& p_sWhy) {
    // "attachment \"a.pdf\": why" for a named file. An unnamed attached message gives "attached
    // message: why".
    const std::string name = p_attachment.bEmbeddedMessage ? "attached message" : "attachment";
    return p_attachment.sFileName.empty() ? name + ": " + p_sWhy : name + " \"" + p_attachment.sFileName + "\": " + p_sWhy;
}

// One attachment of a message as the content keeps it; p_content is the
// message's content so far (its HTML body tells inline images, and it takes
// what an attached message leaves out).
msgfile::MsgContent ContentOf(const pst::cMessage& p_message, int p_lDepth, std::set<uint64_t>& p_read, bool p_bFillHeaders);

// p_read: the data blocks of the message and of every message attached in
// it read so far.
msgfile::MsgAttachment PstAttachmentContent(const pst::cMessage& p_message, const pst::cAttachment& p_attachment,
                                            msgfile::MsgContent& p_content, int p_lDepth, std::set<uint64_t>& p_read,
                                            bool p_bFillHeaders) {
    msgfile::MsgAttachment out;
    out.fileName = p_attachment.sFileName;
    if (p_attachment.bEmbeddedMessage) {
        // Reading the attached message may throw cPstError, which ContentOf catches and records as
        // a part left out.
        const pst::cMessage embedded = p_message.EmbeddedMessage(p_attachment);
        // Every attached message has data of its own. One whose data was
        // read already in this message (the message itself, one around it or
        // beside it) is the file naming it again: read, it would be read
        // again inside itself, as often as the names multiply.
        if (!p_read.insert(embedded.DataBid()).second)
            throw pst::cPstError("the file names a message already read in this one");
        // The depth grows by one for each attached message. ContentOf checks it against
        // kMaxEmbeddingDepth.
        out.embedded = std::make_shared<msgfile::MsgContent>(ContentOf(embedded, p_lDepth + 1, p_read, p_bFillHeaders));
        // What the attached message lacks, the message lacks too.
        for (const std::string& part : out.embedded->leftOut) p_content.leftOut.push_back(LeftOutText(p_attachment, part));
    } else {
        const pst::Bytes data = p_message.AttachmentData(p_attachment);
        out.data.assign(data.begin(), data.end());
        const std::unique_ptr<pst::cPropertyContext> read = p_message.AttachmentProps(p_attachment);
        const pst::cPropertyContext& properties = *read;
        const uint32_t codePage = p_message.CodePage();
        out.mediaType = StringOf(properties, 0x370E, codePage);
        out.contentId = StringOf(properties, 0x3712, codePage);
        // Surrounding angle brackets are removed: "<img1@x>" gives "img1@x" and "<>" gives "".
        if (!out.contentId.empty() && out.contentId.front() == '<' && out.contentId.back() == '>') {
            out.contentId = out.contentId.substr(1, out.contentId.size() - 2);
        }
        const pst::cPropValue* flags = properties.Find(0x3714);
        // An attachment is inline when bit 4 of 0x3714 is set, or when the HTML body refers to
        // "cid:" plus its content id. That second test needs htmlBody to be filled before
        // attachments are read, which ContentOf does.
        out.isInline = (flags && (flags->AsInteger().value_or(0) & 4) != 0) ||
                       (!out.contentId.empty() && p_content.htmlBody.find("cid:" + out.contentId) != std::string::npos);
    }
    return out;
}

msgfile::MsgContent ContentOf(const pst::cMessage& p_message, int p_lDepth, std::set<uint64_t>& p_read, bool p_bFillHeaders) {
    msgfile::MsgContent content;
    const std::string messageClass = p_message.String(0x001A);
    // The class is set only when one is stored, so an empty one keeps the content's default.
    if (!messageClass.empty()) content.messageClass = messageClass;
    content.subject = FullSubjectOf(p_message);
    content.senderName = SenderNameOf(p_message);
    content.senderAddress = SenderAddressOf(p_message);
    content.displayTo = p_message.DisplayTo();
    content.displayCc = p_message.DisplayCc();
    content.displayBcc = p_message.DisplayBcc();
    content.sentTime = SentTimeOf(p_message);
    content.receivedTime = ReceivedTimeOf(p_message);
    content.creationTime = UnixTime(p_message.CreationTime());
    // A missing 0x3008 gives 0, which becomes no time.
    content.modificationTime = UnixTime(static_cast<uint64_t>(p_message.Integer(0x3008).value_or(0)));
    content.htmlBody = HtmlOf(p_message);
    content.plainBody = p_message.Body();
    // Without a stored plain body the message file gets its own text, as
    // Outlook derives it; the HTML one is derived by the writer.
    if (content.plainBody.empty() && content.htmlBody.empty()) content.plainBody = PlainOf(p_message, "");
    content.transportHeaders = p_message.TransportHeaders();
    content.propertiesFillHeaders = p_bFillHeaders;
    content.internetMessageId = p_message.String(0x1035);
    // The compressed RTF is copied only when it is stored as binary.
    if (const pst::cPropValue* rtf = p_message.Props().Find(0x1009); rtf && rtf->wType == pst::kPtBinary) {
        content.rtfCompressed.assign(rtf->data.begin(), rtf->data.end());
    }
    for (const auto& recipient : p_message.Recipients()) {
        if (recipient.nType < 1 || recipient.nType > 3) continue;
        content.recipients.push_back({recipient.sName, recipient.sAddress, static_cast<msgfile::eRecipientType>(recipient.nType)});
    }
    for (const auto& attachment : p_message.Attachments()) {
        // This throw is outside the try below. At the top level it fails the whole message. In an
        // attached message it reaches the parent's try, which records that attachment as a part
        // left out.
        if (attachment.bEmbeddedMessage && p_lDepth >= msgfile::kMaxEmbeddingDepth)
            throw pst::cPstError("messages are attached inside each other too deeply");
        // One attachment that cannot be read does not cost the message the
        // others: it is left out, and the content says so.
        try {
            // content is passed in so that the attachment can see the HTML body and add its own
            // parts left out.
            content.attachments.push_back(PstAttachmentContent(p_message, attachment, content, p_lDepth, p_read, p_bFillHeaders));
        } catch (const pst::cPstError& error) {
            content.leftOut.push_back(LeftOutText(attachment, error.what()));
        }
    }
    return content;
}

}  // namespace

msgfile::MsgContent PstMessageContent(const pst::cMessage& p_message, int p_lDepth, bool p_bFillHeaders) {
    // The set starts with the message's own data block, so an attachment that names the message
    // itself is refused at once.
    std::set<uint64_t> read{p_message.DataBid()};
    return ContentOf(p_message, p_lDepth, read, p_bFillHeaders);
}

}  // namespace qm
