#pragma once
// What the library's objects share: the module handle and path, and the
// type library read from the DLL's own resource.
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace nodewick {

HMODULE ModuleHandle();

// The full path of Nodewick.dll as loaded.
std::wstring ModulePath();

// The library's type library, loaded once from this DLL's TYPELIB resource
// with LoadTypeLibEx(..., REGKIND_NONE): the registry is neither read nor
// written. Returns an AddRef'd pointer.
HRESULT GetNodewickTypeLib(ITypeLib** p_ppTypeLib);

// The type information of one type of the library by its GUID, cached with
// the type library. Returns an AddRef'd pointer.
HRESULT GetNodewickTypeInfo(REFGUID p_guid, ITypeInfo** p_ppTypeInfo);

}  // namespace nodewick
