// The memory routines and the exception frame handler that compiled code calls
// by name. Each loads its LinkTable cell and passes the call on unchanged; on
// Windows this compiles to a plain jump through the cell.
#include "drelk-rt/base/host_services.h"

using drelk::host::entry;

extern "C" {

DRELK_EXPORT void* memcpy(void* to, const void* from, usize count) { return entry(DRELK_LINK.memcpy)(to, from, count); }

DRELK_EXPORT void* memmove(void* to, const void* from, usize count) {
  return entry(DRELK_LINK.memmove)(to, from, count);
}

DRELK_EXPORT void* memset(void* to, int value, usize count) { return entry(DRELK_LINK.memset)(to, value, count); }

DRELK_EXPORT int memcmp(const void* a, const void* b, usize count) { return entry(DRELK_LINK.memcmp)(a, b, count); }

DRELK_EXPORT int bcmp(const void* a, const void* b, usize count) { return entry(DRELK_LINK.memcmp)(a, b, count); }

DRELK_EXPORT int __CxxFrameHandler3(void* record, void* frame, void* context, void* dispatcher) {
  return entry(DRELK_LINK.frame_handler)(record, frame, context, dispatcher);
}

// Any use of floating point makes the compiler refer to this symbol.
DRELK_EXPORT constinit int _fltused = 0;
}
