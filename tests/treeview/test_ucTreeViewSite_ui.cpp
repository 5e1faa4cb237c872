// The tree view control sited in a container and activated in place: its
// own child window appears inside the host window, follows the rectangles
// the container gives, and goes when the container deactivates or closes it.
#include <gtest/gtest.h>

#include "tests/support/WindowTools.h"
#include "tests/treeview/NodewickTestSupport.h"

namespace {

using namespace nwtest;

// A minimal OLE container: client site, in-place site and frame in one
// object that records what the control asks of it. Lives on the test's
// stack; its reference count is watched, never acted on.
class TestSite final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
public:
    // host is the window handed out by GetWindow and used as the frame window in GetWindowContext.
    explicit TestSite(HWND p_hWndHost) : host(p_hWndHost) {}
    ~TestSite() {
        // Drops the reference that SetActiveObject took, if the control never cleared it.
        if (activeObject) activeObject->Release();
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        // The three interfaces share one object. IOleWindow is served through the in-place site,
        // and IOleInPlaceUIWindow through the frame, whose vtable starts with it. Every successful
        // lookup adds a reference.
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, IID_IOleClientSite))
            *p_ppv = static_cast<IOleClientSite*>(this);
        else if (IsEqualIID(p_riid, IID_IOleWindow) || IsEqualIID(p_riid, IID_IOleInPlaceSite))
            *p_ppv = static_cast<IOleInPlaceSite*>(this);
        else if (IsEqualIID(p_riid, IID_IOleInPlaceUIWindow) || IsEqualIID(p_riid, IID_IOleInPlaceFrame))
            *p_ppv = static_cast<IOleInPlaceFrame*>(this);
        else {
            *p_ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // The count is only recorded. Nothing is freed at zero, because the object lives on the stack
    // and tests compare refs with 0.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** p_pp) override {
        *p_pp = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** p_pp) override {
        *p_pp = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND* p_phWnd) override {
        *p_phWnd = host;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return canActivate ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override {
        ++inPlaceActivations;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override {
        ++uiActivations;
        return S_OK;
    }
    // Hands out the frame with one added reference and no document window. The position and clip
    // rectangles are copied from pos and clip, and the frame info names host with no accelerators.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** p_ppFrame, IOleInPlaceUIWindow** p_ppDoc, LPRECT p_prcPos,
                                  LPRECT p_prcClip, LPOLEINPLACEFRAMEINFO p_pInfo) override {
        *p_ppFrame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *p_ppDoc = nullptr;
        *p_prcPos = pos;
        *p_prcClip = clip;
        p_pInfo->fMDIApp = FALSE;
        p_pInfo->hwndFrame = host;
        p_pInfo->haccel = nullptr;
        p_pInfo->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override {
        ++uiDeactivations;
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivate() override {
        ++inPlaceDeactivations;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

    // IOleInPlaceUIWindow
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* p_pObject, LPCOLESTR) override {
        // The new object gets its reference before the old one is released, so passing the same
        // object again cannot drop it to zero.
        if (p_pObject) p_pObject->AddRef();
        if (activeObject) activeObject->Release();
        activeObject = p_pObject;
        return S_OK;
    }

    // IOleInPlaceFrame
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    HWND host;
    // The position rectangle in host client coordinates: 200 × 150 pixels at (10, 20). Verb passes
    // it to DoVerb, and the activation tests expect the window there.
    RECT pos = {10, 20, 210, 170};
    RECT clip = {0, 0, 400, 300};
    bool canActivate = true;
    LONG refs = 0;
    int inPlaceActivations = 0;
    int inPlaceDeactivations = 0;
    int uiActivations = 0;
    int uiDeactivations = 0;
    IOleInPlaceActiveObject* activeObject = nullptr;
};

class TreeViewSiteTest : public ::testing::Test {
protected:
    // The control is created from its ProgID and sited. InitNew gives it an empty state before any
    // verb is run.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, control.OutVoid()), S_OK);
        ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceObject, inPlace.OutVoid()), S_OK);
        ASSERT_EQ(control->SetClientSite(&site), S_OK);
        Ref<IPersistStreamInit> persist;
        ASSERT_EQ(control->QueryInterface(IID_IPersistStreamInit, persist.OutVoid()), S_OK);
        ASSERT_EQ(persist->InitNew(), S_OK);
    }
    void TearDown() override {
        // Skipped when SetUp failed before creation. Otherwise the control is closed, detached
        // from the site and released, so it drops its site references before the site is
        // destroyed.
        if (control) {
            control->Close(OLECLOSE_NOSAVE);
            control->SetClientSite(nullptr);
        }
        inPlace.Reset();
        control.Reset();
    }

    HRESULT Verb(LONG p_lVerb) {
        // The test site acts as the active site, the host window as the parent, and site.pos as
        // the position rectangle.
        return control->DoVerb(p_lVerb, nullptr, &site, 0, host.Handle(), &site.pos);
    }

    HWND ControlWindow() {
        HWND hWnd = nullptr;
        // nullptr whenever the control has no window, for example before activation or after
        // deactivation.
        return SUCCEEDED(inPlace->GetWindow(&hWnd)) ? hWnd : nullptr;
    }

    // The control window's rectangle in the host's client coordinates.
    RECT PlaceInHost(HWND p_hWnd) {
        RECT rc{};
        GetWindowRect(p_hWnd, &rc);
        // The two POINTs are the RECT's two corners, converted from screen coordinates to host
        // client coordinates.
        MapWindowPoints(HWND_DESKTOP, host.Handle(), reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }

    Apartment apartment;
    // Declared before site and control, so on destruction the control references go first, then
    // the site, then the window, and the apartment last.
    qmtest::TestWindow host{"Nodewick host", 100, 100, 400, 300};
    TestSite site{host.Handle()};
    Ref<IOleObject> control;
    Ref<IOleInPlaceObject> inPlace;
};

void ExpectRect(const RECT& p_rcActual, const RECT& p_rcExpected) {
    EXPECT_EQ(p_rcActual.left, p_rcExpected.left);
    EXPECT_EQ(p_rcActual.top, p_rcExpected.top);
    EXPECT_EQ(p_rcActual.right, p_rcExpected.right);
    EXPECT_EQ(p_rcActual.bottom, p_rcExpected.bottom);
}

TEST_F(TreeViewSiteTest, InPlaceActivationCreatesAChildWindowInTheHost) {
    ASSERT_EQ(Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    EXPECT_EQ(site.inPlaceActivations, 1);
    EXPECT_EQ(site.uiActivations, 0);
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host.Handle());
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(window));
    ExpectRect(PlaceInHost(window), site.pos);

    // Activating again reuses the window and does not tell the site twice.
    ASSERT_EQ(Verb(OLEIVERB_SHOW), S_OK);
    EXPECT_EQ(ControlWindow(), window);
    EXPECT_EQ(site.inPlaceActivations, 1);

    ASSERT_EQ(Verb(OLEIVERB_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_EQ(Verb(OLEIVERB_SHOW), S_OK);
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(TreeViewSiteTest, SetObjectRectsMovesAndClipsTheWindow) {
    ASSERT_EQ(Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);

    const RECT moved = {30, 40, 330, 240};
    ASSERT_EQ(inPlace->SetObjectRects(&moved, &moved), S_OK);
    ExpectRect(PlaceInHost(window), moved);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    // When the clip rectangle covers the whole window, no window region is set, so GetWindowRgn
    // returns ERROR.
    EXPECT_EQ(GetWindowRgn(window, region), ERROR) << "wholly visible: no clipping region";

    // Only the left 100 pixels lie inside the container's clip rectangle.
    const RECT clip = {0, 0, 130, 300};
    ASSERT_EQ(inPlace->SetObjectRects(&moved, &clip), S_OK);
    ExpectRect(PlaceInHost(window), moved);
    ASSERT_EQ(GetWindowRgn(window, region), SIMPLEREGION);
    RECT box{};
    GetRgnBox(region, &box);
    ExpectRect(box, RECT{0, 0, 100, 200});
    DeleteObject(region);
}

TEST_F(TreeViewSiteTest, UIActivationMakesItTheFramesActiveObject) {
    ASSERT_EQ(Verb(OLEIVERB_UIACTIVATE), S_OK);
    EXPECT_EQ(site.inPlaceActivations, 1);
    EXPECT_EQ(site.uiActivations, 1);
    ASSERT_NE(site.activeObject, nullptr);
    // COM identity: the frame's active object and the control must answer the same IUnknown
    // pointer.
    Ref<IUnknown> active;
    Ref<IUnknown> identity;
    site.activeObject->QueryInterface(IID_IUnknown, active.OutVoid());
    control->QueryInterface(IID_IUnknown, identity.OutVoid());
    EXPECT_EQ(active.Get(), identity.Get());

    // UI deactivation must clear the frame's active object, while the window stays in place.
    ASSERT_EQ(inPlace->UIDeactivate(), S_OK);
    EXPECT_EQ(site.uiDeactivations, 1);
    EXPECT_EQ(site.activeObject, nullptr);
    EXPECT_NE(ControlWindow(), nullptr) << "still active in place";
}

TEST_F(TreeViewSiteTest, InPlaceDeactivateDestroysTheWindowAndTellsTheSite) {
    ASSERT_EQ(Verb(OLEIVERB_UIACTIVATE), S_OK);
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    // Deactivating from the UI-active state must report both deactivations, clear the active
    // object and destroy the window.
    ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(site.uiDeactivations, 1);
    EXPECT_EQ(site.inPlaceDeactivations, 1);
    EXPECT_EQ(site.activeObject, nullptr);
    EXPECT_EQ(ControlWindow(), nullptr);

    // And it can be activated again.
    ASSERT_EQ(Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    EXPECT_EQ(site.inPlaceActivations, 2);
    EXPECT_TRUE(IsWindow(ControlWindow()));
}

TEST_F(TreeViewSiteTest, CloseDeactivatesAndReleasesTheSite) {
    ASSERT_EQ(Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND window = ControlWindow();
    ASSERT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(site.inPlaceDeactivations, 1);
    ASSERT_EQ(control->SetClientSite(nullptr), S_OK);
    // After SetClientSite(nullptr), the control must hold no references to the site. This includes
    // the frame reference it was given by GetWindowContext.
    EXPECT_EQ(site.refs, 0);

    inPlace.Reset();
    control.Reset();
    HMODULE nodewick = GetModuleHandleW(L"Nodewick.dll");
    ASSERT_NE(nodewick, nullptr);
    auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(nodewick, "DllCanUnloadNow")));
    ASSERT_NE(canUnloadNow, nullptr);
    EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(TreeViewSiteTest, ReleasingAnActiveControlTakesItsWindowDown) {
    ASSERT_EQ(Verb(OLEIVERB_INPLACEACTIVATE), S_OK);
    HWND window = ControlWindow();
    ASSERT_NE(window, nullptr);
    // Releasing the last references without Close must still destroy the window and return every
    // site reference.
    inPlace.Reset();
    control.Reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(site.refs, 0);
}

TEST_F(TreeViewSiteTest, SiteThatRefusesKeepsTheControlInactive) {
    site.canActivate = false;
    EXPECT_TRUE(FAILED(Verb(OLEIVERB_INPLACEACTIVATE)));
    EXPECT_EQ(site.inPlaceActivations, 0);
    EXPECT_EQ(ControlWindow(), nullptr);
    // After the refusal, the host window must have no child window at all, not just no window
    // known to the control.
    EXPECT_EQ(GetWindow(host.Handle(), GW_CHILD), nullptr);
}

}  // namespace
