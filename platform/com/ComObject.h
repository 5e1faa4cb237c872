#pragma once
// The IUnknown part of the program's small COM objects.
//
// An object names the interfaces it answers in its base clause, one
// ComInterface a C++ interface it implements, with the IIDs for which
// QueryInterface hands out that interface:
//
//     class Site final : public qm::ComObject<
//                            qm::ComInterface<IOleClientSite, &IID_IOleClientSite>,
//                            qm::ComInterface<IOleInPlaceSite, &IID_IOleWindow, &IID_IOleInPlaceSite>,
//                            qm::ComInterface<IDispatch, &IID_IDispatch>> { ... };
//
// IUnknown is answered by the first interface of the table, so that the
// object has one identity. An IID known only at run time (an event
// interface, an interface passed on to another object) is answered by
// overriding QueryOtherInterface, which is asked only for what the table
// does not hold.
//
// Two lifetimes:
// - ComObject counts its own references, from 1 (the creator's), and
//   deletes itself when the last one goes;
// - ComPart lives inside another object (a member of it) and has no count
//   of its own: AddRef and Release go to that object.
// An object that also holds a library's module lock keeps the lock as a
// member of its own, so that the lock is held exactly as long as the object
// lives.
#include <windows.h>

#include <objbase.h>

namespace qm {

// The C++ interface I, answered for each of Iids.
template <class I, const IID*... Iids>
struct ComInterface {
    static_assert(sizeof...(Iids) > 0, "an interface of the table is answered for at least one IID");
    using Interface = I;
    static bool Answers(REFIID p_riid) { return (IsEqualIID(p_riid, *Iids) || ...); }
};

// QueryInterface over the table; AddRef and Release are the lifetime's.
template <class... Entries>
class ComInterfaces : public Entries::Interface... {
public:
    STDMETHODIMP QueryInterface(REFIID p_riid, void** p_ppv) override {
        if (!p_ppv) return E_POINTER;
        IUnknown* found = IsEqualIID(p_riid, IID_IUnknown) ? Identity() : TableLookup(p_riid);
        if (!found) {
            *p_ppv = nullptr;
            return QueryOtherInterface(p_riid, p_ppv);
        }
        *p_ppv = found;
        found->AddRef();
        return S_OK;
    }

protected:
    ComInterfaces() = default;
    ~ComInterfaces() = default;

    // An interface the table does not name: p_ppv is already nullptr; set
    // it (AddRef'd) and return S_OK, or return E_NOINTERFACE.
    virtual HRESULT QueryOtherInterface(REFIID, void**) { return E_NOINTERFACE; }

    // The object's IUnknown: its first interface.
    IUnknown* Identity() { return static_cast<typename First<Entries...>::Interface*>(this); }

private:
    template <class E, class...>
    struct First {
        using Interface = typename E::Interface;
    };

    // The table's interface for p_riid, the first entry that answers it;
    // nullptr when no entry does.
    IUnknown* TableLookup(REFIID p_riid) {
        IUnknown* found = nullptr;
        static_cast<void>((((found = TableEntry<Entries>(p_riid)) != nullptr) || ...));
        return found;
    }
    template <class E>
    IUnknown* TableEntry(REFIID p_riid) {
        return E::Answers(p_riid) ? static_cast<typename E::Interface*>(this) : nullptr;
    }
};

// An object that counts its own references and deletes itself when the
// last one goes.
template <class... Entries>
class ComObject : public ComInterfaces<Entries...> {
public:
    virtual ~ComObject() = default;

    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_lRefs); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = InterlockedDecrement(&m_lRefs);
        if (refs == 0) delete this;
        return refs;
    }

protected:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

private:
    LONG m_lRefs = 1;
};

// An object that lives inside p_oOwner and shares its lifetime: its
// references are the owner's.
template <class... Entries>
class ComPart : public ComInterfaces<Entries...> {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return m_oOwner.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_oOwner.Release(); }

protected:
    explicit ComPart(IUnknown& p_oOwner) : m_oOwner(p_oOwner) {}
    ~ComPart() = default;
    ComPart(const ComPart&) = delete;
    ComPart& operator=(const ComPart&) = delete;

private:
    IUnknown& m_oOwner;
};

}  // namespace qm
