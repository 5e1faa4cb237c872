#pragma once
// The IUnknown part of a small COM object that offers one interface: it
// answers IUnknown and that interface, counts its references (from 1, the
// creator's) and deletes itself when the last one goes.
#include <windows.h>

#include <objbase.h>

namespace qm {

template <class I, const IID* Iid>
class ComObject : public I {
public:
    virtual ~ComObject() = default;

    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (!p_ppv) return E_POINTER;
        if (IsEqualIID(p_riid, IID_IUnknown) || IsEqualIID(p_riid, *Iid)) {
            *p_ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *p_ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_lRefs); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&m_lRefs);
        if (refs == 0) delete this;
        return refs;
    }

private:
    LONG m_lRefs = 1;
};

}  // namespace qm
