#pragma once
// The connection point through which a control raises its events, and the
// snapshot enumerators that IConnectionPointContainer and IConnectionPoint
// hand out.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

#include "platform/com/ComObject.h"
#include "treeview/ModuleLock.h"

namespace nodewick {

// One outgoing dispatch interface of a connectable object. It lives inside
// its container (a member of the control) and shares the container's
// lifetime: AddRef and Release go to the container.
class ConnectionPoint final : public qm::ComPart<qm::ComInterface<IConnectionPoint, &IID_IConnectionPoint>> {
public:
    ConnectionPoint(IConnectionPointContainer& p_oContainer, const IID& p_iidEvents);
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID* p_pIid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** p_ppContainer) override;
    STDMETHODIMP Advise(IUnknown* p_pSink, DWORD* p_pdwCookie) override;
    STDMETHODIMP Unadvise(DWORD p_dwCookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** p_ppEnum) override;

    const IID& EventsIid() const { return m_iidEvents; }

    // Raises one event on every sink advised when the call starts. The sinks
    // are copied and held first, and the container is held too, so a handler
    // may unadvise itself or another sink, advise a new one (which hears
    // from the next event on), or drop the last reference to the control.
    // A sink's failure does not keep the event from the others.
    void Fire(DISPID p_lDispId, DISPPARAMS* p_pParams);

    // Lets go of every sink (the control does this when it is destroyed).
    void UnadviseAll();

private:
    struct Sink {
        DWORD dwCookie;
        IDispatch* pSink;
    };

    IConnectionPointContainer& m_oContainer;
    IID m_iidEvents;
    std::vector<Sink> m_aSinks;
    DWORD m_dwNextCookie = 1;
};

// Creates the enumerator of a container's connection points (AddRef'd
// copies of the given pointers).
HRESULT CreateConnectionPointEnum(IConnectionPoint* const* p_apPoints, ULONG p_lCount,
                                  IEnumConnectionPoints** p_ppEnum);

}  // namespace nodewick
