// The one place where the GUIDs of Nodewick's type library are defined. The
// system headers come first, so that only our own DEFINE_GUIDs below
// INITGUID turn into definitions.
#include "NodewickImports.h"

#include <initguid.h>

#include "Nodewick_h.h"
