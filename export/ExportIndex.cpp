#include "export/ExportIndex.h"

#include "export/ExportOptions.h"
#include "mail/MailDates.h"
#include "mail/cFolder.h"
#include "mail/cMailItem.h"
#include "platform/errors/Errors.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

#include <optional>

namespace {

constexpr char kClass[] = "cExportIndex";
// "Path/File access error", as the export log reports its own failures.
constexpr int32_t kErrFileAccess = 75;

std::string FormatText(int32_t p_eMailFormat) { return std::string(qm::ExtensionFor(p_eMailFormat).substr(1)); }

std::string SavedKey(const std::string& p_sEntryID, const std::string& p_sFormat) {
    return p_sEntryID + "\n" + p_sFormat;
}

// The record's times, read back from the texts it keeps: the message itself
// may be gone from its store by now (deleted after its save).
std::string TimeText(const std::string& p_sLocalDate) {
    const std::optional<int64_t> time = qm::ParseLocalDateText(p_sLocalDate);
    return time ? qm::IsoUtcTime(*time) : std::string();
}

std::string NowText() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return qm::IsoUtcTime(static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll);
}

// Whether a row's file names a place below the destination: the index is a
// file anyone may edit, and a row must never lead the run elsewhere.
bool StaysBelow(const std::string& p_sRelative) {
    if (p_sRelative.empty() || p_sRelative[0] == '\\' || p_sRelative[0] == '/' ||
        p_sRelative.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    for (;;) {
        const size_t end = p_sRelative.find_first_of("\\/", start);
        const std::string part = p_sRelative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

int64_t FileSize(const std::string& p_sPath) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(qm::LongPathW(p_sPath).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

cExportIndex::cExportIndex(const std::string& p_sDestinationPath)
    : m_sDestination(qm::EnsureTrailingBackslash(p_sDestinationPath)),
      m_sPath(m_sDestination + qm::kExportIndexFileName) {
    // Another run writing into the same index at the same time would mix
    // its rows with ours: others may read it, not write it.
    m_hFile = CreateFileW(qm::LongPathW(m_sPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE)
        throw cError(kErrFileAccess, kClass, "The export index \"" + m_sPath + "\" cannot be written.");
    LARGE_INTEGER size{};
    std::string text;
    if (GetFileSizeEx(m_hFile, &size) && size.QuadPart > 0) {
        text.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        if (!ReadFile(m_hFile, text.data(), static_cast<DWORD>(text.size()), &read, nullptr) || read != text.size()) {
            CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
            throw cError(kErrFileAccess, kClass, "The export index \"" + m_sPath + "\" cannot be read.");
        }
    }
    try {
        if (text.empty()) {
            Append(qm::ExportIndexStart());
        } else if (text.back() != '\n') {
            // A run that died while writing a row left it unfinished: the
            // next row starts on a line of its own.
            Append("\r\n");
        }
    } catch (...) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
        throw;
    }
    for (const qm::ExportIndexRow& row : qm::ParseExportIndex(text)) Remember(row);
}

cExportIndex::~cExportIndex() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

bool cExportIndex::HoldsSaved(const std::string& p_sEntryID, int32_t p_eMailFormat,
                              const std::function<std::string()>& p_fingerprint) const {
    const auto [first, last] = m_mSaved.equal_range(SavedKey(p_sEntryID, FormatText(p_eMailFormat)));
    std::optional<std::string> fingerprint;
    for (auto it = first; it != last; ++it) {
        if (it->second.sFingerprint.empty() || !qm::FileExists(m_sDestination + it->second.sFile)) continue;
        if (!fingerprint) {
            try {
                fingerprint = p_fingerprint();
            } catch (...) {
                return false;
            }
        }
        if (!fingerprint->empty() && *fingerprint == it->second.sFingerprint) return true;
    }
    return false;
}

qm::ExportIndexRow cExportIndex::RowFor(const cMailItem& p_oMailItem, int32_t p_eMailFormat) const {
    qm::ExportIndexRow row;
    row.sEntryId = p_oMailItem.EntryID();
    if (const auto folder = p_oMailItem.Folder(); folder && folder->RFolder()) {
        row.sFolder = folder->RFolder()->RelativePath();
        if (const auto store = folder->RFolder()->Store()) row.sStore = store->Name();
    }
    row.sFile = RelativePath(p_oMailItem.SavedMsgFileName());
    for (const std::string& file : p_oMailItem.SavedAttachmentFiles()) row.vAttachments.push_back(RelativePath(file));
    row.sSubject = p_oMailItem.Subject();
    row.sFrom = p_oMailItem.FromEmail();
    row.sTo = p_oMailItem.RecipientsEmails();
    row.sSent = TimeText(p_oMailItem.DeliveryTime());
    row.sReceived = TimeText(p_oMailItem.ReceivedTime());
    row.lSize = FileSize(p_oMailItem.SavedMsgFileName());
    row.sFormat = FormatText(p_eMailFormat);
    row.sExportedAt = NowText();
    row.sFingerprint = p_oMailItem.SavedFingerprint();
    return row;
}

void cExportIndex::Add(const cMailItem& p_oMailItem, int32_t p_eMailFormat) {
    const qm::ExportIndexRow row = RowFor(p_oMailItem, p_eMailFormat);
    Append(qm::ExportIndexLine(row));
    Remember(row);
    // An item's own .ics, .vcf or .txt beside it has a row of its own, its
    // format the file's kind.
    const std::string& itemFile = p_oMailItem.SavedItemFileName();
    if (itemFile.empty()) return;
    qm::ExportIndexRow item = row;
    item.sFile = RelativePath(itemFile);
    item.vAttachments.clear();
    item.lSize = FileSize(itemFile);
    item.sFormat = itemFile.substr(itemFile.rfind('.') + 1);
    Append(qm::ExportIndexLine(item));
    Remember(item);
}

void cExportIndex::Append(const std::string& p_sBytes) {
    // Written through to the system at once: our process holds no row back.
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (!SetFilePointerEx(m_hFile, end, nullptr, FILE_END) ||
        !WriteFile(m_hFile, p_sBytes.data(), static_cast<DWORD>(p_sBytes.size()), &written, nullptr) ||
        written != p_sBytes.size())
        throw cError(kErrFileAccess, kClass, "The export index \"" + m_sPath + "\" cannot be written.");
}

void cExportIndex::Flush() {
    if (!FlushFileBuffers(m_hFile))
        throw cError(kErrFileAccess, kClass, "The export index \"" + m_sPath + "\" cannot be written.");
}

std::string cExportIndex::RelativePath(const std::string& p_sPath) const {
    if (p_sPath.size() > m_sDestination.size() &&
        CompareStringOrdinal(qm::Widen(p_sPath.substr(0, m_sDestination.size())).c_str(), -1,
                             qm::Widen(m_sDestination).c_str(), -1, TRUE) == CSTR_EQUAL)
        return p_sPath.substr(m_sDestination.size());
    return p_sPath;
}

void cExportIndex::Remember(const qm::ExportIndexRow& p_row) {
    if (!StaysBelow(p_row.sFile)) return;
    m_mSaved.emplace(SavedKey(p_row.sEntryId, p_row.sFormat), cSaved{p_row.sFile, p_row.sFingerprint});
}
