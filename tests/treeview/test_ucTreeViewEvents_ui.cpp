// The tree view's events as a person causes them: real clicks at the places
// the tree window reports for its nodes, real keys, and the events the host
// hears, in order.
#include "tests/treeview/TreeViewHarness.h"

namespace {

using namespace nwtest;
using Names = std::vector<std::wstring>;

const DISPID idHasRootLines = 0x68030008;

class TreeEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        tree = std::make_unique<HostedTree>();
        ASSERT_EQ(tree->created, S_OK);
        ASSERT_TRUE(tree->Initialize());
        qm::AxHost& host = tree->host;
        host.Put(idCheckBoxes, {true});
        host.Put(idHasButtons, {true});
        host.Put(idHasRootLines, {true});
        a = tree->Add(0, 0, L"a", L"Alpha folder");
        child = tree->Add(a, 0, L"a1", L"Alpha child");
        b = tree->Add(0, 0, L"b", L"Beta folder");
        c = tree->Add(0, 0, L"c", L"Gamma folder");
        host.Put(idSelectedNode, {c});
        host.Focus();
        tree->Pump(50);
        tree->log.Clear();
    }
    void TearDown() override {
        KeyEvent(VK_CONTROL, false);
        tree.reset();
    }

    POINT Label(LONG p_lNode) { return tree->PointOnNode(tree->ItemOf(p_lNode)); }
    POINT Box(LONG p_lNode) { return tree->PointOnNode(tree->ItemOf(p_lNode), true); }
    LONG Selected() { return tree->GetLong(idSelectedNode); }
    std::string Heard() { return Join(tree->log.Names()); }

    Apartment apartment;
    std::unique_ptr<HostedTree> tree;
    LONG a = 0, child = 0, b = 0, c = 0;
};

TEST_F(TreeEventsTest, ClickOnAnUnselectedLabelRaisesNodeClickOnce) {
    tree->Click(Label(b));
    EXPECT_EQ(Heard(), "MouseDown NodeClick MouseUp Click SelectionChanged");
    EXPECT_EQ(Selected(), b);
    ASSERT_NE(tree->log.Find(L"NodeClick"), nullptr);
    EXPECT_EQ(tree->log.Find(L"NodeClick")->aArgs, std::vector<LONG>{b});
    const HeardEvent* down = tree->log.Find(L"MouseDown");
    ASSERT_NE(down, nullptr);
    ASSERT_EQ(down->aArgs.size(), 4u);
    EXPECT_EQ(down->aArgs[0], 1) << "left button";
    EXPECT_EQ(tree->log.Find(L"MouseUp")->aArgs[0], 1);
    // x and y are where the pointer is, in the tree window.
    POINT inTree = Label(b);
    ScreenToClient(tree->Tree(), &inTree);
    EXPECT_EQ(down->aArgs[2], inTree.x);
    EXPECT_EQ(down->aArgs[3], inTree.y);
}

TEST_F(TreeEventsTest, ClickOnTheSelectedNodeRaisesNodeClickAndKeepsTheFlagForTheKeyboard) {
    tree->Click(Label(c));
    EXPECT_EQ(Heard(), "MouseDown NodeClick MouseUp Click");
    tree->log.Clear();
    tree->Key(VK_UP);
    EXPECT_EQ(Heard(), "KeyDown SelectionChanged KeyUp") << "NodeClick was raised by the click before";
    EXPECT_EQ(Selected(), b);
    tree->log.Clear();
    tree->Key(VK_UP);
    EXPECT_EQ(Heard(), "KeyDown NodeClick SelectionChanged KeyUp");
    EXPECT_EQ(tree->log.Find(L"KeyDown")->aArgs, (std::vector<LONG>{VK_UP, 0}));
}

TEST_F(TreeEventsTest, ArrowKeysReachTheTreeThroughTheContainer) {
    // The container's loop treats arrows as dialog navigation; the
    // control's keyboard hook hands them to the tree first.
    tree->Key(VK_HOME);
    EXPECT_EQ(Selected(), a);
    tree->log.Clear();
    tree->Key(VK_DOWN);
    EXPECT_EQ(Heard(), "KeyDown NodeClick SelectionChanged KeyUp");
    EXPECT_EQ(Selected(), b) << "the collapsed child is skipped";
    EXPECT_EQ(tree->log.Find(L"NodeClick")->aArgs, std::vector<LONG>{b});
    tree->Key(VK_END);
    EXPECT_EQ(Selected(), c);
}

TEST_F(TreeEventsTest, CtrlTabIsOfferedToTheContainer) {
    std::vector<DWORD> offered;
    tree->host.SetControlAcceleratorHandler([&](MSG* p_pMsg, DWORD p_dwModifiers) {
        if (p_pMsg->message == WM_KEYDOWN && p_pMsg->wParam == VK_TAB) offered.push_back(p_dwModifiers);
        return false;
    });
    KeyEvent(VK_CONTROL, true);
    tree->Key(VK_TAB);
    KeyEvent(VK_SHIFT, true);
    tree->Key(VK_TAB);
    KeyEvent(VK_SHIFT, false);
    KeyEvent(VK_CONTROL, false);
    tree->Pump(30);
    tree->Key(VK_TAB);  // Tab alone is the container's business, not offered
    EXPECT_EQ(offered, (std::vector<DWORD>{0, 1}));
}

TEST_F(TreeEventsTest, ClickOnACheckBoxTogglesWithoutSelecting) {
    ASSERT_FALSE(tree->GetBool(idNodeChecked, {b}));
    std::vector<bool> seenInHandler;
    tree->log.handler = [&](HeardEvent& p_oEvent, DISPPARAMS*) {
        // What the program's handler does: read the tick, pass it down.
        if (p_oEvent.sName == L"NodeCheck") seenInHandler.push_back(tree->GetBool(idNodeChecked, {p_oEvent.aArgs[0]}));
    };
    tree->Click(Box(b));
    EXPECT_EQ(Heard(), "MouseDown NodeCheck MouseUp Click");
    EXPECT_EQ(tree->log.Find(L"NodeCheck")->aArgs, std::vector<LONG>{b});
    EXPECT_TRUE(tree->GetBool(idNodeChecked, {b}));
    EXPECT_EQ(seenInHandler, std::vector<bool>{true}) << "the box is toggled before NodeCheck";
    EXPECT_EQ(Selected(), c);
    tree->Pump(static_cast<int>(GetDoubleClickTime()) + 50);  // a second click, not a double-click
    tree->Click(Box(b));
    EXPECT_FALSE(tree->GetBool(idNodeChecked, {b}));
    EXPECT_EQ(tree->log.Count(L"NodeCheck"), 2);
}

TEST_F(TreeEventsTest, SpaceTicksTheSelectedNodeOnlyWithCheckBoxes) {
    std::vector<bool> seenInHandler;
    tree->log.handler = [&](HeardEvent& p_oEvent, DISPPARAMS*) {
        if (p_oEvent.sName == L"NodeCheck") seenInHandler.push_back(tree->GetBool(idNodeChecked, {p_oEvent.aArgs[0]}));
    };
    tree->Key(VK_SPACE);
    EXPECT_EQ(seenInHandler, std::vector<bool>{true}) << "the handler reads the new tick";
    EXPECT_EQ(Heard(), "KeyDown NodeCheck KeyPress KeyUp");
    EXPECT_EQ(tree->log.Find(L"NodeCheck")->aArgs, std::vector<LONG>{c});
    EXPECT_EQ(tree->log.Find(L"KeyPress")->aArgs, std::vector<LONG>{32});
    EXPECT_TRUE(tree->GetBool(idNodeChecked, {c})) << "the tree window toggles the box itself";

    tree->host.Put(idCheckBoxes, {false});
    tree->log.Clear();
    tree->Key(VK_SPACE);
    EXPECT_EQ(Heard(), "KeyDown KeyPress KeyUp");
}

TEST_F(TreeEventsTest, RightClickSelectsNothing) {
    tree->Click(Label(a), MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
    EXPECT_EQ(Heard(), "MouseDown MouseUp Click");
    EXPECT_EQ(tree->log.Find(L"MouseDown")->aArgs[0], 2);
    EXPECT_EQ(tree->log.Find(L"MouseUp")->aArgs[0], 2);
    EXPECT_EQ(Selected(), c);
}

TEST_F(TreeEventsTest, DoubleClicks) {
    // On a check box: no NodeDblClick and no expanding.
    tree->DoubleClick(Box(a));
    EXPECT_EQ(tree->log.Count(L"NodeDblClick"), 0);
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {a}));
    // On a label: NodeDblClick(node). (Wine's tree window sends no
    // double-click notification for empty space, so NodeDblClick(0) is not
    // seen here.)
    tree->log.Clear();
    tree->DoubleClick(Label(b));
    ASSERT_EQ(tree->log.Count(L"NodeDblClick"), 1);
    EXPECT_EQ(tree->log.Find(L"NodeDblClick")->aArgs, std::vector<LONG>{b});
}

TEST_F(TreeEventsTest, ExpandButtonExpandsWithoutNodeClickAndCollapseComesAfterTheFact) {
    // The button sits left of the check box.
    POINT box = Box(a);
    ScreenToClient(tree->Tree(), &box);
    POINT button = box;
    for (int x = box.x; x >= 0; --x) {
        TVHITTESTINFO info{};
        info.pt = {x, box.y};
        SendMessageW(tree->Tree(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
        if (info.flags & TVHT_ONITEMBUTTON) {
            button.x = x;
            break;
        }
    }
    ASSERT_NE(button.x, box.x) << "no expand button found";
    ClientToScreen(tree->Tree(), &button);
    tree->Click(button);
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {a}));
    Names heard = tree->log.Names();
    EXPECT_EQ(tree->log.Count(L"NodeClick"), 0) << Heard();
    ASSERT_EQ(tree->log.Count(L"BeforeExpand"), 1) << Heard();
    ASSERT_EQ(tree->log.Count(L"AfterExpand"), 1) << Heard();
    EXPECT_EQ(tree->log.Find(L"BeforeExpand")->aArgs, (std::vector<LONG>{a, 0}));
    EXPECT_EQ(tree->log.Find(L"AfterExpand")->aArgs[0], a);

    tree->Pump(static_cast<int>(GetDoubleClickTime()) + 50);
    tree->log.Clear();
    tree->Click(button);
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {a}));
    EXPECT_EQ(tree->log.Count(L"BeforeExpand"), 0);
    ASSERT_EQ(tree->log.Count(L"Collapse"), 1) << Heard();
    EXPECT_EQ(tree->log.Find(L"Collapse")->aArgs, std::vector<LONG>{a});

    // Expanding again: the node was expanded once before.
    tree->Pump(static_cast<int>(GetDoubleClickTime()) + 50);
    tree->log.Clear();
    tree->Click(button);
    ASSERT_NE(tree->log.Find(L"BeforeExpand"), nullptr) << Heard();
    EXPECT_EQ(tree->log.Find(L"BeforeExpand")->aArgs[1], -1);

    // Expanding through the programming interface raises nothing.
    tree->host.Call(idCollapse, {a});
    tree->log.Clear();
    tree->host.Call(idExpand, {a, true});
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {a}));
    EXPECT_EQ(Heard(), "");
}

TEST_F(TreeEventsTest, MouseEntersOnceAndMovesOnlyToNewPlaces) {
    POINT outside = {5, 5};
    ClientToScreen(tree->window.Handle(), &outside);
    MoveMouseTo(outside);
    tree->Pump(60);
    tree->log.Clear();
    const POINT inside = Label(b);
    MoveMouseTo(inside);
    tree->Pump(60);
    // The same place again: the tree window hears a move, no event.
    PostMessageW(tree->Tree(), WM_MOUSEMOVE, 0, 0);
    tree->Pump(60);
    MoveMouseTo(POINT{inside.x + 3, inside.y});
    tree->Pump(60);
    EXPECT_EQ(Join(tree->log.Names(true)), "MouseEnter MouseMove MouseMove");
    MoveMouseTo(outside);
    // Leaving is noticed on the tracking timer's next tick.
    qmtest::PumpUntil([&] {
        tree->Pump(20);
        return tree->log.Count(L"MouseLeave") > 0;
    }, 3000);
    EXPECT_EQ(tree->log.Count(L"MouseLeave"), 1);
    EXPECT_EQ(tree->log.events.back().sName, L"MouseLeave");
}

TEST_F(TreeEventsTest, HitTestLooksWhereThePointerIs) {
    const POINT onLabel = Label(b);
    MoveMouseTo(onLabel);
    tree->Pump(40);
    qm::AxValue result;
    tree->host.Call(idHitTest, {0, 0, false}, &result);
    EXPECT_EQ(result.Long(), b) << "x and y are not used";
    // Right of the label, on the row: only a full-row hit finds it.
    RECT client{};
    GetClientRect(tree->Tree(), &client);
    POINT rowEnd = onLabel;
    ScreenToClient(tree->Tree(), &rowEnd);
    rowEnd.x = client.right - 4;
    ClientToScreen(tree->Tree(), &rowEnd);
    MoveMouseTo(rowEnd);
    tree->Pump(40);
    tree->host.Call(idHitTest, {0, 0, false}, &result);
    EXPECT_EQ(result.Long(), 0);
    tree->host.Call(idHitTest, {0, 0}, &result);
    EXPECT_EQ(result.Long(), b);
}

TEST_F(TreeEventsTest, ResizingTheControlFitsTheTreeAndRaisesResize) {
    tree->host.Move(RECT{10, 10, 310, 260});
    tree->Pump(30);
    EXPECT_EQ(tree->log.Count(L"Resize"), 1);
    RECT inner{};
    GetWindowRect(tree->Tree(), &inner);
    EXPECT_EQ(inner.right - inner.left, 300);
    EXPECT_EQ(inner.bottom - inner.top, 250);
}

TEST_F(TreeEventsTest, AHandlerMayReleaseTheControlWhileItsEventRuns) {
    tree->log.handler = [&](HeardEvent& p_oEvent, DISPPARAMS*) {
        if (p_oEvent.sName == L"NodeClick") tree->host.Destroy();
    };
    tree->Click(Label(b));
    EXPECT_FALSE(tree->host.Exists());
    EXPECT_EQ(tree->log.Count(L"NodeClick"), 1);
}

}  // namespace
