#include "treeview/ConnectionPoint.h"

#include <new>
#include <utility>

namespace nodewick {

namespace {

// Copy and release rules of the two kinds of enumerated item.
struct ConnectionPointItem {
    using Item = IConnectionPoint*;
    static void Hold(Item p_pItem) { p_pItem->AddRef(); }
    static void Drop(Item p_pItem) { p_pItem->Release(); }
};

struct ConnectDataItem {
    using Item = CONNECTDATA;
    static void Hold(const Item& p_oItem) { p_oItem.pUnk->AddRef(); }
    static void Drop(const Item& p_oItem) { p_oItem.pUnk->Release(); }
};

// An enumerator over a snapshot taken when it is made: later advises and
// unadvises do not disturb an enumeration in progress.
template <class TEnum, const IID* Iid, class TPolicy>
class SnapshotEnum final : public qm::ComObject<qm::ComInterface<TEnum, Iid>> {
public:
    using Item = typename TPolicy::Item;

    SnapshotEnum(std::vector<Item> p_aItems, size_t p_lPosition)
        : m_aItems(std::move(p_aItems)), m_lPosition(p_lPosition) {
        for (const Item& item : m_aItems) TPolicy::Hold(item);
    }
    ~SnapshotEnum() {
        for (const Item& item : m_aItems) TPolicy::Drop(item);
    }
    SnapshotEnum(const SnapshotEnum&) = delete;
    SnapshotEnum& operator=(const SnapshotEnum&) = delete;

    STDMETHODIMP Next(ULONG p_lWanted, Item* p_aOut, ULONG* p_plFetched) override {
        if (!p_aOut || (p_lWanted != 1 && !p_plFetched)) return E_POINTER;
        ULONG fetched = 0;
        while (fetched < p_lWanted && m_lPosition < m_aItems.size()) {
            p_aOut[fetched] = m_aItems[m_lPosition++];
            TPolicy::Hold(p_aOut[fetched]);
            ++fetched;
        }
        if (p_plFetched) *p_plFetched = fetched;
        return fetched == p_lWanted ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG p_lCount) override {
        const size_t left = m_aItems.size() - m_lPosition;
        if (p_lCount > left) {
            m_lPosition = m_aItems.size();
            return S_FALSE;
        }
        m_lPosition += p_lCount;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        m_lPosition = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(TEnum** p_ppEnum) override {
        if (!p_ppEnum) return E_POINTER;
        *p_ppEnum = nullptr;
        try {
            *p_ppEnum = new SnapshotEnum(m_aItems, m_lPosition);
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

private:
    ModuleReference m_oModule;
    std::vector<Item> m_aItems;
    size_t m_lPosition;
};

using ConnectionPointEnum = SnapshotEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, ConnectionPointItem>;
using ConnectionsEnum = SnapshotEnum<IEnumConnections, &IID_IEnumConnections, ConnectDataItem>;

}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer& p_oContainer, const IID& p_iidEvents)
    : ComPart(p_oContainer), m_oContainer(p_oContainer), m_iidEvents(p_iidEvents) {}

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* p_pIid) {
    if (!p_pIid) return E_POINTER;
    *p_pIid = m_iidEvents;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** p_ppContainer) {
    if (!p_ppContainer) return E_POINTER;
    *p_ppContainer = &m_oContainer;
    m_oContainer.AddRef();
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* p_pSink, DWORD* p_pdwCookie) {
    if (!p_pdwCookie) return E_POINTER;
    *p_pdwCookie = 0;
    if (!p_pSink) return E_POINTER;
    // A sink of a dispatch interface answers for the interface itself; the
    // pointer it gives is an IDispatch.
    IDispatch* sink = nullptr;
    if (FAILED(p_pSink->QueryInterface(m_iidEvents, reinterpret_cast<void**>(&sink))) || !sink)
        return CONNECT_E_CANNOTCONNECT;
    try {
        m_aSinks.push_back({m_dwNextCookie, sink});
    } catch (...) {
        sink->Release();
        return E_OUTOFMEMORY;
    }
    *p_pdwCookie = m_dwNextCookie++;
    if (m_dwNextCookie == 0) m_dwNextCookie = 1;  // 0 is never a cookie
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD p_dwCookie) {
    for (auto it = m_aSinks.begin(); it != m_aSinks.end(); ++it) {
        if (it->dwCookie == p_dwCookie) {
            IDispatch* sink = it->pSink;
            m_aSinks.erase(it);
            sink->Release();  // last: the sink's Release may call back in
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** p_ppEnum) {
    if (!p_ppEnum) return E_POINTER;
    *p_ppEnum = nullptr;
    try {
        std::vector<CONNECTDATA> items;
        items.reserve(m_aSinks.size());
        for (const Sink& sink : m_aSinks) items.push_back({sink.pSink, sink.dwCookie});
        *p_ppEnum = new ConnectionsEnum(std::move(items), 0);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void ConnectionPoint::Fire(DISPID p_lDispId, DISPPARAMS* p_pParams) {
    if (m_aSinks.empty()) return;
    std::vector<IDispatch*> held;
    try {
        held.reserve(m_aSinks.size());
    } catch (...) {
        return;  // no memory for the copy: the event is lost, nothing breaks
    }
    for (const Sink& sink : m_aSinks) {
        sink.pSink->AddRef();
        held.push_back(sink.pSink);
    }
    m_oContainer.AddRef();
    DISPPARAMS none{};
    for (IDispatch* sink : held) {
        sink->Invoke(p_lDispId, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, p_pParams ? p_pParams : &none,
                     nullptr, nullptr, nullptr);
    }
    for (IDispatch* sink : held) sink->Release();
    m_oContainer.Release();
}

void ConnectionPoint::UnadviseAll() {
    std::vector<Sink> sinks;
    sinks.swap(m_aSinks);
    for (const Sink& sink : sinks) sink.pSink->Release();
}

HRESULT CreateConnectionPointEnum(IConnectionPoint* const* p_apPoints, ULONG p_lCount,
                                  IEnumConnectionPoints** p_ppEnum) {
    if (!p_ppEnum) return E_POINTER;
    *p_ppEnum = nullptr;
    try {
        std::vector<IConnectionPoint*> items(p_apPoints, p_apPoints + p_lCount);
        *p_ppEnum = new ConnectionPointEnum(std::move(items), 0);
        return S_OK;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace nodewick
