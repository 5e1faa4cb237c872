// The ActiveX host with the control the program hosts: Nodewick's tree view,
// found by its ProgID without registration, sited, activated, called late
// bound, worked with the real mouse and keyboard, and taken down again.
#include "tests/treeview/TreeViewHarness.h"

namespace {

using namespace nwtest;

class AxHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment.Result())); }

    // The site the host gave its control, as the control sees it.
    static void GetSite(qm::AxHost& p_oHost, Ref<IOleClientSite>& p_oSite) {
        Ref<IOleObject> object;
        if (SUCCEEDED(p_oHost.Control()->QueryInterface(IID_IOleObject, object.OutVoid()))) {
            object->GetClientSite(p_oSite.Out());
        }
    }
    // An ambient property, read from the site as a control reads it.
    static HRESULT ReadAmbient(IOleClientSite* p_pSite, DISPID p_lId, VARIANT& p_vOut) {
        VariantInit(&p_vOut);
        Ref<IDispatch> ambient;
        const HRESULT hr = p_pSite->QueryInterface(IID_IDispatch, ambient.OutVoid());
        if (FAILED(hr)) return hr;
        DISPPARAMS none{};
        return ambient->Invoke(p_lId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &p_vOut, nullptr, nullptr);
    }

    Apartment apartment;
};

TEST_F(AxHostTest, CreatesByProgIdAndCallsByIdAndByName) {
    ASSERT_FALSE(ClassesKeyExists(kProgId)) << "registered: this test would prove nothing";
    qmtest::TestWindow window("AxHost", 100, 100, 420, 340);
    qm::AxHost host;
    const RECT pos = {15, 25, 215, 185};
    ASSERT_EQ(host.Create(kProgId, window.Handle(), pos), S_OK);
    ASSERT_TRUE(host.Exists());
    HWND control = host.ControlWindow();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), window.Handle());
    RECT rc{};
    GetWindowRect(control, &rc);
    MapWindowPoints(HWND_DESKTOP, window.Handle(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, pos.left);
    EXPECT_EQ(rc.bottom, pos.bottom);

    DISPID id = 0;
    ASSERT_EQ(host.IdOfName(L"NodeText", id), S_OK);
    EXPECT_EQ(id, 0x68030030);
    EXPECT_TRUE(FAILED(host.IdOfName(L"NoSuchMember", id)));

    qm::AxValue result;
    ASSERT_EQ(host.CallByName(L"Initialize", {}, &result), S_OK);
    EXPECT_TRUE(result.Bool());
    // Optional arguments left out take their defaults.
    ASSERT_EQ(host.CallByName(L"AddNode", {0, 0, L"inbox", L"Inbox"}, &result), S_OK);
    const LONG node = result.Long();
    ASSERT_NE(node, 0);
    ASSERT_EQ(host.Put(idNodeText, {node, L"Posteingang"}), S_OK);
    ASSERT_EQ(host.Get(idNodeText, {node}, result), S_OK);
    EXPECT_EQ(result.Text(), L"Posteingang");
    ASSERT_EQ(host.Get(idNodeImage, {node}, result), S_OK);
    EXPECT_EQ(result.Long(), -1);
    // A member's failure comes back as the call's result.
    EXPECT_TRUE(FAILED(host.Call(idGetKeyNode, {L"outbox"}, &result)));
    EXPECT_TRUE(FAILED(host.Call(idNodeText, {L"not a number"}, &result)));

    // Moving the control moves its window; the tree inside follows.
    host.Move(RECT{40, 30, 340, 230});
    GetWindowRect(control, &rc);
    EXPECT_EQ(rc.right - rc.left, 300);
    host.Get(idhWnd, {}, result);
    RECT tree{};
    GetWindowRect(reinterpret_cast<HWND>(static_cast<LONG_PTR>(result.Long())), &tree);
    EXPECT_EQ(tree.right - tree.left, 300);
    EXPECT_EQ(tree.bottom - tree.top, 200);

    host.Destroy();
    EXPECT_FALSE(host.Exists());
    EXPECT_FALSE(IsWindow(control));
    EXPECT_EQ(host.Call(idNodeCount, {}, &result), E_UNEXPECTED);
    // The same host holds a new control afterwards.
    ASSERT_EQ(host.Create(kProgId, window.Handle(), pos), S_OK);
    EXPECT_TRUE(IsWindow(host.ControlWindow()));
}

TEST_F(AxHostTest, AnUnknownProgIdLeavesNothingBehind) {
    qmtest::TestWindow window("AxHost", 100, 100, 420, 340);
    qm::AxHost host;
    EXPECT_TRUE(FAILED(host.Create(L"Nodewick.NoSuchControl", window.Handle(), RECT{0, 0, 50, 50})));
    EXPECT_FALSE(host.Exists());
    EXPECT_EQ(GetWindow(window.Handle(), GW_CHILD), nullptr);
    EXPECT_EQ(host.Create(kProgId, nullptr, RECT{0, 0, 50, 50}), E_INVALIDARG);
}

TEST_F(AxHostTest, AnswersTheAmbientPropertiesTheControlAsksFor) {
    qmtest::TestWindow window("AxHost", 100, 100, 420, 340);
    qm::AxHost host;
    host.SetUserMode(false);
    host.SetAmbientBackColor(0x00102030);
    ASSERT_EQ(host.Create(kProgId, window.Handle(), RECT{10, 10, 200, 200}), S_OK);
    Ref<IOleClientSite> site;
    GetSite(host, site);
    ASSERT_TRUE(site);
    auto read = [&](DISPID p_lId, VARIANT& p_vOut) { return ReadAmbient(site.Get(), p_lId, p_vOut); };
    VARIANT value;
    ASSERT_EQ(read(DISPID_AMBIENT_USERMODE, value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_FALSE);
    ASSERT_EQ(read(DISPID_AMBIENT_BACKCOLOR, value), S_OK);
    EXPECT_EQ(value.lVal, 0x00102030);
    ASSERT_EQ(read(DISPID_AMBIENT_FORECOLOR, value), S_OK);
    EXPECT_EQ(static_cast<DWORD>(value.lVal), 0x80000000 | COLOR_WINDOWTEXT);
    ASSERT_EQ(read(DISPID_AMBIENT_FONT, value), S_OK);
    ASSERT_EQ(value.vt, VT_DISPATCH);
    Ref<IFont> font;
    EXPECT_EQ(value.pdispVal->QueryInterface(IID_IFont, font.OutVoid()), S_OK);
    VariantClear(&value);
    EXPECT_EQ(read(12345, value), DISP_E_MEMBERNOTFOUND);
    // Sited in the host's window.
    Ref<IOleInPlaceSite> inPlace;
    ASSERT_EQ(site->QueryInterface(IID_IOleInPlaceSite, inPlace.OutVoid()), S_OK);
    HWND parent = nullptr;
    inPlace->GetWindow(&parent);
    EXPECT_EQ(parent, window.Handle());
}

TEST_F(AxHostTest, AnswersFurtherAmbientPropertiesAsGiven) {
    qmtest::TestWindow window("AxHost", 100, 100, 420, 340);
    qm::AxHost host;
    host.SetAmbient(-5512, qm::AxValue(0x10000090L));
    host.SetAmbient(12345, qm::AxValue(L"given text"));
    ASSERT_EQ(host.Create(kProgId, window.Handle(), RECT{10, 10, 200, 200}), S_OK);
    Ref<IOleClientSite> site;
    GetSite(host, site);
    ASSERT_TRUE(site);
    auto read = [&](DISPID p_lId) {
        VARIANT value;
        const HRESULT hr = ReadAmbient(site.Get(), p_lId, value);
        qm::AxValue out(value);
        VariantClear(&value);
        return std::make_pair(hr, out);
    };
    auto [hr, value] = read(-5512);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(value.Variant().vt, VT_I4);
    EXPECT_EQ(value.Long(), 0x10000090L);
    std::tie(hr, value) = read(12345);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(value.Variant().vt, VT_BSTR);
    EXPECT_EQ(value.Text(), L"given text");
    // A later change is answered from then on, and a given value wins over
    // the host's own answer.
    host.SetAmbient(12345, qm::AxValue(7));
    host.SetAmbient(DISPID_AMBIENT_USERMODE, qm::AxValue(false));
    std::tie(hr, value) = read(12345);
    EXPECT_EQ(value.Long(), 7);
    std::tie(hr, value) = read(DISPID_AMBIENT_USERMODE);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(value.Bool());
    EXPECT_EQ(read(12346).first, DISP_E_MEMBERNOTFOUND);
}

TEST_F(AxHostTest, DeliversTheControlsEventsByNameInOrder) {
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    ASSERT_TRUE(tree.Initialize());
    tree.host.Put(idCheckBoxes, {true});
    const LONG inbox = tree.Add(0, 0, L"inbox", L"Inbox");
    const LONG sent = tree.Add(0, 0, L"sent", L"Sent items");
    tree.host.Put(idSelectedNode, {sent});
    tree.host.Focus();
    tree.Pump(30);
    tree.log.Clear();

    // A tick by a real click on the box, then one by the space bar.
    tree.Click(tree.PointOnNode(tree.ItemOf(inbox), true));
    EXPECT_EQ(Join(tree.log.Names()), "MouseDown NodeCheck MouseUp Click");
    EXPECT_TRUE(tree.GetBool(idNodeChecked, {inbox}));
    tree.log.Clear();
    tree.Key(VK_SPACE);
    EXPECT_EQ(Join(tree.log.Names()), "KeyDown NodeCheck KeyPress KeyUp");
    EXPECT_TRUE(tree.GetBool(idNodeChecked, {sent}));
    // Names come from the control's type information, ids with them.
    for (const HeardEvent& e : tree.log.events) {
        if (e.sName == L"KeyDown") {
            EXPECT_EQ(e.lDispId, 11);
        }
        if (e.sName == L"NodeCheck") {
            EXPECT_EQ(e.lDispId, 3);
            EXPECT_EQ(e.aArgs, std::vector<LONG>{sent});
        }
    }

    // Without an observer nothing is delivered, and nothing breaks.
    tree.host.SetObserver(nullptr);
    tree.log.Clear();
    tree.Key(VK_SPACE);
    EXPECT_TRUE(tree.log.events.empty());
    EXPECT_FALSE(tree.GetBool(idNodeChecked, {sent}));
}

TEST_F(AxHostTest, FocusMakesTheControlTheActiveObjectForKeys) {
    HostedTree tree;
    ASSERT_EQ(tree.created, S_OK);
    ASSERT_TRUE(tree.Initialize());
    const LONG first = tree.Add(0, 0, L"1", L"First");
    const LONG second = tree.Add(0, 0, L"2", L"Second");
    tree.host.Put(idSelectedNode, {first});
    ASSERT_EQ(tree.host.Focus(), S_OK);
    tree.Pump(30);
    EXPECT_EQ(GetFocus(), tree.Tree());
    // The key goes through the host's accelerator offer to the tree.
    MSG down = {tree.Tree(), WM_KEYDOWN, VK_DOWN, 0x00500001, 0, {}};
    EXPECT_TRUE(tree.host.TranslateAccelerator(&down));
    EXPECT_EQ(tree.GetLong(idSelectedNode), second);
    MSG letter = {tree.Tree(), WM_KEYDOWN, 'A', 0x001E0001, 0, {}};
    EXPECT_FALSE(tree.host.TranslateAccelerator(&letter)) << "other keys are not the control's accelerators";
    MSG mouse = {tree.Tree(), WM_LBUTTONDOWN, 0, 0, 0, {}};
    EXPECT_FALSE(tree.host.TranslateAccelerator(&mouse));
}

TEST_F(AxHostTest, DestroyingTheHostReleasesTheControl) {
    {
        HostedTree tree;
        ASSERT_EQ(tree.created, S_OK);
        ASSERT_TRUE(tree.Initialize());
        tree.Add(0, 0, L"a", L"A");
        tree.host.Focus();
        tree.Pump(20);
    }
    HMODULE nodewick = GetModuleHandleW(L"Nodewick.dll");
    ASSERT_NE(nodewick, nullptr);
    auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(nodewick, "DllCanUnloadNow")));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
