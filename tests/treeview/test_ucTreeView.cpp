// The tree view control as a host program meets it: found by its ProgID on a
// machine where nothing was registered (the program's manifest names
// Nodewick's assembly), then driven through its COM interfaces.
#include <gtest/gtest.h>

#include "tests/treeview/NodewickTestSupport.h"

namespace {

using namespace nwtest;

// Fixture for tests that meet the control as a host would. Each test gets a fresh control created
// through its ProgID and held as IDispatch in control. Members are built in declaration order and
// destroyed in reverse, so apartment exists before control is created and is still there when
// control is released.
class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before any COM call is made on an apartment that
        // failed.
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        // This program must not find the control through the registry.
        ASSERT_FALSE(ClassesKeyExists(L"CLSID\\" + GuidText(kClsidTreeView)))
            << "the control is registered: unregister it, or this test proves nothing";
        // The ProgID key must be absent as well, or CLSIDFromProgID could succeed through the
        // registry instead of through the program's manifest.
        ASSERT_FALSE(ClassesKeyExists(kProgId));
        // Through the activation context the ProgID gives an alias of the
        // class id, which CoCreateInstance resolves to the class.
        CLSID clsid{};
        // The clsid filled in here is not compared with kClsidTreeView;
        // ComesFromNodewickBesideTheProgramAndRegistersNothing checks the class the created object
        // reports about itself.
        ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
        // CLSCTX_INPROC_SERVER requires the control to be loaded as a DLL into this process, which
        // the module checks in the first test depend on.
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control.OutVoid()), S_OK);
    }

    // Queries the fixture's control and fails the test unless the answer is S_OK; a gtest ASSERT
    // inside a helper returns only from the helper, not from the calling test.
    template <class T>
    void Query(REFIID p_riid, Ref<T>& p_oOut) {
        ASSERT_EQ(control->QueryInterface(p_riid, p_oOut.OutVoid()), S_OK);
    }

    Apartment apartment;
    Ref<IDispatch> control;
};

// Proves three things: the object created through the ProgID is the tree view class, the DLL came
// from the path NodewickPath gives, and neither activation nor reading the type library left
// registry keys behind.
TEST_F(TreeViewTest, ComesFromNodewickBesideTheProgramAndRegistersNothing) {
    Ref<IPersist> persist;
    Query(IID_IPersist, persist);
    CLSID clsid{};
    // IPersist reports the real class id, so this shows which class the ProgID led to, whatever
    // alias CLSIDFromProgID handed back.
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsidTreeView)) << "the ProgID named the tree view class";
    // The class id itself is known to the activation context as well.
    Ref<IDispatch> byClassId;
    // Creation by the plain class id must also work with nothing registered.
    EXPECT_EQ(CoCreateInstance(kClsidTreeView, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, byClassId.OutVoid()),
              S_OK);

    // GetModuleHandleW finds the DLL only because creating the control loaded it into this
    // process.
    HMODULE module = GetModuleHandleW(L"Nodewick.dll");
    ASSERT_NE(module, nullptr);
    wchar_t path[MAX_PATH] = {};
    // path starts zeroed, so a failed GetModuleFileNameW leaves an empty string that cannot match;
    // _wcsicmp is used because Windows paths ignore case.
    GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_EQ(_wcsicmp(path, NodewickPath().c_str()), 0) << qm::Narrow(path);

    Ref<ITypeInfo> typeInfo;
    // Asking for type info makes the control load its type library; the registry checks that
    // follow show that doing so registered neither a TypeLib key nor a CLSID key.
    ASSERT_EQ(control->GetTypeInfo(0, 0, typeInfo.Out()), S_OK);
    EXPECT_FALSE(ClassesKeyExists(L"TypeLib\\" + GuidText(kLibId)))
        << "the type library must be read from the DLL without registering it";
    EXPECT_FALSE(ClassesKeyExists(L"CLSID\\" + GuidText(kClsidTreeView)));
}

// Checks the COM identity rules over every interface a container may ask for: each one is
// answered, each leads back to the same IUnknown pointer and each reaches IOleObject, while
// interfaces the control does not implement are refused.
TEST_F(TreeViewTest, AnswersEveryInterfaceAContainerAsksForWithOneIdentity) {
    const IID supported[] = {IID_IUnknown,
                             IID_IDispatch,
                             kIidTreeView,
                             IID_IProvideClassInfo,
                             IID_IProvideClassInfo2,
                             IID_IConnectionPointContainer,
                             IID_IOleObject,
                             IID_IOleWindow,
                             IID_IOleInPlaceObject,
                             IID_IOleInPlaceActiveObject,
                             IID_IOleControl,
                             IID_IViewObject,
                             IID_IViewObject2,
                             IID_IPersist,
                             IID_IPersistStreamInit};
    Ref<IUnknown> identity;
    Query(IID_IUnknown, identity);
    for (const IID& iid : supported) {
        Ref<IUnknown> answer;
        ASSERT_EQ(control->QueryInterface(iid, answer.OutVoid()), S_OK) << qm::Narrow(GuidText(iid));
        Ref<IUnknown> back;
        ASSERT_EQ(answer->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
        // COM identity: an IUnknown queried from any interface of one object must be the very same
        // pointer, so comparing raw pointers is the test.
        EXPECT_EQ(back.Get(), identity.Get()) << qm::Narrow(GuidText(iid));
        // And from there to every other interface: QueryInterface is symmetric.
        Ref<IOleObject> oleObject;
        // IOleObject is used as one common target: it must be reachable from every interface in
        // the list, not only from the one the control was created through.
        EXPECT_EQ(answer->QueryInterface(IID_IOleObject, oleObject.OutVoid()), S_OK) << qm::Narrow(GuidText(iid));
    }

    // kDiidTreeViewEvents is the interface the control calls on its event sinks, not one it
    // implements itself, so asking the control for it has to fail.
    const IID unsupported[] = {kDiidTreeViewEvents, IID_IPersistStorage, IID_IOleInPlaceObjectWindowless,
                               IID_IClassFactory, IID_IPersistPropertyBag};
    for (const IID& iid : unsupported) {
        // answer starts non-null so the check below proves that a failed QueryInterface clears the
        // out pointer, as COM requires.
        void* answer = reinterpret_cast<void*>(1);
        EXPECT_EQ(control->QueryInterface(iid, &answer), E_NOINTERFACE) << qm::Narrow(GuidText(iid));
        EXPECT_EQ(answer, nullptr);
    }
}

// The control has exactly one type info, at index 0, and it describes the dual interface
// _ucTreeView; any index past the count is refused.
TEST_F(TreeViewTest, TypeInfoDescribesTheDualInterface) {
    UINT count = 0;
    ASSERT_EQ(control->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);

    Ref<ITypeInfo> typeInfo;
    ASSERT_EQ(control->GetTypeInfo(0, 0, typeInfo.Out()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(typeInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"_ucTreeView");
    SysFreeString(name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(typeInfo->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualIID(attr->guid, kIidTreeView));
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // TYPEFLAG_FDUAL says the dispinterface also has a vtable that callers may bind to directly.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    typeInfo->ReleaseTypeAttr(attr);

    Ref<ITypeInfo> none;
    // Index 1 is past the count of 1 reported above, so DISP_E_BADINDEX is expected and none must
    // be left empty.
    EXPECT_EQ(control->GetTypeInfo(1, 0, none.Out()), DISP_E_BADINDEX);
    EXPECT_FALSE(none);
}

// Each case gives a name, the HRESULT expected for it and the DISPID that must be written back.
TEST_F(TreeViewTest, GetIDsOfNamesGivesThePublishedIds) {
    struct Case {
        const wchar_t* name;
        HRESULT result;
        DISPID id;
    };
    const Case cases[] = {
        {L"Initialize", S_OK, kDispIdInitialize},
        {L"NoSuchMember", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        // id is seeded with 12345 so both cases prove a write: a known name gets its published id,
        // an unknown one must be set to DISPID_UNKNOWN.
        DISPID id = 12345;
        EXPECT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), c.result)
            << qm::Narrow(c.name);
        EXPECT_EQ(id, c.id) << qm::Narrow(c.name);
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Initialize")};
    DISPID id = 0;
    // IDispatch requires riid to be IID_NULL; even the control's own interface IID must be
    // rejected with DISP_E_UNKNOWNINTERFACE.
    EXPECT_EQ(control->GetIDsOfNames(kIidTreeView, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNINTERFACE);
}

// Initialize is called by DISPID with no arguments; then an id the control does not know, a
// surplus argument and a non-null riid must each be refused with their own error.
TEST_F(TreeViewTest, InvokeCallsInitializeByItsId) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS noArgs{};
    ASSERT_EQ(control->Invoke(kDispIdInitialize, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &noArgs, &result,
                              nullptr, nullptr),
              S_OK);
    // A control that was never sited has no window to hold a tree.
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);

    // 0x60030999 is an id the control answers with DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(control->Invoke(0x60030999, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &noArgs, &result, nullptr,
                              nullptr),
              DISP_E_MEMBERNOTFOUND);
    VARIANT extra;
    VariantInit(&extra);
    extra.vt = VT_I4;
    extra.lVal = 1;
    // DISPPARAMS fields in order: rgvarg, rgdispidNamedArgs, cArgs, cNamedArgs; this is one
    // positional argument and no named ones.
    DISPPARAMS oneArg{&extra, nullptr, 1, 0};
    EXPECT_EQ(control->Invoke(kDispIdInitialize, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &oneArg, &result,
                              nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(control->Invoke(kDispIdInitialize, kIidTreeView, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &noArgs,
                              &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

// IProvideClassInfo2 must give the ucTreeView coclass, flagged as a control, and name the events
// dispinterface as its default source.
TEST_F(TreeViewTest, ClassInfoIsTheControlCoclass) {
    Ref<IProvideClassInfo2> provider;
    Query(IID_IProvideClassInfo2, provider);
    Ref<ITypeInfo> classInfo;
    ASSERT_EQ(provider->GetClassInfo(classInfo.Out()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(classInfo->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"ucTreeView");
    SysFreeString(name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(classInfo->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_TRUE(IsEqualCLSID(attr->guid, kClsidTreeView));
    // TYPEFLAG_FCONTROL marks the coclass as a control in the type library.
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
    classInfo->ReleaseTypeAttr(attr);

    GUID source{};
    ASSERT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
    EXPECT_TRUE(IsEqualIID(source, kDiidTreeViewEvents));
    // GUIDKIND_DEFAULT_SOURCE_DISP_IID + 7 is not a GUID kind the control accepts, so E_INVALIDARG
    // is expected.
    EXPECT_EQ(provider->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID + 7, &source), E_INVALIDARG);
}

// The container must offer exactly one connection point, for kDiidTreeViewEvents, which points
// back to the same container and is the only entry its enumerator yields.
TEST_F(TreeViewTest, OffersOneConnectionPointForItsEvents) {
    Ref<IConnectionPointContainer> container;
    Query(IID_IConnectionPointContainer, container);
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(kDiidTreeViewEvents, point.Out()), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, kDiidTreeViewEvents));
    Ref<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
    // GetConnectionPointContainer must return the same interface pointer the test queried, not
    // merely the same object.
    EXPECT_EQ(back.Get(), container.Get());

    Ref<IConnectionPoint> other;
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, other.Out()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(other);

    Ref<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    // Asking for two points when one exists gives S_FALSE with fetched set to 1; listed[1] stays
    // null.
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point.Get());
    // The enumerator AddRefs what Next returns, so the raw pointer it gave must be released by
    // hand.
    listed[0]->Release();
}

// CountingSink's refs tracks the references the control holds on the sink: one while advised, none
// once unadvised, and none for a sink that is refused.
TEST_F(TreeViewTest, EventSinksAreAdvisedAndUnadvised) {
    Ref<IConnectionPointContainer> container;
    Query(IID_IConnectionPointContainer, container);
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(kDiidTreeViewEvents, point.Out()), S_OK);

    CountingSink sink{kDiidTreeViewEvents};
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Advise must keep exactly one reference to the sink for as long as the connection lasts.
    EXPECT_EQ(sink.refs, 1);

    Ref<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Out()), S_OK);
    CONNECTDATA data{};
    // Next may be given a null fetched-count pointer when asking for a single element.
    ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
    EXPECT_EQ(data.dwCookie, cookie);
    EXPECT_EQ(data.pUnk, static_cast<IUnknown*>(&sink));
    // The enumerator AddRefs the pUnk it hands out; releasing it and the enumerator here leaves
    // only the connection point's own reference, so the refs checks below count only that.
    data.pUnk->Release();
    connections.Reset();

    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(sink.refs, 0);
    // A cookie that has already been unadvised is unknown to the point.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);

    CountingSink stranger{IID_IPropertyNotifySink};
    // A sink created for IPropertyNotifySink instead of the events interface is refused, and the
    // control must not keep a reference to it.
    EXPECT_EQ(point->Advise(&stranger, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(stranger.refs, 0);
}

// An advised sink must be released when the last reference to the control goes, even though the
// test never calls Unadvise.
TEST_F(TreeViewTest, ReleasingTheControlLetsGoOfItsSinks) {
    CountingSink sink{kDiidTreeViewEvents};
    {
        Ref<IConnectionPointContainer> container;
        Query(IID_IConnectionPointContainer, container);
        Ref<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(kDiidTreeViewEvents, point.Out()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    EXPECT_EQ(sink.refs, 1);
    // Releasing the fixture's last reference to the control must drop the sink's reference as
    // well.
    control.Reset();
    EXPECT_EQ(sink.refs, 0);
}

// The control keeps no persistent state: InitNew, Save, GetSizeMax and Load all succeed without
// writing a single byte, and it never reports itself dirty.
TEST_F(TreeViewTest, PersistsNothing) {
    Ref<IPersistStreamInit> persist;
    Query(IID_IPersistStreamInit, persist);
    CLSID clsid{};
    ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsidTreeView));
    EXPECT_EQ(persist->InitNew(), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);

    Ref<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
    // Save is called with fClearDirty TRUE; the Stat check after it shows that nothing reached the
    // stream.
    ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 0u);
    ULARGE_INTEGER size{};
    // size is seeded with 99 so the zero checked below proves GetSizeMax wrote it.
    size.QuadPart = 99;
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);
    // Loading from the empty stream must succeed and leave the control clean.
    EXPECT_EQ(persist->Load(stream.Get()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

// IOleObject and IViewObject2 must agree on an extent that was set, only the content aspect is
// accepted, and Draw paints only inside the bounds it is given.
TEST_F(TreeViewTest, KeepsItsExtentAndDrawsIntoAContainersDc) {
    Ref<IOleObject> oleObject;
    Query(IID_IOleObject, oleObject);
    Ref<IViewObject2> view;
    Query(IID_IViewObject2, view);

    // OLE extents are in HIMETRIC units (hundredths of a millimetre); the values are simply stored
    // and read back.
    SIZEL extent = {4000, 3000};
    ASSERT_EQ(oleObject->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL back{};
    ASSERT_EQ(oleObject->GetExtent(DVASPECT_CONTENT, &back), S_OK);
    EXPECT_EQ(back.cx, 4000);
    EXPECT_EQ(back.cy, 3000);
    SIZEL viewExtent{};
    // lindex -1 asks for the whole object; IViewObject2 must report the same extent IOleObject
    // holds.
    ASSERT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &viewExtent), S_OK);
    EXPECT_EQ(viewExtent.cx, 4000);
    EXPECT_EQ(viewExtent.cy, 3000);
    EXPECT_EQ(oleObject->SetExtent(DVASPECT_ICON, &extent), DV_E_DVASPECT);

    DWORD status = 0;
    ASSERT_EQ(oleObject->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    // These misc status bits tell a container to set the client site before anything else, to
    // activate in place and to do so whenever the control is visible.
    EXPECT_TRUE(status & OLEMISC_SETCLIENTSITEFIRST);
    EXPECT_TRUE(status & OLEMISC_INSIDEOUT);
    EXPECT_TRUE(status & OLEMISC_ACTIVATEWHENVISIBLE);

    // Drawn as an empty tree: the window colour inside the bounds, nothing
    // outside them.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 60);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 60, 60};
    // The whole bitmap is filled black first, so any pixel the control leaves alone stays black.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Bounds of 10..50 leave a 10-pixel border all round the 60x60 bitmap; (30,30) lies inside it
    // and (5,5) outside.
    RECTL bounds = {10, 10, 50, 50};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
    // GetNearestColor maps the system window colour to what this screen-compatible bitmap can
    // hold, so the comparison also holds at lower colour depths.
    EXPECT_EQ(GetPixel(dc, 30, 30), GetNearestColor(dc, GetSysColor(COLOR_WINDOW)));
    EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(view->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0),
              DV_E_DVASPECT);
    // A null bounds rectangle is refused with E_INVALIDARG.
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, nullptr, nullptr, nullptr, 0),
              E_INVALIDARG);
    // The old bitmap goes back into the DC before the new one is deleted, since GDI cannot delete
    // a bitmap while a DC has it selected.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Without SetClientSite the control has nothing to activate in: DoVerb fails and no window exists.
TEST_F(TreeViewTest, CannotActivateWithoutASite) {
    Ref<IOleObject> oleObject;
    Query(IID_IOleObject, oleObject);
    RECT pos = {0, 0, 100, 100};
    EXPECT_EQ(oleObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, nullptr, &pos), E_UNEXPECTED);
    Ref<IOleInPlaceObject> inPlace;
    Query(IID_IOleInPlaceObject, inPlace);
    // window is seeded with a non-null value so the check below proves GetWindow cleared it on
    // failure.
    HWND window = reinterpret_cast<HWND>(1);
    EXPECT_EQ(inPlace->GetWindow(&window), E_FAIL);
    EXPECT_EQ(window, nullptr);
}

}  // namespace
