#pragma once
// The export log: one text file per folder export in "ExportLogs" beside the
// program, named after the local time the folder's export started
// ("2008-04-01 13-05-09.txt"), one ";"-separated line per ticked message.
#include <windows.h>

#include <string>

#include "platform/routines/Routines.h"

class cMailItem;

namespace qm {

// Where the logs go: the program's folder + "\ExportLogs\" when logs can be
// written there; else (a program folder users cannot write, such as
// Program Files) the user's own "%LOCALAPPDATA%\Quillmark\ExportLogs\".
std::string ExportLogFolder();
// The same as the end of a run names it: without its last backslash.
std::string ExportLogFolderShown();
// The log file of a folder export that started at p_local.
std::string ExportLogPath(const SYSTEMTIME& p_local);
// The nine fields of a message's line: saved file, result, subject, sent,
// received, sender, recipients, sender's address, recipients' addresses.
// A message that was not saved gets a tenth: why (p_sReason, on one line);
// a saved message that went without a part its store could not read gets
// one that names it ("Left out: attachment "a.pdf": ...").
std::string ExportLogLine(const cMailItem& p_oMailItem, bool p_bResult, const std::string& p_sReason = "");
// The log of one folder export: the file is made at its first line (a
// folder that saves nothing leaves none) and kept open until the folder's
// export ends, each line written through at once. The file is always made
// new: when another export (another run started in the same second, or this
// run's previous folder) has the name already, the next free one is taken
// ("2008-04-01 13-05-09 (2).txt", ...), so two exports never share a log.
class ExportLogFile {
public:
    explicit ExportLogFile(std::string p_sPath) : m_sPath(std::move(p_sPath)) {}
    ~ExportLogFile();
    ExportLogFile(const ExportLogFile&) = delete;
    ExportLogFile& operator=(const ExportLogFile&) = delete;
    // The file's path: once the first line is written, the name it got.
    const std::string& Path() const { return m_sPath; }
    // Appends the line and a line end; false when the file could not be
    // made or written.
    bool Append(const std::string& p_sLine);
    // Puts the lines written so far on the disk; false when that failed.
    bool Flush();

private:
    std::string m_sPath;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

}  // namespace qm
