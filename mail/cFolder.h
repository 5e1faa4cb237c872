#pragma once
// One folder of a mail store: its place in the tree, its tick for export and
// the messages loaded from it on demand. The progress window runs its load
// by name ("RefreshMailItems") and cancels it by name ("CancelRefresh").
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors/Errors.h"
#include "mail/cFolders.h"
#include "mail/cMailItems.h"
#include "platform/invoke/Invokable.h"
#include "platform/mailstore/MailStore.h"

// What a folder tells the one object that watches it.
class cFolderEvents {
public:
    virtual ~cFolderEvents() = default;
    // A message's record is complete.
    virtual void MailItemAdded(const std::shared_ptr<cMailItem>& p_oMailItem) = 0;
    // One more position of the load is done.
    virtual void Iterate() = 0;
    // The export saved a message.
    virtual void MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) = 0;
    // The export could not save a ticked message (its log line says False).
    virtual void MailItemNotSaved(const std::shared_ptr<cMailItem>& p_oMailItem, const cError& p_oError) {
        (void)p_oMailItem;
        (void)p_oError;
    }
    // The export left a ticked message alone: the export index holds it as
    // saved in the destination already.
    virtual void MailItemSkipped(const std::shared_ptr<cMailItem>& p_oMailItem) { (void)p_oMailItem; }
};

class cExportIndex;

class cFolder : public cInvokable, public std::enable_shared_from_this<cFolder> {
public:
    cFolder();

    const std::string& Name() const { return m_sName; }
    void SetName(std::string p_sValue) { m_sName = std::move(p_sValue); }
    // The text the tree shows for the folder.
    const std::string& Label() const { return m_sLabel; }
    void SetLabel(std::string p_sValue) { m_sLabel = std::move(p_sValue); }
    const std::string& EntryID() const { return m_sEntryID; }
    void SetEntryID(std::string p_sValue) { m_sEntryID = std::move(p_sValue); }
    const std::shared_ptr<qm::MailFolder>& RFolder() const { return m_oRFolder; }
    void SetRFolder(std::shared_ptr<qm::MailFolder> p_oValue) { m_oRFolder = std::move(p_oValue); }
    // The parent folder, none for a store's root; it does not keep the parent.
    std::shared_ptr<cFolder> Parent() const { return m_oParent.lock(); }
    void SetParent(const std::shared_ptr<cFolder>& p_oValue) { m_oParent = p_oValue; }
    const std::shared_ptr<cFolders>& Folders() const { return m_oFolders; }
    void SetFolders(std::shared_ptr<cFolders> p_oValue) { m_oFolders = std::move(p_oValue); }
    const std::shared_ptr<cMailItems>& MailItems() const { return m_oMailItems; }
    // A new collection also means nothing has been loaded into it.
    void SetMailItems(std::shared_ptr<cMailItems> p_oValue);
    // The folder's node in the main window's tree.
    int32_t NodeHandle() const { return m_lNodeHandle; }
    void SetNodeHandle(int32_t p_lValue) { m_lNodeHandle = p_lValue; }

    bool SelectedForExport() const { return m_bSelectedForExport; }
    // With SelectingForExport true the value also goes to every folder below
    // and every loaded message; without it only this folder's flag changes.
    void SetSelectedForExport(bool p_bValue);
    bool SelectingForExport() const { return m_bSelectingForExport; }
    void SetSelectingForExport(bool p_bValue) { m_bSelectingForExport = p_bValue; }

    // How many positions the last load went through.
    int32_t TotalItemsRefreshed() const { return m_lTotalItemsRefreshed; }
    // How many of those the last load could not list (their message could
    // not be fetched from the store): they are not in MailItems.
    int32_t UnlistedItems() const { return m_lUnlistedItems; }
    void SetTotalItemsRefreshed(int32_t p_lValue) { m_lTotalItemsRefreshed = p_lValue; }

    // The names from the store's root down to this folder, each followed by
    // a backslash ("Mail\Inbox\Projects\").
    std::string Path() const;

    // Loads the folder's messages when the store's count differs from the
    // number loaded last time. Pumps window messages between messages.
    void RefreshMailItems();
    // Stops a running load before its next message.
    void CancelRefresh() { m_bCancel = true; }

    // True when a loaded message is ticked; then the folder is ticked too.
    bool HasMessagesSelected();

    // The export of the folder (export/ExportRun.cpp): loads the messages,
    // saves every ticked one below p_sDestinationPath + the folder's path,
    // writes a log line for each and reports each saved message. Stops
    // before the next message once the flag set by SetExportCancelFlag is
    // set.
    void SaveSelectedMessages(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                              int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail,
                              int32_t p_eHeaderFormat, const std::string& p_sBlackListWords);
    void SetExportCancelFlag(const bool* p_pCancel) { m_pExportCancel = p_pCancel; }
    // The run's export index, which gets a row for every message saved (none:
    // no index is kept); with p_bSkipSaved, a message it holds as saved is
    // not saved again, only unticked.
    void SetExportIndex(cExportIndex* p_pIndex, bool p_bSkipSaved) {
        m_pExportIndex = p_pIndex;
        m_bSkipSaved = p_bSkipSaved;
    }
    // The folder below the export's destination: the path's names, each made
    // a safe single folder name, each followed by a backslash.
    std::string ExportPath() const;

    // The one watcher of the folder's events (none: nobody is told).
    cFolderEvents* Observer() const { return m_pObserver; }
    void SetObserver(cFolderEvents* p_pObserver) { m_pObserver = p_pObserver; }

private:
    void CopyListFields(cMailItem& p_oRecord, qm::MailMessage& p_oMessage) const;

    std::string m_sName, m_sLabel, m_sEntryID;
    std::shared_ptr<qm::MailFolder> m_oRFolder;
    std::weak_ptr<cFolder> m_oParent;
    std::shared_ptr<cFolders> m_oFolders;
    std::shared_ptr<cMailItems> m_oMailItems;
    int32_t m_lNodeHandle = 0;
    bool m_bSelectedForExport = false;
    bool m_bSelectingForExport = false;
    int32_t m_lTotalItemsRefreshed = 0;
    int32_t m_lUnlistedItems = 0;
    bool m_bCancel = false;
    const bool* m_pExportCancel = nullptr;
    cExportIndex* m_pExportIndex = nullptr;
    bool m_bSkipSaved = false;
    cFolderEvents* m_pObserver = nullptr;
};
