// The menu movie, packed at build time and compiled in as one read-only block.
#pragma once

namespace drelk::movie {
extern const unsigned char menu_bytes[];
extern const __SIZE_TYPE__ menu_length;
}  // namespace drelk::movie
