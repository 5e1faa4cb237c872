#pragma once
// Window placement: every window that remembers where it was owns one
// cFormUtils. While the window loads, LoadFormParameters restores its state,
// position and size from the settings store, keeping it on the screen; while
// it unloads, SaveFormParameters writes them back. Values live under
// HKEY_CURRENT_USER\Software\<company>\<application>\WindowSettings\<window
// name> as the texts "State" (0 normal, 1 minimized, 2 maximized), "Left",
// "Top", "Width" and "Height" (twips, screen coordinates).
//
// Windows that are still hidden. A window is loaded before it is shown, and
// loading must not show it. When LoadFormParameters runs on a hidden window
// it moves and sizes the window (that becomes its normal, restored
// placement) and only remembers the stored state; the window layer shows the
// window with
//     ShowWindow(hWnd, cFormUtils::ShowCommandFor(hWnd));
// which opens it normal, minimized or maximized as stored. Until then the
// remembered state counts as the window's state (SaveFormParameters of a
// window that was never shown keeps the stored state).
//
// Failures are not caught here: a settings store that cannot be read, a
// stored text that is not a number (cError 13, "Type mismatch"), a number
// out of range (cError 6, "Overflow") or a state other than 0, 1 or 2
// (cError 380, "Invalid property value") go to the caller, whose load or
// unload handler reports them.
#include <windows.h>

#include <string>

class cFormUtils {
public:
    enum eWindowState : int { kStateNormal = 0, kStateMinimized = 1, kStateMaximized = 2 };

    // Binds to a top-level window and captures its position and size (the
    // defaults when nothing is stored). p_sFormName names the window in the
    // store ("frmMain"). Call once, while the window loads, before
    // LoadFormParameters.
    void InitClass(HWND p_hFrm, std::string p_sFormName);

    HWND Frm() const { return m_hFrm; }
    const std::string& FormName() const { return m_sFormName; }

    // Restores state, position and size. With p_bAlwaysSomethingVisible the
    // window is kept on the screen: a left or top edge that puts the window
    // off the screen becomes 0, and a width or height larger than the screen
    // (or negative) is replaced by the window's present one. For a minimized
    // or maximized window the position and size become its restored
    // placement.
    void LoadFormParameters(const std::string& p_sCompania, const std::string& p_sAppName,
                            bool p_bAlwaysSomethingVisible);

    // Writes the state and, unless the window is minimized, its position and
    // size (a maximized window stores its maximized rectangle).
    void SaveFormParameters(const std::string& p_sCompania, const std::string& p_sAppName);

    // A single named value of the window's owner; the section is used as
    // given. "" when nothing is stored.
    std::string LoadParameter(const std::string& p_sCompania, const std::string& p_sAppName,
                              const std::string& p_sSection, const std::string& p_sKey);

    // Writes a single named value; true when the store wrote it.
    bool SaveParameter(const std::string& p_sCompania, const std::string& p_sAppName, const std::string& p_sSection,
                       const std::string& p_sKey, const std::string& p_sSetting);

    // Gives a picture window a flat look (no sunken client edge), fills it
    // with the button face colour and draws an etched border inside it. The
    // drawing goes straight to the window once; the next paint of the window
    // replaces it.
    void FormatPic(HWND p_hPic);

    // Registers the extended combo box classes of the common controls;
    // false when that failed.
    bool InitCommonControlsVB();

    // The ShowWindow command that opens a window in the state that
    // LoadFormParameters found while the window was hidden, and forgets that
    // state. SW_SHOW when there is none.
    static int ShowCommandFor(HWND p_hFrm);

    // The window's state as stored: 0 normal, 1 minimized, 2 maximized (for
    // a hidden window, the state it will be shown in).
    static int WindowState(HWND p_hFrm);

    // A stored text as a whole number: surrounding blanks are ignored, a
    // fraction is rounded (halves to even), "&H" introduces hexadecimal.
    // Throws cError 13 for a text that is not a number, 6 when out of range.
    static int WholeNumber(const std::string& p_sText);

private:
    std::string Section() const { return "WindowSettings\\" + m_sFormName; }
    void RequireWindow() const;

    HWND m_hFrm = nullptr;
    std::string m_sFormName;
    int m_lLeft = 0;
    int m_lTop = 0;
    int m_lWidth = 0;
    int m_lHeight = 0;
};
