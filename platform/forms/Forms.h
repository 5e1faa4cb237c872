#pragma once
// The window layer every window of the program stands on.
//
// cWindowBase is the one small base of every window and control: the object
// travels in the creation parameters (our own window classes) or in the
// subclass data (the system's control classes), and the link from handle to
// object is dropped at WM_NCDESTROY, so a message that arrives for a window
// that is gone never reaches a dead object.
//
// cForm is a window of the program with the lifecycle its windows rely on:
// created (the object), loaded (the window exists, hidden; Form_Load builds
// its contents), shown modeless or modal over an owner, hidden, unloaded
// (Form_Unload, then the window is destroyed) and loaded again later. Its
// controls come from a table of kind, name, caption, position and size in
// twips, font, colours and tool tip; a form reflects WM_COMMAND and
// WM_NOTIFY to the control that sent them, so each control's own object
// answers its clicks.
//
// Modal forms disable their owner, run their own message loop (with the
// dialog keys: Tab, access keys, Enter for the default button, Escape for
// the cancel button) until they are hidden or unloaded, and enable the
// owner again before they go.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace qm {

class cWindowBase {
public:
    cWindowBase() = default;
    virtual ~cWindowBase();
    cWindowBase(const cWindowBase&) = delete;
    cWindowBase& operator=(const cWindowBase&) = delete;

    HWND hWnd() const { return m_hWnd; }
    bool Exists() const { return m_hWnd && IsWindow(m_hWnd); }

    // The object of a window of this layer; null for any other window.
    static cWindowBase* FromHandle(HWND p_hWnd);

protected:
    // Creates a window of one of our own classes (registered on first use)
    // with this object in its creation parameters.
    HWND CreateOwnWindow(DWORD p_lExStyle, const wchar_t* p_sClass, const std::wstring& p_sText, DWORD p_lStyle,
                         int p_lX, int p_lY, int p_lWidth, int p_lHeight, HWND p_hParent, UINT_PTR p_lId);
    // Creates a window of a system class and subclasses it for this object.
    HWND CreateSystemWindow(DWORD p_lExStyle, const wchar_t* p_sClass, const std::wstring& p_sText, DWORD p_lStyle,
                            int p_lX, int p_lY, int p_lWidth, int p_lHeight, HWND p_hParent, UINT_PTR p_lId);

    // Every message of the window; the default passes it on.
    virtual LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);
    // The window is gone (after WM_NCDESTROY); the handle is already cleared.
    virtual void OnDestroyed() {}
    LRESULT DefaultProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);

private:
    static LRESULT CALLBACK OwnClassProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT Dispatch(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);

    HWND m_hWnd = nullptr;
    bool m_bSubclassed = false;
};

// The kinds of control a form's table can hold.
enum class eControlKind {
    kLabel,          // "Static"
    kFrame,          // a captioned group box ("Button", BS_GROUPBOX)
    kPlainFrame,     // a frame without border or caption: a coloured area
    kCommandButton,  // "Button"
    kCheckBox,       // "Button", auto check box
    kOptionButton,   // "Button", auto radio button; a new group starts after any other kind
    kTextBox,        // "Edit"
    kListBox,        // "ListBox", notifying
    kPictureBox,     // our own window, painted by its owner
};

// Colours: a value >= 0 is an RGB colour; kDefaultColor leaves the system's.
inline constexpr int32_t kDefaultColor = -1;

// One row of a form's control table. Positions are in twips, relative to the
// container (a frame named in sContainer, or the form).
struct cControlSpec {
    eControlKind eKind;
    const char* sName;
    const char* sCaption = "";
    int lLeft = 0, lTop = 0, lWidth = 0, lHeight = 0;
    const char* sContainer = "";
    const char* sToolTip = "";
    const char* sFontName = "Tahoma";
    double dFontSize = 8.25;
    bool bBold = false;
    int32_t lBackColor = kDefaultColor;  // default: the container's colour
    int32_t lForeColor = kDefaultColor;
    DWORD lExtraStyle = 0;    // added to the kind's window style (SS_CENTER, LBS_SORT, WS_BORDER ...)
    DWORD lExtraExStyle = 0;  // added to the kind's extended style (WS_EX_CLIENTEDGE ...)
};

class cForm;

// A control of a form: the window and its events. Events are set by the form.
class cControl : public cWindowBase {
public:
    cControl(cForm& p_oForm, const cControlSpec& p_oSpec);

    const std::string& Name() const { return m_sName; }
    eControlKind Kind() const { return m_eKind; }
    // The frame the control lies in; "" for the form itself.
    const std::string& Container() const { return m_sContainer; }
    cForm& Form() const { return m_oForm; }

    std::string Caption() const;
    void SetCaption(const std::string& p_sText);
    bool Enabled() const;
    void SetEnabled(bool p_bValue);
    bool Visible() const;
    void SetVisible(bool p_bValue);
    // Check boxes and option buttons.
    bool Value() const;
    void SetValue(bool p_bValue);
    void SetFocus();
    void SetToolTip(const std::string& p_sText);
    const std::string& ToolTip() const { return m_sToolTip; }
    // The control's rectangle in pixels, in screen coordinates.
    RECT ScreenRect() const;
    int32_t BackColor() const { return m_lBackColor; }
    int32_t ForeColor() const { return m_lForeColor; }
    void SetBackColor(int32_t p_lColor);

    // List boxes. Indexes are 0-based; -1 is no entry.
    int ListCount() const;
    std::string List(int p_lIndex) const;
    int ListIndex() const;
    void SetListIndex(int p_lIndex);
    // Appends (or, in a sorted list, inserts in order); returns the index.
    int AddItem(const std::string& p_sText);
    void RemoveItem(int p_lIndex);
    void Clear();
    std::vector<std::string> Items() const;

    // Reflected notifications: a click (button, option, check box, a
    // notifying label, a new list selection), a double-click on a list, a
    // change of a text box.
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnChange;
    // Picture boxes: paints the client area p_tRect into p_hDC.
    std::function<void(HDC p_hDC, const RECT& p_tRect)> OnPaint;

    // The notification a form reflects to the control.
    virtual LRESULT Reflect(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam);
    // The brush for WM_CTLCOLOR*: the control's colours, or none (0).
    HBRUSH ColorBrush(HDC p_hDC);

protected:
    LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) override;

private:
    cForm& m_oForm;
    std::string m_sName;
    std::string m_sContainer;
    eControlKind m_eKind;
    std::string m_sToolTip;
    int32_t m_lBackColor;
    int32_t m_lForeColor;
    HBRUSH m_hBrush = nullptr;
    friend class cForm;
};

// How a form's window looks.
struct cFormStyle {
    // kSizable: a main-window frame that the user sizes, with minimize and
    // maximize boxes beside the close box.
    enum eBorder { kNone, kFixedDialog, kSizable };
    eBorder eBorderStyle = kFixedDialog;
    bool bControlBox = true;    // the caption's close button (and system menu)
    bool bMovable = true;
    bool bShowInTaskbar = false;
    bool bCenterOnOwner = true;  // else centred on the screen
    int32_t lBackColor = kDefaultColor;
    const char* sFontName = "Tahoma";
    double dFontSize = 8.25;
};

class cForm : public cWindowBase {
public:
    // p_sName names the form ("frmExportDialog"), p_lWidth and p_lHeight are
    // the size of its client area in twips (the frame and caption come
    // around it).
    cForm(std::string p_sName, std::string p_sCaption, int p_lWidth, int p_lHeight, cFormStyle p_oStyle = {});
    ~cForm() override;

    const std::string& Name() const { return m_sName; }
    bool Loaded() const { return Exists(); }
    bool IsVisible() const { return Exists() && IsWindowVisible(hWnd()); }
    bool IsModal() const { return m_bModal; }

    // Loads the window when it is not loaded: creates it hidden, builds the
    // table's controls and calls Form_Load.
    void Load();
    // Shows the window (loading it first). Modeless returns at once; modal
    // disables p_hOwner and returns when the window is hidden or unloaded.
    void Show(bool p_bModal = false, HWND p_hOwner = nullptr);
    // Hides the window; a modal Show returns.
    void Hide();
    // Calls Form_Unload and destroys the window; nothing when not loaded.
    void Unload();

    std::string Caption() const;
    void SetCaption(const std::string& p_sText);

    // The control of that name; throws cError 91 when there is none.
    cControl& Control(const std::string& p_sName) const;
    bool HasControl(const std::string& p_sName) const;
    // The controls in table order.
    std::vector<cControl*> Controls() const;
    HWND ToolTips() const { return m_hToolTips; }
    // The form's background colour, and a brush of it.
    COLORREF BackColorRef() const;
    HBRUSH BackBrush();
    // A GDI font of the form's cache.
    HFONT Font(const std::string& p_sFace, double p_dPoints, bool p_bBold);

    // Enter clicks the default button, Escape the cancel button (without
    // one, Escape closes a form that has a close box).
    void SetDefaultButton(const std::string& p_sName) { m_sDefaultButton = p_sName; }
    void SetCancelButton(const std::string& p_sName) { m_sCancelButton = p_sName; }

protected:
    // The form's contents, built by Load in table order (also the Tab order).
    virtual std::vector<cControlSpec> ControlTable() const { return {}; }
    virtual void Form_Load() {}
    // Runs once the window has become active, after the message that
    // activated it is finished (so the handler may run a long operation).
    virtual void Form_Activate() {}
    virtual void Form_Unload() {}
    // How a hidden form is shown: a form that restored a minimized or
    // maximized placement while hidden answers with that state.
    virtual int ShowCommand() { return SW_SHOW; }
    // The close box or Alt+F4: unloads unless this returns false.
    virtual bool Form_QueryUnload() { return true; }

    LRESULT WndProc(UINT p_lMsg, WPARAM p_wParam, LPARAM p_lParam) override;
    void OnDestroyed() override;

private:
    void CreateControls();
    void EnableOwner();
    void RunModalLoop();
    // The keyboard focus comes back to the control that had it when the
    // window is activated again (after a modal window, or from another
    // program).
    void RememberFocus();
    bool RestoreFocus();
    void ClickButton(const std::string& p_sName);

    std::string m_sName;
    std::string m_sCaption;
    int m_lWidth, m_lHeight;
    cFormStyle m_oStyle;
    HWND m_hOwner = nullptr;
    bool m_bOwnerDisabled = false;
    HWND m_hOwnerFocus = nullptr;  // the owner's focused control while this modal window is up
    HWND m_hLastFocus = nullptr;   // this window's focused control when it was deactivated
    bool m_bModal = false;
    bool m_bUnloading = false;
    HWND m_hToolTips = nullptr;
    HFONT m_hFormFont = nullptr;  // the form's own font (WM_SETFONT), one of m_fonts
    HBRUSH m_hBackBrush = nullptr;
    std::vector<std::unique_ptr<cControl>> m_controls;
    std::vector<std::unique_ptr<cControl>> m_oldControls;
    std::map<std::tuple<std::string, int, bool>, HFONT> m_fonts;
    std::string m_sDefaultButton, m_sCancelButton;
};


}  // namespace qm
