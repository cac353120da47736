// Hotkey texts of any bytes: the parser gives a combination, "unbound" or one
// of the three binding errors, and a combination prints back to itself.
#include <cstddef>
#include <cstdint>

#include "drelk-rt/key_codes.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParsedBinding parsed = parse_binding(StringView::from_bytes(data, size));
  switch (parsed.kind) {
    case BindingKind::Unbound:
      break;
    case BindingKind::Error:
      if (parsed.error != BindingError::Empty && parsed.error != BindingError::UnknownKey &&
          parsed.error != BindingError::NotOneKey)
        __builtin_trap();
      break;
    case BindingKind::Combo: {
      const HotkeyCombo& combo = parsed.combo;
      if (combo.key >= kKeyCount) __builtin_trap();
      ParsedBinding again = parse_binding(format_binding(combo));
      if (again.kind != BindingKind::Combo || !(again.combo == combo)) __builtin_trap();
      break;
    }
    default:
      __builtin_trap();
  }
  return 0;
}
