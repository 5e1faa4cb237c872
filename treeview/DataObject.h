#pragma once
// The drag data of the tree view control: a plain OLE data object that
// holds formats in global memory (what a drag from the control offers), and
// the automation object `DataObject` through which the drag and drop events
// show any OLE data object to the host (Clear, SetData, GetData,
// GetFormat).
#include "Nodewick_h.h"

#include <string>

namespace nodewick {

// The private clipboard format of a node dragged from a ucTreeView: the
// UTF-16LE text "H:" + tree window + ";N:" + node, without a terminator.
const CLIPFORMAT kNodeFormat = 0xB044;

// A new, empty data object that keeps whatever is set into it.
HRESULT CreateDataStore(IDataObject** p_ppData);

// The automation view of p_pData (which it holds). Asked for IDataObject,
// it answers with the data object it shows.
HRESULT CreateDataObject(IDataObject* p_pData, DataObject** p_ppObject);

// The data object behind an automation view (or p_pUnknown itself when it
// is one); nullptr when there is none. AddRef'd.
IDataObject* DataOf(IUnknown* p_pUnknown);

// Reads one format as bytes; false when the data does not offer it.
bool ReadFormat(IDataObject* p_pData, CLIPFORMAT p_cfFormat, std::string& p_sBytes);
// Stores bytes as one format (global memory).
HRESULT WriteFormat(IDataObject* p_pData, CLIPFORMAT p_cfFormat, const void* p_pBytes, size_t p_lSize);

}  // namespace nodewick
