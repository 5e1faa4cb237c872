// The IUnknown of the small COM objects: which interfaces QueryInterface
// answers, from whichever interface it is asked, with one identity; the
// reference count and the delete on the last Release; the interfaces
// answered at run time; and the parts whose count is their owner's.
#include <gtest/gtest.h>

#include <ocidl.h>
#include <oleidl.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"

namespace {

// Three interfaces, the first answered for two IIDs.
class Probe final : public qm::ComObject<qm::ComInterface<IPersistStream, &IID_IPersist, &IID_IPersistStream>,
                                         qm::ComInterface<IDropSource, &IID_IDropSource>,
                                         qm::ComInterface<IPropertyNotifySink, &IID_IPropertyNotifySink>> {
public:
    explicit Probe(bool& p_bDeleted) : m_bDeleted(p_bDeleted) {}
    ~Probe() override { m_bDeleted = true; }

    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryContinueDrag(BOOL, DWORD) override { return S_OK; }
    STDMETHODIMP GiveFeedback(DWORD) override { return S_OK; }
    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

private:
    bool& m_bDeleted;
};

// The count as it stands, read without changing it.
ULONG CountOf(IUnknown* p_pObject) {
    p_pObject->AddRef();
    return p_pObject->Release();
}

std::string NameOf(REFIID p_riid) {
    wchar_t text[40] = {};
    StringFromGUID2(p_riid, text, 40);
    return std::string(text, text + wcslen(text));
}

// A pointer no QueryInterface hands out: what it is left as tells whether
// the call wrote its answer.
void* const kUnwritten = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5A5A5A50));

// Asks p_pAsked for p_riid. The answer must be p_pExpected, AddRef'd: the
// count read on p_pCounted goes from p_lCount one up; it is returned for
// the caller to release. Or, where p_pExpected is nullptr, E_NOINTERFACE
// with the answer cleared and the count left as it was.
IUnknown* Ask(IUnknown* p_pAsked, REFIID p_riid, IUnknown* p_pExpected, IUnknown* p_pCounted, ULONG p_lCount) {
    void* out = kUnwritten;
    const HRESULT hr = p_pAsked->QueryInterface(p_riid, &out);
    if (!p_pExpected) {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(CountOf(p_pCounted), p_lCount);
        return nullptr;
    }
    EXPECT_EQ(hr, S_OK);
    if (hr != S_OK) return nullptr;
    EXPECT_EQ(out, static_cast<void*>(p_pExpected));
    EXPECT_EQ(CountOf(p_pCounted), p_lCount + 1) << "the answer is AddRef'd";
    return static_cast<IUnknown*>(out);
}

// A new Probe, held by the creator's reference, seen through each of its
// three interfaces.
class ComObjectTest : public ::testing::Test {
protected:
    bool deleted = false;
    Probe* const probe = new Probe(deleted);
    IUnknown* const asPersist = static_cast<IPersistStream*>(probe);
    IUnknown* const asDropSource = static_cast<IDropSource*>(probe);
    IUnknown* const asSink = static_cast<IPropertyNotifySink*>(probe);
};

TEST_F(ComObjectTest, AnswersItsTableAndIUnknownWithOneIdentityFromEveryInterface) {
    ASSERT_NE(asPersist, asDropSource);
    ASSERT_NE(asDropSource, asSink);

    struct Case {
        const IID* iid;
        IUnknown* expected;  // nullptr: not answered
    };
    const Case cases[] = {
        {&IID_IUnknown, asPersist},
        {&IID_IPersist, asPersist},
        {&IID_IPersistStream, asPersist},
        {&IID_IDropSource, asDropSource},
        {&IID_IPropertyNotifySink, asSink},
        {&IID_IPersistStreamInit, nullptr},
        {&IID_IPersistFile, nullptr},
        {&IID_IDropTarget, nullptr},
        {&IID_IDispatch, nullptr},
        {&IID_IClassFactory, nullptr},
        {&IID_NULL, nullptr},
    };
    for (IUnknown* asked : {asPersist, asDropSource, asSink}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(NameOf(*c.iid) + (asked == asPersist ? " from IPersistStream"
                                           : asked == asDropSource ? " from IDropSource"
                                                                   : " from IPropertyNotifySink"));
            IUnknown* out = Ask(asked, *c.iid, c.expected, asked, 1);
            if (!out) continue;
            // Whatever interface is asked, IUnknown is the same pointer.
            void* identity = kUnwritten;
            ASSERT_EQ(out->QueryInterface(IID_IUnknown, &identity), S_OK);
            EXPECT_EQ(identity, static_cast<void*>(asPersist));
            EXPECT_EQ(static_cast<IUnknown*>(identity)->Release(), 2u);
            EXPECT_EQ(out->Release(), 1u);
        }
    }
    EXPECT_EQ(asPersist->QueryInterface(IID_IDropSource, nullptr), E_POINTER);
    EXPECT_EQ(CountOf(asPersist), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(asSink->Release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST_F(ComObjectTest, CountsFromOneOnEveryInterfaceAndDeletesOnTheLastRelease) {
    EXPECT_EQ(CountOf(asPersist), 1u) << "the creator's reference";
    EXPECT_EQ(asDropSource->AddRef(), 2u);
    EXPECT_EQ(asSink->AddRef(), 3u);
    EXPECT_EQ(asPersist->AddRef(), 4u);
    EXPECT_EQ(asSink->Release(), 3u);
    EXPECT_EQ(asPersist->Release(), 2u);
    EXPECT_EQ(asDropSource->Release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(asDropSource->Release(), 0u);
    EXPECT_TRUE(deleted);
}

// An object whose table holds one interface, and which answers one more
// IID known only when it is made.
class RunTimeAnswer final : public qm::ComObject<qm::ComInterface<IPropertyNotifySink, &IID_IPropertyNotifySink>> {
public:
    explicit RunTimeAnswer(const IID& p_iidMore) : m_iidMore(p_iidMore) {}

    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    std::vector<std::string> asked;  // what the base passed on
    bool answerCleared = true;       // every passed-on call found *p_ppv nullptr

private:
    HRESULT QueryOtherInterface(REFIID p_riid, void** p_ppv) override {
        asked.push_back(NameOf(p_riid));
        answerCleared = answerCleared && *p_ppv == nullptr;
        if (!IsEqualIID(p_riid, m_iidMore)) return E_NOINTERFACE;
        *p_ppv = static_cast<IPropertyNotifySink*>(this);
        AddRef();
        return S_OK;
    }

    IID m_iidMore;
};

TEST(ComObject, AsksForARunTimeInterfaceOnlyWhatTheTableDoesNotHold) {
    const IID more = {0x3C9E1A52, 0x7D08, 0x4F61, {0xB2, 0x4E, 0x19, 0x83, 0x5A, 0x0C, 0x6D, 0x27}};
    auto* object = new RunTimeAnswer(more);
    IUnknown* const self = static_cast<IPropertyNotifySink*>(object);

    struct Case {
        const IID* iid;
        HRESULT hr;
        bool passedOn;
    };
    const Case cases[] = {
        {&IID_IUnknown, S_OK, false},
        {&IID_IPropertyNotifySink, S_OK, false},
        {&more, S_OK, true},
        {&IID_IDispatch, E_NOINTERFACE, true},
        {&IID_IDropSource, E_NOINTERFACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(*c.iid));
        object->asked.clear();
        void* out = kUnwritten;
        EXPECT_EQ(self->QueryInterface(*c.iid, &out), c.hr);
        EXPECT_EQ(object->asked, c.passedOn ? std::vector<std::string>{NameOf(*c.iid)} : std::vector<std::string>{});
        if (c.hr == S_OK) {
            EXPECT_EQ(out, static_cast<void*>(self));
            EXPECT_EQ(self->Release(), 1u);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(CountOf(self), 1u);
        }
    }
    EXPECT_TRUE(object->answerCleared);
    EXPECT_EQ(self->Release(), 0u);
}

// A part living inside its owner, as a connection point lives inside its
// control: the part answers its own table, the count is the owner's.
class Part final : public qm::ComPart<qm::ComInterface<IDropSource, &IID_IDropSource>> {
public:
    explicit Part(IUnknown& p_oOwner) : ComPart(p_oOwner) {}
    STDMETHODIMP QueryContinueDrag(BOOL, DWORD) override { return S_OK; }
    STDMETHODIMP GiveFeedback(DWORD) override { return S_OK; }
};

class Whole final : public qm::ComObject<qm::ComInterface<IPropertyNotifySink, &IID_IPropertyNotifySink>> {
public:
    explicit Whole(bool& p_bDeleted) : part(*this), m_bDeleted(p_bDeleted) {}
    ~Whole() override { m_bDeleted = true; }
    STDMETHODIMP OnChanged(DISPID) override { return S_OK; }
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    Part part;

private:
    bool& m_bDeleted;
};

TEST(ComPart, AnswersItsOwnTableWhileItsCountIsTheOwners) {
    bool deleted = false;
    auto* whole = new Whole(deleted);
    IUnknown* const owner = static_cast<IPropertyNotifySink*>(whole);
    IUnknown* const part = static_cast<IDropSource*>(&whole->part);

    EXPECT_EQ(part->AddRef(), 2u);
    EXPECT_EQ(CountOf(owner), 2u);
    EXPECT_EQ(owner->AddRef(), 3u);
    EXPECT_EQ(CountOf(part), 3u);
    EXPECT_EQ(owner->Release(), 2u);

    struct Case {
        const IID* iid;
        IUnknown* expected;
    };
    const Case cases[] = {
        {&IID_IUnknown, part},
        {&IID_IDropSource, part},
        {&IID_IPropertyNotifySink, nullptr},
        {&IID_IDropTarget, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NameOf(*c.iid));
        if (IUnknown* out = Ask(part, *c.iid, c.expected, owner, 2)) {
            EXPECT_EQ(out->Release(), 2u);
        }
    }

    // The last reference going through the part takes the whole with it.
    EXPECT_EQ(owner->Release(), 1u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(part->Release(), 0u);
    EXPECT_TRUE(deleted);
}

}  // namespace
