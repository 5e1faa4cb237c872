// The tree view's node model as a host meets it: created by ProgID without
// registration, called late-bound by dispatch id, over a real tree window.
#include "tests/treeview/TreeViewHarness.h"

namespace {

using namespace nwtest;

// Relation codes passed as the second argument of Add. rFirst, rLast and rSort place the new node
// among the children of the node given as the first argument, with 0 meaning the root level. rNext
// and rPrevious place it beside the given node, under that node's parent.
enum { rLast = 0, rFirst = 1, rSort = 2, rNext = 3, rPrevious = 4 };

// Each test gets its own apartment and a newly created hosted tree. SetUp stops the test unless
// the apartment started and the control was created with S_OK. Most tests call Initialize before
// anything else, because before that the node members do nothing.
class TreeNodesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        tree = std::make_unique<HostedTree>();
        ASSERT_EQ(tree->created, S_OK);
    }
    // The tree is released here, before the apartment member is torn down, so the control goes
    // away while COM is still running in this thread.
    void TearDown() override { tree.reset(); }

    // The texts of a node's children (of the root level for 0), in order.
    std::vector<std::wstring> Children(LONG p_lParent) {
        std::vector<std::wstring> texts;
        // Walks the sibling chain from the first child (or from the first root-level node when the
        // parent is 0) until the next-sibling read returns 0. An unknown parent therefore gives an
        // empty list, as long as the child read answers 0.
        LONG node = p_lParent ? tree->GetLong(idNodeChild, {p_lParent}) : tree->GetLong(idNodeRoot);
        for (; node; node = tree->GetLong(idNodeNextSibling, {node})) texts.push_back(tree->Text(node));
        return texts;
    }

    // Declared before tree, so even without TearDown the tree would be destroyed first, because
    // members are destroyed in reverse order.
    Apartment apartment;
    std::unique_ptr<HostedTree> tree;
};

// Before Initialize there is no tree window: Add returns 0 and the counts and handles read as 0,
// but the key lookups still answer S_OK. The CheckBoxes value set here is lost, while the three
// drag settings are kept, except that drag mode only reads back once the window exists.
TEST_F(TreeNodesTest, InertBeforeInitializeExceptForTheKeyAndDragMembers) {
    qm::AxHost& host = tree->host;
    EXPECT_EQ(tree->Add(0, rLast, L"a", L"A"), 0);
    EXPECT_EQ(tree->GetLong(idNodeCount), 0);
    EXPECT_EQ(tree->GetLong(idhWnd), 0);
    EXPECT_EQ(tree->GetLong(idBorderStyle), 0);
    qm::AxValue result;
    EXPECT_EQ(host.Call(idGetKeyNode, {L"a"}, &result), S_OK);
    EXPECT_EQ(result.Long(), 0);
    EXPECT_EQ(host.Call(idIsValidKey, {L"a"}, &result), S_OK);
    EXPECT_TRUE(result.Bool()) << "works without a window";
    // A style switch set now is not remembered; the drag settings are.
    EXPECT_EQ(host.Put(idCheckBoxes, {true}), S_OK);
    EXPECT_EQ(host.Put(idOLEDragAutoExpand, {true}), S_OK);
    EXPECT_EQ(host.Put(idOLEDragInsertStyle, {1}), S_OK);
    EXPECT_EQ(host.Put(idOLEDragMode, {1}), S_OK);

    // Initialize reports true only for the call that creates the window. A second call returns
    // false and must not create a second tree.
    ASSERT_TRUE(tree->Initialize());
    EXPECT_FALSE(tree->Initialize()) << "a second call does nothing";
    HWND hWnd = tree->Tree();
    ASSERT_TRUE(IsWindow(hWnd));
    char className[32] = {};
    GetClassNameA(hWnd, className, sizeof className);
    EXPECT_STREQ(className, "SysTreeView32");
    EXPECT_EQ(GetParent(hWnd), host.ControlWindow());
    EXPECT_TRUE(IsWindowVisible(hWnd));
    const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE);
    // The top bit and WS_VISIBLE are masked out of both sides, so the comparison does not depend
    // on visibility, which is checked separately above.
    EXPECT_EQ(style & 0x7FFFFFFF & ~WS_VISIBLE & 0xFFFFFFFF, 0x40010030 & ~WS_VISIBLE);
    EXPECT_EQ(tree->GetLong(idBorderStyle), 1);
    EXPECT_FALSE(tree->GetBool(idCheckBoxes));
    EXPECT_EQ(style & TVS_CHECKBOXES, 0);
    EXPECT_TRUE(tree->GetBool(idOLEDragAutoExpand));
    EXPECT_EQ(tree->GetLong(idOLEDragInsertStyle), 1);
    // Drag mode was set to 1 before the window existed, yet it reads -1 now. The stored value is
    // not carried into the window.
    EXPECT_EQ(tree->GetLong(idOLEDragMode), -1) << "drag mode needs the window";
    // The tree fills the control's window.
    RECT control{}, inner{};
    GetClientRect(host.ControlWindow(), &control);
    GetWindowRect(hWnd, &inner);
    // GetClientRect always gives left = top = 0, so control.right and control.bottom are the
    // client width and height that the tree's outer size must match.
    EXPECT_EQ(inner.right - inner.left, control.right);
    EXPECT_EQ(inner.bottom - inner.top, control.bottom);
}

// Order trace: B goes in; rFirst puts A before it (A, B); rLast adds D (A, B, D); rSort drops C
// between B and D, giving A, B, C, D.
TEST_F(TreeNodesTest, RelationsPlaceTheNewNode) {
    ASSERT_TRUE(tree->Initialize());
    const LONG parent = tree->Add(0, rLast, L"p", L"Parent");
    const LONG b = tree->Add(parent, rLast, L"b", L"B");
    tree->Add(parent, rFirst, L"a", L"A");
    tree->Add(parent, rLast, L"d", L"D");
    tree->Add(parent, rSort, L"c", L"C");
    EXPECT_EQ(Children(parent), (std::vector<std::wstring>{L"A", L"B", L"C", L"D"}));

    const LONG first = tree->GetLong(idNodeChild, {parent});
    // rPrevious relative to the first child makes the new node the new first child. rNext relative
    // to the last sibling (D, read through b) appends after it.
    tree->Add(first, rPrevious, L"0", L"before first");
    const LONG last = tree->GetLong(idNodeLastSibling, {b});
    tree->Add(last, rNext, L"9", L"after last");
    tree->Add(b, rNext, L"b2", L"after B");
    tree->Add(b, rPrevious, L"b0", L"before B");
    EXPECT_EQ(Children(parent), (std::vector<std::wstring>{L"before first", L"A", L"before B", L"B", L"after B",
                                                           L"C", L"D", L"after last"}));
    // The first sibling is checked against a fresh child read, since "before first" has replaced A
    // at the head of the list.
    EXPECT_EQ(tree->GetLong(idNodeFirstSibling, {b}), tree->GetLong(idNodeChild, {parent}));
    EXPECT_EQ(tree->GetLong(idNodeChildren, {parent}), 8);
    EXPECT_EQ(tree->GetLong(idNodeParent, {b}), parent);
    // parent is the only root-level node, so its first sibling is itself rather than 0.
    EXPECT_EQ(tree->GetLong(idNodeFirstSibling, {parent}), parent) << "no siblings: the node itself";
    EXPECT_EQ(Children(0), (std::vector<std::wstring>{L"Parent"}));
}

// Keys are compared without regard to case, both when a node is added and when a key is looked up.
TEST_F(TreeNodesTest, KeysAreUniqueWithoutRegardToCase) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG inbox = tree->Add(0, rLast, L"Inbox", L"Inbox", L"entry-1");
    ASSERT_NE(inbox, 0);
    // The duplicate differs only in case and is refused with 0. The count then shows that no
    // half-made node stays behind in the tree.
    EXPECT_EQ(tree->Add(0, rLast, L"INBOX", L"Other"), 0);
    EXPECT_EQ(tree->GetLong(idNodeCount), 1) << "the refused node is gone again";

    qm::AxValue result;
    host.Call(idIsValidKey, {L"inbox"}, &result);
    EXPECT_FALSE(result.Bool());
    host.Call(idIsValidKey, {L"Sent"}, &result);
    EXPECT_TRUE(result.Bool());
    // IsValidKey is a pure query: after it answers true for "Sent", adding a node with that key
    // still succeeds.
    EXPECT_NE(tree->Add(0, rLast, L"Sent", L"Sent"), 0) << "IsValidKey reserved nothing";

    // The lookup uses mixed case, yet it returns the handle stored under "Inbox", and the key
    // reads back in its original spelling.
    host.Call(idGetKeyNode, {L"iNbOx"}, &result);
    EXPECT_EQ(result.Long(), inbox);
    host.Call(idGetNodeKey, {inbox}, &result);
    EXPECT_EQ(result.Text(), L"Inbox");
    EXPECT_EQ(tree->GetText(idNodeTag, {inbox}), L"entry-1");
    EXPECT_EQ(host.Put(idNodeTag, {inbox, L"entry-2"}), S_OK);
    EXPECT_EQ(tree->GetText(idNodeTag, {inbox}), L"entry-2");

    // An unknown key is the caller's error.
    EXPECT_TRUE(FAILED(host.Call(idGetKeyNode, {L"nowhere"}, &result)));
    // Unknown nodes read as nothing.
    host.Call(idGetNodeKey, {12345}, &result);
    EXPECT_EQ(result.Text(), L"");
    EXPECT_EQ(tree->Text(12345), L"");
    EXPECT_EQ(tree->GetLong(idNodeLevel, {12345}), 0);
}

// Each of the 60 roots has 3 children, so 60 × 4 = 240 nodes. Redraw is switched off around the
// bulk insert and on again before any counts are checked.
TEST_F(TreeNodesTest, DeletingASubtreeFreesItsKeysAndSurvivorsKeepTheirs) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    host.Call(idSetRedrawMode, {false});
    // Enough nodes to cross two growth steps of the key table.
    std::vector<LONG> roots;
    for (int i = 0; i < 60; ++i) {
        const LONG root = tree->Add(0, rLast, L"r" + std::to_wstring(i), L"Root " + std::to_wstring(i),
                                    L"tag r" + std::to_wstring(i));
        ASSERT_NE(root, 0);
        roots.push_back(root);
        for (int j = 0; j < 3; ++j)
            ASSERT_NE(tree->Add(root, rLast, L"c" + std::to_wstring(i) + L"." + std::to_wstring(j),
                                L"Child", L"tag c" + std::to_wstring(i) + L"." + std::to_wstring(j)),
                      0);
    }
    host.Call(idSetRedrawMode, {true});
    ASSERT_EQ(tree->GetLong(idNodeCount), 240);

    qm::AxValue result;
    // Delete a few subtrees: their keys are free at once.
    for (int i : {0, 7, 31, 59}) {
        // Deleting a root takes its children with it. Four roots × (1 + 3) nodes gives the 16
        // nodes subtracted below.
        host.Call(idDeleteNode, {roots[static_cast<size_t>(i)]}, &result);
        EXPECT_TRUE(result.Bool());
    }
    EXPECT_EQ(tree->GetLong(idNodeCount), 240 - 16);
    // The list includes child keys, which shows that a subtree's keys are freed too. "C31.2" is in
    // upper case and is still reported free, so freeing also ignores case.
    for (const wchar_t* key : {L"r0", L"c0.1", L"r59", L"C31.2"}) {
        host.Call(idIsValidKey, {key}, &result);
        EXPECT_TRUE(result.Bool()) << qm::Narrow(key);
    }
    // roots[0] was deleted in the loop above, so DeleteNode now reports false instead of deleting
    // again.
    host.Call(idDeleteNode, {roots[0]}, &result);
    EXPECT_FALSE(result.Bool()) << "a deleted node cannot be deleted again";

    // Every survivor still has its own key and tag.
    for (int i = 0; i < 60; ++i) {
        // Skips the four deleted roots. Each remaining root must still map both ways to its key
        // and keep its own tag, after the key table has grown and lost entries.
        if (i == 0 || i == 7 || i == 31 || i == 59) continue;
        const LONG root = roots[static_cast<size_t>(i)];
        host.Call(idGetNodeKey, {root}, &result);
        EXPECT_EQ(result.Text(), L"r" + std::to_wstring(i));
        EXPECT_EQ(tree->GetText(idNodeTag, {root}), L"tag r" + std::to_wstring(i));
        // The child is found through its key rather than a stored handle, so the parent check also
        // proves that the key still leads to the right node.
        host.Call(idGetKeyNode, {L"c" + std::to_wstring(i) + L".2"}, &result);
        const LONG child = result.Long();
        EXPECT_EQ(tree->GetLong(idNodeParent, {child}), root);
        EXPECT_EQ(tree->GetText(idNodeTag, {child}), L"tag c" + std::to_wstring(i) + L".2");
    }
    // A freed key can be given again.
    EXPECT_NE(tree->Add(0, rLast, L"r7", L"again"), 0);
}

// With HoldDeletePostProcess on, a deleted node's key stays in use and still maps to the old
// handle, although that handle no longer names a node. Switching the hold off frees the held keys
// and leaves the keys and tags of the other nodes alone.
TEST_F(TreeNodesTest, HoldKeepsDeletedKeysInUseUntilReleased) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG a = tree->Add(0, rLast, L"a", L"A", L"tag a");
    const LONG b = tree->Add(0, rLast, L"b", L"B", L"tag b");
    const LONG c = tree->Add(0, rLast, L"c", L"C", L"tag c");
    host.Call(idHoldDeletePostProcess, {true});
    qm::AxValue result;
    host.Call(idDeleteNode, {a}, &result);
    ASSERT_TRUE(result.Bool());
    host.Call(idIsValidKey, {L"a"}, &result);
    EXPECT_FALSE(result.Bool()) << "still in use while held";
    host.Call(idGetKeyNode, {L"a"}, &result);
    EXPECT_EQ(result.Long(), a) << "the old handle";
    EXPECT_EQ(tree->Text(a), L"") << "which names no node any more";
    // "A" clashes with the held key "a" because case is ignored, so this Add is refused with 0.
    EXPECT_EQ(tree->Add(0, rLast, L"A", L"again"), 0);

    host.Call(idHoldDeletePostProcess, {false});
    host.Call(idIsValidKey, {L"a"}, &result);
    EXPECT_TRUE(result.Bool());
    EXPECT_EQ(tree->GetText(idNodeTag, {b}), L"tag b");
    EXPECT_EQ(tree->GetText(idNodeTag, {c}), L"tag c");
    host.Call(idGetKeyNode, {L"c"}, &result);
    EXPECT_EQ(result.Long(), c);

    // Clear removes every node and frees all keys, so "b" is available again.
    host.Call(idClear);
    EXPECT_EQ(tree->GetLong(idNodeCount), 0);
    host.Call(idIsValidKey, {L"b"}, &result);
    EXPECT_TRUE(result.Bool());
}

// An image index reads as -1 when it falls outside the image list, or when there is no list.
// AddIcon returns 0 both before the list exists and for the first icon added, so 0 alone does not
// show whether the icon was taken.
TEST_F(TreeNodesTest, ImagesOutsideTheListReadAsNone) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG node = tree->Add(0, rLast, L"n", L"Node");
    EXPECT_EQ(tree->GetLong(idNodeImage, {node}), -1);
    qm::AxValue result;
    host.Call(idAddIcon, {static_cast<LONG>(reinterpret_cast<LONG_PTR>(LoadIconW(nullptr, IDI_APPLICATION)))},
              &result);
    EXPECT_EQ(result.Long(), 0) << "no image list yet";
    host.Call(idInitializeImageList, {}, &result);
    ASSERT_TRUE(result.Bool());
    // After the list is initialised, two adds of the same icon give indexes 0 and 1, so the list
    // holds two images.
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    host.Call(idAddIcon, {static_cast<LONG>(reinterpret_cast<LONG_PTR>(icon))}, &result);
    EXPECT_EQ(result.Long(), 0);
    host.Call(idAddIcon, {static_cast<LONG>(reinterpret_cast<LONG_PTR>(icon))}, &result);
    EXPECT_EQ(result.Long(), 1);
    host.Put(idNodeImage, {node, 1});
    EXPECT_EQ(tree->GetLong(idNodeImage, {node}), 1);
    // Index 2 is past the last image (1), and -5 is negative. Both are stored, but they read back
    // as -1.
    host.Put(idNodeImage, {node, 2});
    EXPECT_EQ(tree->GetLong(idNodeImage, {node}), -1);
    host.Put(idNodeSelectedImage, {node, 0});
    EXPECT_EQ(tree->GetLong(idNodeSelectedImage, {node}), 0);
    host.Put(idNodeSelectedImage, {node, -5});
    EXPECT_EQ(tree->GetLong(idNodeSelectedImage, {node}), -1);
}

// Without the CheckBoxes style, setting Checked has no effect. CheckChildren still writes the
// checked state image into every descendant of the node, but not into the node itself.
TEST_F(TreeNodesTest, ChecksNeedCheckBoxesButCheckChildrenDoesNot) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG top = tree->Add(0, rLast, L"t", L"Top");
    const LONG child = tree->Add(top, rLast, L"c", L"Child");
    const LONG grandchild = tree->Add(child, rLast, L"g", L"Grandchild");
    host.Put(idNodeChecked, {child, true});
    EXPECT_FALSE(tree->GetBool(idNodeChecked, {child}));
    host.Call(idCheckChildren, {top, true});
    auto stateIndex = [&](LONG p_lNode) {
        // The state image index sits in bits 12 to 15 of the item state. Here 0 means no box, 1 an
        // unchecked box and 2 a checked box.
        return (SendMessageW(tree->Tree(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(tree->ItemOf(p_lNode)),
                             TVIS_STATEIMAGEMASK) >> 12) & 0xF;
    };
    EXPECT_EQ(stateIndex(child), 2);
    EXPECT_EQ(stateIndex(grandchild), 2);
    EXPECT_EQ(stateIndex(top), 0) << "the node itself is not changed";

    host.Put(idCheckBoxes, {true});
    EXPECT_TRUE(tree->GetBool(idCheckBoxes));
    EXPECT_TRUE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & TVS_CHECKBOXES);
    // With boxes on, CheckChildren is called again, and grandchild now reads as checked through
    // the control as well.
    host.Call(idCheckChildren, {top, true});
    EXPECT_TRUE(tree->GetBool(idNodeChecked, {grandchild}));
    host.Put(idNodeChecked, {grandchild, false});
    EXPECT_FALSE(tree->GetBool(idNodeChecked, {grandchild}));
    EXPECT_EQ(stateIndex(grandchild), 1);

    // Switching the boxes off clears every item's state image index to 0 and removes the state
    // image list from the tree window.
    host.Put(idCheckBoxes, {false});
    EXPECT_FALSE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & TVS_CHECKBOXES);
    EXPECT_EQ(stateIndex(child), 0) << "switching off removes the boxes";
    EXPECT_EQ(SendMessageW(tree->Tree(), TVM_GETIMAGELIST, TVSIL_STATE, 0), 0);
}

// Three teardown paths, each run twice with a fresh tree. In every round the state image list that
// holds the boxes must be destroyed together with the tree window, however the window goes.
TEST(TreeCheckBoxesTest, TheBoxesImageListGoesWithTheTreeWindow) {
    Apartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    const struct {
        const char* sWhat;
        std::vector<bool> aCheckBoxes;  // CheckBoxes set one after the other
        std::function<void(HostedTree&)> fnTearDown;
    } cases[] = {
        {"closed by its host", {true}, [](HostedTree& p_oTree) { p_oTree.host.Destroy(); }},
        {"boxes switched off and on, closed by its host", {true, false, true},
         [](HostedTree& p_oTree) { p_oTree.host.Destroy(); }},
        {"its container's window destroyed", {true},
         [](HostedTree& p_oTree) { DestroyWindow(p_oTree.window.Handle()); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.sWhat);
        // A program creates and closes its tree more than once.
        for (int round = 0; round < 2; ++round) {
            HostedTree tree;
            ASSERT_EQ(tree.created, S_OK);
            ASSERT_TRUE(tree.Initialize());
            const LONG node = tree.Add(0, rLast, L"n", L"Inbox");
            // The CheckBoxes values are applied in order. The second case toggles the style off
            // and on to check that a rebuilt box list is also released.
            for (bool on : test.aCheckBoxes) tree.host.Put(idCheckBoxes, {on});
            tree.host.Put(idNodeChecked, {node, true});
            ASSERT_TRUE(tree.GetBool(idNodeChecked, {node}));
            HWND window = tree.Tree();
            auto boxes = reinterpret_cast<HIMAGELIST>(SendMessageW(window, TVM_GETIMAGELIST, TVSIL_STATE, 0));
            ASSERT_NE(boxes, nullptr);
            ASSERT_GT(ImageList_GetImageCount(boxes), 0);

            test.fnTearDown(tree);
            // Pump(20) runs pending window messages so that destruction can finish before the
            // window and image list are checked.
            tree.Pump(20);
            EXPECT_FALSE(IsWindow(window));
            // A destroyed image list is no longer one.
            EXPECT_EQ(ImageList_GetImageCount(boxes), 0) << "round " << round;
        }
    }
}

// Levels count from 1 at the root level, and node 0 reads as level 0. FullPath joins the texts
// from the top down with a backslash, or with the optional second argument as the separator.
TEST_F(TreeNodesTest, LevelsPathsAndTexts) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG store = tree->Add(0, rLast, L"s", L"Mailbox");
    const LONG inbox = tree->Add(store, rLast, L"i", L"Inbox");
    const LONG lists = tree->Add(inbox, rLast, L"l", L"Lists");
    EXPECT_EQ(tree->GetLong(idNodeLevel, {store}), 1);
    EXPECT_EQ(tree->GetLong(idNodeLevel, {lists}), 3);
    EXPECT_EQ(tree->GetLong(idNodeLevel, {0}), 0);

    qm::AxValue path;
    host.Get(idNodeFullPath, {lists}, path);
    EXPECT_EQ(path.Text(), L"Mailbox\\Inbox\\Lists");
    host.Get(idNodeFullPath, {lists, L" / "}, path);
    EXPECT_EQ(path.Text(), L"Mailbox / Inbox / Lists");
    host.Get(idNodeFullPath, {store}, path);
    EXPECT_EQ(path.Text(), L"Mailbox");
    // For node 0 the path comes back as VT_EMPTY, not as an empty string.
    host.Get(idNodeFullPath, {0}, path);
    EXPECT_EQ(path.Variant().vt, VT_EMPTY);

    // The 260-byte buffer: at most 259 bytes come back.
    host.Put(idNodeText, {inbox, std::wstring(300, L'x')});
    // 300 characters go in and 259 come back, so text longer than the buffer is cut short rather
    // than refused.
    EXPECT_EQ(tree->Text(inbox), std::wstring(259, L'x'));
    // With UTF-8 as the process code page, the "ANSI" window keeps every
    // character.
    ASSERT_EQ(GetACP(), 65001u);
    // The text mixes Latin, CJK and Cyrillic characters, which must survive the trip through the
    // window unchanged.
    const std::wstring unicode = L"Caf\u00e9 \u65e5\u672c \u0416";
    host.Put(idNodeText, {inbox, unicode});
    EXPECT_EQ(tree->Text(inbox), unicode);
}

// Each switch must set and clear its own bit in the live window style, not only keep a property
// value.
TEST_F(TreeNodesTest, StyleSwitchesSetTheTreeWindowsStyle) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    struct Switch {
        DISPID id;
        LONG_PTR style;
    };
    const Switch switches[] = {{idFullRowSelect, TVS_FULLROWSELECT}, {idHasButtons, TVS_HASBUTTONS},
                               {idLabelEdit, TVS_EDITLABELS}};
    for (const Switch& s : switches) {
        host.Put(s.id, {true});
        EXPECT_TRUE(tree->GetBool(s.id));
        EXPECT_TRUE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & s.style);
        host.Put(s.id, {false});
        EXPECT_FALSE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & s.style);
    }
    // Drag mode 1 clears TVS_DISABLEDRAGDROP and 0 sets it, so drag-and-drop is disabled only when
    // the mode is 0.
    host.Put(idOLEDragMode, {1});
    EXPECT_FALSE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & TVS_DISABLEDRAGDROP);
    host.Put(idOLEDragMode, {0});
    EXPECT_TRUE(GetWindowLongPtrW(tree->Tree(), GWL_STYLE) & TVS_DISABLEDRAGDROP);

    host.Put(idBorderStyle, {0});
    EXPECT_EQ(tree->GetLong(idBorderStyle), 0);
    // 7 is outside 0..1 and is ignored. The 0 set just before is kept, which the next read
    // confirms.
    host.Put(idBorderStyle, {7});
    EXPECT_EQ(tree->GetLong(idBorderStyle), 0) << "other values are ignored";
    host.Put(idBorderStyle, {1});
    EXPECT_EQ(tree->GetLong(idBorderStyle), 1);

    // A value with the high bit set names a system colour index. It reads back resolved to its
    // current RGB, while a plain RGB value reads back unchanged.
    host.Put(idBackColor, {static_cast<LONG>(0x80000000 | COLOR_HIGHLIGHT)});
    EXPECT_EQ(static_cast<COLORREF>(tree->GetLong(idBackColor)), GetSysColor(COLOR_HIGHLIGHT));
    host.Put(idBackColor, {0x00112233});
    EXPECT_EQ(tree->GetLong(idBackColor), 0x00112233);
}

TEST_F(TreeNodesTest, ScrollMovesTheFirstVisibleNodeAndIgnoresUnknownDirections) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    LONG first = 0;
    // 60 nodes are more than the window shows at once. The test relies on this, because scrolling
    // to the end must change the first visible node.
    for (int i = 0; i < 60; ++i) {
        const LONG node = tree->Add(0, rLast, L"n" + std::to_wstring(i), L"Node " + std::to_wstring(i));
        if (i == 0) first = node;
    }
    const DISPID firstVisible = 0x68030024;
    EXPECT_EQ(tree->GetLong(firstVisible), first);
    host.Call(idScroll, {5});  // sEnd
    const LONG atEnd = tree->GetLong(firstVisible);
    EXPECT_NE(atEnd, first);
    // 12 is not a known direction, so the first visible node stays where sEnd left it.
    host.Call(idScroll, {12});
    EXPECT_EQ(tree->GetLong(firstVisible), atEnd);
    host.Call(idScroll, {2});  // sUp
    EXPECT_EQ(tree->GetLong(firstVisible), tree->GetLong(0x68030022, {atEnd})) << "one line up";
    host.Call(idScroll, {0});  // sHome
    EXPECT_EQ(tree->GetLong(firstVisible), first);
    // The last visible node is wholly shown; the one after it is not.
    const LONG last = tree->GetLong(0x68030023);
    ASSERT_NE(last, 0);
    EXPECT_TRUE(tree->GetBool(idNodeVisible, {last}));
    EXPECT_FALSE(tree->GetBool(idNodeVisible, {tree->GetLong(0x68030021, {last})}));
}

// Bold, cut and drop-highlight are checked through TVM_GETITEMSTATE on the real item. Setting one
// of them must leave the other two at 0, and clearing it must reset it.
TEST_F(TreeNodesTest, StateBitsAndButtonsGoThroughTheTreeWindow) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG node = tree->Add(0, rLast, L"n", L"Node");
    HTREEITEM item = tree->ItemOf(node);
    auto state = [&](UINT p_uMask) {
        return static_cast<UINT>(SendMessageW(tree->Tree(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), p_uMask));
    };
    struct Bit {
        DISPID id;
        UINT mask;
    };
    const Bit bits[] = {{idNodeBold, TVIS_BOLD}, {0x6803002C, TVIS_CUT}, {0x6803002B, TVIS_DROPHILITED}};
    for (const Bit& bit : bits) {
        host.Put(bit.id, {node, true});
        EXPECT_EQ(state(bit.mask), bit.mask);
        EXPECT_TRUE(tree->GetBool(bit.id, {node}));
        // Only its own bit changes.
        for (const Bit& other : bits)
            if (other.mask != bit.mask) EXPECT_EQ(state(other.mask), 0u);
        host.Put(bit.id, {node, false});
        EXPECT_EQ(state(bit.mask), 0u);
        EXPECT_FALSE(tree->GetBool(bit.id, {node}));
    }
    const DISPID plusMinus = 0x6803002A;
    EXPECT_FALSE(tree->GetBool(plusMinus, {node}));
    // The plus/minus button can be set on a node that has no children yet.
    host.Put(plusMinus, {node, true});
    EXPECT_TRUE(tree->GetBool(plusMinus, {node})) << "a button before any child";
    qm::AxValue result;
    // AddNode's seventh argument, true, gives the new node its button when it is created.
    host.Call(idAddNode, {0, rLast, L"p", L"Plus", -1, -1, true}, &result);
    EXPECT_TRUE(tree->GetBool(plusMinus, {result.Long()}));

    // (With a selection: Wine's tree window takes "remove the highlight"
    // for "select the selection" when nothing is selected, and keeps it.)
    host.Put(idSelectedNode, {result.Long()});
    host.Call(idSetHilitedNode, {node});
    EXPECT_EQ(SendMessageW(tree->Tree(), TVM_GETNEXTITEM, TVGN_DROPHILITE, 0), reinterpret_cast<LRESULT>(item));
    // Highlighting node 0 removes the drop highlight, so TVGN_DROPHILITE then finds no item.
    host.Call(idSetHilitedNode, {0});
    EXPECT_EQ(SendMessageW(tree->Tree(), TVM_GETNEXTITEM, TVGN_DROPHILITE, 0), 0);
}

// Sort, Expand and Collapse act on one level only, unless their second argument is true, in which
// case they reach every level below the node.
TEST_F(TreeNodesTest, SortExpandAndCollapseReachEveryLevelWhenAsked) {
    ASSERT_TRUE(tree->Initialize());
    qm::AxHost& host = tree->host;
    const LONG top = tree->Add(0, rLast, L"t", L"Top");
    const LONG m = tree->Add(top, rLast, L"m", L"M");
    tree->Add(top, rLast, L"b", L"B");
    tree->Add(m, rLast, L"z", L"Z");
    const LONG y = tree->Add(m, rLast, L"y", L"Y");
    tree->Add(y, rLast, L"leaf", L"Leaf");

    host.Call(idSortChildren, {top});
    EXPECT_EQ(Children(top), (std::vector<std::wstring>{L"B", L"M"}));
    // Z and Y stay unsorted after the first call, which shows that sorting top did not reach m's
    // children.
    EXPECT_EQ(Children(m), (std::vector<std::wstring>{L"Z", L"Y"})) << "one level only";
    host.Call(idSortChildren, {top, true});
    EXPECT_EQ(Children(m), (std::vector<std::wstring>{L"Y", L"Z"}));

    host.Call(idExpand, {top});
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {top}));
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {m}));
    host.Call(idExpand, {top, true});
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {m}));
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {y}));
    EXPECT_TRUE(tree->GetBool(0x6803001A, {y})) << "expanded once";
    host.Call(idCollapse, {top});
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {top}));
    // A plain Collapse of top leaves m expanded, so the expanded state of lower levels survives
    // the collapse of a parent.
    EXPECT_TRUE(tree->GetBool(idNodeExpanded, {m}));
    host.Call(idCollapse, {top, true});
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {m}));
    EXPECT_FALSE(tree->GetBool(idNodeExpanded, {y}));
}

TEST_F(TreeNodesTest, ReleasingTheControlLetsTheLibraryUnload) {
    ASSERT_TRUE(tree->Initialize());
    tree->Add(0, rLast, L"a", L"A");
    tree->host.Put(idCheckBoxes, {true});
    HWND hWnd = tree->Tree();
    // Releasing the hosted tree must destroy its window and drop every object and lock the library
    // holds, even with the box image list in use.
    tree.reset();
    EXPECT_FALSE(IsWindow(hWnd));
    HMODULE nodewick = GetModuleHandleW(L"Nodewick.dll");
    ASSERT_NE(nodewick, nullptr);
    auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(nodewick, "DllCanUnloadNow")));
    ASSERT_NE(canUnloadNow, nullptr);
    // DllCanUnloadNow returns S_OK only when nothing in the library is still in use.
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
