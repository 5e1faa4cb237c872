#include "platform/listview/ListView.h"

#include <oleauto.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>

#include "platform/forms/Twips.h"
#include "platform/text/Wide.h"

namespace qm {

namespace {

constexpr UINT kStateUnchecked = 1;  // state image 1: empty box
constexpr UINT kStateChecked = 2;    // state image 2: ticked box

bool IsTicked(UINT p_uState) { return ((p_uState & LVIS_STATEIMAGEMASK) >> 12) == kStateChecked; }

int CALLBACK CompareByRank(LPARAM p_lFirst, LPARAM p_lSecond, LPARAM p_lRanks) {
    const auto& ranks = *reinterpret_cast<const std::vector<int>*>(p_lRanks);
    // A row that is none of ours (put in through the window itself) goes last.
    auto rank = [&ranks](LPARAM p_lId) {
        return p_lId >= 0 && static_cast<size_t>(p_lId) < ranks.size() ? ranks[static_cast<size_t>(p_lId)] : INT_MAX;
    };
    const int a = rank(p_lFirst);
    const int b = rank(p_lSecond);
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

cListView::cListView() = default;

cListView::~cListView() {
    // Unhooked first: the list's own end must not call back into a half-gone object.
    m_oHooks.UnhookAll();
    if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void cListView::Create(HWND p_hParent, int p_lX, int p_lY, int p_lWidth, int p_lHeight, UINT p_lId) {
    if (m_hWnd) return;
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&classes);
    // The image list belongs to the caller: the list shares it, never destroys it.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SHOWSELALWAYS |
                        LVS_SHAREIMAGELISTS;
    m_hWnd = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", style, p_lX, p_lY, p_lWidth, p_lHeight, p_hParent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(p_lId)), GetModuleHandleW(nullptr),
                             nullptr);
    if (!m_hWnd) return;
    m_hParent = p_hParent;
    const DWORD extended = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    // The list talks to its parent, whatever window that is: listen there
    // rather than ask every container to pass the notifications on. The
    // parent also hears when the list goes, with it or on its own.
    m_oHooks.Hook(m_hParent, {}, {WM_NOTIFY, WM_PARENTNOTIFY, WM_DESTROY});
    HookList(true);
}

void cListView::HookList(bool p_bOn) {
    // Only a list on screen can be clicked. A hooked window costs a little
    // on every message it gets, and a fill or a sort sends it thousands.
    if (!m_hWnd) return;
    if (p_bOn && !m_oHooks.IsHooked(m_hWnd))
        m_oHooks.Hook(m_hWnd, {}, {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_DESTROY});
    else if (!p_bOn)
        m_oHooks.Unhook(m_hWnd);
}

void cListView::Move(int p_lX, int p_lY, int p_lWidth, int p_lHeight) {
    if (m_hWnd) MoveWindow(m_hWnd, p_lX, p_lY, p_lWidth, p_lHeight, TRUE);
}

void cListView::SetSmallIcons(HIMAGELIST p_hImages) {
    if (m_hWnd) SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(p_hImages));
}

// ---------------------------------------------------------------- columns

bool cListView::ValidColumn(int p_lColumn) const {
    return m_hWnd && p_lColumn >= 1 && p_lColumn <= static_cast<int>(m_vColumns.size());
}

int cListView::AddColumn(const std::string& p_sKey, const std::string& p_sCaption, int p_lWidthTwips) {
    if (!m_hWnd) return 0;
    std::wstring caption = Widen(p_sCaption);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    column.fmt = LVCFMT_LEFT;
    column.cx = TwipsToPixelsX(p_lWidthTwips);
    column.pszText = caption.data();
    column.iSubItem = static_cast<int>(m_vColumns.size());
    const LRESULT index = SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, m_vColumns.size(), reinterpret_cast<LPARAM>(&column));
    if (index < 0) return 0;
    Column record;
    record.key = p_sKey;
    m_vColumns.push_back(std::move(record));
    return static_cast<int>(m_vColumns.size());
}

int cListView::ColumnCount() const { return m_hWnd ? static_cast<int>(m_vColumns.size()) : 0; }

int cListView::ColumnIndex(const std::string& p_sKey) const {
    if (!m_hWnd) return 0;
    for (size_t i = 0; i < m_vColumns.size(); ++i)
        if (m_vColumns[i].key == p_sKey) return static_cast<int>(i) + 1;
    return 0;
}

std::string cListView::ColumnKey(int p_lColumn) const {
    return ValidColumn(p_lColumn) ? m_vColumns[p_lColumn - 1].key : std::string();
}

std::string cListView::ColumnCaption(int p_lColumn) const {
    if (!ValidColumn(p_lColumn)) return {};
    std::vector<wchar_t> buffer(512, L'\0');
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = buffer.data();
    column.cchTextMax = static_cast<int>(buffer.size());
    if (!SendMessageW(m_hWnd, LVM_GETCOLUMNW, p_lColumn - 1, reinterpret_cast<LPARAM>(&column))) return {};
    return Narrow(column.pszText ? column.pszText : L"");
}

std::string cListView::ColumnTag(int p_lColumn) const {
    return ValidColumn(p_lColumn) ? m_vColumns[p_lColumn - 1].tag : std::string();
}

void cListView::SetColumnTag(int p_lColumn, const std::string& p_sTag) {
    if (ValidColumn(p_lColumn)) m_vColumns[p_lColumn - 1].tag = p_sTag;
}

eListSortOrder cListView::ColumnSortOrder(int p_lColumn) const {
    return ValidColumn(p_lColumn) ? m_vColumns[p_lColumn - 1].order : kListSortNone;
}

void cListView::SetColumnSortOrder(int p_lColumn, eListSortOrder p_eOrder) {
    if (ValidColumn(p_lColumn)) m_vColumns[p_lColumn - 1].order = p_eOrder;
}

eListSortKind cListView::ColumnSortKind(int p_lColumn) const {
    return ValidColumn(p_lColumn) ? m_vColumns[p_lColumn - 1].kind : eListSortKind::kText;
}

void cListView::SetColumnSortKind(int p_lColumn, eListSortKind p_eKind) {
    if (ValidColumn(p_lColumn)) m_vColumns[p_lColumn - 1].kind = p_eKind;
}

int cListView::ColumnWidthPixels(int p_lColumn) const {
    if (!ValidColumn(p_lColumn)) return 0;
    return static_cast<int>(SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, p_lColumn - 1, 0));
}

void cListView::AutoSizeColumns() {
    if (!m_hWnd) return;
    // The last column takes the room the others leave, which depends on the
    // scroll bar; with drawing off the list has not placed that yet.
    const bool drawing = m_bDrawing;
    SetDrawing(true);
    for (size_t i = 0; i < m_vColumns.size(); ++i)
        SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(LVSCW_AUTOSIZE_USEHEADER, 0));
    SetDrawing(drawing);
}

void cListView::FitColumnsToWidth(int p_lMinFirst, int p_lMinOther) {
    if (!m_hWnd || m_vColumns.empty()) return;
    std::vector<int> widths;
    for (size_t i = 0; i < m_vColumns.size(); ++i)
        widths.push_back(static_cast<int>(SendMessageW(m_hWnd, LVM_GETCOLUMNWIDTH, i, 0)));
    RECT client{};
    GetClientRect(m_hWnd, &client);
    widths = FitColumnWidths(widths, client.right - client.left, p_lMinFirst, p_lMinOther);
    for (size_t i = 0; i < widths.size(); ++i) SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, i, MAKELPARAM(widths[i], 0));
}

std::vector<int> FitColumnWidths(const std::vector<int>& p_vAuto, int p_lVisible, int p_lMinFirst, int p_lMinOther) {
    std::vector<int> widths = p_vAuto;
    if (widths.empty()) return widths;
    int others = 0;
    for (size_t i = 1; i < widths.size(); ++i) others += widths[i];
    if (p_lVisible - others < p_lMinFirst && others > 0) {
        // The others give up room in proportion to their widths.
        const double share = std::max(0.0, static_cast<double>(p_lVisible - p_lMinFirst)) / others;
        others = 0;
        for (size_t i = 1; i < widths.size(); ++i) {
            widths[i] = std::max(p_lMinOther, static_cast<int>(widths[i] * share));
            others += widths[i];
        }
    }
    widths[0] = std::max(p_lMinFirst, p_lVisible - others);
    return widths;
}

// ---------------------------------------------------------------- rows

bool cListView::ValidRow(int p_lRow) const { return m_hWnd && p_lRow >= 1 && p_lRow <= RowCount(); }

const cListView::Row* cListView::RowRecord(int p_lRow) const {
    if (!ValidRow(p_lRow)) return nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = p_lRow - 1;
    if (!SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    if (item.lParam < 0 || static_cast<size_t>(item.lParam) >= m_vRows.size()) return nullptr;
    return &m_vRows[static_cast<size_t>(item.lParam)];
}

std::wstring cListView::ItemText(int p_lItem, int p_lSubItem) const {
    std::vector<wchar_t> buffer(256, L'\0');
    for (;;) {
        LVITEMW item{};
        item.iSubItem = p_lSubItem;
        item.pszText = buffer.data();
        item.cchTextMax = static_cast<int>(buffer.size());
        const int length =
            static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMTEXTW, p_lItem, reinterpret_cast<LPARAM>(&item)));
        // A text that filled the buffer may have been cut: ask again with more room.
        if (length < item.cchTextMax - 1 || buffer.size() >= (1u << 20))
            return std::wstring(item.pszText ? item.pszText : L"", std::max(length, 0));
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

void cListView::Clear() {
    if (!m_hWnd) return;
    SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    m_vRows.clear();
}

void cListView::ReserveRows(int p_lCount) {
    if (m_hWnd && p_lCount > 0) SendMessageW(m_hWnd, LVM_SETITEMCOUNT, p_lCount, LVSICF_NOINVALIDATEALL);
}

int cListView::AddRow(const std::string& p_sKey, const std::string& p_sText, int p_lImage) {
    if (!m_hWnd) return 0;
    std::wstring text = Widen(p_sText);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
    item.iItem = INT_MAX;  // past the end: appended
    item.pszText = text.data();
    item.iImage = p_lImage;
    // With its empty check box from the start.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(kStateUnchecked);
    item.lParam = static_cast<LPARAM>(m_vRows.size());
    m_vRows.push_back(Row{p_sKey});
    const LRESULT index = SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (index < 0) {
        m_vRows.pop_back();
        return 0;
    }
    return static_cast<int>(index) + 1;
}

int cListView::RowCount() const { return m_hWnd ? static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)) : 0; }

std::string cListView::RowKey(int p_lRow) const {
    const Row* row = RowRecord(p_lRow);
    return row ? row->key : std::string();
}

std::string cListView::RowText(int p_lRow) const {
    return ValidRow(p_lRow) ? Narrow(ItemText(p_lRow - 1, 0)) : std::string();
}

std::string cListView::SubItem(int p_lRow, int p_lSubItem) const {
    if (!ValidRow(p_lRow) || p_lSubItem < 1 || p_lSubItem >= ColumnCount()) return {};
    return Narrow(ItemText(p_lRow - 1, p_lSubItem));
}

void cListView::SetSubItem(int p_lRow, int p_lSubItem, const std::string& p_sText) {
    // A sub-item lives in a column: without one there is nowhere to show it.
    if (!ValidRow(p_lRow) || p_lSubItem < 1 || p_lSubItem >= ColumnCount()) return;
    std::wstring text = Widen(p_sText);
    LVITEMW item{};
    item.iSubItem = p_lSubItem;
    item.pszText = text.data();
    SendMessageW(m_hWnd, LVM_SETITEMTEXTW, p_lRow - 1, reinterpret_cast<LPARAM>(&item));
}

bool cListView::Checked(int p_lRow) const {
    if (!ValidRow(p_lRow)) return false;
    return IsTicked(static_cast<UINT>(SendMessageW(m_hWnd, LVM_GETITEMSTATE, p_lRow - 1, LVIS_STATEIMAGEMASK)));
}

void cListView::SetChecked(int p_lRow, bool p_bChecked) {
    if (!ValidRow(p_lRow)) return;
    const UINT wanted = INDEXTOSTATEIMAGEMASK(p_bChecked ? kStateChecked : kStateUnchecked);
    // No change, no message: a long fill sets thousands of empty boxes.
    if (static_cast<UINT>(SendMessageW(m_hWnd, LVM_GETITEMSTATE, p_lRow - 1, LVIS_STATEIMAGEMASK)) == wanted) return;
    // The list reports the change to its parent like a click would, so the
    // observer hears of it the same way.
    LVITEMW item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = wanted;
    SendMessageW(m_hWnd, LVM_SETITEMSTATE, p_lRow - 1, reinterpret_cast<LPARAM>(&item));
}

bool cListView::Selected(int p_lRow) const {
    if (!ValidRow(p_lRow)) return false;
    return (SendMessageW(m_hWnd, LVM_GETITEMSTATE, p_lRow - 1, LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

int cListView::FocusedRow() const {
    if (!m_hWnd) return 0;
    return static_cast<int>(SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED)) + 1;
}

void cListView::SetSelected(int p_lRow, bool p_bSelected) {
    if (!ValidRow(p_lRow)) return;
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = p_bSelected ? LVIS_SELECTED : 0;
    SendMessageW(m_hWnd, LVM_SETITEMSTATE, p_lRow - 1, reinterpret_cast<LPARAM>(&item));
}

// ---------------------------------------------------------------- sorting

void cListView::Sort(int p_lColumn) {
    if (!ValidColumn(p_lColumn)) return;
    const Column& column = m_vColumns[p_lColumn - 1];
    const bool descending = column.order == kListSortDescending;
    const bool dates = column.kind == eListSortKind::kDateTime;

    struct Entry {
        LPARAM id;
        std::wstring text;
        bool dated;
        DATE date;
    };
    // Nothing can click the list while it sorts: it need not be hooked meanwhile.
    HookList(false);
    const int count = RowCount();
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        Entry entry{item.lParam, ItemText(i, p_lColumn - 1), false, 0.0};
        if (dates) {
            // Read once per row, not once per comparison.
            entry.dated = SUCCEEDED(VarDateFromStr(entry.text.data(), LOCALE_USER_DEFAULT, 0, &entry.date));
        }
        entries.push_back(std::move(entry));
    }

    auto compare = [dates](const Entry& a, const Entry& b) -> int {
        if (dates) {
            // A text that is no date sorts below every date.
            if (a.dated != b.dated) return a.dated ? 1 : -1;
            if (!a.dated || a.date == b.date) return 0;
            return a.date < b.date ? -1 : 1;
        }
        const int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.text.c_str(),
                                          static_cast<int>(a.text.size()), b.text.c_str(),
                                          static_cast<int>(b.text.size()));
        return result == 0 ? 0 : result - CSTR_EQUAL;
    };
    // Rows with equal keys keep their order, in either direction.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int result = compare(a, b);
        return descending ? result > 0 : result < 0;
    });

    // The list itself then only has to place each row at its rank, whatever
    // sorting method it uses inside.
    std::vector<int> ranks(m_vRows.size(), INT_MAX);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto id = static_cast<size_t>(entries[i].id);
        if (id < ranks.size()) ranks[id] = static_cast<int>(i);
    }
    SendMessageW(m_hWnd, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&ranks), reinterpret_cast<LPARAM>(CompareByRank));
    HookList(Visible());
}

// ---------------------------------------------------------------- look

bool cListView::Visible() const { return m_hWnd && (GetWindowLongPtrW(m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0; }

void cListView::SetVisible(bool p_bVisible) {
    if (!m_hWnd) return;
    if (p_bVisible) {
        SetDrawing(true);
        ShowWindow(m_hWnd, SW_SHOWNA);
        HookList(true);
    } else {
        // A hidden list is filled with whole folders: with drawing off as
        // well, it does no scroll bar, layout or painting work per row.
        HookList(false);
        ShowWindow(m_hWnd, SW_HIDE);
        SetDrawing(false);
    }
}

void cListView::SetDrawing(bool p_bOn) {
    if (m_bDrawing == p_bOn) return;
    m_bDrawing = p_bOn;
    const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    SendMessageW(m_hWnd, WM_SETREDRAW, p_bOn ? TRUE : FALSE, 0);
    // Where the list passes the message on, the default procedure shows or
    // hides the window by its style bit; whether the list shows is ours to say.
    const LONG_PTR now = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    if ((now ^ style) & WS_VISIBLE) SetWindowLongPtrW(m_hWnd, GWL_STYLE, (now & ~WS_VISIBLE) | (style & WS_VISIBLE));
}

bool cListView::GridLines() const {
    return m_hWnd && (SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES) != 0;
}

void cListView::SetGridLines(bool p_bOn) {
    if (m_hWnd) SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, p_bOn ? LVS_EX_GRIDLINES : 0);
}

// ---------------------------------------------------------------- notifications

void cListView::Forget() {
    m_oHooks.UnhookAll();
    m_hWnd = nullptr;
    m_hParent = nullptr;
    m_bDrawing = true;
    m_vColumns.clear();
    m_vRows.clear();
}

void cListView::HookedMessage(bool p_bBefore, HWND p_hWnd, UINT p_uMsg, WPARAM p_wParam, LPARAM p_lParam, bool&,
                              LRESULT& p_lResult) {
    if (p_bBefore || !m_hWnd) return;
    // No exception of an observer leaves a window procedure.
    try {
        if (p_hWnd == m_hParent && p_uMsg == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(p_lParam);
            if (!header || header->hwndFrom != m_hWnd) return;
            // Emptying the list: no notification for each row, nobody
            // listens to them and a long list would send thousands.
            if (header->code == LVN_DELETEALLITEMS) p_lResult = TRUE;
            ListNotify(*header);
        } else if ((p_hWnd == m_hParent && p_uMsg == WM_DESTROY) ||
                   (p_hWnd == m_hParent && p_uMsg == WM_PARENTNOTIFY && LOWORD(p_wParam) == WM_DESTROY &&
                    reinterpret_cast<HWND>(p_lParam) == m_hWnd) ||
                   (p_hWnd == m_hWnd && p_uMsg == WM_DESTROY)) {
            // The list goes (with its parent, or on its own): from now on
            // this object is inert and touches no window.
            Forget();
        } else if (p_hWnd == m_hWnd && p_uMsg != WM_DESTROY) {
            const int button = p_uMsg == WM_LBUTTONDOWN ? 1 : (p_uMsg == WM_RBUTTONDOWN ? 2 : 4);
            int shift = 0;
            if (p_wParam & MK_SHIFT) shift |= 1;
            if (p_wParam & MK_CONTROL) shift |= 2;
            if (GetKeyState(VK_MENU) < 0) shift |= 4;
            if (m_pObserver) m_pObserver->MouseDown(button, shift, GET_X_LPARAM(p_lParam), GET_Y_LPARAM(p_lParam));
        }
    } catch (...) {
    }
}

void cListView::ListNotify(const NMHDR& p_oHeader) {
    if (!m_pObserver) return;
    switch (p_oHeader.code) {
    case LVN_COLUMNCLICK: {
        const auto& info = reinterpret_cast<const NMLISTVIEW&>(p_oHeader);
        m_pObserver->ColumnClick(info.iSubItem + 1);
        break;
    }
    case LVN_ITEMCHANGED: {
        // Any change of the tick, by a click, the space bar or code; a
        // change of the box alone (no box to an empty one) is none.
        const auto& info = reinterpret_cast<const NMLISTVIEW&>(p_oHeader);
        if (info.iItem < 0 || !(info.uChanged & LVIF_STATE)) break;
        if (((info.uOldState ^ info.uNewState) & LVIS_STATEIMAGEMASK) == 0) break;
        if (IsTicked(info.uOldState) == IsTicked(info.uNewState)) break;
        m_pObserver->ItemCheck(info.iItem + 1);
        break;
    }
    case NM_DBLCLK: {
        const auto& info = reinterpret_cast<const NMITEMACTIVATE&>(p_oHeader);
        m_pObserver->ItemDblClick(info.iItem >= 0 ? info.iItem + 1 : 0);
        break;
    }
    default:
        break;
    }
}

}  // namespace qm
