// Nodewick.dll as an in-process server: its entry points called the way COM
// calls them, and the type library it carries.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/treeview/NodewickTestSupport.h"

namespace {

using namespace nwtest;

class NodewickModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        ASSERT_TRUE(library.Loaded());
        ASSERT_EQ(library.CanUnloadNow(), S_OK) << "nothing of the library is in use yet";
    }

    void GetFactory(Ref<IClassFactory>& p_oFactory) {
        ASSERT_EQ(library.GetClassObject(kClsidTreeView, IID_IClassFactory, p_oFactory.OutVoid()), S_OK);
    }

    Apartment apartment;
    NodewickLibrary library;
};

TEST_F(NodewickModuleTest, GetClassObjectServesOnlyTheControlClass) {
    struct Case {
        const char* what;
        const CLSID* clsid;
        const IID* iid;
        HRESULT result;
    };
    const Case cases[] = {
        {"the control's factory", &kClsidTreeView, &IID_IClassFactory, S_OK},
        {"the factory as IUnknown", &kClsidTreeView, &IID_IUnknown, S_OK},
        {"another class", &CLSID_StdFont, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"the type library's id", &kLibId, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"a factory interface it lacks", &kClsidTreeView, &IID_IClassFactory2, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(library.GetClassObject(*c.clsid, *c.iid, &object), c.result) << c.what;
        if (c.result == S_OK) {
            ASSERT_NE(object, nullptr) << c.what;
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr) << c.what;
        }
    }
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST_F(NodewickModuleTest, FactoryMakesControlsAndRefusesAggregation) {
    Ref<IClassFactory> factory;
    GetFactory(factory);
    Ref<IDispatch> control;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.OutVoid()), S_OK);
    Ref<IProvideClassInfo> classInfo;
    EXPECT_EQ(control->QueryInterface(IID_IProvideClassInfo, classInfo.OutVoid()), S_OK);

    Ref<IUnknown> inner;
    Ref<IUnknown> outer;
    ASSERT_EQ(control->QueryInterface(IID_IUnknown, outer.OutVoid()), S_OK);
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, inner.OutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(inner);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, inner.OutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(inner);

    factory.Reset();
    control.Reset();
    classInfo.Reset();
    outer.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK) << "a control refused for its interface must not linger";
}

TEST_F(NodewickModuleTest, CannotUnloadWhileAControlLives) {
    Ref<IClassFactory> factory;
    GetFactory(factory);
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE) << "the factory's code is in the library";
    Ref<IOleObject> control;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IOleObject, control.OutVoid()), S_OK);
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);

    // Objects handed out by the control hold the library too.
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
    Ref<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
    container.Reset();
    control.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);
    points.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

TEST_F(NodewickModuleTest, LockServerKeepsTheLibrary) {
    Ref<IClassFactory> factory;
    GetFactory(factory);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_FALSE);

    GetFactory(factory);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

// ------------------------------------------------------------ type library

class NodewickTypeLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        ASSERT_EQ(LoadTypeLibEx(NodewickPath().c_str(), REGKIND_NONE, typeLib.Out()), S_OK);
    }

    std::wstring Name(ITypeInfo* p_pInfo, MEMBERID p_lMember = MEMBERID_NIL) {
        BSTR name = nullptr;
        if (FAILED(p_pInfo->GetDocumentation(p_lMember, &name, nullptr, nullptr, nullptr))) return L"<none>";
        std::wstring text = name ? name : L"";
        SysFreeString(name);
        return text;
    }

    // The type named p_sName, or null.
    void Find(const wchar_t* p_sName, Ref<ITypeInfo>& p_oInfo) {
        for (UINT i = 0; i < typeLib->GetTypeInfoCount(); ++i) {
            Ref<ITypeInfo> info;
            if (FAILED(typeLib->GetTypeInfo(i, info.Out()))) continue;
            if (Name(info.Get()) == p_sName) {
                *p_oInfo.Out() = info.Get();
                info.Get()->AddRef();
                return;
            }
        }
        p_oInfo.Reset();
    }

    Apartment apartment;
    Ref<ITypeLib> typeLib;
};

TEST_F(NodewickTypeLibTest, IsTheNodewickLibraryVersion1) {
    BSTR name = nullptr;
    ASSERT_EQ(typeLib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"Nodewick");
    SysFreeString(name);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, kLibId));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->syskind, SYS_WIN64);
    typeLib->ReleaseTLibAttr(attr);
}

TEST_F(NodewickTypeLibTest, HoldsExactlyTheControlsTypes) {
    struct Expected {
        const wchar_t* name;
        TYPEKIND kind;
    };
    const Expected expected[] = {
        {L"tvBorderStyleConstants", TKIND_ENUM},
        {L"tvRelationConstants", TKIND_ENUM},
        {L"tvOLEDragConstants", TKIND_ENUM},
        {L"tvOLEDropConstants", TKIND_ENUM},
        {L"tvOLEDragInsertStyleConstants", TKIND_ENUM},
        {L"tvScrollConstants", TKIND_ENUM},
        {L"DataObject", TKIND_DISPATCH},
        {L"_ucTreeView", TKIND_DISPATCH},
        {L"__ucTreeView", TKIND_DISPATCH},
        {L"ucTreeView", TKIND_COCLASS},
    };
    // Nothing else: IDispatch and its kin are referred to in stdole2, not
    // copied into our library.
    ASSERT_EQ(typeLib->GetTypeInfoCount(), std::size(expected));
    for (const Expected& e : expected) {
        Ref<ITypeInfo> info;
        Find(e.name, info);
        ASSERT_TRUE(info) << qm::Narrow(e.name);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, e.kind) << qm::Narrow(e.name);
        info->ReleaseTypeAttr(attr);
    }
}

TEST_F(NodewickTypeLibTest, EnumerationsCarryTheirValues) {
    using Members = std::vector<std::pair<std::wstring, LONG>>;
    struct Expected {
        const wchar_t* name;
        Members members;
    };
    const Expected expected[] = {
        {L"tvBorderStyleConstants", {{L"bsNone", 0}, {L"bsFixedSingle", 1}}},
        {L"tvRelationConstants", {{L"rLast", 0}, {L"rFirst", 1}, {L"rSort", 2}, {L"rNext", 3}, {L"rPrevious", 4}}},
        {L"tvOLEDragConstants", {{L"drgNone", -1}, {L"drgManual", 0}, {L"drgAutomatic", 1}}},
        {L"tvOLEDropConstants", {{L"drpNone", 0}, {L"drpManual", 1}}},
        {L"tvOLEDragInsertStyleConstants", {{L"disInsertMark", 0}, {L"disDropHilite", 1}}},
        {L"tvScrollConstants",
         {{L"sHome", 0},
          {L"sPageUp", 1},
          {L"sUp", 2},
          {L"sDown", 3},
          {L"sPageDown", 4},
          {L"sEnd", 5},
          {L"sLeft", 6},
          {L"sPageLeft", 7},
          {L"sLineLeft", 8},
          {L"sLineRight", 9},
          {L"sPageRight", 10},
          {L"sRight", 11}}},
    };
    for (const Expected& e : expected) {
        Ref<ITypeInfo> info;
        Find(e.name, info);
        ASSERT_TRUE(info) << qm::Narrow(e.name);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        Members found;
        for (UINT i = 0; i < attr->cVars; ++i) {
            VARDESC* var = nullptr;
            ASSERT_EQ(info->GetVarDesc(i, &var), S_OK);
            EXPECT_EQ(var->varkind, VAR_CONST);
            VARIANT value;
            VariantInit(&value);
            EXPECT_EQ(VariantChangeType(&value, var->lpvarValue, 0, VT_I4), S_OK);
            found.emplace_back(Name(info.Get(), var->memid), value.lVal);
            info->ReleaseVarDesc(var);
        }
        info->ReleaseTypeAttr(attr);
        EXPECT_EQ(found, e.members) << qm::Narrow(e.name);
    }
}

TEST_F(NodewickTypeLibTest, ControlClassJoinsItsInterfaces) {
    Ref<ITypeInfo> coclass;
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kClsidTreeView, coclass.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(Name(coclass.Get()), L"ucTreeView");
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCONTROL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    ASSERT_EQ(attr->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attr);

    struct Implemented {
        const IID* iid;
        int flags;
    };
    const Implemented implemented[] = {
        {&kIidTreeView, IMPLTYPEFLAG_FDEFAULT},
        {&kDiidTreeViewEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE},
    };
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, implemented[i].flags) << i;
        HREFTYPE ref = 0;
        ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
        Ref<ITypeInfo> info;
        ASSERT_EQ(coclass->GetRefTypeInfo(ref, info.Out()), S_OK);
        TYPEATTR* implAttr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&implAttr), S_OK);
        EXPECT_TRUE(IsEqualIID(implAttr->guid, *implemented[i].iid)) << i;
        info->ReleaseTypeAttr(implAttr);
    }
}

TEST_F(NodewickTypeLibTest, InitializeIsAMethodReturningBoolean) {
    Ref<ITypeInfo> dispatch;
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kIidTreeView, dispatch.Out()), S_OK);
    HREFTYPE vtableRef = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef), S_OK);
    Ref<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtableRef, vtable.Out()), S_OK);

    // Its base is the system's IDispatch from stdole2.
    HREFTYPE baseRef = 0;
    ASSERT_EQ(vtable->GetRefTypeOfImplType(0, &baseRef), S_OK);
    Ref<ITypeInfo> base;
    ASSERT_EQ(vtable->GetRefTypeInfo(baseRef, base.Out()), S_OK);
    TYPEATTR* baseAttr = nullptr;
    ASSERT_EQ(base->GetTypeAttr(&baseAttr), S_OK);
    EXPECT_TRUE(IsEqualIID(baseAttr->guid, IID_IDispatch));
    base->ReleaseTypeAttr(baseAttr);
    Ref<ITypeLib> baseLib;
    UINT index = 0;
    ASSERT_EQ(base->GetContainingTypeLib(baseLib.Out(), &index), S_OK);
    TLIBATTR* libAttr = nullptr;
    ASSERT_EQ(baseLib->GetLibAttr(&libAttr), S_OK);
    const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_TRUE(IsEqualGUID(libAttr->guid, stdole));
    baseLib->ReleaseTLibAttr(libAttr);

    // Our methods follow IDispatch's seven in the vtable: Invoke calls
    // through these offsets.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    ASSERT_GE(attr->cFuncs, 1);
    vtable->ReleaseTypeAttr(attr);
    FUNCDESC* func = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(0, &func), S_OK);
    EXPECT_EQ(func->oVft, 7 * static_cast<SHORT>(sizeof(void*)));
    EXPECT_EQ(func->memid, kDispIdInitialize);
    EXPECT_EQ(func->invkind, INVOKE_FUNC);
    EXPECT_EQ(func->cParams, 1);  // the retval
    EXPECT_EQ(func->lprgelemdescParam[0].tdesc.vt, VT_PTR);
    EXPECT_EQ(func->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_BOOL);
    EXPECT_EQ(Name(vtable.Get(), func->memid), L"Initialize");
    vtable->ReleaseFuncDesc(func);
}

// Every member in declaration order with the dispatch id hosts call it by:
// methods count up from Initialize, the drag helpers sit at 0x60030084, and
// properties count down from SelectedNode to OLEDropMode.
TEST_F(NodewickTypeLibTest, MembersKeepTheirOrderAndDispatchIds) {
    const wchar_t* const methods[] = {
        L"Initialize", L"InitializeImageList", L"AddBitmap", L"AddIcon", L"SetRedrawMode", L"AddNode", L"Clear",
        L"HoldDeletePostProcess", L"DeleteNode", L"IsValidKey", L"GetKeyNode", L"GetNodeKey", L"StartLabelEdit",
        L"EndLabelEdit", L"EnsureVisible", L"Expand", L"Collapse", L"SortChildren", L"CheckChildren", L"HitTest",
        L"SetInsertionMark", L"SetHilitedNode", L"Scroll"};
    const wchar_t* const dragHelpers[] = {L"OLEIsMyFormat", L"OLEGetDragInfo", L"OLEGetDropInfo"};
    struct Property {
        const wchar_t* name;
        bool put;
        bool putRef;
    };
    const Property properties[] = {
        {L"SelectedNode", true, false},     {L"NodeText", true, false},
        {L"NodeImage", true, false},        {L"NodeSelectedImage", true, false},
        {L"NodeBold", true, false},         {L"NodeGhosted", true, false},
        {L"NodeHilited", true, false},      {L"NodePlusMinusButton", true, false},
        {L"NodeChecked", true, false},      {L"NodeTag", true, false},
        {L"NodeRoot", false, false},        {L"NodeParent", false, false},
        {L"NodeChild", false, false},       {L"NodeFirstVisible", false, false},
        {L"NodeLastVisible", false, false}, {L"NodePrevious", false, false},
        {L"NodeNext", false, false},        {L"NodeFirstSibling", false, false},
        {L"NodeLastSibling", false, false}, {L"NodePreviousSibling", false, false},
        {L"NodeNextSibling", false, false}, {L"NodeVisible", false, false},
        {L"NodeExpanded", false, false},    {L"NodeExpandedOnce", false, false},
        {L"NodeCount", false, false},       {L"NodeChildren", false, false},
        {L"NodeFullPath", false, false},    {L"NodeLevel", false, false},
        {L"hWnd", false, false},            {L"BorderStyle", true, false},
        {L"BackColor", true, false},        {L"ForeColor", true, false},
        {L"LineColor", true, false},        {L"InsertMarkColor", true, false},
        {L"Font", true, true},              {L"ItemHeight", true, false},
        {L"ItemIndent", true, false},       {L"CheckBoxes", true, false},
        {L"FullRowSelect", true, false},    {L"HasButtons", true, false},
        {L"HasLines", true, false},         {L"HasRootLines", true, false},
        {L"HideSelection", true, false},    {L"LabelEdit", true, false},
        {L"SingleExpand", true, false},     {L"TrackSelect", true, false},
        {L"OLEDragAutoExpand", true, false}, {L"OLEDragInsertStyle", true, false},
        {L"OLEDragMode", true, false},      {L"OLEDropMode", true, false}};
    ASSERT_EQ(std::size(properties), 50u) << "0x68030031 down to 0x68030000";

    struct Member {
        std::wstring name;
        MEMBERID id;
        INVOKEKIND kind;
        bool operator==(const Member& p_oOther) const {
            return name == p_oOther.name && id == p_oOther.id && kind == p_oOther.kind;
        }
    };
    std::vector<Member> expected;
    MEMBERID id = kDispIdInitialize;
    for (const wchar_t* name : methods) expected.push_back({name, id++, INVOKE_FUNC});
    id = 0x60030084;
    for (const wchar_t* name : dragHelpers) expected.push_back({name, id++, INVOKE_FUNC});
    id = 0x68030031;
    for (const Property& p : properties) {
        expected.push_back({p.name, id, INVOKE_PROPERTYGET});
        if (p.put) expected.push_back({p.name, id, INVOKE_PROPERTYPUT});
        if (p.putRef) expected.push_back({p.name, id, INVOKE_PROPERTYPUTREF});
        --id;
    }

    Ref<ITypeInfo> dispatch;
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kIidTreeView, dispatch.Out()), S_OK);
    HREFTYPE vtableRef = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableRef), S_OK);
    Ref<ITypeInfo> vtable;
    ASSERT_EQ(dispatch->GetRefTypeInfo(vtableRef, vtable.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    std::vector<Member> found;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC* func = nullptr;
        ASSERT_EQ(vtable->GetFuncDesc(i, &func), S_OK);
        EXPECT_EQ(func->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << i;
        found.push_back({Name(vtable.Get(), func->memid), func->memid, func->invkind});
        vtable->ReleaseFuncDesc(func);
    }
    vtable->ReleaseTypeAttr(attr);
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_TRUE(found[i] == expected[i]) << i << ": " << qm::Narrow(found[i].name) << " " << std::hex
                                             << found[i].id << " expected " << qm::Narrow(expected[i].name) << " "
                                             << expected[i].id;
}

TEST_F(NodewickTypeLibTest, EventsAreNumberedByTheirPosition) {
    const wchar_t* const events[] = {
        L"Click",         L"NodeClick",       L"NodeCheck",   L"NodeDblClick",   L"SelectionChanged",
        L"BeforeExpand",  L"AfterExpand",     L"Collapse",    L"BeforeLabelEdit", L"AfterLabelEdit",
        L"KeyDown",       L"KeyPress",        L"KeyUp",       L"MouseDown",      L"MouseMove",
        L"MouseUp",       L"MouseEnter",      L"MouseLeave",  L"Resize",         L"OLEStartDrag",
        L"OLEGiveFeedback", L"OLEDragOver",   L"OLEDragDrop", L"OLECompleteDrag"};
    const UINT params[] = {0, 1, 1, 1, 0, 2, 2, 1, 2, 3, 2, 1, 2, 4, 4, 4, 0, 0, 0, 2, 2, 7, 6, 1};
    Ref<ITypeInfo> source;
    ASSERT_EQ(typeLib->GetTypeInfoOfGuid(kDiidTreeViewEvents, source.Out()), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(source->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr->cFuncs, std::size(events));
    source->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < std::size(events); ++i) {
        FUNCDESC* func = nullptr;
        ASSERT_EQ(source->GetFuncDesc(i, &func), S_OK);
        EXPECT_EQ(func->memid, static_cast<MEMBERID>(i + 1));
        EXPECT_EQ(Name(source.Get(), func->memid), events[i]);
        EXPECT_EQ(static_cast<UINT>(func->cParams), params[i]) << qm::Narrow(events[i]);
        source->ReleaseFuncDesc(func);
    }
}

}  // namespace
