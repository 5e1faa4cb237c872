// Dragging nodes with the real mouse within a tree and between two trees,
// editing labels with real keys, and the control's font.
#include "tests/treeview/TreeViewHarness.h"

#include <atomic>
#include <thread>

namespace {

using namespace nwtest;

// DISPIDs of the events as the control fires them; handlers compare HeardEvent::lDispId with these
// to choose which events to answer.
const DISPID idOLEStartDragEvent = 20;
const DISPID idOLEDragOverEvent = 22;
const DISPID idOLEDragDropEvent = 23;

// Mouse input played from another thread while this one sits in the modal
// loops of the tree window and of OLE's drag.
class MousePlayer {
public:
    // The steps are moved into the lambda, so the caller's vector is not needed after
    // construction; the thread begins in the constructor body, by which point both members already
    // exist.
    explicit MousePlayer(std::vector<std::function<void()>> p_aSteps) {
        m_oThread = std::thread([this, steps = std::move(p_aSteps)] {
            for (const auto& step : steps) {
                step();
                // 40 ms between steps gives the tree window and OLE's drag loop time to take in
                // each input before the next one arrives.
                Sleep(40);
            }
            // Set only after the last step has run; the pumping thread polls it through Done, and
            // the atomic makes the write visible to it.
            m_bDone = true;
        });
    }
    // Joining waits for the steps to finish, so the thread never outlives the object whose this it
    // captured.
    ~MousePlayer() {
        if (m_oThread.joinable()) m_oThread.join();
    }
    bool Done() const { return m_bDone; }

private:
    std::atomic<bool> m_bDone{false};
    std::thread m_oThread;
};

// Press on p_ptFrom, move in small steps to p_ptTo (staying p_lHoldMs there),
// release.
std::vector<std::function<void()>> DragSteps(POINT p_ptFrom, POINT p_ptTo, int p_lHoldMs = 0) {
    std::vector<std::function<void()>> steps;
    steps.push_back([=] { MoveMouseTo(p_ptFrom); });
    steps.push_back([] { MouseButton(MOUSEEVENTF_LEFTDOWN); });
    // Eight intermediate moves; from (0,0) to (80,40), for example, step 4 lands on (40,20).
    // Multiplying before dividing keeps step 8 exactly on p_ptTo.
    const int count = 8;
    for (int i = 1; i <= count; ++i)
        steps.push_back([=] {
            MoveMouseTo(POINT{p_ptFrom.x + (p_ptTo.x - p_ptFrom.x) * i / count,
                              p_ptFrom.y + (p_ptTo.y - p_ptFrom.y) * i / count});
        });
    // One step for every 40 ms held, matching the player's pause; 1600 ms gives 40 steps. x
    // alternates between p_ptTo.x and p_ptTo.x + 1, so the pointer keeps moving and input keeps
    // arriving while it rests on the target.
    for (int held = 0; held < p_lHoldMs; held += 40)
        steps.push_back([=] { MoveMouseTo(POINT{p_ptTo.x + (held / 40) % 2, p_ptTo.y}); });
    steps.push_back([] { MouseButton(MOUSEEVENTF_LEFTUP); });
    return steps;
}

// Fixture with one hosted tree: Alpha (with the child Alpha one), Beta and Gamma at the root, drag
// and drop modes set to 1, and an empty event log.
class TreeDragDropTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        tree = std::make_unique<HostedTree>(20, 20, 230, 220);
        ASSERT_EQ(tree->created, S_OK);
        ASSERT_TRUE(tree->Initialize());
        a = tree->Add(0, 0, L"a", L"Alpha");
        tree->Add(a, 0, L"a1", L"Alpha one");
        b = tree->Add(0, 0, L"b", L"Beta");
        c = tree->Add(0, 0, L"c", L"Gamma");
        // Mode 1 is the value the cross-tree tests below call manual; both modes are set so a node
        // can be dragged from this tree and dropped back on it.
        tree->host.Put(idOLEDragMode, {1});
        tree->host.Put(idOLEDropMode, {1});
        // Adding nodes can fire events; clearing the log leaves only what the test itself causes.
        tree->log.Clear();
    }
    void TearDown() override {
        // Releasing the button here, even after a failed test, keeps the left button from staying
        // down for later tests.
        MouseButton(MOUSEEVENTF_LEFTUP);
        tree.reset();
    }

    // Screen point on a node's label, moved p_lDy pixels within its row; the tests use +3 for the
    // lower half and -4 for the upper half.
    POINT Label(HostedTree& p_oTree, LONG p_lNode, int p_lDy = 0) {
        POINT point = p_oTree.PointOnNode(p_oTree.ItemOf(p_lNode));
        point.y += p_lDy;
        return point;
    }
    // Plays the steps on another thread while this one pumps messages in 10 ms slices, for at most
    // 15 s, until every step has run; then pumps 200 ms more so events raised after the release
    // still reach the log. The player's destructor joins its thread before Play returns.
    void Play(std::vector<std::function<void()>> p_aSteps) {
        MousePlayer player(std::move(p_aSteps));
        qmtest::PumpUntil([&] {
            tree->Pump(10);
            return player.Done();
        }, 15000);
        tree->Pump(200);
    }
    // Lets the source allow copy and move.
    void AllowDrags(HostedTree& p_oTree, LONG p_lEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE) {
        // Replaces any earlier handler on that tree's log. OLEStartDrag gets p_lEffects written
        // into the by-reference argument SetRefArg indexes as 1; OLEDragDrop is passed on to
        // OnDrop. p_oTree is captured by reference, so the tree must outlive the handler.
        p_oTree.log.handler = [this, &p_oTree, p_lEffects](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
            if (p_oEvent.lDispId == idOLEStartDragEvent) SetRefArg(p_pParams, 1, p_lEffects);
            if (p_oEvent.lDispId == idOLEDragDropEvent) OnDrop(p_oTree, p_pParams);
        };
    }
    // What a host's OLEDragDrop handler asks.
    void OnDrop(HostedTree& p_oTree, DISPPARAMS* p_pParams) {
        // DISPPARAMS holds arguments last first, so the final element of rgvarg is the event's
        // first argument, the data object, passed by reference as IDispatch**.
        IDispatch** data = p_pParams->rgvarg[p_pParams->cArgs - 1].ppdispVal;
        qm::AxValue result;
        // The control's own helpers are asked about the data first, filling dropIsMine,
        // dragWindow, dragNode, dropNode and insertAfter for the test to check.
        p_oTree.host.Call(idOLEIsMyFormat, {qm::AxValue::ByRef(data)}, &result);
        dropIsMine = result.Bool();
        p_oTree.host.Call(idOLEGetDragInfo,
                          {qm::AxValue::ByRef(data), qm::AxValue::ByRef(&dragWindow), qm::AxValue::ByRef(&dragNode)},
                          &result);
        dragInfoRead = result.Bool();
        VARIANT_BOOL after = VARIANT_FALSE;
        p_oTree.host.Call(idOLEGetDropInfo, {qm::AxValue::ByRef(&dropNode), qm::AxValue::ByRefBool(&after)});
        insertAfter = after != VARIANT_FALSE;
        // The data as a host reads it, late-bound: the node's text and the
        // private format.
        DISPID getData = 2, getFormat = 3;
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I2;
        // A clipboard format travels as a VT_I2; CF_TEXT asks for the dragged node's text.
        arg.iVal = CF_TEXT;
        DISPPARAMS one = {&arg, nullptr, 1, 0};
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED((*data)->Invoke(getData, IID_NULL, 0, DISPATCH_METHOD, &one, &value, nullptr, nullptr)) &&
            value.vt == VT_BSTR)
            dragText = value.bstrVal;
        VariantClear(&value);
        // The format number does not fit in a signed short, so the cast stores its bit pattern in
        // iVal; getFormat must then answer VT_BOOL true.
        arg.iVal = static_cast<short>(0xB044);
        if (SUCCEEDED((*data)->Invoke(getFormat, IID_NULL, 0, DISPATCH_METHOD, &one, &value, nullptr, nullptr)))
            offersNodeFormat = value.vt == VT_BOOL && value.boolVal;
        // The drop moves the node.
        SetRefArg(p_pParams, 1, DROPEFFECT_MOVE);
    }

    // The fields below are filled by OnDrop or by a test's own handler and read by the test
    // afterwards; tests that drag more than once reset them first.
    Apartment apartment;
    std::unique_ptr<HostedTree> tree;
    LONG a = 0, b = 0, c = 0;
    bool dropIsMine = false;
    bool dragInfoRead = false;
    LONG dragWindow = 0;
    LONG dragNode = 0;
    LONG dropNode = 0;
    bool insertAfter = false;
    std::wstring dragText;
    bool offersNodeFormat = false;
};

// A drag from Alpha dropped on the lower half of Gamma: the events come in order, and OnDrop reads
// back the source window, the dragged and target nodes, after-insertion, the text and the format.
TEST_F(TreeDragDropTest, DraggingANodeOntoAnotherRaisesTheDragEventsInOrder) {
    AllowDrags(*tree);
    // Drop on the lower half of Gamma's row.
    Play(DragSteps(Label(*tree, a), Label(*tree, c, 3)));

    const std::vector<std::wstring> names = tree->log.Names();
    ASSERT_GE(tree->log.Count(L"OLEStartDrag"), 1) << Join(names);
    ASSERT_EQ(tree->log.Count(L"OLEDragDrop"), 1) << Join(names);
    ASSERT_EQ(tree->log.Count(L"OLECompleteDrag"), 1) << Join(names);
    // Index of the first event with that name in the log.
    auto position = [&](const std::wstring& p_sName) {
        return std::find(names.begin(), names.end(), p_sName) - names.begin();
    };
    EXPECT_LT(position(L"OLEStartDrag"), position(L"OLEDragOver"));
    EXPECT_LT(position(L"OLEDragOver"), position(L"OLEDragDrop"));
    EXPECT_LT(position(L"OLEDragDrop"), position(L"OLECompleteDrag"));
    EXPECT_EQ(tree->log.Find(L"OLEDragOver")->aArgs.back(), 0) << "the first drag-over is the entry";
    EXPECT_EQ(tree->log.Find(L"OLECompleteDrag")->aArgs, std::vector<LONG>{DROPEFFECT_MOVE});
    EXPECT_EQ(tree->GetLong(idSelectedNode), a) << "a drag selects its node";

    EXPECT_TRUE(dropIsMine);
    EXPECT_TRUE(dragInfoRead);
    // The control reports the window handle as a LONG, so the expected value is the tree's HWND
    // truncated the same way.
    EXPECT_EQ(dragWindow, static_cast<LONG>(reinterpret_cast<LONG_PTR>(tree->Tree())));
    EXPECT_EQ(dragNode, a);
    EXPECT_EQ(dropNode, c);
    EXPECT_TRUE(insertAfter) << "dropped on the lower half of the row";
    EXPECT_EQ(dragText, L"Alpha");
    EXPECT_TRUE(offersNodeFormat);
}

// With the default insert style the upper half of a row means before; once idOLEDragInsertStyle is
// 1, the same upper-half drop on Beta is reported as after.
TEST_F(TreeDragDropTest, UpperHalfInsertsBeforeAndDropHiliteAlwaysAfter) {
    AllowDrags(*tree);
    Play(DragSteps(Label(*tree, a), Label(*tree, c, -4)));
    ASSERT_EQ(tree->log.Count(L"OLEDragDrop"), 1) << Join(tree->log.Names());
    EXPECT_EQ(dropNode, c);
    EXPECT_FALSE(insertAfter);

    tree->host.Put(idOLEDragInsertStyle, {1});
    tree->log.Clear();
    Play(DragSteps(Label(*tree, a), Label(*tree, b, -4)));
    ASSERT_EQ(tree->log.Count(L"OLEDragDrop"), 1) << Join(tree->log.Names());
    EXPECT_EQ(dropNode, b);
    EXPECT_TRUE(insertAfter) << "drop-hilite style reports after";
}

TEST_F(TreeDragDropTest, ASourceThatAllowsNothingHasNoDrag) {
    // No handler: AllowedEffects stays 0.
    Play(DragSteps(Label(*tree, a), Label(*tree, c)));
    // OLEStartDrag still fires, but with no effect allowed no OLE drag begins, so no drag-over,
    // drop or completion events follow.
    EXPECT_EQ(tree->log.Count(L"OLEStartDrag"), 1) << Join(tree->log.Names());
    EXPECT_EQ(tree->log.Count(L"OLEDragOver"), 0);
    EXPECT_EQ(tree->log.Count(L"OLEDragDrop"), 0);
    EXPECT_EQ(tree->log.Count(L"OLECompleteDrag"), 0);
}

// The source allows only move, but every OLEDragOver answers none, so OLE never drops and the
// source hears none as the result.
TEST_F(TreeDragDropTest, AHandlerThatRefusesTheDropRemovesTheMark) {
    tree->host.Put(idOLEDragInsertStyle, {1});
    std::vector<LONG> hilitedAfterRefusal;
    tree->log.handler = [&](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
        if (p_oEvent.lDispId == idOLEStartDragEvent) SetRefArg(p_pParams, 1, DROPEFFECT_MOVE);
        // Answering none in every drag-over is how a host refuses the drop while it is still in
        // progress.
        if (p_oEvent.lDispId == idOLEDragOverEvent) SetRefArg(p_pParams, 1, DROPEFFECT_NONE);
    };
    Play(DragSteps(Label(*tree, a), Label(*tree, c)));
    EXPECT_GE(tree->log.Count(L"OLEDragOver"), 1);
    EXPECT_EQ(tree->log.Count(L"OLEDragDrop"), 0) << "nothing accepted the drop";
    ASSERT_EQ(tree->log.Count(L"OLECompleteDrag"), 1);
    EXPECT_EQ(tree->log.Find(L"OLECompleteDrag")->aArgs, std::vector<LONG>{DROPEFFECT_NONE});
    // The drop mark (drop-hilite style) is off the target.
    EXPECT_NE(SendMessageW(tree->Tree(), TVM_GETNEXTITEM, TVGN_DROPHILITE, 0),
              reinterpret_cast<LRESULT>(tree->ItemOf(c)));
}

// With auto-expand on, holding a drag over the collapsed Alpha for 1.6 s must expand it.
TEST_F(TreeDragDropTest, HoveringOnACollapsedNodeExpandsIt) {
    tree->host.Put(idOLEDragAutoExpand, {true});
    AllowDrags(*tree);
    ASSERT_FALSE(tree->GetBool(idNodeExpanded, {a}));
    Play(DragSteps(Label(*tree, c), Label(*tree, a), 1600));
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {a})) << Join(tree->log.Names());
}

// Forty more nodes make the list taller than the window; with the last one scrolled into view, a
// drag held at the top edge must scroll towards the start of the list.
TEST_F(TreeDragDropTest, DraggingNearTheTopEdgeScrollsUp) {
    std::vector<LONG> nodes;
    for (int i = 0; i < 40; ++i) nodes.push_back(tree->Add(0, 0, L"n" + std::to_wstring(i), L"Node " + std::to_wstring(i)));
    const DISPID firstVisible = 0x68030024;
    // Scrolling the last node into view leaves Alpha, the first node, out of sight, which the
    // ASSERT below confirms, so there is room to scroll up.
    tree->host.Call(idEnsureVisible, {nodes.back()});
    const LONG before = tree->GetLong(firstVisible);
    ASSERT_NE(before, a);
    AllowDrags(*tree);
    // From a node in the middle to the top row's upper part, and wait there.
    const LONG middle = tree->GetLong(0x68030021, {tree->GetLong(0x68030021, {before})});
    // Two pixels below the top of the tree's client area, turned into screen coordinates like the
    // points Label gives.
    POINT top = {40, 2};
    ClientToScreen(tree->Tree(), &top);
    // Held there for 600 ms, that is 15 hold steps.
    Play(DragSteps(Label(*tree, middle), top, 600));
    const LONG after = tree->GetLong(firstVisible);
    EXPECT_NE(after, before) << Join(tree->log.Names());
    // Scrolled up: the first node shown now comes before the one shown first
    // before.
    bool above = false;
    // Walks from before by the id 0x68030022 until it meets after or gets 0; meeting after shows
    // the new first visible node lies on that side of the old one.
    for (LONG node = tree->GetLong(0x68030022, {before}); node && !above; node = tree->GetLong(0x68030022, {node}))
        above = node == after;
    EXPECT_TRUE(above);
}

// A node dragged from the fixture's tree to a second control: the target takes the drop only while
// its drop mode is manual, and the source then hears copy; in every other state it hears none and
// Beta stays.
TEST_F(TreeDragDropTest, ANodeDroppedOnAnotherTreeNamesItsSource) {
    // A second control in the same window, to the right of the first.
    EventLog otherLog;
    qm::AxHost other;
    other.SetObserver(&otherLog);
    // The second control shares the fixture's window, to the right of the first tree, so one drag
    // can cross from one to the other.
    ASSERT_EQ(other.Create(kProgId, tree->window.Handle(), RECT{270, 20, 395, 240}), S_OK);
    qm::AxValue result;
    ASSERT_EQ(other.Call(idInitialize, {}, &result), S_OK);
    ASSERT_TRUE(result.Bool());
    other.Call(idAddNode, {0, 0, L"x", L"Target"}, &result);
    const LONG target = result.Long();
    ASSERT_NE(target, 0);
    // The target's handler reads the drag info from the data through its own control and answers
    // copy, which the source then hears in OLECompleteDrag.
    otherLog.handler = [&](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
        if (p_oEvent.lDispId != idOLEDragDropEvent) return;
        IDispatch** data = p_pParams->rgvarg[p_pParams->cArgs - 1].ppdispVal;
        qm::AxValue mine;
        other.Call(idOLEIsMyFormat, {qm::AxValue::ByRef(data)}, &mine);
        dropIsMine = mine.Bool();
        other.Call(idOLEGetDragInfo,
                   {qm::AxValue::ByRef(data), qm::AxValue::ByRef(&dragWindow), qm::AxValue::ByRef(&dragNode)}, &mine);
        dragInfoRead = mine.Bool();
        SetRefArg(p_pParams, 1, DROPEFFECT_COPY);
    };
    AllowDrags(*tree);

    // The control's hWnd property, read back as a LONG and widened to an HWND so ClientToScreen
    // can use it.
    HWND otherTree = reinterpret_cast<HWND>(static_cast<LONG_PTR>([&] {
        qm::AxValue hWnd;
        other.Get(idhWnd, {}, hWnd);
        return hWnd.Long();
    }()));
    // Near the top of the second tree's client area, on the row of Target, its only node.
    POINT onTarget = {30, 8};
    ClientToScreen(otherTree, &onTarget);

    // Only a tree whose host asked for drops takes one; any other answers
    // the source that nothing was done, so a source that moves keeps what
    // it dragged.
    const struct {
        const char* sWhat;
        LONG lDropMode;  // -1: left as the control starts
        LONG lCompleted;
    } steps[] = {
        {"drop mode never set", -1, DROPEFFECT_NONE},
        {"drop mode manual", 1, DROPEFFECT_COPY},
        {"drop mode switched off again", 0, DROPEFFECT_NONE},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sWhat);
        // The drop mode stays set on the second control between rows, so the third row switches
        // off the mode the second one turned on.
        if (step.lDropMode >= 0) other.Put(idOLEDropMode, {step.lDropMode});
        otherLog.Clear();
        tree->log.Clear();
        dropIsMine = dragInfoRead = false;
        dragWindow = dragNode = 0;
        Play(DragSteps(Label(*tree, b), onTarget));

        const bool taken = step.lCompleted != DROPEFFECT_NONE;
        EXPECT_EQ(otherLog.Count(L"OLEDragOver") > 0, taken) << Join(otherLog.Names());
        ASSERT_EQ(otherLog.Count(L"OLEDragDrop"), taken ? 1 : 0) << Join(otherLog.Names());
        ASSERT_EQ(tree->log.Count(L"OLECompleteDrag"), 1);
        EXPECT_EQ(tree->log.Find(L"OLECompleteDrag")->aArgs, std::vector<LONG>{step.lCompleted});
        EXPECT_EQ(tree->log.Count(L"OLEDragDrop"), 0);
        // Neither tree's handler removes nodes, so Beta keeps its text whatever the source is
        // told.
        EXPECT_EQ(tree->Text(b), L"Beta");
        // The drag info is checked only when the drop was taken, since the target's handler runs
        // only then.
        if (!taken) continue;
        EXPECT_TRUE(dropIsMine);
        EXPECT_TRUE(dragInfoRead);
        EXPECT_EQ(dragWindow, static_cast<LONG>(reinterpret_cast<LONG_PTR>(tree->Tree())));
        EXPECT_EQ(dragNode, b);
    }
    // Tears down the second control before the fixture's tree and window go away.
    other.Destroy();
}

// Someone else's data object with one format in global memory: the bytes
// of p_sText, without a terminator. Lives on the test's stack.
class OneFormatData final : public IDataObject {
public:
    OneFormatData(const std::wstring& p_sText, CLIPFORMAT p_cfFormat) : m_sText(p_sText), m_cfFormat(p_cfFormat) {}
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, IID_IDataObject)) {
            *p_ppv = static_cast<IDataObject*>(this);
            return S_OK;
        }
        *p_ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the object lives on the test's stack and Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Copies the text into freshly allocated global memory; with pUnkForRelease null, the receiver
    // owns the handle and frees it. For L"H:1;N:2" that is 7 characters, 14 bytes.
    STDMETHODIMP GetData(FORMATETC* p_pFormat, STGMEDIUM* p_pMedium) override {
        if (QueryGetData(p_pFormat) != S_OK) return DV_E_FORMATETC;
        const size_t bytes = m_sText.size() * sizeof(wchar_t);
        p_pMedium->tymed = TYMED_HGLOBAL;
        p_pMedium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, bytes);
        p_pMedium->pUnkForRelease = nullptr;
        // Empty text allocates zero bytes and copies nothing.
        if (bytes) memcpy(GlobalLock(p_pMedium->hGlobal), m_sText.data(), bytes);
        GlobalUnlock(p_pMedium->hGlobal);
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* p_pFormat) override {
        // Only its single format is offered, and only when the caller accepts TYMED_HGLOBAL among
        // the media it lists.
        return p_pFormat->cfFormat == m_cfFormat && (p_pFormat->tymed & TYMED_HGLOBAL) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::wstring m_sText;
    CLIPFORMAT m_cfFormat;
};

// A drag source of the kind that deletes what it dragged once told it was
// moved (a text box): it lets go after a few turns of OLE's drag loop,
// wherever the pointer is then. Lives on the test's stack.
class LetGoSource final : public IDropSource {
public:
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, IID_IDropSource)) {
            *p_ppv = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *p_ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Escape cancels; otherwise calls 1 to 5 go on and the sixth drops, wherever the pointer then
    // is.
    STDMETHODIMP QueryContinueDrag(BOOL p_bEscape, DWORD) override {
        if (p_bEscape) return DRAGDROP_S_CANCEL;
        return ++turns < 6 ? S_OK : DRAGDROP_S_DROP;
    }
    STDMETHODIMP GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

    // The test reads turns afterwards to show OLE's drag loop really ran to the drop.
    int turns = 0;
};

// A foreign source drops text on the tree via DoDragDrop; the source must hear move only when the
// drop mode is manual and the host's OLEDragDrop answered move, and no node is ever added.
TEST(TreeDropModeTest, TheSourceHearsOfAMoveOnlyWhenTheHostTookTheDrop) {
    Apartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    const struct {
        const char* sWhat;
        std::vector<LONG> aDropModes;  // set one after the other; none: left as the control starts
        LONG lHostEffect;              // what the host's OLEDragDrop answers
        int lDropsHeard;
        DWORD dwExpected;
    } cases[] = {
        {"drop mode never set", {}, DROPEFFECT_MOVE, 0, DROPEFFECT_NONE},
        {"drop mode manual", {1}, DROPEFFECT_MOVE, 1, DROPEFFECT_MOVE},
        {"drop mode manual, the host refuses", {1}, DROPEFFECT_NONE, 1, DROPEFFECT_NONE},
        {"drop mode switched off again", {1, 0}, DROPEFFECT_MOVE, 0, DROPEFFECT_NONE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sWhat);
        // Each case builds its own tree, so a drop mode set in one case does not carry into the
        // next.
        HostedTree tree;
        ASSERT_EQ(tree.created, S_OK);
        ASSERT_TRUE(tree.Initialize());
        const LONG node = tree.Add(0, 0, L"n", L"Inbox");
        // The modes are applied in order, so {1, 0} ends with the drop mode off.
        for (LONG mode : test.aDropModes) tree.host.Put(idOLEDropMode, {mode});
        tree.log.handler = [&](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
            if (p_oEvent.lDispId == idOLEDragDropEvent) SetRefArg(p_pParams, 1, test.lHostEffect);
        };
        // OLE's drag loop targets the window under the real pointer, so the pointer is put on the
        // node before the drag begins.
        MoveMouseTo(tree.PointOnNode(tree.ItemOf(node)));
        tree.Pump(60);

        OneFormatData text(L"typed text", CF_UNICODETEXT);
        LetGoSource source;
        DWORD effect = DROPEFFECT_NONE;
        // DoDragDrop is modal on this thread; LetGoSource drops on its sixth turn and the final
        // effect lands in effect.
        DoDragDrop(&text, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect);
        tree.Pump(30);

        EXPECT_GE(source.turns, 6);
        EXPECT_EQ(effect, test.dwExpected);
        EXPECT_EQ(tree.log.Count(L"OLEDragDrop"), test.lDropsHeard) << Join(tree.log.Names());
        // Whatever the case, the tree still holds only its one node.
        EXPECT_EQ(tree.GetLong(idNodeCount), 1);
    }
}

// Called directly, the tree's drop target answers none from DragEnter, DragOver and Drop alike
// while no drop mode is set, and raises no drag events.
TEST(TreeDropModeTest, WithoutADropModeEveryCallOfTheDropTargetAnswersNone) {
    Apartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    ASSERT_TRUE(tree.Initialize());
    const LONG node = tree.Add(0, 0, L"n", L"Inbox");
    // The target OLE finds on the control's window for a source.
    auto* target = static_cast<IDropTarget*>(GetPropW(tree.host.ControlWindow(), L"OleDropTargetInterface"));
    ASSERT_NE(target, nullptr);
    const POINT point = tree.PointOnNode(tree.ItemOf(node));
    const POINTL at = {point.x, point.y};
    OneFormatData text(L"typed text", CF_UNICODETEXT);

    // Both effects are offered afresh before each call, because each call overwrites effect with
    // its answer.
    const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    DWORD effect = offered;
    EXPECT_EQ(target->DragEnter(&text, MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "DragEnter";
    effect = offered;
    EXPECT_EQ(target->DragOver(MK_LBUTTON, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "DragOver";
    effect = offered;
    EXPECT_EQ(target->Drop(&text, 0, at, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE)) << "Drop";
    tree.Pump(30);
    EXPECT_EQ(tree.log.Count(L"OLEDragOver"), 0) << Join(tree.log.Names());
    EXPECT_EQ(tree.log.Count(L"OLEDragDrop"), 0) << Join(tree.log.Names());
    EXPECT_EQ(tree.GetLong(idNodeCount), 1);
}

// OLEGetDragInfo reads the text of the data as H:<window>;N:<node>; the table shows what each
// malformed form leaves in the two outputs and whether the call returns true.
TEST(TreeDragInfoTest, DragInfoIsReadOnlyFromWellFormedData) {
    Apartment apartment;
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    // Works without the tree window.
    struct Case {
        const wchar_t* text;
        bool result;
        LONG window;  // 99: left as it was
        LONG node;
    };
    // In the second case both parts are read, yet a zero node makes the result false.
    const Case cases[] = {
        {L"H:123;N:456", true, 123, 456},
        {L"H:123;N:0", false, 123, 0},
        {L"H:abc;N:77", true, 99, 77},  // an unreadable part leaves its argument alone
        {L"H:1;N:", false, 99, 99},     // six characters: too short
        {L"X:123;N:456", false, 99, 99},
        {L"H:;N:45", false, 99, 99},    // ";N:" at position 3
        {L"H:1234", false, 99, 99},     // no ";N:"
        {L"", false, 99, 99},
    };
    for (const Case& test : cases) {
        // With this format number OLEIsMyFormat answers true for every case below, whatever the
        // text.
        OneFormatData data(test.text, 0xB044);
        // The control reads any object that offers the data; it asks the
        // object for IDataObject and calls nothing else of it.
        IDispatch* object = reinterpret_cast<IDispatch*>(static_cast<IDataObject*>(&data));
        // Both outputs are seeded with 99 so the table can tell which of them the call wrote.
        LONG window = 99, node = 99;
        qm::AxValue result;
        ASSERT_EQ(tree.host.Call(idOLEGetDragInfo,
                                 {qm::AxValue::ByRef(&object), qm::AxValue::ByRef(&window), qm::AxValue::ByRef(&node)},
                                 &result),
                  S_OK);
        EXPECT_EQ(result.Bool(), test.result) << qm::Narrow(test.text);
        EXPECT_EQ(window, test.window) << qm::Narrow(test.text);
        EXPECT_EQ(node, test.node) << qm::Narrow(test.text);
        tree.host.Call(idOLEIsMyFormat, {qm::AxValue::ByRef(&object)}, &result);
        EXPECT_TRUE(result.Bool());
    }
    // Text alone is not a node.
    OneFormatData text(L"H:1;N:2", CF_UNICODETEXT);
    IDispatch* object = reinterpret_cast<IDispatch*>(static_cast<IDataObject*>(&text));
    qm::AxValue result;
    tree.host.Call(idOLEIsMyFormat, {qm::AxValue::ByRef(&object)}, &result);
    EXPECT_FALSE(result.Bool());
    LONG window = 0, node = 0;
    tree.host.Call(idOLEGetDragInfo,
                   {qm::AxValue::ByRef(&object), qm::AxValue::ByRef(&window), qm::AxValue::ByRef(&node)}, &result);
    EXPECT_FALSE(result.Bool());
}

// A call as a script host makes it: each argument a variable passed by
// reference as a VARIANT (VT_VARIANT | VT_BYREF), last argument first.
HRESULT CallAsScript(IDispatch* p_pControl, DISPID p_lDispId, std::vector<VARIANT*> p_aVariables, VARIANT* p_pResult) {
    // Arguments are stored last first, so variables {d, w, n} become rgvarg {n, w, d}, matching
    // DISPPARAMS order.
    std::vector<VARIANTARG> args(p_aVariables.size());
    for (size_t i = 0; i < p_aVariables.size(); ++i) {
        VARIANTARG& arg = args[p_aVariables.size() - 1 - i];
        VariantInit(&arg);
        arg.vt = VT_VARIANT | VT_BYREF;
        arg.pvarVal = p_aVariables[i];
    }
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // When a result is wanted, the method and property-get flags go together, the form the tests
    // here give to script-host calls.
    const WORD flags = p_pResult ? DISPATCH_METHOD | DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    UINT argErr = 0;
    return p_pControl->Invoke(p_lDispId, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, p_pResult, nullptr, &argErr);
}

VARIANT ScriptNumber(VARTYPE p_vt, LONG p_lValue) {
    VARIANT value;
    VariantInit(&value);
    value.vt = p_vt;
    // Only VT_I2 and VT_I4 get a value; any other type, VT_EMPTY included, leaves the variant
    // empty.
    if (p_vt == VT_I2)
        value.iVal = static_cast<short>(p_lValue);
    else if (p_vt == VT_I4)
        value.lVal = p_lValue;
    return value;
}

// Script-style calls pass each argument as a by-reference VARIANT; the control must read the data
// object through them, leave it as it was, and write the window and node back as VT_I4.
TEST(TreeScriptHostTest, DragHelpersTakeVariablesPassedByReference) {
    Apartment apartment;
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    IDispatch* control = tree.host.Dispatch();
    ASSERT_NE(control, nullptr);

    const struct {
        const wchar_t* sText;
        CLIPFORMAT cfFormat;
        // The types differ per case to show that VT_EMPTY and VT_I2 variables alike come back as
        // VT_I4.
        VARTYPE vtWindow;  // how the script's variable holds the window before the call
        bool bMine;
        bool bDragInfo;
        LONG lWindow;  // 99: left as it was
        LONG lNode;
    } cases[] = {
        {L"H:123;N:456", 0xB044, VT_EMPTY, true, true, 123, 456},
        {L"H:abc;N:77", 0xB044, VT_I2, true, true, 99, 77},
        {L"H:1;N:2", CF_UNICODETEXT, VT_I4, false, false, 99, 99},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(qm::Narrow(test.sText));
        OneFormatData data(test.sText, test.cfFormat);
        IDispatch* object = reinterpret_cast<IDispatch*>(static_cast<IDataObject*>(&data));
        VARIANT dataVariable;
        VariantInit(&dataVariable);
        dataVariable.vt = VT_DISPATCH;
        dataVariable.pdispVal = object;

        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(CallAsScript(control, idOLEIsMyFormat, {&dataVariable}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal != VARIANT_FALSE, test.bMine);
        // The data variable must still hold the same object afterwards; it is read, not replaced.
        EXPECT_EQ(dataVariable.vt, VT_DISPATCH);
        EXPECT_EQ(dataVariable.pdispVal, object);

        VARIANT window = ScriptNumber(test.vtWindow, 99);
        VARIANT node = ScriptNumber(VT_I4, 99);
        VariantInit(&result);
        ASSERT_EQ(CallAsScript(control, idOLEGetDragInfo, {&dataVariable, &window, &node}, &result), S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal != VARIANT_FALSE, test.bDragInfo);
        EXPECT_EQ(dataVariable.vt, VT_DISPATCH);
        EXPECT_EQ(dataVariable.pdispVal, object);
        // Written back as the typed interface has them: long.
        EXPECT_EQ(window.vt, VT_I4);
        EXPECT_EQ(window.lVal, test.lWindow);
        EXPECT_EQ(node.vt, VT_I4);
        EXPECT_EQ(node.lVal, test.lNode);
    }

    // Arguments a script cannot be given are still refused.
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"no object");
    VARIANT result;
    VariantInit(&result);
    // A string where an object is expected is refused with DISP_E_TYPEMISMATCH, and the variable
    // keeps its string.
    EXPECT_EQ(CallAsScript(control, idOLEIsMyFormat, {&text}, &result), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(text.vt, VT_BSTR);
    VariantClear(&text);
    VARIANT one = ScriptNumber(VT_I4, 1);
    // OLEGetDropInfo needs two variables; one gives DISP_E_BADPARAMCOUNT.
    EXPECT_EQ(CallAsScript(control, idOLEGetDropInfo, {&one}, nullptr), DISP_E_BADPARAMCOUNT);
}

// During a drag held over the lower half of Beta, OLEGetDropInfo must fill script variables with
// VT_I4 and VT_BOOL and also answer a compiled host's typed references.
TEST(TreeScriptHostTest, DropInfoIsWrittenIntoTheScriptsVariables) {
    Apartment apartment;
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    ASSERT_TRUE(tree.Initialize());
    tree.Add(0, 0, L"a", L"Alpha");
    const LONG target = tree.Add(0, 0, L"b", L"Beta");
    tree.host.Put(idOLEDropMode, {1});
    // A drag held over the lower half of Beta's row.
    auto* dropTarget = static_cast<IDropTarget*>(GetPropW(tree.host.ControlWindow(), L"OleDropTargetInterface"));
    ASSERT_NE(dropTarget, nullptr);
    POINT point = tree.PointOnNode(tree.ItemOf(target));
    // Three pixels below the label point puts the drag in the lower half of Beta's row, which must
    // come back as after.
    point.y += 3;
    OneFormatData text(L"typed text", CF_UNICODETEXT);
    DWORD effect = DROPEFFECT_COPY;
    ASSERT_EQ(dropTarget->DragEnter(&text, MK_LBUTTON, POINTL{point.x, point.y}, &effect), S_OK);
    effect = DROPEFFECT_COPY;
    // DragEnter and DragOver with the drop mode set let the control record Beta as the node under
    // the drag.
    ASSERT_EQ(dropTarget->DragOver(MK_LBUTTON, POINTL{point.x, point.y}, &effect), S_OK);

    VARIANT node;
    VARIANT after;
    VariantInit(&node);
    VariantInit(&after);
    EXPECT_EQ(CallAsScript(tree.host.Dispatch(), idOLEGetDropInfo, {&node, &after}, nullptr), S_OK);
    EXPECT_EQ(node.vt, VT_I4);
    EXPECT_EQ(node.lVal, target);
    EXPECT_EQ(after.vt, VT_BOOL);
    EXPECT_EQ(after.boolVal, VARIANT_TRUE);

    // A compiled host's typed references are answered as before.
    LONG typedNode = 0;
    VARIANT_BOOL typedAfter = VARIANT_FALSE;
    EXPECT_EQ(tree.host.Call(idOLEGetDropInfo, {qm::AxValue::ByRef(&typedNode), qm::AxValue::ByRefBool(&typedAfter)}),
              S_OK);
    EXPECT_EQ(typedNode, target);
    EXPECT_EQ(typedAfter, VARIANT_TRUE);
    // DragLeave ends the drag this test started by hand.
    dropTarget->DragLeave();
}

// ---------------------------------------------------------------- label editing

class TreeLabelEditTest : public ::testing::Test {
protected:
    // Fixture with label editing on, two root nodes, the host focused so keys reach the tree, and
    // an empty log.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        tree = std::make_unique<HostedTree>();
        ASSERT_EQ(tree->created, S_OK);
        ASSERT_TRUE(tree->Initialize());
        tree->host.Put(idLabelEdit, {true});
        node = tree->Add(0, 0, L"n", L"Drafts");
        tree->Add(0, 0, L"m", L"Sent");
        tree->host.Focus();
        tree->Pump(30);
        tree->log.Clear();
    }
    // Returns what idStartLabelEdit answered; the pump lets the edit window appear.
    bool StartEdit() {
        qm::AxValue result;
        tree->host.Call(idStartLabelEdit, {node}, &result);
        tree->Pump(30);
        return result.Bool();
    }
    // Each character is sent as a virtual key; capital letters share their codes with the keys,
    // and without Shift the edit receives lower case, so "OLD" becomes old.
    void Type(const char* p_sKeys) {
        for (const char* key = p_sKeys; *key; ++key) tree->Key(static_cast<BYTE>(*key));
    }
    // The tree's edit window while a label is being edited, otherwise null.
    HWND Edit() { return reinterpret_cast<HWND>(SendMessageW(tree->Tree(), TVM_GETEDITCONTROL, 0, 0)); }

    Apartment apartment;
    std::unique_ptr<HostedTree> tree;
    LONG node = 0;
};

TEST_F(TreeLabelEditTest, TypedTextIsTakenWhenTheHostLeavesCancelAlone) {
    ASSERT_TRUE(StartEdit());
    ASSERT_NE(Edit(), nullptr);
    // Selecting all the text makes the typing replace the label rather than extend it.
    SendMessageW(Edit(), EM_SETSEL, 0, -1);
    Type("OLD");
    tree->Key(VK_RETURN);
    EXPECT_EQ(tree->Text(node), L"old");
    EXPECT_EQ(tree->log.Count(L"BeforeLabelEdit"), 1);
    EXPECT_EQ(tree->log.Count(L"AfterLabelEdit"), 1);
    EXPECT_EQ(tree->log.Count(L"KeyPress"), 0) << "the typing went to the edit window";
    const HeardEvent* after = tree->log.Find(L"AfterLabelEdit");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->aArgs[0], node);
    EXPECT_EQ(after->sText, L"old");
    // BeforeLabelEdit carries the node and a cancel argument of 0.
    EXPECT_EQ(tree->log.Find(L"BeforeLabelEdit")->aArgs, (std::vector<LONG>{node, 0}));
}

TEST_F(TreeLabelEditTest, EscapeKeepsTheLabelAndReportsAnEmptyText) {
    ASSERT_TRUE(StartEdit());
    SendMessageW(Edit(), EM_SETSEL, 0, -1);
    Type("X");
    tree->Key(VK_ESCAPE);
    EXPECT_EQ(tree->Text(node), L"Drafts");
    const HeardEvent* after = tree->log.Find(L"AfterLabelEdit");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->sText, L"");
}

TEST_F(TreeLabelEditTest, AHostThatCancelsKeepsTheOldLabel) {
    tree->log.handler = [](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
        // Writing -1 into argument 1 of AfterLabelEdit cancels the change; the event still reports
        // the typed text.
        if (p_oEvent.sName == L"AfterLabelEdit") SetRefArg(p_pParams, 1, -1);
    };
    ASSERT_TRUE(StartEdit());
    SendMessageW(Edit(), EM_SETSEL, 0, -1);
    Type("Z");
    tree->Key(VK_RETURN);
    EXPECT_EQ(tree->Text(node), L"Drafts");
    EXPECT_EQ(tree->log.Find(L"AfterLabelEdit")->sText, L"z");
}

TEST_F(TreeLabelEditTest, CancellingBeforeTheEditEndsItAtOnce) {
    tree->log.handler = [](HeardEvent& p_oEvent, DISPPARAMS* p_pParams) {
        // Writing -1 into argument 1 of BeforeLabelEdit cancels the edit before it starts.
        if (p_oEvent.sName == L"BeforeLabelEdit") SetRefArg(p_pParams, 1, -1);
    };
    StartEdit();
    tree->Pump(50);
    EXPECT_EQ(Edit(), nullptr) << "no edit window left to type into";
    Type("Q");
    EXPECT_EQ(tree->Text(node), L"Drafts");
}

// End then s gives Draftss, Home then x gives xDraftss: the keys moved the caret in the edit
// window, not the selection in the tree.
TEST_F(TreeLabelEditTest, NavigationKeysStayInTheEditWindow) {
    ASSERT_TRUE(StartEdit());
    tree->Key(VK_END);
    Type("S");
    tree->Key(VK_HOME);
    Type("X");
    tree->Key(VK_RETURN);
    EXPECT_EQ(tree->Text(node), L"xDraftss");
    EXPECT_EQ(tree->GetLong(idSelectedNode), node);
}

// EndLabelEdit with false keeps the typed ab; with true the second edit's typing is dropped and ab
// stays. Each edit raises its own AfterLabelEdit.
TEST_F(TreeLabelEditTest, EndLabelEditFromTheHost) {
    ASSERT_TRUE(StartEdit());
    SendMessageW(Edit(), EM_SETSEL, 0, -1);
    Type("AB");
    tree->host.Call(idEndLabelEdit, {false});
    tree->Pump(30);
    EXPECT_EQ(tree->Text(node), L"ab");
    ASSERT_TRUE(StartEdit());
    Type("C");
    tree->host.Call(idEndLabelEdit, {true});
    tree->Pump(30);
    EXPECT_EQ(tree->Text(node), L"ab");
    EXPECT_EQ(tree->log.Count(L"AfterLabelEdit"), 2) << "one per edit";
}

// ---------------------------------------------------------------- font

TEST(TreeFontTest, TakesTheAmbientFontAndFollowsChangesOfItsFontObject) {
    Apartment apartment;
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    // The container's ambient font, set before Initialize.
    FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(L"Courier New"), {}, FW_BOLD, DEFAULT_CHARSET, FALSE, FALSE,
                  FALSE};
    desc.cySize.int64 = 120000;  // 12 points
    IFontDisp* ambient = nullptr;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&ambient)), S_OK);
    // Set before Initialize, so the tree window already has this font when it is created.
    tree.host.SetAmbientFont(ambient);
    ASSERT_TRUE(tree.Initialize());

    auto windowFont = [&] {
        LOGFONTW font{};
        // WM_GETFONT gives the window's HFONT; GetObjectW reads it back as a LOGFONTW.
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(tree.Tree(), WM_GETFONT, 0, 0)), sizeof font, &font);
        return font;
    };
    HDC dc = GetDC(tree.Tree());
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(tree.Tree(), dc);
    // The font object says what it became (a face the machine lacks is
    // replaced); the tree window gets exactly that.
    auto expectFont = [&](IFontDisp* p_pFont) {
        IFont* font = nullptr;
        ASSERT_EQ(p_pFont->QueryInterface(IID_IFont, reinterpret_cast<void**>(&font)), S_OK);
        BSTR name = nullptr;
        CY size{};
        BOOL bold = FALSE, italic = FALSE;
        font->get_Name(&name);
        font->get_Size(&size);
        font->get_Bold(&bold);
        font->get_Italic(&italic);
        font->Release();
        const LOGFONTW actual = windowFont();
        EXPECT_EQ(std::wstring(actual.lfFaceName), std::wstring(name));
        // Font sizes are CY values scaled by 10000, rounded to whole points and then turned into
        // pixels; 12 pt at 96 dpi gives -MulDiv(12, 96, 72) = -16. A negative lfHeight is a
        // character height.
        EXPECT_EQ(actual.lfHeight, -MulDiv(static_cast<int>((size.int64 + 5000) / 10000), dpi, 72));
        EXPECT_EQ(actual.lfWeight, bold ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(actual.lfItalic != 0, italic != FALSE);
        SysFreeString(name);
    };
    expectFont(ambient);
    EXPECT_EQ(windowFont().lfWeight, FW_BOLD);

    // The control's font object is the one it uses: changing it applies.
    qm::AxValue value;
    ASSERT_EQ(tree.host.Get(idFont, {}, value), S_OK);
    ASSERT_EQ(value.Variant().vt, VT_DISPATCH);
    IFont* own = nullptr;
    ASSERT_EQ(value.Variant().pdispVal->QueryInterface(IID_IFont, reinterpret_cast<void**>(&own)), S_OK);
    CY size{};
    // 20 points in the same CY scale.
    size.int64 = 200000;
    const LONG before = windowFont().lfHeight;
    own->put_Size(size);
    own->put_Italic(TRUE);
    own->Release();
    expectFont(static_cast<IFontDisp*>(value.Variant().pdispVal));
    // A larger font has a more negative lfHeight, hence less-than.
    EXPECT_LT(windowFont().lfHeight, before) << "bigger";
    EXPECT_TRUE(windowFont().lfItalic);

    // A font set by the host replaces it.
    desc.lpstrName = const_cast<LPOLESTR>(L"Tahoma");
    desc.sWeight = FW_NORMAL;
    // 9 points, with the face and weight changed as well, so each part of the host's font must
    // show up in the window.
    desc.cySize.int64 = 90000;
    IFontDisp* other = nullptr;
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&other)), S_OK);
    EXPECT_EQ(tree.host.Put(idFont, {other}, true), S_OK);
    expectFont(other);
    EXPECT_EQ(windowFont().lfWeight, FW_NORMAL);
    other->Release();
    ambient->Release();
}

}  // namespace
