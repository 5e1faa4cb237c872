#pragma once
// SplitPanel: places two controls of its window side by side (or one above
// the other) and lets the user move the bar between them with the mouse.
// It knows nothing of what the two controls show; it only moves them. All
// lengths are twips; the two controls are children of the panel's window
// and are placed in its client coordinates.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

// What the panel moves: anything with a move operation.
class cSplitPanelControl {
public:
    virtual ~cSplitPanelControl() = default;
    // Moves the control to the given place (twips); false when it cannot go
    // there (a negative size).
    virtual bool Move(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight) = 0;
};

// A child window of the panel as one of its two controls.
class cSplitPanelWindow final : public cSplitPanelControl {
public:
    explicit cSplitPanelWindow(HWND p_hWnd) : m_hWnd(p_hWnd) {}
    HWND hWnd() const { return m_hWnd; }
    bool Move(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight) override;

private:
    HWND m_hWnd;
};

class SplitPanel {
public:
    // Thickness of the bar, twips.
    static constexpr float kBarThickness = 45.0f;

    // Where the two controls and the bar go: left, top, width, height.
    struct Placement {
        float control1[4];
        float control2[4];
        float bar[4];
    };
    // The layout of a panel p_fWidth x p_fHeight (twips) with the share
    // p_fFraction of Control1.
    static Placement Arrange(float p_fWidth, float p_fHeight, float p_fFraction, bool p_bHorizontalSplit);

    // A new panel in p_hWndHost: side by side, half and half, laid out only
    // at the end of a drag until OnResizeMoveSplitBar is set.
    explicit SplitPanel(HWND p_hWndHost);
    ~SplitPanel();
    SplitPanel(const SplitPanel&) = delete;
    SplitPanel& operator=(const SplitPanel&) = delete;

    // The panel's window, parent of the two controls' windows.
    HWND hWnd() const { return m_hPanel; }
    // The bar.
    HWND Splitter() const { return m_hBar; }
    // The host's ordinary move of the panel (twips).
    void Move(int p_lLeft, int p_lTop, int p_lWidth, int p_lHeight);

    // Every setter stores its value and lays the panel out.
    bool HorizontalSplit() const { return m_bHorizontalSplit; }
    void SetHorizontalSplit(bool p_bValue);
    // The share of Control1 in percent (whole number).
    uint8_t SplitPercent() const;
    void SetSplitPercent(uint8_t p_lValue);
    bool OnResizeMoveSplitBar() const { return m_bOnResizeMoveSplitBar; }
    void SetOnResizeMoveSplitBar(bool p_bValue);
    const std::shared_ptr<cSplitPanelControl>& Control1() const { return m_oControl1; }
    void SetControl1(std::shared_ptr<cSplitPanelControl> p_oValue);
    const std::shared_ptr<cSplitPanelControl>& Control2() const { return m_oControl2; }
    void SetControl2(std::shared_ptr<cSplitPanelControl> p_oValue);

private:
    void Layout();
    void MoveBar(float p_fLeft, float p_fTop, float p_fWidth, float p_fHeight);
    float PanelWidth() const;
    float PanelHeight() const;
    void BarMouseDown();
    void BarMouseMove(int p_lX, int p_lY);
    void BarMouseUp();
    static LRESULT CALLBACK PanelProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam);
    static LRESULT CALLBACK BarProc(HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam);

    HWND m_hPanel = nullptr;
    HWND m_hBar = nullptr;
    bool m_bHorizontalSplit = false;
    float m_fFraction = 0.5f;
    bool m_bOnResizeMoveSplitBar = false;
    bool m_bDragging = false;
    int m_lBarColour = COLOR_BTNFACE;  // system colour index of the bar
    std::shared_ptr<cSplitPanelControl> m_oControl1, m_oControl2;
};

// A stored split position as the panel takes it: a whole number within
// 10-90, as far as the bar can be dragged (a value outside is brought to the
// nearer end); 40 for a text that is no number, so that neither pane is
// lost to a damaged setting.
uint8_t SplitPercentOfText(std::string_view p_sText);
