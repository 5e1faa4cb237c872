#include "treeview/DataObject.h"

#include <shlobj.h>

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "treeview/ModuleLock.h"
#include "treeview/NodewickModule.h"

namespace nodewick {

namespace {

// Private interfaces by which our own objects know each other: the store
// that may be written, and the automation view.
const IID kIidDataStore = {0x7A0E55B1, 0x2C4D, 0x4E8F, {0xA1, 0x3B, 0x5D, 0x90, 0x6C, 0x2E, 0x41, 0xB7}};
const IID kIidDataObjectView = {0x4B3D9C2E, 0x51A7, 0x4C0B, {0x9D, 0x55, 0x3E, 0x1F, 0x62, 0x8A, 0x0C, 0x71}};

// ---------------------------------------------------------------- data store

class DataStore final : public qm::ComObject<qm::ComInterface<IDataObject, &IID_IDataObject, &kIidDataStore>> {
public:
    STDMETHODIMP GetData(FORMATETC* p_pFormat, STGMEDIUM* p_pMedium) override {
        if (!p_pFormat || !p_pMedium) return E_INVALIDARG;
        const Entry* entry = Find(*p_pFormat);
        if (!entry) return DV_E_FORMATETC;
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, entry->bytes.size() ? entry->bytes.size() : 1);
        if (!memory) return E_OUTOFMEMORY;
        void* target = GlobalLock(memory);
        if (!entry->bytes.empty()) memcpy(target, entry->bytes.data(), entry->bytes.size());
        GlobalUnlock(memory);
        p_pMedium->tymed = TYMED_HGLOBAL;
        p_pMedium->hGlobal = memory;
        p_pMedium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC* p_pFormat) override {
        if (!p_pFormat) return E_INVALIDARG;
        return Find(*p_pFormat) ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* p_pOut) override {
        if (p_pOut) p_pOut->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    STDMETHODIMP SetData(FORMATETC* p_pFormat, STGMEDIUM* p_pMedium, BOOL p_bRelease) override {
        if (!p_pFormat || !p_pMedium) return E_INVALIDARG;
        if (p_pMedium->tymed != TYMED_HGLOBAL) return DV_E_TYMED;
        try {
            std::vector<BYTE> bytes;
            if (p_pMedium->hGlobal) {
                const SIZE_T size = GlobalSize(p_pMedium->hGlobal);
                const void* source = GlobalLock(p_pMedium->hGlobal);
                if (source && size) bytes.assign(static_cast<const BYTE*>(source), static_cast<const BYTE*>(source) + size);
                GlobalUnlock(p_pMedium->hGlobal);
            }
            Store(p_pFormat->cfFormat, std::move(bytes));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (p_bRelease) ReleaseStgMedium(p_pMedium);
        return S_OK;
    }
    STDMETHODIMP EnumFormatEtc(DWORD p_dwDirection, IEnumFORMATETC** p_ppEnum) override {
        if (!p_ppEnum) return E_POINTER;
        *p_ppEnum = nullptr;
        if (p_dwDirection != DATADIR_GET) return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (const Entry& entry : m_aEntries) formats.push_back(Format(entry.cfFormat));
        return SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.empty() ? nullptr : formats.data(),
                                     p_ppEnum);
    }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

    void Store(CLIPFORMAT p_cfFormat, std::vector<BYTE> p_aBytes) {
        for (Entry& entry : m_aEntries)
            if (entry.cfFormat == p_cfFormat) {
                entry.bytes = std::move(p_aBytes);
                return;
            }
        m_aEntries.push_back(Entry{p_cfFormat, std::move(p_aBytes)});
    }
    void ClearAll() { m_aEntries.clear(); }

    static FORMATETC Format(CLIPFORMAT p_cfFormat) {
        FORMATETC format{};
        format.cfFormat = p_cfFormat;
        format.dwAspect = DVASPECT_CONTENT;
        format.lindex = -1;
        format.tymed = TYMED_HGLOBAL;
        return format;
    }

private:
    struct Entry {
        CLIPFORMAT cfFormat;
        std::vector<BYTE> bytes;
    };
    const Entry* Find(const FORMATETC& p_oFormat) const {
        if (!(p_oFormat.tymed & TYMED_HGLOBAL)) return nullptr;
        for (const Entry& entry : m_aEntries)
            if (entry.cfFormat == p_oFormat.cfFormat) return &entry;
        return nullptr;
    }

    ModuleReference m_oModule;
    std::vector<Entry> m_aEntries;
};

// ---------------------------------------------------------------- automation view

class cDataObject final
    : public qm::ComObject<qm::ComInterface<DataObject, &IID_IDispatch, &IID_DataObject, &kIidDataObjectView>> {
public:
    explicit cDataObject(IDataObject* p_pData) : m_pData(p_pData) { m_pData->AddRef(); }
    ~cDataObject() {
        m_pData->Release();
        if (m_pDispatchInfo) m_pDispatchInfo->Release();
        if (m_pInterfaceInfo) m_pInterfaceInfo->Release();
    }

    HRESULT LoadTypeInfo() {
        HRESULT hr = GetNodewickTypeInfo(IID_DataObject, &m_pDispatchInfo);
        if (FAILED(hr)) return hr;
        HREFTYPE vtable = 0;
        hr = m_pDispatchInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable);
        if (SUCCEEDED(hr)) hr = m_pDispatchInfo->GetRefTypeInfo(vtable, &m_pInterfaceInfo);
        return hr;
    }

    STDMETHODIMP GetTypeInfoCount(UINT* p_pCount) override {
        if (!p_pCount) return E_POINTER;
        *p_pCount = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT p_lIndex, LCID, ITypeInfo** p_ppInfo) override {
        if (!p_ppInfo) return E_POINTER;
        *p_ppInfo = nullptr;
        if (p_lIndex != 0) return DISP_E_BADINDEX;
        m_pDispatchInfo->AddRef();
        *p_ppInfo = m_pDispatchInfo;
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* p_asNames, UINT p_lCount, LCID, DISPID* p_alIds) override {
        return m_pInterfaceInfo->GetIDsOfNames(p_asNames, p_lCount, p_alIds);
    }
    STDMETHODIMP Invoke(DISPID p_lId, REFIID, LCID, WORD p_iFlags, DISPPARAMS* p_pParams, VARIANT* p_pResult,
                        EXCEPINFO* p_pExcep, UINT* p_plArgErr) override {
        return m_pInterfaceInfo->Invoke(static_cast<DataObject*>(this), p_lId, p_iFlags, p_pParams, p_pResult,
                                        p_pExcep, p_plArgErr);
    }

    STDMETHODIMP Clear() override {
        DataStore* store = Store();
        if (!store) return E_ACCESSDENIED;  // data offered by someone else is read-only
        store->ClearAll();
        return S_OK;
    }

    STDMETHODIMP GetData(short Format, VARIANT* Result) override {
        if (!Result) return E_POINTER;
        VariantInit(Result);
        try {
            std::string bytes;
            const CLIPFORMAT format = static_cast<CLIPFORMAT>(static_cast<unsigned short>(Format));
            if (!ReadFormat(m_pData, format, bytes)) return DV_E_FORMATETC;
            if (format == CF_TEXT || format == CF_UNICODETEXT) {
                std::wstring text;
                if (format == CF_TEXT) {
                    const size_t length = strnlen(bytes.data(), bytes.size());
                    const int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length), nullptr, 0);
                    text.resize(static_cast<size_t>(chars > 0 ? chars : 0));
                    if (chars > 0)
                        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length), text.data(), chars);
                } else {
                    text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
                    text.resize(wcsnlen(text.c_str(), text.size()));
                }
                Result->vt = VT_BSTR;
                Result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                return Result->bstrVal ? S_OK : E_OUTOFMEMORY;
            }
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
            if (!array) return E_OUTOFMEMORY;
            void* target = nullptr;
            SafeArrayAccessData(array, &target);
            if (!bytes.empty()) memcpy(target, bytes.data(), bytes.size());
            SafeArrayUnaccessData(array);
            Result->vt = VT_ARRAY | VT_UI1;
            Result->parray = array;
            return S_OK;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    STDMETHODIMP GetFormat(short Format, VARIANT_BOOL* Result) override {
        if (!Result) return E_POINTER;
        FORMATETC format = DataStore::Format(static_cast<CLIPFORMAT>(static_cast<unsigned short>(Format)));
        *Result = m_pData->QueryGetData(&format) == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    STDMETHODIMP SetData(VARIANT Value, VARIANT Format) override {
        VARIANT number;
        VariantInit(&number);
        if (FAILED(VariantChangeType(&number, &Format, 0, VT_I4))) return E_INVALIDARG;
        const CLIPFORMAT format = static_cast<CLIPFORMAT>(number.lVal & 0xFFFF);
        try {
            std::string bytes;
            VARIANT* value = (Value.vt == (VT_VARIANT | VT_BYREF)) ? Value.pvarVal : &Value;
            if (value->vt == (VT_ARRAY | VT_UI1)) {
                void* source = nullptr;
                LONG upper = -1;
                SafeArrayGetUBound(value->parray, 1, &upper);
                SafeArrayAccessData(value->parray, &source);
                bytes.assign(static_cast<const char*>(source), static_cast<size_t>(upper + 1));
                SafeArrayUnaccessData(value->parray);
            } else if (value->vt != VT_ERROR && value->vt != VT_EMPTY) {
                VARIANT text;
                VariantInit(&text);
                if (FAILED(VariantChangeType(&text, value, 0, VT_BSTR))) return E_INVALIDARG;
                const std::wstring wide(text.bstrVal, SysStringLen(text.bstrVal));
                VariantClear(&text);
                if (format == CF_TEXT) {
                    const int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
                    bytes.resize(static_cast<size_t>(size > 0 ? size : 1));
                    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, bytes.data(), size, nullptr, nullptr);
                } else if (format == CF_UNICODETEXT) {
                    bytes.assign(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(wchar_t));
                } else {
                    // Other formats carry the text's UTF-16LE bytes as they are.
                    bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
                }
            }
            return WriteFormat(m_pData, format, bytes.data(), bytes.size());
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }

    IDataObject* Data() const { return m_pData; }

private:
    // The data itself, for hosts that hand it on to OLE.
    HRESULT QueryOtherInterface(REFIID p_riid, void** p_ppv) override {
        if (IsEqualIID(p_riid, IID_IDataObject)) return m_pData->QueryInterface(p_riid, p_ppv);
        return E_NOINTERFACE;
    }

    // Only our own store can be written.
    DataStore* Store() const {
        IDataObject* store = nullptr;
        if (FAILED(m_pData->QueryInterface(kIidDataStore, reinterpret_cast<void**>(&store))) || !store)
            return nullptr;
        store->Release();  // m_pData holds it
        return static_cast<DataStore*>(store);
    }

    ModuleReference m_oModule;
    IDataObject* m_pData;
    ITypeInfo* m_pDispatchInfo = nullptr;
    ITypeInfo* m_pInterfaceInfo = nullptr;
};

}  // namespace

HRESULT CreateDataStore(IDataObject** p_ppData) {
    if (!p_ppData) return E_POINTER;
    *p_ppData = new (std::nothrow) DataStore();
    return *p_ppData ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateDataObject(IDataObject* p_pData, DataObject** p_ppObject) {
    if (!p_ppObject) return E_POINTER;
    *p_ppObject = nullptr;
    if (!p_pData) return E_INVALIDARG;
    auto* object = new (std::nothrow) cDataObject(p_pData);
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->LoadTypeInfo();
    if (FAILED(hr)) {
        object->Release();
        return hr;
    }
    *p_ppObject = object;
    return S_OK;
}

IDataObject* DataOf(IUnknown* p_pUnknown) {
    if (!p_pUnknown) return nullptr;
    DataObject* view = nullptr;
    if (SUCCEEDED(p_pUnknown->QueryInterface(kIidDataObjectView, reinterpret_cast<void**>(&view))) && view) {
        IDataObject* data = static_cast<cDataObject*>(view)->Data();
        data->AddRef();
        view->Release();
        return data;
    }
    IDataObject* data = nullptr;
    if (SUCCEEDED(p_pUnknown->QueryInterface(IID_IDataObject, reinterpret_cast<void**>(&data)))) return data;
    return nullptr;
}

bool ReadFormat(IDataObject* p_pData, CLIPFORMAT p_cfFormat, std::string& p_sBytes) {
    p_sBytes.clear();
    if (!p_pData) return false;
    FORMATETC format = DataStore::Format(p_cfFormat);
    STGMEDIUM medium{};
    if (FAILED(p_pData->GetData(&format, &medium))) return false;
    bool read = false;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        const SIZE_T size = GlobalSize(medium.hGlobal);
        const char* source = static_cast<const char*>(GlobalLock(medium.hGlobal));
        if (source) {
            p_sBytes.assign(source, size);
            read = true;
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return read;
}

HRESULT WriteFormat(IDataObject* p_pData, CLIPFORMAT p_cfFormat, const void* p_pBytes, size_t p_lSize) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, p_lSize ? p_lSize : 1);
    if (!memory) return E_OUTOFMEMORY;
    void* target = GlobalLock(memory);
    if (p_lSize) memcpy(target, p_pBytes, p_lSize);
    GlobalUnlock(memory);
    FORMATETC format = DataStore::Format(p_cfFormat);
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = memory;
    const HRESULT hr = p_pData->SetData(&format, &medium, TRUE);
    if (FAILED(hr)) GlobalFree(memory);
    return hr;
}

}  // namespace nodewick
