#pragma once
// The export index of a destination: "Quillmark export index.csv" in its
// root, one row for every message any run saved below it. A run opens it
// once, before its first message, keeps it open, and appends a row as soon
// as each message's file is complete, so that a run that dies loses at most
// the row it was writing, and every row names a whole file. The rows of
// earlier runs tell a run which messages are saved there already.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export/ExportIndexRows.h"

class cMailItem;

class cExportIndex {
public:
    // Opens the index of the destination folder p_sDestinationPath (which
    // must exist), creating it with its header row when missing, and reads
    // the rows it holds. Raises an error that names the file when it cannot
    // be read or written.
    explicit cExportIndex(const std::string& p_sDestinationPath);
    ~cExportIndex();
    cExportIndex(const cExportIndex&) = delete;
    cExportIndex& operator=(const cExportIndex&) = delete;

    const std::string& Path() const { return m_sPath; }

    // Whether the message is saved here in this format already: a row has
    // its entry id, the format and its fingerprint, and that row's file
    // still exists. Entry ids are used again (an mbox message's offset after
    // compacting, a file name), so the id alone proves nothing; nor does a
    // row of an earlier version, which kept no fingerprint: that message is
    // saved again rather than risk leaving one out. p_fingerprint is asked
    // only when a row has the id (it reads the message); when it raises,
    // the message counts as not saved.
    bool HoldsSaved(const std::string& p_sEntryID, int32_t p_eMailFormat,
                    const std::function<std::string()>& p_fingerprint) const;

    // Appends the row of a message its Save has just written (its file is
    // SavedMsgFileName). Raises an error when the row cannot be written.
    void Add(const cMailItem& p_oMailItem, int32_t p_eMailFormat);
    // Puts the rows written so far on the disk (before a message they name
    // leaves its store). Raises an error that names the file when it fails.
    void Flush();

private:
    // The row of a saved message, its paths relative to the destination.
    qm::ExportIndexRow RowFor(const cMailItem& p_oMailItem, int32_t p_eMailFormat) const;
    void Append(const std::string& p_sBytes);
    std::string RelativePath(const std::string& p_sPath) const;
    void Remember(const qm::ExportIndexRow& p_row);

    std::string m_sDestination;  // with its trailing backslash
    std::string m_sPath;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    struct cSaved {
        std::string sFile;
        std::string sFingerprint;
    };
    // The files saved for each entry id and format ("<id>\n<format>").
    std::multimap<std::string, cSaved> m_mSaved;
};
