#pragma once
// What the header generated from Nodewick.idl includes for its imported
// NodewickImports.idl: the system's declarations of the automation and OLE
// control types (NodewickImports.idl only restates their names for widl).
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>
