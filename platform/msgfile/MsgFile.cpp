// The .msg writer's Windows side: the layout of MsgLayout.cpp written into a
// compound file through the system's structured storage, built in memory
// and put in place in one piece.
#include "platform/msgfile/MsgFile.h"

#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#include "platform/routines/Routines.h"
#include "platform/routines/UnfinishedFiles.h"
#include "platform/text/Wide.h"

namespace qm::msgfile {
namespace {

const CLSID kMessageClassId = {0x00020D0B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

std::string HexCode(HRESULT p_hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(p_hr));
    return text;
}

// The system's text for an error code, with the code itself.
std::string ErrorText(HRESULT p_hr) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(p_hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer) text = Trim(Narrow(std::wstring_view(buffer, length)));
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + HexCode(p_hr) : text + " (" + HexCode(p_hr) + ")";
}

template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T** Out() {
        Reset();
        return &m_p;
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

// Writes the layout into storages: a stack of the storages open now, the
// root at the bottom; the first failure is kept with its reason.
class StorageSink : public MsgLayoutSink {
public:
    StorageSink(IStorage* p_pRoot, std::string* p_psError) : m_psError(p_psError) {
        p_pRoot->AddRef();
        m_open.push_back(p_pRoot);
        m_names.emplace_back("the message storage");
    }
    ~StorageSink() override {
        for (IStorage* storage : m_open) storage->Release();
    }
    StorageSink(const StorageSink&) = delete;
    StorageSink& operator=(const StorageSink&) = delete;

    HRESULT Result() const { return m_hr; }

    bool OpenStorage(std::string_view p_sName) override {
        IStorage* storage = nullptr;
        const HRESULT hr = m_open.back()->CreateStorage(Widen(p_sName).c_str(),
                                                        STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &storage);
        if (FAILED(hr)) return Fail(hr, "cannot create the storage " + std::string(p_sName) + " in " + Where());
        m_open.push_back(storage);
        m_names.push_back(m_names.size() == 1 ? std::string(p_sName) : m_names.back() + "/" + std::string(p_sName));
        return true;
    }

    bool CloseStorage() override {
        if (m_open.size() < 2) return Fail(E_UNEXPECTED, "the layout closed the message storage");
        m_open.back()->Release();
        m_open.pop_back();
        m_names.pop_back();
        return true;
    }

    bool Stream(std::string_view p_sName, std::string_view p_sBytes) override {
        ComRef<IStream> stream;
        HRESULT hr = m_open.back()->CreateStream(Widen(p_sName).c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                                                 0, 0, stream.Out());
        if (FAILED(hr)) return Fail(hr, "cannot create the stream " + std::string(p_sName) + " in " + Where());
        constexpr size_t kChunk = 1 << 20;
        for (size_t offset = 0; offset < p_sBytes.size(); offset += kChunk) {
            const ULONG count = static_cast<ULONG>(std::min(kChunk, p_sBytes.size() - offset));
            ULONG written = 0;
            hr = stream->Write(p_sBytes.data() + offset, count, &written);
            if (SUCCEEDED(hr) && written != count) hr = STG_E_MEDIUMFULL;
            if (FAILED(hr)) return Fail(hr, "cannot write the stream " + std::string(p_sName) + " in " + Where());
        }
        return true;
    }

    bool Fail(HRESULT p_hr, const std::string& p_sWhat) {
        if (SUCCEEDED(m_hr)) {
            m_hr = p_hr;
            if (m_psError && m_psError->empty()) *m_psError = p_sWhat + ": " + ErrorText(p_hr);
        }
        return false;
    }

private:
    const std::string& Where() const { return m_names.back(); }

    std::string* m_psError;
    std::vector<IStorage*> m_open;
    std::vector<std::string> m_names;
    HRESULT m_hr = S_OK;
};

HRESULT Failure(std::string* p_psError, HRESULT p_hr, const std::string& p_sText) {
    if (p_psError) *p_psError = p_sText;
    return p_hr;
}


// Puts the finished file at the target: it is written under an unfinished
// name beside the target, flushed and closed, and only then renamed, so the
// target never holds part of a message (nor does an old file being
// replaced). Without replacing, an existing file, even one that appeared
// meanwhile, is kept and the write fails.
HRESULT PutInPlace(const std::wstring& p_sFolder, const std::wstring& p_sTarget, std::string_view p_sBytes,
                   bool p_bReplace) {
    if (!p_bReplace) {
        const uint32_t error = WriteFinishedFile(Narrow(p_sTarget), p_sBytes, Narrow(p_sFolder));
        return error == 0 ? S_OK : HRESULT_FROM_WIN32(error);
    }
    std::wstring temporary;
    uint32_t error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        temporary = LongPathW(UnfinishedFilePath(Narrow(p_sFolder)));
        error = WriteFinishedFile(Narrow(temporary), p_sBytes, Narrow(p_sFolder));
    }
    if (error == 0) error = PlaceFinishedFile(temporary, p_sTarget, true);
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        return HRESULT_FROM_WIN32(error);
    }
    return S_OK;
}

}  // namespace

HRESULT WriteMsgFile(const std::string& p_sPath, const MsgContent& p_content, std::string* p_psError, bool p_bReplace) {
    if (p_psError) p_psError->clear();
    const std::string unfit = CheckContent(p_content);
    if (!unfit.empty()) return Failure(p_psError, E_INVALIDARG, unfit);
    HRESULT hr = S_OK;

    const std::wstring target = LongPathW(p_sPath);
    const auto cut = target.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? L"" : target.substr(0, cut + 1);
    if (target.empty() || cut + 1 == target.size()) {
        return Failure(p_psError, E_INVALIDARG, "no file name in \"" + p_sPath + "\"");
    }
    // A new file's creation itself refuses whatever stands at the path; only
    // a replacement asks first (a question that costs a folder's reading
    // on some systems).
    const DWORD attributes = p_bReplace ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Failure(p_psError, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
                       "\"" + p_sPath + "\" is a folder, not a file");
    }
    // Windows refuses to move a file over a read-only one; say so before
    // writing anything, on every system alike.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return Failure(p_psError, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "\"" + p_sPath + "\" is read-only");
    }

    // The compound file is built in memory and written out in one piece: the
    // storage's many small writes stay off the disk, and only a complete
    // message ever reaches it. A direct storage is written as Outlook's files
    // are (a transacted commit also stamps a transaction number into the
    // header, which Outlook's files never carry).
    ComRef<ILockBytes> memory;
    ComRef<IStorage> root;
    hr = CreateILockBytesOnHGlobal(nullptr, TRUE, memory.Out());
    if (SUCCEEDED(hr)) {
        hr = StgCreateDocfileOnILockBytes(memory.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                          root.Out());
    }
    if (FAILED(hr)) return Failure(p_psError, hr, "cannot build the message file: " + ErrorText(hr));

    hr = root->SetClass(kMessageClassId);
    if (FAILED(hr)) return Failure(p_psError, hr, "cannot set the class of the message storage: " + ErrorText(hr));
    {
        StorageSink writer(root.Get(), p_psError);
        try {
            if (!LayOutMessage(writer, p_content)) hr = writer.Result();
        } catch (const std::bad_alloc&) {
            hr = writer.Fail(E_OUTOFMEMORY, "not enough memory for the message file");
        }
        if (SUCCEEDED(hr)) {
            hr = root->Commit(STGC_DEFAULT);
            if (FAILED(hr)) writer.Fail(hr, "cannot complete the message file");
        }
    }
    root.Reset();
    if (FAILED(hr)) return hr;

    STATSTG stat{};
    HGLOBAL global = nullptr;
    hr = memory->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) hr = GetHGlobalFromILockBytes(memory.Get(), &global);
    if (FAILED(hr)) return Failure(p_psError, hr, "cannot complete the message file: " + ErrorText(hr));
    const char* bytes = static_cast<const char*>(GlobalLock(global));
    if (!bytes) return Failure(p_psError, E_OUTOFMEMORY, "not enough memory for the message file");
    hr = PutInPlace(folder, target, std::string_view(bytes, static_cast<size_t>(stat.cbSize.QuadPart)), p_bReplace);
    GlobalUnlock(global);
    if (FAILED(hr)) return Failure(p_psError, hr, "cannot write the message file \"" + p_sPath + "\": " + ErrorText(hr));
    return S_OK;
}

}  // namespace qm::msgfile
