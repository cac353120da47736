#pragma once
// The encoding of the value lists that cross-mod command calls carry as
// arguments and answers: each value a tag byte and its little-endian content,
// as include/drelk/bus.h gives them.
#include "drelk-rt/base/optional.h"
#include "drelk-rt/base/string.h"
#include "include/drelk/value.h"

namespace drelk {

// A list is the values one after another, each a tag and its content. Nothing
// when a tag is unknown, a value is cut short or a text is not UTF-8.
Optional<Vec<Value>> decode_values(StringView bytes);

// Texts longer than kMaxValueText are cut back to a character boundary.
String encode_values(const Vec<Value>& values);

}  // namespace drelk
