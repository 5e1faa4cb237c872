#include "console/ConsoleExport.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/errors/Errors.h"
#include "console/CommandLine.h"
#include "console/ConsoleOutput.h"
#include "export/ExportLog.h"
#include "export/ExportSettings.h"
#include "mail/cFolder.h"
#include "mail/cMailItem.h"
#include "mail/cOutlookHelper.h"
#include "mail/cPackrat.h"
#include "platform/mailstore/MailStore.h"
#include "platform/mailstore/StoreFiles.h"
#include "platform/routines/Routines.h"
#include "platform/text/Wide.h"

namespace qm {
namespace {

void Out(std::string_view p_sText) { WriteLine(ConsoleStream::kOut, p_sText); }
void Err(std::string_view p_sText) { WriteLine(ConsoleStream::kErr, p_sText); }

// The error text as the error report shows it, each line indented.
void ErrError(const cError& p_oError) {
    const std::string text = FormatErrorString(p_oError.Description(), p_oError.Number(), p_oError.Source(), "", 0, "");
    std::string indented = "  ";
    for (char c : text) {
        indented += c;
        if (c == '\n') indented += "  ";
    }
    Err(indented);
}

// An absolute folder path (relative to the current folder), without a
// trailing backslash except for a drive's root.
std::string FullFolderPath(const std::string& p_sPath) {
    const std::wstring wide = Widen(p_sPath);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return p_sPath;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    if (full.empty()) return p_sPath;
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return Narrow(full);
}

bool SameTextIgnoringCase(const std::string& p_sA, const std::string& p_sB) {
    const std::wstring a = Widen(p_sA), b = Widen(p_sB);
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The folder of a path of names from the store's root ("Store\Inbox");
// letter case counts only where two folders differ in nothing else.
std::shared_ptr<cFolder> FindFolder(const cFolders& p_oAll, const std::string& p_sPath) {
    std::string wanted = ReplaceAll(Trim(p_sPath), "/", "\\");
    while (!wanted.empty() && wanted.back() == '\\') wanted.pop_back();
    std::vector<std::shared_ptr<cFolder>> alike;
    for (const auto& folder : p_oAll) {
        std::string path = folder->Path();
        path.pop_back();
        if (path == wanted) return folder;
        if (SameTextIgnoringCase(path, wanted)) alike.push_back(folder);
    }
    if (alike.size() == 1) return alike.front();
    if (alike.size() > 1)
        throw UsageError("The folder \"" + p_sPath + "\" is ambiguous: its names differ only in letter case.");
    std::string known;
    int shown = 0;
    for (const auto& folder : p_oAll) {
        if (++shown > 30) {
            known += "\r\n  ...";
            break;
        }
        std::string path = folder->Path();
        path.pop_back();
        known += "\r\n  " + path;
    }
    throw UsageError("The folder \"" + p_sPath + "\" does not exist." +
                     (known.empty() ? std::string(" There are no folders.") : " The folders are:" + known));
}

// What the export window, the status bar and the closing question would
// show, on the console instead; and the place where Ctrl+C reaches the run.
// Every call comes on the main thread, between two messages or folders.
class cConsoleExport : public cPackratEvents, public cExportDisplay {
public:
    cConsoleExport(cPackrat& p_oPackrat, const std::atomic<bool>& p_bCancelRequested)
        : m_oPackrat(p_oPackrat), m_bCancelRequested(p_bCancelRequested) {}

    bool CancelSent() const { return m_bCancelSent; }
    int32_t NotSaved() const { return m_lNotSaved; }

    // cPackratEvents
    void Message(const std::string&) override {}
    void FolderAdded(const std::shared_ptr<cFolder>&, const std::string&) override {}
    void RemoveCheck(int32_t) override {}

    void MailItemSaved(const std::shared_ptr<cMailItem>&) override {
        ++m_lFolderSaved;
        PollCancel();
    }

    void MailItemSkipped(const std::shared_ptr<cMailItem>&) override {
        ++m_lFolderSkipped;
        PollCancel();
    }

    void FolderNotExported(const std::shared_ptr<cFolder>& p_oFolder, const cError& p_oError) override {
        Err("Not read: the messages of the folder \"" + Shown(p_oFolder) + "\"; the folder was not exported.");
        ErrError(p_oError);
        PollCancel();
    }

    void MessagesNotListed(const std::shared_ptr<cFolder>& p_oFolder, int32_t p_lCount) override {
        Err("Not read: " + std::to_string(p_lCount) + " message(s) of the folder \"" + Shown(p_oFolder) +
            "\" could not be listed and were not exported.");
    }

    void MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem, const cError& p_oError) override {
        ++m_lFolderNotSaved;
        ++m_lNotSaved;
        std::string where;
        if (p_oMailItem) {
            if (const auto folder = p_oMailItem->Folder()) {
                where = folder->Path();
                where.pop_back();
            }
            Err("Not saved: \"" + p_oMailItem->Subject() + "\" in " + where);
        } else {
            Err("Not saved: a message");
        }
        ErrError(p_oError);
        PollCancel();
    }

    // After each ticked folder: what became of its ticked messages. A saved
    // message is no longer ticked, so those still ticked were not saved.
    void Iterate() override {
        int32_t lStillTicked = 0;
        if (const auto& folder = m_oPackrat.FolExported(); folder && folder->MailItems()) {
            for (const auto& record : *folder->MailItems())
                if (record->SelectedForExport()) ++lStillTicked;
        }
        std::string line = "  " + std::to_string(m_lFolderSaved) + " saved";
        if (m_lFolderSkipped) line += ", " + std::to_string(m_lFolderSkipped) + " already saved";
        if (m_lFolderNotSaved) line += ", " + std::to_string(m_lFolderNotSaved) + " not saved";
        const int32_t lLeft = lStillTicked - m_lFolderNotSaved;
        if (lLeft > 0) line += ", " + std::to_string(lLeft) + " left";
        Out(line);
        m_lFolderSaved = 0;
        m_lFolderNotSaved = 0;
        m_lFolderSkipped = 0;
        PollCancel();
    }

    // cExportDisplay
    void SetProgressCaption(const std::string&) override {}
    void SetProgressFrame(const std::string& p_sCaption, const std::string&) override {
        Out(p_sCaption);
        PollCancel();
    }
    void SetStatusPanelText(int32_t, const std::string& p_sText) override { Out(p_sText); }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    void Explore(const std::string&) override {}
    void Inform(const std::string& p_sText, const std::string&) override { Err(p_sText); }

private:
    // A folder's path without its last backslash.
    static std::string Shown(const std::shared_ptr<cFolder>& p_oFolder) {
        if (!p_oFolder) return std::string();
        std::string path = p_oFolder->Path();
        if (!path.empty()) path.pop_back();
        return path;
    }

    void PollCancel() {
        if (m_bCancelSent || !m_bCancelRequested.load()) return;
        m_bCancelSent = true;
        Err("Cancelling: the export stops before the next message.");
        m_oPackrat.CancelExport();
    }

    cPackrat& m_oPackrat;
    const std::atomic<bool>& m_bCancelRequested;
    bool m_bCancelSent = false;
    int32_t m_lFolderSaved = 0;
    int32_t m_lFolderNotSaved = 0;
    int32_t m_lFolderSkipped = 0;
    int32_t m_lNotSaved = 0;
};

std::string ExportedText(int32_t p_lCount) {
    return "Exported " + std::to_string(p_lCount) + " message" + (p_lCount > 1 ? "s" : "");
}

}  // namespace

int RunConsoleExport(const std::vector<std::string>& p_vArgs, const std::atomic<bool>& p_bCancelRequested) {
    ExportRequest request;
    cExportValues values;
    bool bSkipExported = false;
    try {
        request = ParseCommandLine(p_vArgs);
        if (request.bHelp) {
            WriteText(ConsoleStream::kOut, UsageText());
            return kExitAllSaved;
        }
        const cExportSettings stored = cExportSettings::Read();
        values = ResolveExportValues(request, stored);
        bSkipExported = ResolveSkipExported(request, stored);
        RunItemFileOptions() = ResolveItemFileOptions(request, stored);
        values.p_sDestinationPath = FullFolderPath(values.p_sDestinationPath);
    } catch (const UsageError& e) {
        Err(std::string("quillmark-export: ") + e.what());
        Err("Run \"quillmark-export --help\" for the options.");
        return kExitUsage;
    }

    // The stores outlive the session: its folders only point back to them.
    std::vector<std::shared_ptr<MailStore>> stores;
    std::vector<std::string> storeErrors;
    size_t unreadFolders = 0;
    // With --subfolders: the stores of the folders named.
    std::vector<std::shared_ptr<MailStore>> storesBelowChosen;
    std::unique_ptr<cPackrat> packrat;
    try {
        std::string folder = request.eSource == ExportRequest::Source::kUserProfile
                                 ? ProfileFolder()
                                 : FullFolderPath(request.sSourceFolder);
        // A store that is one file (a data file, an mbox file): the store
        // layer says what it is, or why it is not mail.
        const bool bStoreFile = request.eSource == ExportRequest::Source::kStore && FileExists(folder);
        if (!FolderExists(folder) && !bStoreFile) {
            const char* what = request.eSource == ExportRequest::Source::kStore ? "store folder"
                               : request.eSource == ExportRequest::Source::kProfile
                                   ? "profile folder"
                                   : "mail profile folder (Quillmark's Profile setting)";
            throw UsageError(std::string("The ") + what + " \"" + folder + "\" does not exist.");
        }
        switch (request.eSource) {
            case ExportRequest::Source::kUserProfile:
                packrat = std::make_unique<cPackrat>();
                stores = packrat->OutlookHelper()->RDOSession()->Stores();
                storeErrors = packrat->OutlookHelper()->RDOSession()->StoreErrors();
                break;
            case ExportRequest::Source::kProfile:
                packrat = std::make_unique<cPackrat>(folder);
                stores = packrat->OutlookHelper()->RDOSession()->Stores();
                storeErrors = packrat->OutlookHelper()->RDOSession()->StoreErrors();
                break;
            case ExportRequest::Source::kStore:
                // The session has no way to log on to a single store: it logs
                // on to the store's folder (which only lists the names of its
                // subfolders) and its tree is replaced by the one store,
                // read through the store layer directly. No mail is copied.
                packrat = std::make_unique<cPackrat>(bStoreFile ? folder.substr(0, folder.find_last_of('\\')) : folder);
                try {
                    stores.push_back(OpenStore(folder));
                } catch (const cError& error) {
                    // A file that is no kind of mail: the command line names the wrong thing.
                    if (error.Number() == qm::kErrStoreNotFound) throw UsageError(error.Description());
                    throw;
                }
                break;
        }
        // A store that could not be opened is named; the others are exported.
        for (const std::string& error : storeErrors) Err("Not opened: " + error);
        // Read here rather than by Refresh: a failure comes back to the
        // exporter instead of into a message box nobody sees on a scheduled run.
        packrat->ReadFolderTree(stores);
        // So is a folder of a store that could not be read.
        for (const auto& store : stores) {
            for (const std::string& folder : store->UnreadFolders()) Err("Not read: " + folder);
            unreadFolders += store->UnreadFolders().size();
        }

        if (request.bAll) {
            for (const auto& each : *packrat->AllFolders()) each->SetSelectedForExport(true);
        } else {
            for (const std::string& path : request.vFolders) {
                const std::shared_ptr<cFolder> chosen = FindFolder(*packrat->AllFolders(), path);
                // Ticking with SelectingForExport passes the tick down the
                // tree; it is switched off again at once, or unticking the
                // folder after its export would untick the folders below it
                // before they are exported.
                chosen->SetSelectingForExport(request.bSubfolders);
                chosen->SetSelectedForExport(true);
                chosen->SetSelectingForExport(false);
                if (request.bSubfolders && chosen->RFolder()) {
                    const auto store = chosen->RFolder()->Store();
                    if (store && std::find(storesBelowChosen.begin(), storesBelowChosen.end(), store) ==
                                     storesBelowChosen.end())
                        storesBelowChosen.push_back(store);
                }
            }
            unreadFolders = 0;
            for (const auto& store : storesBelowChosen) unreadFolders += store->UnreadFolders().size();
        }
    } catch (const UsageError& e) {
        Err(std::string("quillmark-export: ") + e.what());
        return kExitUsage;
    } catch (...) {
        Err("quillmark-export: the mail could not be read.");
        ErrError(CurrentError());
        return kExitNotAllSaved;
    }

    Out("Exporting into \"" + values.p_sDestinationPath + "\" as ." + FormatName(values.p_eMailFormat) +
        " files, header " + HeaderName(values.p_eHeaderFormat) + ", file names \"" + values.p_sFileNameTemplate + "\"" +
        (values.p_sBlackListWords.empty() ? "" : ", without " + values.p_sBlackListWords) +
        (values.p_bPrintMail ? ", printing each message" : "") +
        (values.p_bDeleteAfterSave ? ", moving each saved message into Deleted Items" : "") +
        (bSkipExported ? ", leaving out messages saved there already" : ""));

    cConsoleExport console(*packrat, p_bCancelRequested);
    packrat->SetObserver(&console);
    packrat->SetExportDisplay(&console);
    packrat->SetSkipExported(bSkipExported);
    bool bRunFailed = false;
    try {
        packrat->Export(values.p_sDestinationPath, values.p_sFileNameTemplate, values.p_eMailFormat,
                        values.p_bDeleteAfterSave, values.p_bPrintMail, values.p_eHeaderFormat,
                        values.p_sBlackListWords);
    } catch (...) {
        bRunFailed = true;
        Err("The export stopped:");
        ErrError(CurrentError());
    }
    packrat->SetObserver(nullptr);
    packrat->SetExportDisplay(nullptr);
    Out("The export log is in \"" + ExportLogFolderShown() + "\".");

    const int32_t lCount = packrat->MailExportedCount();
    if (console.CancelSent()) {
        Err("Export cancelled. " + ExportedText(lCount) + ".");
    } else if (bRunFailed) {
        Err(ExportedText(lCount) + " before the export stopped.");
    }
    if (console.NotSaved() > 0) Err(std::to_string(console.NotSaved()) + " message(s) could not be saved.");
    // With --all, a store of the profile that could not be opened is mail
    // that was not exported.
    const bool bStoreMissed = request.bAll && !storeErrors.empty();
    if (bStoreMissed) Err(std::to_string(storeErrors.size()) + " mail store(s) could not be opened.");
    // A folder of the tree left out because it could not be read is mail not
    // exported when the command line asked for the folders below the ones it
    // names, too: with --all every store's, with --subfolders those of the
    // stores of the folders named (such a folder may lie below another of
    // the store's folders: it is counted rather than missed).
    const bool bFolderMissed = (request.bAll || request.bSubfolders) && unreadFolders > 0;
    if (bFolderMissed) Err(std::to_string(unreadFolders) + " folder(s) could not be read.");
    // And so is a ticked folder or message the run could not list.
    const int32_t lFoldersNotListed = packrat->FoldersNotListedCount();
    if (lFoldersNotListed > 0) Err(std::to_string(lFoldersNotListed) + " folder(s) could not be listed.");
    const int32_t lMailNotListed = packrat->MailNotListedCount();
    if (lMailNotListed > 0) Err(std::to_string(lMailNotListed) + " message(s) could not be listed.");
    return bRunFailed || console.CancelSent() || console.NotSaved() > 0 || bStoreMissed || bFolderMissed ||
                   lFoldersNotListed > 0 || lMailNotListed > 0
               ? kExitNotAllSaved
               : kExitAllSaved;
}

}  // namespace qm
