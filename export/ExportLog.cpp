#include "export/ExportLog.h"

#include <cstdio>

#include "mail/cMailItem.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/routines/Routines.h"

namespace qm {

std::string ExportLogFolder() { return ProgramFolder() + "\\ExportLogs\\"; }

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
    if (p_bResult || p_sReason.empty()) return line;
    std::string reason = p_sReason;
    for (char& c : reason)
        if (c == '\r' || c == '\n') c = ' ';
    return line + ";" + reason;
}

bool AppendExportLogLine(const std::string& p_sPath, const std::string& p_sLine) {
    return AppendToFile(p_sPath, p_sLine + "\r\n");
}

}  // namespace qm
