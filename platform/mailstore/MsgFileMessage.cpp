// Saved Outlook messages in folders of mail on disk.
#include "platform/mailstore/MsgFileMessage.h"

#include <windows.h>
#include <objbase.h>

#include "platform/errors/Errors.h"
#include "platform/mailstore/DiskStore.h"
#include "platform/mailstore/content/EmlMessage.h"
#include "platform/routines/Routines.h"
#include "platform/routines/Sha256.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

// Source name given with every error this file raises.
constexpr char kSource[] = "MailMessage";

// Formats an HRESULT as eight hex digits for error messages: E_FAIL gives "0x80004005".
std::string HexOf(HRESULT p_hr) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(p_hr));
    return text;
}

// Holds one COM reference and releases it when it goes out of scope; it cannot be copied, so the
// reference is released only once.
template <class T>
class cComPtr {
public:
    cComPtr() = default;
    ~cComPtr() { if (m_p) m_p->Release(); }
    cComPtr(const cComPtr&) = delete;
    cComPtr& operator=(const cComPtr&) = delete;
    // Hands the pointer's address to a COM call that fills it.
    T** Out() { return &m_p; }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

// One storage of a compound file opened by the system. Its streams can be
// no larger than the file: a size beyond it is a damaged directory.
class cSystemStorage : public msg::cStorageReader {
public:
    // Takes over the caller's reference to p_storage, which the destructor releases; p_lFileSize
    // is the size of the whole file on disk, the bound for every check below, and it is passed on
    // to each storage opened inside.
    cSystemStorage(IStorage* p_storage, uint64_t p_lFileSize) : m_storage(p_storage), m_lFileSize(p_lFileSize) {}
    ~cSystemStorage() override { m_storage->Release(); }
    cSystemStorage(const cSystemStorage&) = delete;
    cSystemStorage& operator=(const cSystemStorage&) = delete;

    std::vector<cEntry> Entries() const override {
        std::vector<cEntry> out;
        cComPtr<IEnumSTATSTG> items;
        const HRESULT hr = m_storage->EnumElements(0, nullptr, 0, items.Out());
        if (FAILED(hr)) throw pst::cPstError("the storage's entries cannot be listed (" + HexOf(hr) + ")");
        STATSTG stat{};
        ULONG got = 0;
        // The file's entries are finite: one more than the file has bytes
        // for would be a listing without end.
        for (uint64_t n = 0; items->Next(1, &stat, &got) == S_OK && got == 1; ++n) {
            // Each compound-file directory entry takes 128 bytes, so a 64 KiB file passes 514
            // entries and raises at the 515th; the name is freed before raising, as it is after
            // each entry.
            if (n > m_lFileSize / 128 + 1) {
                CoTaskMemFree(stat.pwcsName);
                throw pst::cPstError("the storage lists more entries than the file can hold");
            }
            cEntry entry;
            entry.sName = stat.pwcsName ? Narrow(stat.pwcsName) : std::string();
            entry.bStorage = stat.type == STGTY_STORAGE;
            entry.cbSize = stat.cbSize.QuadPart;
            CoTaskMemFree(stat.pwcsName);
            // Only storages and streams are kept; entries of other types are skipped.
            if (stat.type == STGTY_STORAGE || stat.type == STGTY_STREAM) out.push_back(std::move(entry));
        }
        return out;
    }

    std::optional<pst::Bytes> ReadStream(const std::string& p_sName) const override {
        cComPtr<IStream> stream;
        const HRESULT hr = m_storage->OpenStream(Widen(p_sName).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
        // An absent stream is not an error: the caller gets nullopt, while any other failure
        // raises.
        if (hr == STG_E_FILENOTFOUND) return std::nullopt;
        if (FAILED(hr)) throw pst::cPstError("the stream \"" + p_sName + "\" cannot be opened (" + HexOf(hr) + ")");
        STATSTG stat{};
        if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) throw pst::cPstError("the stream \"" + p_sName + "\" cannot be read");
        // Checked before the buffer is made, so a damaged size cannot request more memory than the
        // file's size.
        if (stat.cbSize.QuadPart > m_lFileSize)
            throw pst::cPstError("the stream \"" + p_sName + "\" is stated larger than the whole file");
        pst::Bytes data(static_cast<size_t>(stat.cbSize.QuadPart));
        size_t at = 0;
        while (at < data.size()) {
            ULONG read = 0;
            // Read in pieces of at most 16 MiB because Read takes a ULONG count: a 40 MiB stream
            // takes three reads.
            const ULONG want = static_cast<ULONG>(std::min<size_t>(data.size() - at, 1u << 24));
            const HRESULT hrRead = stream->Read(data.data() + at, want, &read);
            // Zero bytes before the end means the stream stops short of its stated size; looping
            // on it would never end.
            if (FAILED(hrRead) || read == 0)
                throw pst::cPstError("the stream \"" + p_sName + "\" is cut off after " + std::to_string(at) + " of its " +
                                     std::to_string(data.size()) + " bytes");
            at += read;
        }
        return data;
    }

    std::unique_ptr<msg::cStorageReader> OpenStorage(const std::string& p_sName) const override {
        IStorage* storage = nullptr;
        const HRESULT hr =
            m_storage->OpenStorage(Widen(p_sName).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage);
        // A missing storage gives nullptr instead of an error.
        if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) return nullptr;
        if (FAILED(hr)) throw pst::cPstError("the storage \"" + p_sName + "\" cannot be opened (" + HexOf(hr) + ")");
        // The new reader owns the reference that OpenStorage returned and keeps the same file-size
        // bound.
        return std::make_unique<cSystemStorage>(storage, m_lFileSize);
    }

    // Copied into a compound file in memory, which the system lays out.
    std::optional<pst::Bytes> StorageAsFile(const std::string& p_sName) const override {
        cComPtr<IStorage> source;
        // Unlike OpenStorage, this raises for a missing storage.
        HRESULT hr = m_storage->OpenStorage(Widen(p_sName).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                            source.Out());
        if (FAILED(hr)) throw pst::cPstError("the storage \"" + p_sName + "\" cannot be opened (" + HexOf(hr) + ")");
        // copy is declared after memory, so it is released first, before the bytes under it.
        cComPtr<ILockBytes> memory;
        cComPtr<IStorage> copy;
        // TRUE lets the memory be freed when its last reference is released.
        hr = CreateILockBytesOnHGlobal(nullptr, TRUE, memory.Out());
        // Each step runs only if every earlier step succeeded, so the HRESULT reported is the
        // first failure.
        if (SUCCEEDED(hr))
            hr = StgCreateDocfileOnILockBytes(memory.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, copy.Out());
        if (SUCCEEDED(hr)) hr = source->CopyTo(0, nullptr, nullptr, copy.Get());
        // Commit writes the copy's layout into the memory bytes before their size is taken.
        if (SUCCEEDED(hr)) hr = copy->Commit(STGC_DEFAULT);
        STATSTG stat{};
        if (SUCCEEDED(hr)) hr = memory->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr)) throw pst::cPstError("the OLE object cannot be copied out (" + HexOf(hr) + ")");
        // The copy holds what the file holds, laid out afresh: never much
        // more than the file.
        if (stat.cbSize.QuadPart > 2 * m_lFileSize + (1u << 20))
            throw pst::cPstError("the OLE object's copy is larger than its file can hold");
        // The bound above lets a 10 MiB file give a copy of up to 21 MiB; the whole copy is then
        // read from offset 0 in one call.
        pst::Bytes data(static_cast<size_t>(stat.cbSize.QuadPart));
        ULONG read = 0;
        ULARGE_INTEGER at{};
        // An empty copy is returned without a read; otherwise a short read raises.
        if (!data.empty() && (FAILED(memory->ReadAt(at, data.data(), static_cast<ULONG>(data.size()), &read)) || read != data.size()))
            throw pst::cPstError("the OLE object's copy cannot be read");
        return data;
    }

private:
    IStorage* m_storage;
    uint64_t m_lFileSize;
};

MailTime UnixTimeOf(std::optional<int64_t> p_lFileTime) {
    if (!p_lFileTime || *p_lFileTime <= 0) return std::nullopt;
    return *p_lFileTime / 10000000ll - 11644473600ll;
}

}  // namespace

std::unique_ptr<msg::cStorageReader> OpenStructuredStorage(const std::string& p_sPath) {
    // The size comes from the file's attributes, read through the long-path form; it bounds every
    // stream and copy read from the file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(LongPathW(p_sPath).c_str(), GetFileExInfoStandard, &data))
        throw pst::cPstError("the file cannot be found");
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The eight-byte signature is checked first, so a file of another kind gets a plain error
    // instead of a system code.
    std::string head = ReadOnlyFile(p_sPath).Read(0, 8);
    if (!msg::LooksLikeCompoundFile(reinterpret_cast<const uint8_t*>(head.data()), head.size()))
        throw pst::cPstError("the file is not a compound file (its signature is missing)");
    IStorage* storage = nullptr;
    // Opened for reading while others may read but not write; the storage's reference passes to
    // the reader that is returned.
    const HRESULT hr = StgOpenStorageEx(LongPathW(p_sPath).c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, STGFMT_STORAGE, 0,
                                        nullptr, nullptr, IID_IStorage, reinterpret_cast<void**>(&storage));
    if (FAILED(hr)) throw pst::cPstError("the system cannot open it as a compound file (" + HexOf(hr) + ")");
    return std::make_unique<cSystemStorage>(storage, size);
}

// The entry id comes from the file's path; the file's write time and size are kept for times the
// message lacks and for the fingerprint.
MsgFileMessage::MsgFileMessage(std::weak_ptr<MailFolder> p_folder, std::string p_sFile, const FileFacts& p_facts)
    : MailMessage(p_folder, StableId("message:" + p_sFile)), m_sFile(std::move(p_sFile)), m_written(p_facts.written),
      m_lSize(p_facts.size) {}

// Runs p_read, lets cError pass unchanged, and turns any other std::exception into a kErrStoreFile
// error that names the file.
template <class F>
auto MsgFileMessage::Reading(F&& p_read) -> decltype(p_read()) {
    try {
        return p_read();
    } catch (const cError&) {
        throw;
    } catch (const std::exception& error) {
        // Takes the name after the last slash or backslash; with neither, npos + 1 wraps to 0 and
        // the whole path is used, so "C:\mail\a.msg" gives "a.msg".
        const std::string name = m_sFile.substr(m_sFile.find_last_of("\\/") + 1);
        throw cError(kErrStoreFile, kSource, "The message file \"" + name + "\" could not be read: " + error.what() + ".");
    }
}

const pst::cMessage& MsgFileMessage::Message() {
    // Parsed once and kept until Unload; a failed parse leaves it empty, so the next call opens
    // the file again.
    if (!m_message) {
        Reading([&] {
            // The storage is released when this lambda returns, so the file is not held open after
            // parsing.
            const auto root = OpenStructuredStorage(m_sFile);
            m_message = std::make_unique<pst::cMessage>(msg::ReadMsgFile(*root), PstDecodeCodePage);
        });
    }
    return *m_message;
}

// A file that cannot be read still lists, under its own name and time, so
// that its folder loads; it fails, with the reason, when it is saved.
const PstListFields& MsgFileMessage::Fields() {
    if (!m_fields) {
        // Fields made after a failure are kept, so later calls do not try the file again; they
        // carry the file's name as subject and its size on disk but no times, so the time methods
        // use the file's write time.
        try {
            const pst::cMessage& message = Message();
            m_fields = Reading([&] { return PstMessageListFields(message); });
        } catch (const cError&) {
            PstListFields fields;
            const size_t slash = m_sFile.find_last_of("\\/");
            fields.subject = m_sFile.substr(slash == std::string::npos ? 0 : slash + 1);
            fields.size = m_lSize;
            m_fields = std::move(fields);
        }
    }
    return *m_fields;
}

MailTime MsgFileMessage::SentOn() {
    // A message without this time gets the file's write time, and the two methods below do the
    // same.
    const MailTime sent = Fields().sentTime;
    return sent ? sent : m_written;
}

MailTime MsgFileMessage::ReceivedTime() {
    const MailTime received = Fields().receivedTime;
    return received ? received : m_written;
}

MailTime MsgFileMessage::CreationTime() {
    const MailTime created = Fields().creationTime;
    return created ? created : m_written;
}

std::string MsgFileMessage::Body() {
    const pst::cMessage& message = Message();
    return Reading([&] { return PstMessagePlain(message); });
}

std::string MsgFileMessage::HTMLBody() {
    const pst::cMessage& message = Message();
    return Reading([&] { return PstMessageHtml(message); });
}

std::string MsgFileMessage::RTFBody() {
    // A message with no RTF body gets its plain body converted to RTF.
    const std::string rtf = PstMessageRtf(Message());
    return rtf.empty() ? PlainToRtf(Body()) : rtf;
}

std::string MsgFileMessage::TransportHeaders() {
    const pst::cMessage& message = Message();
    return Reading([&] { return message.TransportHeaders(); });
}

void MsgFileMessage::Delete(int p_lFlags) {
    (void)p_lFlags;
    // Always raises, whatever the flags.
    throw cError(kErrStoreReadOnly, kSource,
                 "The message file \"" + m_sFile + "\" is a saved Outlook message, which Quillmark only reads: it is not moved or deleted.");
}

void MsgFileMessage::Unload() {
    // The list fields stay; bodies and attachments go with the message.
    if (!m_fields && m_message) m_fields = PstMessageListFields(*m_message);
    // The fields are made before the message goes, so listing after Unload does not open the file
    // again; the fingerprint is cleared too.
    m_message.reset();
    m_sFingerprint.clear();
}

msgfile::MsgContent MsgFileMessage::Content() {
    const pst::cMessage& message = Message();
    msgfile::MsgContent content = Reading([&] { return PstMessageContent(message, 0, true); });
    // The file's own time stands in for times the message lacks.
    if (!content.sentTime) content.sentTime = m_written;
    // Each call replaces the record of what was left out with this conversion's result.
    m_vLeftOut = content.leftOut;
    return content;
}

// Goes through Content, so it also updates what was left out.
std::string MsgFileMessage::MimeBytes() { return EmlFromContent(Content()); }

std::string MsgFileMessage::ReadFingerprint() {
    // The file's bytes are the message: their digest tells it from any other.
    const std::string bytes = Reading([&] { return ReadOnlyFile(m_sFile).Read(0, static_cast<uint64_t>(std::max<int64_t>(m_lSize, 0))); });
    // Kept in m_sFingerprint until Unload clears it.
    m_sFingerprint = Sha256Hex(bytes);
    return m_sFingerprint;
}

}  // namespace qm
