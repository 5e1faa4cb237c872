// The list view layer under real windows: columns and rows as the message
// list fills them, the check box notification for clicks, the space bar and
// code, sorting by text and by the locale's date-time texts, the mouse
// notifications, and a list that lives in any container and outlives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/listview/ListView.h"
#include "platform/text/Wide.h"
#include "tests/support/WindowTools.h"

namespace {

TEST(FitColumnWidths, EveryColumnInViewTheFirstTakingWhatIsLeft) {
    struct Case {
        const char* what;
        std::vector<int> autoWidths;
        int visible;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"a long subject shrinks", {1500, 120, 100, 140}, 800, {440, 120, 100, 140}},
        {"a short subject grows", {90, 120, 100, 140}, 800, {440, 120, 100, 140}},
        {"the others give room in proportion", {1500, 400, 200, 200}, 600, {120, 240, 120, 120}},
        {"never below the smallest widths", {1500, 400, 200, 200}, 200, {120, 60, 60, 60}},
        {"one column takes the whole width", {1500}, 500, {500}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::FitColumnWidths(c.autoWidths, c.visible, 120, 60), c.expected) << c.what;
}

using qmtest::PumpMessages;
using qmtest::PumpUntil;

// Every notification as one line of text, in the order heard. A check line
// also holds what the list says about the row at that moment, which is what
// the message list reads inside its handler.
class Heard : public qm::cListViewEvents {
public:
    qm::cListView* list = nullptr;
    std::vector<std::string> lines;

    void ColumnClick(int p_lColumn) override { lines.push_back("column " + std::to_string(p_lColumn)); }
    void ItemCheck(int p_lRow) override {
        std::string line = "check " + std::to_string(p_lRow);
        if (list) line += " " + list->RowKey(p_lRow) + (list->Checked(p_lRow) ? " on" : " off");
        lines.push_back(line);
    }
    void ItemDblClick(int p_lRow) override { lines.push_back("dblclick " + std::to_string(p_lRow)); }
    void MouseDown(int p_lButton, int p_lShift, int p_lX, int p_lY) override {
        lines.push_back("down " + std::to_string(p_lButton) + " " + std::to_string(p_lShift) + " " +
                        std::to_string(p_lX) + "," + std::to_string(p_lY));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    bool Has(const std::string& p_sLine) const {
        return std::find(lines.begin(), lines.end(), p_sLine) != lines.end();
    }
};

// ------------------------------------------------------------------ input

void MoveMouseTo(POINT p_tScreen) {
    SetCursorPos(p_tScreen.x, p_tScreen.y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(p_tScreen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(p_tScreen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

void Buttons(std::initializer_list<DWORD> p_aFlags) {
    for (DWORD flag : p_aFlags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flag;
        SendInput(1, &input, sizeof input);
    }
}

// A click (or double click) of the left button at a point of p_hWnd's client area.
void ClickAt(HWND p_hWnd, POINT p_tClient, bool p_bDouble = false) {
    POINT screen = p_tClient;
    ClientToScreen(p_hWnd, &screen);
    MoveMouseTo(screen);
    PumpMessages(30);
    Buttons({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
    if (p_bDouble) Buttons({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
    PumpMessages(80);
    // Away and a while later, so that the next click is no double click with this one.
    MoveMouseTo({5, 5});
    PumpMessages(static_cast<int>(GetDoubleClickTime()) + 50);
}

void Key(BYTE p_lKey, bool p_bDown) { keybd_event(p_lKey, 0, p_bDown ? 0 : KEYEVENTF_KEYUP, 0); }

// ------------------------------------------------------------------ fixture

// The message list's four columns, as the main window sets them up.
struct ColumnSpec {
    const char* key;
    const char* caption;
    int twips;
    const char* tag;
};
const ColumnSpec kColumns[] = {
    {"Subject", "Subject", 2500, "string"},
    {"ReceivedTime", "Received Time", 1000, "datetime"},
    {"Sender", "Sender", 1500, "string"},
    {"Recipient", "Recipient", 1000, "string"},
};

// An entry id: 48 hex digits, the kind of key the message list uses.
std::string EntryId(int p_lSeed) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string id = "00000000D1A6C3B2";
    unsigned value = 2166136261u ^ static_cast<unsigned>(p_lSeed);
    while (id.size() < 48) {
        value = value * 16777619u + 7u;
        id += kHex[(value >> 11) & 15];
    }
    return id;
}

// How many pixels of a window's client rectangle are not the window
// background colour, as the screen shows them.
int InkIn(HWND p_hWnd, const RECT& p_tRect) {
    HDC dc = GetDC(p_hWnd);
    const COLORREF background = GetSysColor(COLOR_WINDOW);
    int ink = 0;
    for (int y = p_tRect.top + 1; y < p_tRect.bottom - 1; ++y)
        for (int x = p_tRect.left + 1; x < p_tRect.right - 1; x += 2)
            if (GetPixel(dc, x, y) != background) ++ink;
    ReleaseDC(p_hWnd, dc);
    return ink;
}

class ListViewTest : public ::testing::Test {
protected:
    qmtest::TestWindow window{"List view", 60, 60, 700, 460};
    qm::cListView list;
    Heard heard;

    void SetUp() override {
        Make(list, window.Handle(), heard);
        SetForegroundWindow(window.Handle());
        PumpMessages(30);
    }

    static void Make(qm::cListView& p_oList, HWND p_hParent, Heard& p_oHeard, int p_lX = 10, int p_lY = 10) {
        p_oList.Create(p_hParent, p_lX, p_lY, 640, 380, 101);
        p_oList.SetObserver(&p_oHeard);
        p_oHeard.list = &p_oList;
        for (const ColumnSpec& c : kColumns) {
            const int index = p_oList.AddColumn(c.key, c.caption, c.twips);
            p_oList.SetColumnTag(index, c.tag);
        }
    }

    // Rows with their sub-items, the way the message list fills them.
    void Fill(const std::vector<std::vector<std::string>>& p_vRows) {
        for (size_t i = 0; i < p_vRows.size(); ++i) {
            const int row = list.AddRow(EntryId(static_cast<int>(i)), p_vRows[i][0], 0);
            for (int s = 1; s < 4 && s < static_cast<int>(p_vRows[i].size()); ++s)
                list.SetSubItem(row, s, p_vRows[i][s]);
        }
    }

    RECT RowRect(int p_lRow, int p_lPart = LVIR_BOUNDS) {
        RECT r{};
        r.left = p_lPart;
        SendMessageW(list.Handle(), LVM_GETITEMRECT, p_lRow - 1, reinterpret_cast<LPARAM>(&r));
        return r;
    }

    // Where the row's check box is, found the way the list itself finds it.
    bool CheckBoxPoint(int p_lRow, POINT& p_tOut) {
        const RECT r = RowRect(p_lRow);
        for (int x = r.left; x < r.left + 60; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = {x, (r.top + r.bottom) / 2};
            if (SendMessageW(list.Handle(), LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == p_lRow - 1 &&
                (hit.flags & LVHT_ONITEMSTATEICON)) {
                // A few pixels in, not on the box's edge.
                p_tOut = {x + 4, hit.pt.y};
                return true;
            }
        }
        return false;
    }

    // A point on the row's sender text, away from the check box.
    POINT RowPoint(int p_lRow) {
        RECT r{};
        r.top = 2;
        r.left = LVIR_BOUNDS;
        SendMessageW(list.Handle(), LVM_GETSUBITEMRECT, p_lRow - 1, reinterpret_cast<LPARAM>(&r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (int i = 1; i <= list.RowCount(); ++i) keys.push_back(list.RowKey(i));
        return keys;
    }
    std::vector<std::string> Texts(int p_lColumn) {
        std::vector<std::string> texts;
        for (int i = 1; i <= list.RowCount(); ++i)
            texts.push_back(p_lColumn == 1 ? list.RowText(i) : list.SubItem(i, p_lColumn - 1));
        return texts;
    }
};

// ------------------------------------------------------------------ set-up

TEST_F(ListViewTest, CreatesAReportListWithTheOptionsTheMessageListNeeds) {
    HWND hList = list.Handle();
    ASSERT_TRUE(hList);
    wchar_t cls[64]{};
    GetClassNameW(hList, cls, 64);
    EXPECT_STREQ(cls, WC_LISTVIEWW);
    EXPECT_EQ(GetParent(hList), window.Handle());
    const LONG_PTR style = GetWindowLongPtrW(hList, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_FALSE(style & LVS_SINGLESEL) << "several rows can be selected";
    EXPECT_FALSE(style & LVS_EDITLABELS);
    EXPECT_FALSE(style & LVS_NOSORTHEADER) << "headers can be clicked";
    const LRESULT extended = SendMessageW(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_TRUE(extended & LVS_EX_CHECKBOXES);
    EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(extended & LVS_EX_GRIDLINES) << "grid lines start on";
    EXPECT_TRUE(list.GridLines());

    list.SetGridLines(false);
    EXPECT_FALSE(list.GridLines());
    EXPECT_FALSE(SendMessageW(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES);
    EXPECT_TRUE(SendMessageW(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) << "other options stay";
    list.SetGridLines(true);
    EXPECT_TRUE(SendMessageW(hList, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES);

    EXPECT_TRUE(list.Visible());
    list.SetVisible(false);
    EXPECT_FALSE(list.Visible());
    EXPECT_FALSE(IsWindowVisible(hList));
    list.SetVisible(true);
    EXPECT_TRUE(list.Visible());
    EXPECT_TRUE(IsWindowVisible(hList));
}

TEST_F(ListViewTest, ColumnsKeepKeyCaptionTagSortSettingsAndTwipsWidth) {
    HDC dc = GetDC(nullptr);
    const int twipsPerPixel = 1440 / GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);

    ASSERT_EQ(list.ColumnCount(), 4);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list.Handle(), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 4);
    for (int i = 1; i <= 4; ++i) {
        const ColumnSpec& c = kColumns[i - 1];
        SCOPED_TRACE(c.key);
        EXPECT_EQ(list.ColumnIndex(c.key), i);
        EXPECT_EQ(list.ColumnKey(i), c.key);
        EXPECT_EQ(list.ColumnCaption(i), c.caption);
        EXPECT_EQ(list.ColumnTag(i), c.tag);
        EXPECT_NEAR(list.ColumnWidthPixels(i), c.twips / twipsPerPixel, 1);
    }
    EXPECT_EQ(list.ColumnIndex("Nothing"), 0);
    EXPECT_EQ(list.ColumnIndex(""), 0);
    EXPECT_EQ(list.ColumnTag(5), "");

    // Each column keeps its own order and kind.
    list.SetColumnSortOrder(2, qm::kListSortDescending);
    list.SetColumnSortKind(2, qm::eListSortKind::kDateTime);
    list.SetColumnSortOrder(3, qm::kListSortAscending);
    EXPECT_EQ(list.ColumnSortOrder(2), qm::kListSortDescending);
    EXPECT_EQ(list.ColumnSortKind(2), qm::eListSortKind::kDateTime);
    EXPECT_EQ(list.ColumnSortOrder(3), qm::kListSortAscending);
    EXPECT_EQ(list.ColumnSortKind(3), qm::eListSortKind::kText);
    EXPECT_EQ(list.ColumnSortOrder(1), qm::kListSortNone);
    list.SetColumnTag(3, "datetime");
    EXPECT_EQ(list.ColumnTag(3), "datetime");
    EXPECT_EQ(list.ColumnTag(4), "string");

    // Captions are Unicode text.
    const int added = list.AddColumn("Größe", "Größe \xE2\x9C\x89 \xE5\x90\x8D", 600);
    EXPECT_EQ(added, 5);
    EXPECT_EQ(list.ColumnIndex("Größe"), 5);
    EXPECT_EQ(list.ColumnCaption(5), "Größe \xE2\x9C\x89 \xE5\x90\x8D");
}

TEST_F(ListViewTest, RowsKeepKeysTextsSubItemsAndImages) {
    const std::string longText(700, 'x');
    const struct {
        std::string key, text, sub1, sub2, sub3;
        int image;
    } rows[] = {
        {EntryId(1), "Hello", "4/1/2008 1:05:09 PM", "Ann <ann@example.org>", "bob@example.org", 0},
        {EntryId(2), "Grüße aus Köln \xE2\x82\xAC", "", "Jörg", "\xE5\xB1\xB1\xE7\x94\xB0", 1},
        {EntryId(1), "same key again", "x", "y", "z", 0},  // keys need not be unique
        {"", "", "", "", "", 0},
        {EntryId(3), longText, longText + "1", "", "", 2},
    };
    int expected = 0;
    for (const auto& r : rows) {
        const int row = list.AddRow(r.key, r.text, r.image);
        EXPECT_EQ(row, ++expected);
        list.SetSubItem(row, 1, r.sub1);
        list.SetSubItem(row, 2, r.sub2);
        list.SetSubItem(row, 3, r.sub3);
    }
    ASSERT_EQ(list.RowCount(), 5);
    for (int i = 1; i <= 5; ++i) {
        const auto& r = rows[i - 1];
        SCOPED_TRACE(i);
        EXPECT_EQ(list.RowKey(i), r.key);
        EXPECT_EQ(list.RowText(i), r.text);
        EXPECT_EQ(list.SubItem(i, 1), r.sub1);
        EXPECT_EQ(list.SubItem(i, 2), r.sub2);
        EXPECT_EQ(list.SubItem(i, 3), r.sub3);
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i - 1;
        SendMessageW(list.Handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(item.iImage, r.image);
        EXPECT_FALSE(list.Checked(i));
        EXPECT_FALSE(list.Selected(i));
    }
    // Outside the rows there is nothing to read.
    EXPECT_EQ(list.RowKey(0), "");
    EXPECT_EQ(list.RowKey(6), "");
    EXPECT_EQ(list.RowText(6), "");
    EXPECT_FALSE(list.Checked(6));

    list.SetSelected(2, true);
    list.SetSelected(4, true);
    EXPECT_TRUE(list.Selected(2));
    EXPECT_TRUE(list.Selected(4));
    EXPECT_FALSE(list.Selected(3));

    // Cleared, the list starts again from row 1 and its keys are the new ones.
    list.Clear();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.AddRow("fresh", "after clear", 0), 1);
    EXPECT_EQ(list.RowKey(1), "fresh");
    EXPECT_EQ(list.RowCount(), 1);
}

TEST_F(ListViewTest, TheImageListStaysTheCallers) {
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    HICON icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    ASSERT_EQ(ImageList_AddIcon(images, icon), 0);
    {
        qm::cListView own;
        Heard ownHeard;
        Make(own, window.Handle(), ownHeard);
        own.SetSmallIcons(images);
        EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(own.Handle(), LVM_GETIMAGELIST, LVSIL_SMALL, 0)), images);
        own.AddRow("k", "with icon", 0);
    }
    // The list went; its image list did not.
    EXPECT_EQ(ImageList_GetImageCount(images), 1);
    EXPECT_TRUE(ImageList_Destroy(images));
}

// ------------------------------------------------------------------ check boxes

TEST_F(ListViewTest, CodeThatChangesACheckBoxIsHeardOnceAddingUncheckedIsNot) {
    Fill({{"a"}, {"b"}, {"c"}});
    PumpMessages(20);
    EXPECT_TRUE(heard.Take().empty()) << "adding unchecked rows notifies nothing";

    const struct {
        int row;
        bool value;
        std::vector<std::string> expected;
    } steps[] = {
        {2, true, {"check 2 " + EntryId(1) + " on"}},
        {2, true, {}},  // no change, no notification
        {3, true, {"check 3 " + EntryId(2) + " on"}},
        {2, false, {"check 2 " + EntryId(1) + " off"}},
        {1, false, {}},
        {9, true, {}},  // no such row
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.row) + (step.value ? " on" : " off"));
        list.SetChecked(step.row, step.value);
        EXPECT_EQ(heard.Take(), step.expected);
    }
    EXPECT_FALSE(list.Checked(1));
    EXPECT_FALSE(list.Checked(2));
    EXPECT_TRUE(list.Checked(3));

    // The fill: a row ticked right after it was added is heard as well.
    const int row = list.AddRow("new", "new", 0);
    list.SetSubItem(row, 1, "x");
    list.SetChecked(row, true);
    EXPECT_EQ(heard.Take(), std::vector<std::string>{"check 4 new on"});

    // Only the tick counts: a row whose box is taken away (state image 0)
    // was unticked before and is unticked after.
    LVITEMW noBox{};
    noBox.stateMask = LVIS_STATEIMAGEMASK;
    noBox.state = INDEXTOSTATEIMAGEMASK(0);
    SendMessageW(list.Handle(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&noBox));
    EXPECT_TRUE(heard.Take().empty());
    list.SetChecked(1, true);
    EXPECT_EQ(heard.Take(), std::vector<std::string>{"check 1 " + EntryId(0) + " on"});

    list.Clear();
    EXPECT_TRUE(heard.Take().empty()) << "clearing is no change of a tick";
}

TEST_F(ListViewTest, ClicksOnTheCheckBoxAndTheSpaceBarAreHeard) {
    Fill({{"one", "", "s1"}, {"two", "", "s2"}, {"three", "", "s3"}});
    PumpMessages(50);
    POINT box{};
    ASSERT_TRUE(CheckBoxPoint(2, box));

    ClickAt(list.Handle(), box);
    ASSERT_TRUE(PumpUntil([&] { return heard.Has("check 2 " + EntryId(1) + " on"); }, 3000))
        << ::testing::PrintToString(heard.lines);
    EXPECT_TRUE(list.Checked(2));
    EXPECT_FALSE(list.Checked(1));
    EXPECT_FALSE(list.Checked(3));
    heard.Take();

    ClickAt(list.Handle(), box);
    ASSERT_TRUE(PumpUntil([&] { return heard.Has("check 2 " + EntryId(1) + " off"); }, 3000))
        << ::testing::PrintToString(heard.lines);
    EXPECT_FALSE(list.Checked(2));
    heard.Take();

    // The space bar ticks the row that has the focus.
    ClickAt(list.Handle(), RowPoint(3));
    PumpMessages(50);
    ASSERT_EQ(GetFocus(), list.Handle());
    EXPECT_EQ(list.FocusedRow(), 3);
    heard.Take();
    Key(VK_SPACE, true);
    Key(VK_SPACE, false);
    ASSERT_TRUE(PumpUntil([&] { return heard.Has("check 3 " + EntryId(2) + " on"); }, 3000))
        << ::testing::PrintToString(heard.lines);
    EXPECT_TRUE(list.Checked(3));
    EXPECT_FALSE(list.Checked(2));
}

// ------------------------------------------------------------------ sorting

TEST_F(ListViewTest, SortsTextColumnsIgnoringCaseKeepingEqualRowsInOrder) {
    // Subject, -, sender; each row's key is EntryId(its position).
    Fill({{"banana", "", "Zoe"},
          {"Apple", "", "adam"},
          {"cherry", "", "Bob"},
          {"apple", "", "bob"},
          {"Äpfel", "", "Carl"}});
    list.SetChecked(3, true);  // the tick travels with its row
    heard.Take();

    const struct {
        int column;
        qm::eListSortOrder order;
        std::vector<int> rows;  // original positions, in the expected order
    } cases[] = {
        {1, qm::kListSortAscending, {4, 1, 3, 0, 2}},   // Äpfel, Apple, apple (equal: kept), banana, cherry
        {1, qm::kListSortDescending, {2, 0, 1, 3, 4}},  // cherry, banana, Apple, apple, Äpfel
        {3, qm::kListSortAscending, {1, 2, 3, 4, 0}},   // adam, Bob, bob, Carl, Zoe
        {3, qm::kListSortDescending, {0, 4, 2, 3, 1}},  // Zoe, Carl, Bob, bob, adam
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.order == qm::kListSortAscending ? " ascending" : " descending"));
        list.SetColumnSortOrder(c.column, c.order);
        list.SetColumnSortKind(c.column, qm::eListSortKind::kText);
        list.Sort(c.column);
        std::vector<std::string> expectedKeys;
        for (int position : c.rows) expectedKeys.push_back(EntryId(position));
        EXPECT_EQ(Keys(), expectedKeys) << ::testing::PrintToString(Texts(c.column));
        // Text, sub-items and tick move with the key.
        for (int i = 1; i <= list.RowCount(); ++i) {
            const bool isCherry = list.RowKey(i) == EntryId(2);
            EXPECT_EQ(list.RowText(i) == "cherry", isCherry);
            EXPECT_EQ(list.SubItem(i, 2) == "Bob", isCherry);
            EXPECT_EQ(list.Checked(i), isCherry);
        }
    }
    EXPECT_TRUE(heard.Take().empty()) << "sorting changes no tick";
}

// The user's own date and time texts: short date, a blank, the time.
std::string LocaleDateTime(WORD p_wYear, WORD p_wMonth, WORD p_wDay, WORD p_wHour, WORD p_wMinute, WORD p_wSecond) {
    SYSTEMTIME t{};
    t.wYear = p_wYear;
    t.wMonth = p_wMonth;
    t.wDay = p_wDay;
    t.wHour = p_wHour;
    t.wMinute = p_wMinute;
    t.wSecond = p_wSecond;
    wchar_t date[80]{}, time[80]{};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, 80);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, 80);
    return qm::Narrow(std::wstring(date) + L" " + time);
}

TEST_F(ListViewTest, SortsDateTimeColumnsAsDatesWithUndatedTextsLowest) {
    // Positions 0..8; the expected orders below name them.
    const std::vector<std::string> received = {
        LocaleDateTime(2008, 4, 1, 13, 5, 9),     // 0
        LocaleDateTime(2008, 12, 24, 9, 0, 0),    // 1
        "",                                       // 2: no date
        LocaleDateTime(2007, 11, 30, 23, 59, 59), // 3
        LocaleDateTime(2008, 4, 1, 9, 5, 9),      // 4: same day as 0, earlier
        "no date at all",                         // 5
        LocaleDateTime(2010, 1, 2, 0, 0, 1),      // 6
        LocaleDateTime(2008, 4, 1, 13, 5, 9),     // 7: equal to 0
        LocaleDateTime(2008, 4, 10, 8, 0, 0),     // 8
    };
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < received.size(); ++i) rows.push_back({"subject " + std::to_string(i), received[i]});
    Fill(rows);

    const struct {
        qm::eListSortOrder order;
        std::vector<int> rows;
    } cases[] = {
        {qm::kListSortAscending, {2, 5, 3, 4, 0, 7, 8, 1, 6}},
        {qm::kListSortDescending, {6, 1, 8, 0, 7, 4, 3, 2, 5}},
        {qm::kListSortAscending, {2, 5, 3, 4, 0, 7, 8, 1, 6}},  // back again from the descending order
    };
    const int column = list.ColumnIndex("ReceivedTime");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order == qm::kListSortAscending ? "ascending" : "descending");
        list.SetColumnSortOrder(column, c.order);
        list.SetColumnSortKind(column, qm::eListSortKind::kDateTime);
        list.Sort(column);
        std::vector<std::string> expectedKeys, expectedTexts;
        for (int position : c.rows) {
            expectedKeys.push_back(EntryId(position));
            expectedTexts.push_back(received[static_cast<size_t>(position)]);
        }
        EXPECT_EQ(Keys(), expectedKeys) << ::testing::PrintToString(Texts(column));
        EXPECT_EQ(Texts(column), expectedTexts);
    }

    // The same column sorted as text gives another order: the kind decides.
    list.SetColumnSortOrder(column, qm::kListSortAscending);
    list.SetColumnSortKind(column, qm::eListSortKind::kText);
    list.Sort(column);
    std::vector<std::string> asText = Texts(column);
    EXPECT_TRUE(std::is_sorted(asText.begin(), asText.end(), [](const std::string& a, const std::string& b) {
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, qm::Widen(a).c_str(), -1, qm::Widen(b).c_str(),
                              -1) == CSTR_LESS_THAN;
    })) << ::testing::PrintToString(asText);
    std::vector<std::string> asDates;
    for (int position : cases[0].rows) asDates.push_back(received[static_cast<size_t>(position)]);
    EXPECT_NE(asText, asDates);
}

// The message list fills a whole folder while the list is hidden, then
// sorts it: many rows, each with sub-items and a tick.
TEST_F(ListViewTest, ALongFillWhileHiddenThenSort) {
    list.SetVisible(false);
    list.Clear();
    const int count = 2000;
    list.ReserveRows(count);
    for (int i = 0; i < count; ++i) {
        // Dates going backwards, so that sorting must reverse the list.
        const int row = list.AddRow(EntryId(i), "Message " + std::to_string(i), 0);
        list.SetSubItem(row, 1, LocaleDateTime(2020, 1, 1 + (count - 1 - i) / 400, ((count - 1 - i) / 20) % 20,
                                                (count - 1 - i) % 20, 0));
        list.SetSubItem(row, 2, "sender");
        list.SetSubItem(row, 3, "recipient");
        list.SetChecked(row, i % 3 == 0);
    }
    list.AutoSizeColumns();
    std::vector<int> hiddenWidths;
    for (int c = 1; c <= list.ColumnCount(); ++c) hiddenWidths.push_back(list.ColumnWidthPixels(c));
    list.SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(list.Handle()));
    ASSERT_EQ(list.RowCount(), count);
    // Sized while hidden, the columns fit as they do when sized in view.
    list.AutoSizeColumns();
    for (int c = 1; c <= list.ColumnCount(); ++c) EXPECT_EQ(list.ColumnWidthPixels(c), hiddenWidths[c - 1]) << c;
    // Shown again, the list draws its rows: some text in the first row.
    PumpMessages(100);
    EXPECT_GT(InkIn(list.Handle(), RowRect(1)), 0);
    EXPECT_EQ(heard.lines.size(), static_cast<size_t>((count + 2) / 3)) << "one notification per ticked row";

    list.SetColumnSortOrder(2, qm::kListSortAscending);
    list.SetColumnSortKind(2, qm::eListSortKind::kDateTime);
    list.Sort(2);
    EXPECT_EQ(list.RowKey(1), EntryId(count - 1));
    EXPECT_EQ(list.RowKey(count), EntryId(0));
    EXPECT_EQ(list.RowText(1), "Message " + std::to_string(count - 1));
    EXPECT_TRUE(list.Checked(count));  // the row of EntryId(0)

    // Every sender is the same: sorting by sender, either way, leaves the rows as they are.
    const std::vector<std::string> byDate = Keys();
    for (qm::eListSortOrder order : {qm::kListSortAscending, qm::kListSortDescending}) {
        list.SetColumnSortOrder(3, order);
        list.Sort(3);
        EXPECT_EQ(Keys(), byDate) << order;
    }
}

// ------------------------------------------------------------------ widths

TEST_F(ListViewTest, AutomaticWidthsFitHeaderAndContents) {
    // A narrow column with a long caption, and an empty list: the header decides.
    const int narrow = list.AddColumn("Narrow", "A rather long column caption", 100);
    list.AddColumn("Last", "Last", 1000);
    const int before = list.ColumnWidthPixels(narrow);
    list.AutoSizeColumns();
    HDC dc = GetDC(list.Handle());
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list.Handle(), WM_GETFONT, 0, 0)));
    SIZE caption{};
    GetTextExtentPoint32W(dc, L"A rather long column caption", 28, &caption);
    const int fitsHeader = list.ColumnWidthPixels(narrow);
    EXPECT_GT(fitsHeader, before);
    EXPECT_GE(fitsHeader, caption.cx);

    // A long sender text widens its column past the header's width, and
    // only that column.
    Fill({{"s", "", "x"}, {"s", "", "x"}});
    list.AutoSizeColumns();
    const int senderShort = list.ColumnWidthPixels(3);
    const int subjectShort = list.ColumnWidthPixels(1);
    const std::string longSender = "Someone With A Very Long Display Name <someone.with.a.long.address@example.org>";
    list.SetSubItem(2, 2, longSender);
    list.AutoSizeColumns();
    SIZE text{};
    const std::wstring wide = qm::Widen(longSender);
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &text);
    SelectObject(dc, old);
    ReleaseDC(list.Handle(), dc);
    EXPECT_GE(list.ColumnWidthPixels(3), text.cx);
    EXPECT_GT(list.ColumnWidthPixels(3), senderShort + 100);
    EXPECT_EQ(list.ColumnWidthPixels(1), subjectShort);
}

// ------------------------------------------------------------------ mouse

TEST_F(ListViewTest, HeaderClickNamesTheColumn) {
    Fill({{"a"}, {"b"}});
    HWND header = reinterpret_cast<HWND>(SendMessageW(list.Handle(), LVM_GETHEADER, 0, 0));
    for (int column : {2, 1, 4}) {
        SCOPED_TRACE(column);
        RECT r{};
        SendMessageW(header, HDM_GETITEMRECT, column - 1, reinterpret_cast<LPARAM>(&r));
        ClickAt(header, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        const std::string expected = "column " + std::to_string(column);
        EXPECT_TRUE(PumpUntil([&] { return heard.Has(expected); }, 3000)) << ::testing::PrintToString(heard.lines);
        // A header click is not a mouse button on the list's rows.
        for (const std::string& line : heard.lines) EXPECT_NE(line.rfind("down", 0), 0u) << line;
        heard.Take();
    }
}

TEST_F(ListViewTest, DoubleClickNamesTheRowOrNone) {
    Fill({{"a", "", "first"}, {"b", "", "second"}, {"c", "", "third"}});
    PumpMessages(30);
    ClickAt(list.Handle(), RowPoint(2), true);
    EXPECT_TRUE(PumpUntil([&] { return heard.Has("dblclick 2"); }, 3000)) << ::testing::PrintToString(heard.lines);
    heard.Take();

    // Below the last row: a double click on no row.
    const RECT last = RowRect(3);
    ClickAt(list.Handle(), {RowPoint(3).x, last.bottom + 60}, true);
    EXPECT_TRUE(PumpUntil([&] { return heard.Has("dblclick 0"); }, 3000)) << ::testing::PrintToString(heard.lines);
    const auto doubles = std::count_if(heard.lines.begin(), heard.lines.end(),
                                       [](const std::string& line) { return line.rfind("dblclick", 0) == 0; });
    EXPECT_EQ(doubles, 1) << ::testing::PrintToString(heard.lines);
}

TEST_F(ListViewTest, MouseDownNamesButtonShiftAndPosition) {
    Fill({{"a", "", "first"}, {"b", "", "second"}});
    PumpMessages(30);
    const POINT at = RowPoint(1);
    enum Before { kNothing, kHideAndShow, kSort };
    const struct {
        Before before;  // what the list went through first: it still hears its mouse after it
        DWORD down, up;
        BYTE key;  // held during the click, 0 for none
        int button, shift;
    } cases[] = {
        {kNothing, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 0, 2, 0},
        {kHideAndShow, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, VK_SHIFT, 1, 1},
        {kSort, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 0, 4, 0},
        {kNothing, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, VK_CONTROL, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.before == kHideAndShow) {
            list.SetVisible(false);
            list.SetVisible(true);
        } else if (c.before == kSort) {
            list.SetColumnSortOrder(1, qm::kListSortAscending);
            list.Sort(1);
        }
        PumpMessages(30);
        heard.Take();
        POINT screen = at;
        ClientToScreen(list.Handle(), &screen);
        MoveMouseTo(screen);
        PumpMessages(30);
        if (c.key) Key(c.key, true);
        Buttons({c.down, c.up});
        if (c.key) Key(c.key, false);
        const std::string expected = "down " + std::to_string(c.button) + " " + std::to_string(c.shift) + " " +
                                     std::to_string(at.x) + "," + std::to_string(at.y);
        EXPECT_TRUE(PumpUntil([&] { return heard.Has(expected); }, 3000)) << ::testing::PrintToString(heard.lines);
        MoveMouseTo({5, 5});
        PumpMessages(300);  // no double click with the next case
    }
    // A right click selects the row it hit, as the Check menu expects.
    EXPECT_TRUE(list.Selected(1));
}

// ------------------------------------------------------------------ containers

TEST_F(ListViewTest, ListInsideAGroupBoxFrameStillNotifies) {
    HWND frame = CreateWindowExW(0, L"BUTTON", L"Messages", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 5, 680, 420,
                                 window.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(frame);
    list.SetVisible(false);
    qm::cListView framed;
    Heard framedHeard;
    Make(framed, frame, framedHeard, 10, 20);
    ASSERT_EQ(GetParent(framed.Handle()), frame);
    framed.AddRow("k1", "one", 0);
    framed.AddRow("k2", "two", 0);
    framed.SetChecked(2, true);
    EXPECT_EQ(framedHeard.Take(), std::vector<std::string>{"check 2 k2 on"});
    EXPECT_TRUE(heard.Take().empty()) << "the other list hears nothing of it";

    HWND header = reinterpret_cast<HWND>(SendMessageW(framed.Handle(), LVM_GETHEADER, 0, 0));
    RECT r{};
    SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    ClickAt(header, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    EXPECT_TRUE(PumpUntil([&] { return framedHeard.Has("column 3"); }, 3000))
        << ::testing::PrintToString(framedHeard.lines);
    EXPECT_TRUE(heard.lines.empty());
}

TEST_F(ListViewTest, TwoListsOnOneParentEachHearTheirOwnAndOneMayGoFirst) {
    Heard otherHeard;
    {
        qm::cListView other;
        Make(other, window.Handle(), otherHeard, 10, 200);
        other.AddRow("o", "other", 0);
        list.AddRow("m", "mine", 0);
        other.SetChecked(1, true);
        list.SetChecked(1, true);
        EXPECT_EQ(otherHeard.Take(), std::vector<std::string>{"check 1 o on"});
        EXPECT_EQ(heard.Take(), std::vector<std::string>{"check 1 m on"});
    }
    // The first list is gone with its object; the parent still serves the second.
    list.SetChecked(1, false);
    EXPECT_EQ(heard.Take(), std::vector<std::string>{"check 1 m off"});
    EXPECT_TRUE(otherHeard.lines.empty());
}

TEST(ListViewParent, AListWhoseWindowWentFirstIsInert) {
    enum Goes { kWindow, kFrame, kListAlone };
    const struct {
        const char* what;
        bool frame;  // the list in a frame inside the window, or straight in the window
        bool hidden;
        Goes goes;
    } cases[] = {
        {"window, list shown", false, false, kWindow},
        {"window, list hidden", false, true, kWindow},
        {"frame, list shown", true, false, kFrame},
        {"frame, list hidden", true, true, kFrame},
        {"list window alone, shown", false, false, kListAlone},
        {"list window alone, hidden", true, true, kListAlone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Heard heard;
        qm::cListView list;
        HWND hList = nullptr;
        {
            qmtest::TestWindow top("Parent goes first");
            HWND parent = top.Handle();
            HWND frame = nullptr;
            if (c.frame)
                parent = frame = CreateWindowExW(0, L"BUTTON", L"Frame", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0,
                                                 380, 260, top.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
            list.Create(parent, 10, 20, 300, 200, 7);
            list.SetObserver(&heard);
            list.AddColumn("Subject", "Subject", 2000);
            list.AddRow("k", "row", 0);
            list.SetChecked(1, true);
            EXPECT_EQ(heard.lines.size(), 1u);
            list.SetVisible(!c.hidden);
            hList = list.Handle();
            if (c.goes == kFrame) DestroyWindow(frame);  // the frame goes, the window stays a moment
            if (c.goes == kListAlone) {
                DestroyWindow(hList);
                EXPECT_EQ(list.Handle(), nullptr);
                // The parent lives on and the object no longer listens to it.
                SendMessageW(parent, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"still here"));
            }
        }
        EXPECT_FALSE(IsWindow(hList));
        EXPECT_EQ(list.Handle(), nullptr);
        // Every call is now harmless and says there is nothing.
        EXPECT_EQ(list.RowCount(), 0);
        EXPECT_EQ(list.AddRow("k2", "x", 0), 0);
        EXPECT_EQ(list.RowKey(1), "");
        list.SetChecked(1, false);
        list.Sort(1);
        list.AutoSizeColumns();
        list.SetVisible(true);
        EXPECT_FALSE(list.Visible());
        EXPECT_EQ(heard.lines.size(), 1u);
    }  // and the object itself goes without touching the dead windows
}

}  // namespace
