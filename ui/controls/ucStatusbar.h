#pragma once
// ucStatusbar: the status bar control. It keeps the panels of a common
// status window ("msctls_statusbar32") as records with a minimum width and
// an automatic-size rule, lays out every panel edge again whenever anything
// changes, shows icons of its own icon list and tool tips, can switch its
// size grip at run time (by making the window anew with every panel kept)
// and reports clicks per panel. It docks itself at the bottom of its
// container. Until Initialize has made the status window, it does nothing.
#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/winhook/WindowHooks.h"
#include "ui/controls/StdFont.h"

// What the status bar tells the one object that holds it. Panels count from
// 1; the button is 1 for the left and 2 for the right one.
class ucStatusbarEvents {
public:
    virtual ~ucStatusbarEvents() = default;
    virtual void PanelClick(int p_lPanel, int p_lButton) = 0;
    virtual void PanelDblClick(int p_lPanel, int p_lButton) = 0;
    virtual void Resize() = 0;
};

class ucStatusbar final : private qm::cWindowHookHandler {
public:
    // Automatic-size rules of a panel.
    enum : int { sbFixed = 0, sbSpring = 1, sbContents = 2 };

    // Places the control (its own window, still without a status window)
    // in p_hWndContainer and takes the container's font as its own.
    explicit ucStatusbar(HWND p_hWndContainer);
    ~ucStatusbar() override;
    ucStatusbar(const ucStatusbar&) = delete;
    ucStatusbar& operator=(const ucStatusbar&) = delete;

    void SetObserver(ucStatusbarEvents* p_pObserver) { m_pObserver = p_pObserver; }

    // Makes the status window, once; true when it was made.
    bool Initialize(bool p_bSizeGrip, bool p_bToolTips);
    // Makes the icon list the panels take their icons from.
    bool InitializeIconList(int p_lIconWidth = 16, int p_lIconHeight = 16);
    void AddPanel(int p_lStyle, int p_lMinWidth, int p_lWidth, int p_lAutosize, const std::string& p_sText,
                  const std::string& p_sTipText, int p_lIconIndex);
    // Adds a copy of the icon to the icon list: its index there (-1 when the
    // list refuses it); 0 without window or icon list.
    int AddIcon(HICON p_hIcon);
    // The panel's rectangle in the status window's client coordinates.
    void GetPanelRect(int p_lPanel, int& p_lX1, int& p_lY1, int& p_lX2, int& p_lY2);

    bool SizeGrip() const;
    void SetSizeGrip(bool p_bValue);
    int PanelCount() const;
    int PanelStyle(int p_lPanel) const;
    void SetPanelStyle(int p_lPanel, int p_lValue);
    int PanelMinWidth(int p_lPanel) const;
    void SetPanelMinWidth(int p_lPanel, int p_lValue);
    int PanelWidth(int p_lPanel) const;
    void SetPanelWidth(int p_lPanel, int p_lValue);
    int PanelAutosize(int p_lPanel) const;
    void SetPanelAutosize(int p_lPanel, int p_lValue);
    std::string PanelText(int p_lPanel) const;
    void SetPanelText(int p_lPanel, const std::string& p_sValue);
    std::string PanelTipText(int p_lPanel) const;
    void SetPanelTipText(int p_lPanel, const std::string& p_sValue);
    int PanelIconIndex(int p_lPanel) const;
    void SetPanelIconIndex(int p_lPanel, int p_lValue);
    bool Enabled() const;
    void SetEnabled(bool p_bValue);
    // The font object; the control holds a reference and follows its
    // changes. The getter does not add a reference.
    IFont* Font() const { return m_oFont; }
    void SetFont(IFont* p_oValue);
    // The status window.
    HWND hWnd() const { return m_hStatus; }
    // The control's own window, a child of the container.
    HWND ControlWindow() const { return m_hControl; }

private:
    struct Panel {
        int style = 0;
        int minWidth = 0;
        int width = 0;
        int autosize = 0;
        std::string text;
        std::string tipText;
        int iconIndex = -1;
        HICON icon = nullptr;  // made for this panel from the icon list; ours to destroy
    };

    bool Live() const { return m_hStatus != nullptr; }
    bool Valid(int p_lPanel) const { return Live() && p_lPanel >= 1 && p_lPanel <= static_cast<int>(m_vPanels.size()); }
    bool CreateStatusWindow(bool p_bSizeGrip, bool p_bToolTips);
    void Layout();
    void ApplyFont();
    int TextWidth(const std::string& p_sText) const;
    void SetHeight(int p_lHeight);
    void Dock();
    void DestroyPanelIcons();
    void HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam, bool& p_bHandled,
                       LRESULT& p_lResult) override;
    static LRESULT CALLBACK ControlProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam);

    HWND m_hContainer = nullptr;
    HWND m_hControl = nullptr;
    HWND m_hStatus = nullptr;
    bool m_bInitialized = false;
    bool m_bDocked = false;
    int m_lHeight = 0;
    std::vector<Panel> m_vPanels;
    HIMAGELIST m_hIcons = nullptr;
    HFONT m_hFont = nullptr;
    IFont* m_oFont = nullptr;
    bool m_bDblClick = false;
    HMODULE m_hShell = nullptr;
    ucStatusbarEvents* m_pObserver = nullptr;
    qm::WindowHooks m_oHooks{this};      // the control window and the status window
    qm::WindowHooks m_oDockHooks{this};  // the container, while docked
    qm::cFontWatch m_oFontWatch;
};
