/*
 * Decides where export logs go and what each line holds, and appends lines to one log file.
 * ExportLogFolder prefers a folder beside the program and falls back to the user's local
 * application data; ExportLogPath names a log file inside it after a local time. ExportLogLine
 * turns one saved or failed message into a ";"-separated line, and ExportLogFile writes such
 * lines, opening its file only when the first line arrives.
 */
#include "export/ExportLog.h"

#include <cstdio>

#include "mail/cMailItem.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"

namespace qm {

namespace {

constexpr int kSpecialFolderLocalAppData = 0x1C;

// Whether a file can be made in the folder (made and gone again at once).
bool CanWriteIn(const std::string& p_sFolder) {
    // Delete-on-close removes the probe when its handle closes, so the check leaves no file
    // behind.
    HANDLE probe = CreateFileW(LongPathW(p_sFolder + "~write-test.tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

}  // namespace

std::string ExportLogFolder() {
    const std::string beside = ProgramFolder() + "\\ExportLogs\\";
    // A program folder that exists but refuses writes still falls back to local application data.
    if (CreateFolderTree(beside) && CanWriteIn(beside)) return beside;
    return SpecialFolderPath(kSpecialFolderLocalAppData) + "\\" + ProductName() + "\\ExportLogs\\";
}

std::string ExportLogFolderShown() {
    std::string folder = ExportLogFolder();
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string ExportLogPath(const SYSTEMTIME& p_local) {
    char name[48];
    std::snprintf(name, sizeof name, "%04u-%02u-%02u %02u-%02u-%02u.txt", p_local.wYear, p_local.wMonth, p_local.wDay,
                  p_local.wHour, p_local.wMinute, p_local.wSecond);
    return ExportLogFolder() + name;
}

std::string ExportLogLine(const cMailItem& p_oMailItem, bool p_bResult, const std::string& p_sReason) {
    std::string line = p_oMailItem.SavedMsgFileName() + ";" + (p_bResult ? "True" : "False") + ";" +
                       p_oMailItem.Subject() + ";" + p_oMailItem.DeliveryTime() + ";" + p_oMailItem.ReceivedTime() +
                       ";" + p_oMailItem.Sender() + ";" + p_oMailItem.Recipients() + ";" + p_oMailItem.FromEmail() +
                       ";" + p_oMailItem.RecipientsEmails();
    std::string tenth;
    // On failure the tenth field is the reason; on success it lists what was left out; a clean
    // save has no tenth field.
    if (!p_bResult) {
        tenth = p_sReason;
    } else if (!p_oMailItem.LeftOut().empty()) {
        tenth = "Left out: ";
        for (size_t i = 0; i < p_oMailItem.LeftOut().size(); ++i) tenth += (i ? "; " : "") + p_oMailItem.LeftOut()[i];
    }
    if (tenth.empty()) return line;
    // Line breaks in the reason or list become spaces, so each message stays on one line of the
    // log.
    for (char& c : tenth)
        if (c == '\r' || c == '\n') c = ' ';
    return line + ";" + tenth;
}

ExportLogFile::~ExportLogFile() {
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
}

bool ExportLogFile::Append(const std::string& p_sLine) {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        // The last four characters are taken as the extension: "x.txt" gives the retry names "x
        // (2).txt", "x (3).txt", and so on.
        const std::string base = m_sPath.size() > 4 ? m_sPath.substr(0, m_sPath.size() - 4) : m_sPath;
        const std::string extension = m_sPath.size() > 4 ? m_sPath.substr(m_sPath.size() - 4) : std::string();
        for (int n = 1; n <= 1000 && m_hFile == INVALID_HANDLE_VALUE; ++n) {
            const std::string path = n == 1 ? m_sPath : base + " (" + std::to_string(n) + ")" + extension;
            m_hFile = CreateFileW(LongPathW(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_hFile != INVALID_HANDLE_VALUE) {
                m_sPath = path;
            } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
        if (m_hFile == INVALID_HANDLE_VALUE) return false;
    }
    const std::string bytes = p_sLine + "\r\n";
    DWORD written = 0;
    return WriteFile(m_hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool ExportLogFile::Flush() {
    // A log with no line written has nothing to flush and counts as success.
    return m_hFile == INVALID_HANDLE_VALUE || FlushFileBuffers(m_hFile);
}

}  // namespace qm
