#pragma once
// The list view the message list stands on: a report-style list over the
// system's "SysListView32" window, with keyed columns that carry a tag, a
// sort order and a sort kind, keyed rows with three sub-items and a check
// box, and the notifications the message list handles. Rows and columns
// are numbered from 1.
//
// The list hooks its parent window for the notifications the list sends
// there, so it works inside any container (a frame, a picture box, a form).
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/winhook/WindowHooks.h"

namespace qm {

enum class eListSortKind { kText, kDateTime };
enum eListSortOrder : int { kListSortNone = 0, kListSortAscending = 1, kListSortDescending = 2 };

class cListViewEvents {
public:
    virtual ~cListViewEvents() = default;
    // A column header was clicked.
    virtual void ColumnClick(int p_lColumn) = 0;
    // A row's check box changed, whoever changed it (the user or code).
    virtual void ItemCheck(int p_lRow) = 0;
    // A double click; p_lRow 0 when it hit no row.
    virtual void ItemDblClick(int p_lRow) = 0;
    // A mouse button went down over the list: button 1 left, 2 right,
    // 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position in client pixels.
    virtual void MouseDown(int p_lButton, int p_lShift, int p_lX, int p_lY) = 0;
};

class cListView final : private cWindowHookHandler {
public:
    cListView();
    ~cListView();
    cListView(const cListView&) = delete;
    cListView& operator=(const cListView&) = delete;

    // Creates the list as a child of p_hParent at a position in pixels: report
    // view, check boxes, full-row select, multiple selection, no label
    // editing, selection shown without the focus, clickable headers, grid
    // lines on.
    void Create(HWND p_hParent, int p_lX, int p_lY, int p_lWidth, int p_lHeight, UINT p_lId);
    HWND Handle() const { return m_hWnd; }
    void SetObserver(cListViewEvents* p_pObserver) { m_pObserver = p_pObserver; }
    // Moves the list (pixels, in its parent's coordinates).
    void Move(int p_lX, int p_lY, int p_lWidth, int p_lHeight);

    // The small-icon image list (not owned); rows show image numbers of it.
    void SetSmallIcons(HIMAGELIST p_hImages);

    // Columns. Width in twips; returns the new column's index.
    int AddColumn(const std::string& p_sKey, const std::string& p_sCaption, int p_lWidthTwips);
    int ColumnCount() const;
    // The index of the column with that key; 0 when there is none.
    int ColumnIndex(const std::string& p_sKey) const;
    std::string ColumnKey(int p_lColumn) const;
    std::string ColumnCaption(int p_lColumn) const;
    std::string ColumnTag(int p_lColumn) const;
    void SetColumnTag(int p_lColumn, const std::string& p_sTag);
    eListSortOrder ColumnSortOrder(int p_lColumn) const;
    void SetColumnSortOrder(int p_lColumn, eListSortOrder p_eOrder);
    eListSortKind ColumnSortKind(int p_lColumn) const;
    void SetColumnSortKind(int p_lColumn, eListSortKind p_eKind);
    int ColumnWidthPixels(int p_lColumn) const;
    // Every column as wide as its header and contents need (the list's
    // automatic width).
    void AutoSizeColumns();
    // The automatic widths, made to fit the list's visible width: the first
    // column takes what the others leave (at least p_lMinFirst pixels); when
    // even that does not fit, the others give up room in proportion to their
    // widths, down to p_lMinOther each.
    void FitColumnsToWidth(int p_lMinFirst, int p_lMinOther);

    // Rows.
    void Clear();
    // Makes room for p_lCount rows ahead of a long fill.
    void ReserveRows(int p_lCount);
    // Appends a row; returns its index.
    int AddRow(const std::string& p_sKey, const std::string& p_sText, int p_lImage);
    int RowCount() const;
    std::string RowKey(int p_lRow) const;
    std::string RowText(int p_lRow) const;
    // Sub-items 1 to 3 (the second to fourth columns).
    std::string SubItem(int p_lRow, int p_lSubItem) const;
    void SetSubItem(int p_lRow, int p_lSubItem, const std::string& p_sText);
    bool Checked(int p_lRow) const;
    void SetChecked(int p_lRow, bool p_bChecked);
    bool Selected(int p_lRow) const;
    void SetSelected(int p_lRow, bool p_bSelected);
    // The row with the focus rectangle (the keyboard's row); 0 for none.
    int FocusedRow() const;

    // Sorts every row by one column, in that column's sort order and kind
    // (a column without an order sorts ascending). Date-time columns compare
    // the texts read as dates and times of the user's locale (texts that are
    // no date sort first); text columns compare ignoring letter case, in the
    // user's locale. Rows with equal texts keep their order.
    void Sort(int p_lColumn);

    // Hide and show the list through these: a hidden list also stops
    // drawing, so that a long fill costs no work per row on screen.
    bool Visible() const;
    void SetVisible(bool p_bVisible);
    bool GridLines() const;
    void SetGridLines(bool p_bOn);

private:
    // What the system's list does not keep for a column.
    struct Column {
        std::string key;
        std::string tag;
        eListSortOrder order = kListSortNone;
        eListSortKind kind = eListSortKind::kText;
    };
    // A row's own record; the list item's lParam is its index in m_vRows,
    // so the key travels with the row through every sort.
    struct Row {
        std::string key;
    };

    bool ValidColumn(int p_lColumn) const;
    bool ValidRow(int p_lRow) const;
    const Row* RowRecord(int p_lRow) const;
    std::wstring ItemText(int p_lItem, int p_lSubItem) const;
    void HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam,
                       bool& p_bHandled, LRESULT& p_lResult) override;
    void ListNotify(const NMHDR& p_oHeader);
    void Forget();
    void SetDrawing(bool p_bOn);
    void HookList(bool p_bOn);

    HWND m_hWnd = nullptr;
    HWND m_hParent = nullptr;  // where the list sends its notifications
    bool m_bDrawing = true;    // off while hidden through SetVisible
    cListViewEvents* m_pObserver = nullptr;
    std::vector<Column> m_vColumns;
    std::vector<Row> m_vRows;
    // The parent (notifications, the list's end) and, while it shows, the
    // list itself (mouse buttons).
    WindowHooks m_oHooks{this};
};

// The widths of FitColumnsToWidth, from the automatic widths and the
// visible width.
std::vector<int> FitColumnWidths(const std::vector<int>& p_vAuto, int p_lVisible, int p_lMinFirst, int p_lMinOther);

}  // namespace qm
