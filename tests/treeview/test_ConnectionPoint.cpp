// The connection point through which the tree view raises its events: who
// hears an event when handlers change the list of sinks while it is being
// delivered, and what it holds meanwhile.
#include <gtest/gtest.h>

#include "tests/treeview/NodewickTestSupport.h"
#include "treeview/ConnectionPoint.h"
#include "treeview/ModuleLock.h"

namespace {

using nwtest::CountingSink;
using nwtest::Ref;

const IID kEvents = {0x5A1C7E20, 0x3B44, 0x4E0B, {0x9D, 0x61, 0x0F, 0x8A, 0x2B, 0x7C, 0x11, 0x42}};

// A connectable object owning one connection point, as the control does. Its
// reference count is watched, never acted on.
class FakeContainer final : public IConnectionPointContainer {
public:
    FakeContainer() : point(*this, kEvents) {}

    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, IID_IConnectionPointContainer)) {
            *p_ppv = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        *p_ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }

    LONG refs = 1;
    nodewick::ConnectionPoint point;
};

class ConnectionPointTest : public ::testing::Test {
protected:
    DWORD Advise(CountingSink& p_oSink) {
        DWORD cookie = 0;
        EXPECT_EQ(container.point.Advise(&p_oSink, &cookie), S_OK);
        return cookie;
    }

    // One event with one Long argument.
    void Fire(DISPID p_lDispId, LONG p_lArgument) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        arg.lVal = p_lArgument;
        DISPPARAMS params{&arg, nullptr, 1, 0};
        container.point.Fire(p_lDispId, &params);
    }

    FakeContainer container;
    CountingSink first{kEvents};
    CountingSink second{kEvents};
    CountingSink third{kEvents};
};

TEST_F(ConnectionPointTest, EventReachesEverySinkWithItsArguments) {
    Advise(first);
    Advise(second);
    Fire(3, 42);
    EXPECT_EQ(first.calls, std::vector<DISPID>{3});
    EXPECT_EQ(second.calls, std::vector<DISPID>{3});
    EXPECT_EQ(first.lastArgument, 42);
    EXPECT_EQ(second.lastArgument, 42);
    // A failing sink does not keep the event from the next one.
    first.result = E_FAIL;
    Fire(5, 7);
    EXPECT_EQ(second.calls, (std::vector<DISPID>{3, 5}));
}

TEST_F(ConnectionPointTest, AdviseHoldsTheSinkAndUnadviseLetsItGo) {
    const DWORD cookie1 = Advise(first);
    const DWORD cookie2 = Advise(second);
    EXPECT_NE(cookie1, 0u);
    EXPECT_NE(cookie2, 0u);
    EXPECT_NE(cookie1, cookie2);
    EXPECT_EQ(first.refs, 1);

    EXPECT_EQ(container.point.Unadvise(cookie1), S_OK);
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(container.point.Unadvise(cookie1), CONNECT_E_NOCONNECTION);
    Fire(1, 0);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);

    container.point.UnadviseAll();
    EXPECT_EQ(second.refs, 0);
}

TEST_F(ConnectionPointTest, AdviseRefusesWhatIsNoSinkOfTheInterface) {
    CountingSink stranger{IID_IPropertyNotifySink};
    DWORD cookie = 99;
    EXPECT_EQ(container.point.Advise(&stranger, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(stranger.refs, 0);
    EXPECT_EQ(container.point.Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(container.point.Advise(&first, nullptr), E_POINTER);
    EXPECT_EQ(first.refs, 0);
}

TEST_F(ConnectionPointTest, HandlerThatUnadvisesItselfStaysHeldUntilItReturns) {
    const DWORD cookie = Advise(first);
    Advise(second);
    LONG refsAfterUnadvise = -1;
    first.handler = [&] {
        container.point.Unadvise(cookie);
        refsAfterUnadvise = first.refs;  // still in the middle of its own call
    };
    Fire(2, 0);
    EXPECT_GE(refsAfterUnadvise, 1);
    EXPECT_EQ(first.refs, 0);  // and let go afterwards
    EXPECT_EQ(second.calls.size(), 1u);

    Fire(2, 0);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.calls.size(), 2u);
}

TEST_F(ConnectionPointTest, SinksChangedByAHandlerTakeEffectFromTheNextEvent) {
    Advise(first);
    const DWORD cookie2 = Advise(second);
    bool once = true;
    first.handler = [&] {
        if (!once) return;
        once = false;
        container.point.Unadvise(cookie2);  // after `first` in the list
        DWORD cookie3 = 0;
        container.point.Advise(&third, &cookie3);
    };
    Fire(4, 0);
    EXPECT_EQ(second.calls.size(), 1u) << "a sink advised when the event started hears it";
    EXPECT_TRUE(third.calls.empty()) << "a sink advised during the event hears only later ones";
    EXPECT_EQ(second.refs, 0);

    Fire(4, 0);
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(third.calls.size(), 1u);
    container.point.UnadviseAll();
    EXPECT_EQ(third.refs, 0);
}

TEST_F(ConnectionPointTest, ContainerStaysAliveWhileAHandlerDropsIt) {
    Advise(first);
    Advise(second);
    LONG containerRefsInSecond = -1;
    first.handler = [&] { container.Release(); };  // the host lets go of the control
    second.handler = [&] { containerRefsInSecond = container.refs; };
    Fire(1, 0);
    EXPECT_GE(containerRefsInSecond, 1);
    EXPECT_EQ(container.refs, 0);
    container.refs = 1;
}

TEST_F(ConnectionPointTest, ConnectionPointSharesItsContainersLifetime) {
    const LONG before = container.refs;
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container.point.QueryInterface(IID_IConnectionPoint, point.OutVoid()), S_OK);
    EXPECT_EQ(container.refs, before + 1);
    Ref<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IConnectionPointContainer*>(&container));
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, kEvents));
    back.Reset();
    point.Reset();
    EXPECT_EQ(container.refs, before);
}

TEST_F(ConnectionPointTest, EnumConnectionsIsASnapshotThatHoldsTheModule) {
    const DWORD cookie1 = Advise(first);
    const DWORD cookie2 = Advise(second);
    const long locksBefore = nodewick::ModuleLockCount();
    Ref<IEnumConnections> connections;
    ASSERT_EQ(container.point.EnumConnections(connections.Out()), S_OK);
    EXPECT_EQ(nodewick::ModuleLockCount(), locksBefore + 1);
    container.point.Unadvise(cookie1);
    EXPECT_EQ(first.refs, 1) << "the enumerator keeps its own copy";

    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, cookie1);
    EXPECT_EQ(data[1].dwCookie, cookie2);
    EXPECT_EQ(data[0].pUnk, static_cast<IUnknown*>(&first));
    EXPECT_EQ(data[1].pUnk, static_cast<IUnknown*>(&second));
    data[0].pUnk->Release();
    data[1].pUnk->Release();
    EXPECT_EQ(connections->Next(1, data, nullptr), S_FALSE);
    EXPECT_EQ(connections->Next(2, data, nullptr), E_POINTER);

    ASSERT_EQ(connections->Reset(), S_OK);
    ASSERT_EQ(connections->Skip(1), S_OK);
    Ref<IEnumConnections> clone;
    ASSERT_EQ(connections->Clone(clone.Out()), S_OK);
    ASSERT_EQ(clone->Next(1, data, nullptr), S_OK);
    EXPECT_EQ(data[0].dwCookie, cookie2) << "a clone starts where its original stands";
    data[0].pUnk->Release();
    EXPECT_EQ(connections->Skip(5), S_FALSE);

    clone.Reset();
    connections.Reset();
    EXPECT_EQ(first.refs, 0);
    EXPECT_EQ(second.refs, 1);
    EXPECT_EQ(nodewick::ModuleLockCount(), locksBefore);
}

TEST_F(ConnectionPointTest, ConnectionPointEnumeratorYieldsThePoint) {
    IConnectionPoint* points[] = {&container.point};
    Ref<IEnumConnectionPoints> enumerator;
    ASSERT_EQ(nodewick::CreateConnectionPointEnum(points, 1, enumerator.Out()), S_OK);
    IConnectionPoint* found[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(enumerator->Next(2, found, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(found[0], static_cast<IConnectionPoint*>(&container.point));
    found[0]->Release();
    const LONG held = container.refs;
    enumerator.Reset();
    EXPECT_EQ(container.refs, held - 1) << "the enumerator held the point, and with it the container";
}

}  // namespace
