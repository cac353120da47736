// Value lists and command calls of any bytes. A list that decodes encodes back
// to the same bytes but for its truth bytes; the command entry answers one of
// its seven codes, never writes past the caller's buffer, gives the busy byte
// back, and echoes what it decoded.
//
// Input: one byte for the answer buffer's capacity (times 4), one that picks
// the command ("echo", "fail", an unknown one, or the next few input bytes as
// the name), then the argument bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drelk-rt/base/utf8.h"
#include "drelk-rt/bus.h"
#include "drelk-rt/value_codec.h"
#include "drelk/command_entry.h"
#include "drelk/runtime.h"
#include "testbench/simulated_game.h"
#include "tests/fuzz/fuzz_host.h"

using namespace drelk;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void add_export(StringView name, ExportHandler handler) {
  export_table().push(Export{String::from(name), String(), 0, move(handler)});
}

// Truth bytes are read as any non-zero byte and written as 1.
std::vector<std::uint8_t> normalised(const std::uint8_t* data, std::size_t size, const Vec<Value>& values) {
  std::vector<std::uint8_t> out(data, data + size);
  std::size_t at = 0;
  for (const Value& value : values) {
    if (value.tag == Value::Tag::Bool) out[at + 1] = value.flag ? 1 : 0;
    at += 1 + (value.tag == Value::Tag::Bool     ? 1
               : value.tag == Value::Tag::Text   ? 2 + value.text.size()
               : value.tag == Value::Tag::Triple ? 12
                                                 : 8);
  }
  check(at == size);
  return out;
}

void fuzz_codec(const std::uint8_t* data, std::size_t size) {
  Optional<Vec<Value>> values = decode_values(StringView::from_bytes(data, size));
  if (!values) return;
  String encoded = encode_values(*values);
  std::vector<std::uint8_t> expected = normalised(data, size, *values);
  check(encoded.size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) check(static_cast<std::uint8_t>(encoded[i]) == expected[i]);
}

void fuzz_entry(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const std::size_t capacity = std::size_t{data[0]} * 4;
  const std::uint8_t pick = data[1];
  data += 2;
  size -= 2;
  StringView name;
  switch (pick % 4) {
    case 0:
      name = "echo";
      break;
    case 1:
      name = "fail";
      break;
    case 2:
      name = "unknown";
      break;
    default: {
      std::size_t length = std::min<std::size_t>(pick / 4 % 8, size);
      name = StringView::from_bytes(data, length);
      data += length;
      size -= length;
    }
  }
  std::vector<std::uint8_t> buffer(capacity + 16, 0xEE);
  usize length = 0xBAD;
  i32 code = command_entry(0, reinterpret_cast<const u8*>(name.data()), name.size(), data, size, buffer.data(),
                           capacity, &length);
  check(code <= 0 && code >= -6);
  check(length <= capacity);
  for (std::size_t i = capacity; i < buffer.size(); ++i) check(buffer[i] == 0xEE);
  check(try_take_busy());
  release_busy();

  Optional<Vec<Value>> arguments = decode_values(StringView::from_bytes(data, size));
  if (!utf8_valid(name)) {
    check(code == -1);
  } else if (!arguments) {
    check(code == -6);
  } else if (name == "echo") {
    String expected = encode_values(*arguments);
    if (expected.size() <= capacity) {
      check(code == 0 && length == expected.size());
      for (std::size_t i = 0; i < length; ++i) check(buffer[i] == static_cast<std::uint8_t>(expected[i]));
    } else {
      check(code == -5 && length == 0);
    }
  } else if (name == "fail") {
    check(code == -3);
  } else {
    check(code == -1 && length == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_host();
  static testbench::GameModule game;  // start-up runs only with a game module there
  game.link(DRELK_LINK);
  drelk_hook_step();  // start-up: the mod runs, without a bus
  check(running_runtime() != nullptr);
  add_export("echo", ExportHandler::from([](const Vec<Value>& arguments, TickContext&) -> ErrorOr<Vec<Value>> {
               return arguments.clone();
             }));
  add_export("fail", ExportHandler::from([](const Vec<Value>& arguments, TickContext&) -> ErrorOr<Vec<Value>> {
               return ModError::failed(arguments.empty() || arguments[0].tag != Value::Tag::Text
                                           ? StringView("no text")
                                           : arguments[0].text.view());
             }));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_codec(data, size);
  fuzz_entry(data, size);
  return 0;
}
