#include "app/cAppMgr.h"

#include <commctrl.h>

#include <vector>

#include "platform/errors/Errors.h"
#include "mail/cMailItem.h"
#include "platform/appinfo/AppInfo.h"
#include "platform/text/Wide.h"

std::shared_ptr<cAppMgr> goAppMgr;

namespace {

constexpr char kClass[] = "cAppMgr";
constexpr char kCrLf[] = "\r\n";

cWindowFactories& Factories() {
    static cWindowFactories factories;
    return factories;
}

// Reading a window this build has no factory for is the unset object of old.
[[noreturn]] void ObjectNotSet() { throw cError(91, kClass, "Object variable or With block variable not set"); }

template <typename T>
const std::shared_ptr<T>& Required(const std::shared_ptr<T>& p_oValue) {
    if (!p_oValue) ObjectNotSet();
    return p_oValue;
}

std::string WindowClass(HWND p_hWnd) {
    wchar_t name[64] = {};
    GetClassNameW(p_hWnd, name, 64);
    return qm::Narrow(name);
}

std::string WindowText(HWND p_hWnd) {
    const int length = GetWindowTextLengthW(p_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(p_hWnd, text.data(), length + 1)));
    return qm::Narrow(text);
}

bool SameClass(const std::string& p_sA, const char* p_sB) { return lstrcmpiA(p_sA.c_str(), p_sB) == 0; }

// Every step of the shut-down runs even when the one before failed.
template <typename F>
void Ignoring(F&& p_fStep) {
    try {
        p_fStep();
    } catch (...) {
    }
}

}  // namespace

// ---- The control adapter ----------------------------------------------------

std::string cControlMessageTarget::TypeName() const {
    const std::string name = WindowClass(m_hWnd);
    if (SameClass(name, "Static")) return "Label";
    if (SameClass(name, "Button") && (GetWindowLongW(m_hWnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) {
        return "Frame";
    }
    if (SameClass(name, STATUSCLASSNAMEA)) return "StatusBar";
    if (SameClass(name, "Edit")) return "TextBox";
    return name;
}

std::string cControlMessageTarget::Caption() const { return WindowText(m_hWnd); }

void cControlMessageTarget::SetCaption(const std::string& p_sValue) {
    SetWindowTextW(m_hWnd, qm::Widen(p_sValue).c_str());
}

std::string cControlMessageTarget::Text() const { return WindowText(m_hWnd); }

void cControlMessageTarget::SetText(const std::string& p_sValue) { SetWindowTextW(m_hWnd, qm::Widen(p_sValue).c_str()); }

namespace {
std::string StatusPartText(HWND p_hWnd, WPARAM p_lPart) {
    const LRESULT lengths = SendMessageW(p_hWnd, SB_GETTEXTLENGTHW, p_lPart, 0);
    std::wstring text(static_cast<size_t>(LOWORD(lengths)) + 1, L'\0');
    SendMessageW(p_hWnd, SB_GETTEXTW, p_lPart, reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcslen(text.c_str()));
    return qm::Narrow(text);
}
}  // namespace

// The simple text is written as part 255; some versions of the control only
// give it back, while in simple mode, as part 0.
std::string cControlMessageTarget::SimpleText() const {
    std::string text = StatusPartText(m_hWnd, SB_SIMPLEID);
    if (text.empty() && SendMessageW(m_hWnd, SB_ISSIMPLE, 0, 0)) text = StatusPartText(m_hWnd, 0);
    return text;
}

void cControlMessageTarget::SetSimpleText(const std::string& p_sValue) {
    const std::wstring text = qm::Widen(p_sValue);
    SendMessageW(m_hWnd, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(text.c_str()));
}

int32_t cControlMessageTarget::Style() const { return SendMessageW(m_hWnd, SB_ISSIMPLE, 0, 0) ? 1 : 0; }

void cControlMessageTarget::Refresh() {
    RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// ---- The manager ------------------------------------------------------------

void cAppMgr::SetWindowFactories(cWindowFactories p_oFactories) { Factories() = std::move(p_oFactories); }

const cWindowFactories& cAppMgr::WindowFactories() { return Factories(); }

cAppMgr::~cAppMgr() { Terminate(); }

std::shared_ptr<cMainWindow> cAppMgr::fMain() {
    if (!m_ofMain && Factories().fMain) m_ofMain = Factories().fMain();
    return m_ofMain;
}

std::shared_ptr<cSplashWindow> cAppMgr::fSplash() {
    if (!m_ofSplash && Factories().fSplash) m_ofSplash = Factories().fSplash();
    return m_ofSplash;
}

std::shared_ptr<cExportDialogWindow> cAppMgr::fExportDialog() {
    if (!m_ofExportDialog && Factories().fExportDialog) {
        m_ofExportDialog = Factories().fExportDialog();
        if (m_ofExportDialog) m_ofExportDialog->SetObserver(this);
    }
    return m_ofExportDialog;
}

std::shared_ptr<cConfigPackrat> cAppMgr::oCfgPackrat() {
    if (!m_oCfgPackrat) m_oCfgPackrat = std::make_shared<cConfigPackrat>();
    return m_oCfgPackrat;
}

std::shared_ptr<cPackrat> cAppMgr::Packrat() {
    if (!m_oPackrat) SetPackrat(std::make_shared<cPackrat>());
    return m_oPackrat;
}

void cAppMgr::SetPackrat(std::shared_ptr<cPackrat> p_oValue) {
    if (m_oPackrat) {
        m_oPackrat->SetObserver(nullptr);
        m_oPackrat->SetExportDisplay(nullptr);
        m_oPackrat->SetProgressDisplay(nullptr);
    }
    m_oPackrat = std::move(p_oValue);
    if (m_oPackrat) {
        m_oPackrat->SetObserver(this);
        m_oPackrat->SetExportDisplay(this);
        m_oPackrat->SetProgressDisplay(this);
    }
}

bool cAppMgr::HasOpenWindow() const {
    for (const cWindowPlug* window : std::vector<const cWindowPlug*>{
             m_ofMain.get(), m_ofSplash.get(), m_ofExportDialog.get(), m_ofRefreshing.get()}) {
        if (window && window->IsOpen()) return true;
    }
    return false;
}

bool cAppMgr::Initialize() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        return oCfgPackrat()->ReadConfig();
    } catch (...) {
        PassOnError(kErrAppMgr, kClass, "Initialize", lLine);
    }
}

void cAppMgr::Run() {
    int32_t lLine = 0;
    try {
        lLine = 10;
        Required(fSplash())->Show();
        lLine = 20;
        SetMsgCtl(fSplash()->lblInfo());
        lLine = 30;
        Packrat()->Refresh();
        lLine = 40;
        Required(fMain())->Initialize();
        lLine = 50;
        fMain()->RefreshForm();
        lLine = 60;
        fMain()->Show();
        lLine = 70;
        // The label stays the message target: the splash object is released
        // here but the target keeps whatever control it adapts, so later
        // texts go to a window that is gone and show nowhere.
        fSplash()->Unload();
        SetfSplash(nullptr);
    } catch (...) {
        PassOnError(kErrAppMgr, kClass, "Run", lLine);
    }
}

void cAppMgr::Terminate() {
    // Close every open window first, then release in the fixed order.
    Ignoring([&] {
        if (m_ofRefreshing) m_ofRefreshing->Unload();
    });
    Ignoring([&] {
        if (m_ofExportDialog) m_ofExportDialog->Unload();
    });
    Ignoring([&] {
        if (m_ofMain) m_ofMain->Unload();
    });
    Ignoring([&] {
        if (m_ofSplash) m_ofSplash->Unload();
    });
    Ignoring([&] { m_oCfgPackrat.reset(); });
    Ignoring([&] { m_ofExportDialog.reset(); });
    Ignoring([&] { m_ofMain.reset(); });
    Ignoring([&] { SetPackrat(nullptr); });
    Ignoring([&] { m_ofSplash.reset(); });
    Ignoring([&] { m_oMsgCtl.reset(); });
    Ignoring([&] { m_ofRefreshing.reset(); });
}

void cAppMgr::Message(const std::string& p_sText, bool p_bAppend, bool p_bNewLineBeforeThisMsg) {
    int32_t lLine = 0;
    try {
        lLine = 10;
        const std::shared_ptr<cMessageTarget> target = m_oMsgCtl;
        if (!target) {
            lLine = 20;
            MessageBoxW(nullptr, qm::Widen(p_sText).c_str(), qm::Widen(qm::ProductName()).c_str(), MB_OK);
            return;
        }
        lLine = 30;
        const std::string kind = target->TypeName();
        const auto prefix = [&](const std::string& p_sCurrent) {
            std::string text = p_bAppend ? p_sCurrent : std::string();
            if (p_bNewLineBeforeThisMsg) text += kCrLf;
            return text;
        };
        if (kind == "Label" || kind == "Frame") {
            lLine = 40;
            target->SetCaption(prefix(target->Caption()) + p_sText);
            lLine = 50;
            target->Refresh();
        } else if (kind == "StatusBar") {
            lLine = 60;
            const std::string text = prefix(target->SimpleText()) + p_sText;
            lLine = 70;
            if (target->Style() == 1) target->SetSimpleText(text);
        } else {
            lLine = 80;
            target->SetText(prefix(target->Text()) + p_sText);
            lLine = 90;
            target->Refresh();
        }
    } catch (...) {
        PassOnError(kErrAppMgr, kClass, "Message", lLine);
    }
}

// ---- The session's notifications --------------------------------------------

void cAppMgr::Message(const std::string& p_sText) { Message(p_sText, false, false); }

void cAppMgr::FolderAdded(const std::shared_ptr<cFolder>&, const std::string& p_sFolder) {
    Message("Refreshing folder " + p_sFolder, false, false);
}

void cAppMgr::Iterate() { Required(m_ofRefreshing)->Increment(); }

void cAppMgr::MailItemSaved(const std::shared_ptr<cMailItem>& p_oMailItem) {
    Required(Required(m_ofRefreshing)->lblInfo())->SetCaption(Required(p_oMailItem)->Subject());
}

void cAppMgr::RemoveCheck(int32_t p_hNode) { Required(fMain())->FolderMarksCleared(p_hNode); }

// ---- The export run ---------------------------------------------------------

void cAppMgr::Export(const std::string& p_sDestinationPath, const std::string& p_sFileNameTemplate,
                     int32_t p_eMailFormat, bool p_bDeleteAfterSave, bool p_bPrintMail, int32_t p_eHeaderFormat,
                     const std::string& p_sBlackListWords) {
    int32_t lLine = 0;
    try {
        lLine = 10;
        const std::shared_ptr<cPackrat> session = Packrat();
        int32_t lSelected = 0;
        for (const auto& folder : *Required(session->AllFolders()))
            if (folder->SelectedForExport()) ++lSelected;
        if (lSelected == 0) {
            lLine = 20;
            MessageBoxW(MainHandle(), L"No message selected for export", L"Attention", MB_OK);
            return;
        }
        const qm::InvokeArgs args = {p_sDestinationPath, p_sFileNameTemplate, p_eMailFormat, p_bDeleteAfterSave,
                                     p_bPrintMail,       p_eHeaderFormat,     p_sBlackListWords};
        lLine = 30;
        session->SetSkipExported(m_ofExportDialog && m_ofExportDialog->SkipExported());
        qm::RunItemFileOptions() = m_ofExportDialog ? m_ofExportDialog->ItemFiles() : qm::ItemFileOptions{};
        lLine = 40;
        Required(m_ofRefreshing);
        m_ofRefreshing->SetTargetObject(session);
        m_ofRefreshing->SetProcName("Export");
        m_ofRefreshing->SetCallType(kCallMethod);
        m_ofRefreshing->SetItemsCount(lSelected);
        m_ofRefreshing->SetArgs(args);
        m_ofRefreshing->SetCancelMethod("CancelExport");
        lLine = 50;
        m_ofRefreshing->Run(MainHandle());
    } catch (...) {
        PassOnError(kErrAppMgr, kClass, "Export", lLine);
    }
}

HWND cAppMgr::MainHandle() const { return m_ofMain ? m_ofMain->Handle() : nullptr; }

void cAppMgr::SetInfoText(const std::string& p_sText) {
    if (m_ofRefreshing && m_ofRefreshing->IsOpen()) {
        if (const auto label = m_ofRefreshing->lblInfo()) label->SetCaption(p_sText);
    }
}

void cAppMgr::Increment() {
    if (m_ofRefreshing && m_ofRefreshing->IsOpen()) m_ofRefreshing->Increment();
}

void cAppMgr::SetProgressCaption(const std::string& p_sText) {
    if (m_ofRefreshing) m_ofRefreshing->SetCaption(p_sText);
}

void cAppMgr::SetProgressFrame(const std::string& p_sCaption, const std::string& p_sToolTip) {
    if (m_ofRefreshing) m_ofRefreshing->SetInfoFrame(p_sCaption, p_sToolTip);
}

void cAppMgr::SetStatusPanelText(int32_t p_lPanel, const std::string& p_sText) {
    if (m_ofMain) m_ofMain->SetStatusPanelText(p_lPanel, p_sText);
}

bool cAppMgr::AskYesNo(const std::string& p_sText, const std::string& p_sTitle) {
    return MessageBoxW(MainHandle(), qm::Widen(p_sText).c_str(), qm::Widen(p_sTitle).c_str(), MB_YESNO) == IDYES;
}

void cAppMgr::Inform(const std::string& p_sText, const std::string& p_sTitle) {
    MessageBoxW(MainHandle(), qm::Widen(p_sText).c_str(), qm::Widen(p_sTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

void cAppMgr::Explore(const std::string& p_sFolder) {
    // A folder that cannot be opened shows nothing; the run has ended well.
    if (m_oPackrat) m_oPackrat->ShellOpen(p_sFolder, SW_SHOWNORMAL, "", "", "explore", MainHandle());
}
