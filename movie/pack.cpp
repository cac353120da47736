// pack: turns the compiler's SWF of the menu movie into the GFX file that the
// library embeds, and writes a C++ source that holds those bytes.
//
//   pack INPUT.swf OUTPUT.gfx OUTPUT.cpp
//
// The compiler's output is checked tag by tag against the layout it is known
// to have; anything else is refused rather than packed. The GFX file differs
// from it only in the signature, the missing background colour, the exporter
// record in front and the fonts' 16-bit glyph offsets. What is written is
// read back and checked again.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string& why) { throw Refusal(why); }

// ---------------------------------------------------------------- the format

enum TagCode : uint16_t {
  End = 0,
  ShowFrame = 1,
  SetBackgroundColor = 9,
  ScriptLimits = 65,
  FileAttributes = 69,
  DefineFont3 = 75,
  SymbolClass = 76,
  DoABC = 82,
  DefineSceneAndFrameLabelData = 86,
  ExporterInfo = 1000,
};

std::string tag_name(uint16_t code) {
  switch (code) {
    case End:
      return "End";
    case ShowFrame:
      return "ShowFrame";
    case SetBackgroundColor:
      return "SetBackgroundColor";
    case ScriptLimits:
      return "ScriptLimits";
    case FileAttributes:
      return "FileAttributes";
    case DefineFont3:
      return "DefineFont3";
    case SymbolClass:
      return "SymbolClass";
    case DoABC:
      return "DoABC";
    case DefineSceneAndFrameLabelData:
      return "DefineSceneAndFrameLabelData";
    case ExporterInfo:
      return "ExporterInfo";
    default:
      return "tag " + std::to_string(code);
  }
}

struct Tag {
  uint16_t code = 0;
  bool long_header = false;  // kept as the compiler wrote it
  Bytes body;
};

struct Rect {
  int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

struct Movie {
  std::string signature;
  uint8_t version = 0;
  uint32_t stated_length = 0;
  Rect stage;
  uint16_t frame_rate = 0;  // 8.8 fixed point
  uint16_t frame_count = 0;
  std::vector<Tag> tags;
};

constexpr uint8_t kVersion = 10;
constexpr Rect kStage{0, 1920 * 20, 0, 1080 * 20};
constexpr uint16_t kFrameRate = 30 << 8;
constexpr uint32_t kActionScript3 = 0x08;
constexpr uint32_t kLazyInitialize = 1;
constexpr uint16_t kExporterVersion = 0x010A;
constexpr uint8_t kFontHasLayout = 0x80;
constexpr uint8_t kFontWideOffsets = 0x08;
constexpr uint8_t kFontWideCodes = 0x04;
const std::string kBootClass = "boot_639d";

// The characters both fonts must carry: the three Haxe adds, printable
// ASCII, Latin-1 from the no-break space, the ellipsis and the "›" sign.
std::vector<uint16_t> font_codes() {
  std::vector<uint16_t> codes{0, 1, 2};
  for (uint16_t c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
  for (uint16_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  codes.push_back(0x2026);
  codes.push_back(0x203A);
  return codes;
}

// ---------------------------------------------------------------- reading

class Reader {
 public:
  Reader(const Bytes& bytes, std::string what) : bytes_(bytes), what_(std::move(what)) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }
  size_t pos() const { return pos_; }

  uint8_t u8() {
    need(1);
    return bytes_[pos_++];
  }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | static_cast<uint32_t>(u16()) << 16;
  }
  Bytes take(size_t n) {
    need(n);
    Bytes out(bytes_.begin() + pos_, bytes_.begin() + pos_ + n);
    pos_ += n;
    return out;
  }
  void skip(size_t n) {
    need(n);
    pos_ += n;
  }
  std::string text(size_t n) {
    Bytes b = take(n);
    return std::string(b.begin(), b.end());
  }
  std::string cstring() {
    std::string s;
    for (uint8_t c; (c = u8()) != 0;) s.push_back(static_cast<char>(c));
    return s;
  }
  // Variable-length unsigned integer: seven bits a byte, low bits first.
  uint32_t encoded_u32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = u8();
      value |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return value;
    }
    refuse(what_ + ": encoded integer is too long");
  }
  // A bit-packed rectangle, padded to a whole byte.
  Rect rect() {
    uint64_t acc = 0;
    int have = 0;
    auto bits = [&](int n) {
      while (have < n) {
        acc = acc << 8 | u8();
        have += 8;
      }
      have -= n;
      return static_cast<uint32_t>(acc >> have) & ((1u << n) - 1);
    };
    int n = static_cast<int>(bits(5));
    auto sbits = [&]() {
      if (n == 0) return 0;
      uint32_t raw = bits(n);
      return static_cast<int32_t>(raw << (32 - n)) >> (32 - n);
    };
    Rect r;
    r.x_min = sbits();
    r.x_max = sbits();
    r.y_min = sbits();
    r.y_max = sbits();
    return r;
  }
  void expect_end() {
    if (!at_end()) refuse(what_ + ": " + std::to_string(bytes_.size() - pos_) + " unexpected bytes at the end");
  }

 private:
  void need(size_t n) {
    if (bytes_.size() - pos_ < n) refuse(what_ + ": ends early (offset " + std::to_string(pos_) + ")");
  }

  const Bytes& bytes_;
  std::string what_;
  size_t pos_ = 0;
};

Movie parse(const Bytes& file, const std::string& name) {
  Reader in(file, name);
  Movie m;
  m.signature = in.text(3);
  if (m.signature == "CWS" || m.signature == "ZWS" || m.signature == "CFX")
    refuse(name + ": compressed (" + m.signature + "); expected an uncompressed movie");
  m.version = in.u8();
  m.stated_length = in.u32();
  m.stage = in.rect();
  m.frame_rate = in.u16();
  m.frame_count = in.u16();
  for (;;) {
    Tag tag;
    uint16_t code_and_length = in.u16();
    tag.code = code_and_length >> 6;
    uint32_t length = code_and_length & 0x3F;
    if (length == 0x3F) {
      tag.long_header = true;
      length = in.u32();
    }
    tag.body = in.take(length);
    m.tags.push_back(std::move(tag));
    if (m.tags.back().code == End) break;
  }
  in.expect_end();
  return m;
}

// ---------------------------------------------------------------- checking

void expect(bool ok, const std::string& what) {
  if (!ok) refuse(what);
}

template <typename T>
void expect_equal(const T& found, const T& wanted, const std::string& what) {
  std::ostringstream why;
  why << what << " is " << found << ", expected " << wanted;
  expect(found == wanted, why.str());
}

void check_header(const Movie& m, size_t file_size, const std::string& signature, const std::string& name) {
  expect_equal(m.signature, signature, name + ": signature");
  expect_equal<int>(m.version, kVersion, name + ": version");
  expect_equal<size_t>(m.stated_length, file_size, name + ": stated length");
  expect(m.stage.x_min == kStage.x_min && m.stage.x_max == kStage.x_max && m.stage.y_min == kStage.y_min &&
             m.stage.y_max == kStage.y_max,
         name + ": stage is not 38400 x 21600 twips");
  expect_equal(m.frame_rate, kFrameRate, name + ": frame rate (8.8)");
  expect_equal<int>(m.frame_count, 1, name + ": frame count");
}

void check_exporter_info(Reader& in) {
  expect_equal(in.u16(), kExporterVersion, "ExporterInfo version");
  expect_equal<uint32_t>(in.u32(), 0, "ExporterInfo flags");
  expect_equal<int>(in.u16(), 0, "ExporterInfo bitmap format");
  expect_equal<int>(in.u8(), 0, "ExporterInfo prefix length");
  expect_equal<int>(in.u8(), 0, "ExporterInfo name length");
}

void check_file_attributes(Reader& in) { expect_equal(in.u32(), kActionScript3, "FileAttributes flags"); }

void check_background(Reader& in) { in.skip(3); }

void check_scene(Reader& in) {
  expect_equal<uint32_t>(in.encoded_u32(), 1, "scene count");
  expect_equal<uint32_t>(in.encoded_u32(), 0, "scene frame offset");
  expect_equal<std::string>(in.cstring(), "Scene1", "scene name");
  expect_equal<uint32_t>(in.encoded_u32(), 0, "frame label count");
}

void check_script_limits(Reader& in) {
  expect_equal<int>(in.u16(), 256, "ScriptLimits recursion");
  expect_equal<int>(in.u16(), 5, "ScriptLimits timeout");
}

// How wide a font's glyph offsets are: the compiler writes 32 bits, the
// packed movie 16 (2 bytes less a glyph).
enum class Offsets { Wide, Narrow };

// A DefineFont3 with wide codes, offsets of the given width and a layout
// block, holding exactly the menu's characters; its layout is walked to the
// tag's end.
void check_font(Reader& in, uint16_t id, const std::string& name, Offsets width) {
  const std::string what = "font " + std::to_string(id);
  expect_equal(in.u16(), id, "DefineFont3 id");
  uint8_t flags = in.u8();
  const uint8_t required = kFontHasLayout | kFontWideCodes;
  expect((flags & required) == required, what + ": needs layout and wide codes");
  const bool wide = width == Offsets::Wide;
  expect(((flags & kFontWideOffsets) != 0) == wide, what + (wide ? ": needs wide offsets" : ": needs 16-bit offsets"));
  in.u8();  // language
  std::string stored = in.text(in.u8());
  if (!stored.empty() && stored.back() == '\0') stored.pop_back();
  expect_equal(stored, name, what + " name");

  const std::vector<uint16_t> codes = font_codes();
  uint16_t glyphs = in.u16();
  expect_equal<size_t>(glyphs, codes.size(), what + " glyph count");
  const size_t table_start = in.pos();
  std::vector<uint32_t> offsets(glyphs);
  for (auto& offset : offsets) offset = wide ? in.u32() : in.u16();
  uint32_t code_table = wide ? in.u32() : in.u16();
  for (size_t i = 1; i < offsets.size(); ++i)
    expect(offsets[i - 1] <= offsets[i] && offsets[i] <= code_table, what + ": glyph offsets out of order");
  expect(table_start + code_table >= in.pos(), what + ": code table overlaps the offsets");
  in.skip(table_start + code_table - in.pos());
  for (size_t i = 0; i < codes.size(); ++i) expect_equal(in.u16(), codes[i], what + " code " + std::to_string(i));

  in.u16();              // ascent
  in.u16();              // descent
  in.u16();              // leading
  in.skip(2u * glyphs);  // advances
  for (uint16_t i = 0; i < glyphs; ++i) in.rect();
  uint16_t kernings = in.u16();
  in.skip(4u * kernings);
}

void check_compiled_bold_font(Reader& in) { check_font(in, 2, "DejaVu Sans Bold", Offsets::Wide); }
void check_compiled_regular_font(Reader& in) { check_font(in, 1, "DejaVu Sans", Offsets::Wide); }
void check_packed_bold_font(Reader& in) { check_font(in, 2, "DejaVu Sans Bold", Offsets::Narrow); }
void check_packed_regular_font(Reader& in) { check_font(in, 1, "DejaVu Sans", Offsets::Narrow); }

void check_abc(Reader& in) {
  expect_equal(in.u32(), kLazyInitialize, "DoABC flags");
  expect_equal(in.cstring(), kBootClass, "DoABC name");
  expect_equal<int>(in.u16(), 16, "ABC minor version");
  expect_equal<int>(in.u16(), 46, "ABC major version");
  in.skip(in.remaining());
}

void check_symbols(Reader& in) {
  const std::pair<uint16_t, std::string> wanted[] = {{0, kBootClass}, {1, "MenuFont"}, {2, "MenuFontBold"}};
  expect_equal<size_t>(in.u16(), std::size(wanted), "SymbolClass count");
  for (const auto& [id, name] : wanted) {
    expect_equal(in.u16(), id, "SymbolClass id");
    expect_equal(in.cstring(), name, "SymbolClass name");
  }
}

void check_empty(Reader&) {}

struct TagRule {
  uint16_t code;
  void (*check_body)(Reader&);
};

// What the compiler writes for the menu movie.
const TagRule kCompiledLayout[] = {
    {FileAttributes, check_file_attributes},
    {SetBackgroundColor, check_background},
    {DefineSceneAndFrameLabelData, check_scene},
    {ScriptLimits, check_script_limits},
    {DefineFont3, check_compiled_bold_font},
    {DefineFont3, check_compiled_regular_font},
    {DoABC, check_abc},
    {SymbolClass, check_symbols},
    {ShowFrame, check_empty},
    {End, check_empty},
};

// What the packed movie must be.
const TagRule kPackedLayout[] = {
    {ExporterInfo, check_exporter_info},
    {FileAttributes, check_file_attributes},
    {DefineSceneAndFrameLabelData, check_scene},
    {ScriptLimits, check_script_limits},
    {DefineFont3, check_packed_bold_font},
    {DefineFont3, check_packed_regular_font},
    {DoABC, check_abc},
    {SymbolClass, check_symbols},
    {ShowFrame, check_empty},
    {End, check_empty},
};

template <size_t N>
void check_tags(const Movie& m, const TagRule (&layout)[N], const std::string& name) {
  std::string found;
  for (const Tag& tag : m.tags) found += (found.empty() ? "" : ", ") + tag_name(tag.code);
  expect(m.tags.size() == N, name + ": expected " + std::to_string(N) + " tags, found " +
                                 std::to_string(m.tags.size()) + " (" + found + ")");
  for (size_t i = 0; i < N; ++i) {
    const Tag& tag = m.tags[i];
    const std::string where = name + ": tag " + std::to_string(i);
    expect(tag.code == layout[i].code,
           where + " is " + tag_name(tag.code) + ", expected " + tag_name(layout[i].code) + " (" + found + ")");
    Reader body(tag.body, where + " (" + tag_name(tag.code) + ")");
    try {
      layout[i].check_body(body);
    } catch (const Refusal& r) {
      refuse(where + " (" + tag_name(tag.code) + "): " + r.what());
    }
    body.expect_end();
  }
}

// ---------------------------------------------------------------- writing

class Writer {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void bytes(const Bytes& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void text(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // Rectangle with the fewest bits that hold all four signed values.
  void rect(const Rect& r) {
    const int32_t values[] = {r.x_min, r.x_max, r.y_min, r.y_max};
    int n = 1;
    for (int32_t v : values)
      while (n < 31 && (v < -(1 << (n - 1)) || v >= (1 << (n - 1)))) ++n;
    uint64_t acc = static_cast<uint64_t>(n);
    int have = 5;
    for (int32_t v : values) {
      acc = acc << n | (static_cast<uint32_t>(v) & ((1u << n) - 1));
      have += n;
      while (have >= 8) {
        have -= 8;
        u8(static_cast<uint8_t>(acc >> have));
      }
    }
    if (have > 0) u8(static_cast<uint8_t>(acc << (8 - have)));
  }
  void tag(const Tag& t) {
    if (t.body.size() < 0x3F && !t.long_header) {
      u16(static_cast<uint16_t>(t.code << 6 | t.body.size()));
    } else {
      u16(static_cast<uint16_t>(t.code << 6 | 0x3F));
      u32(static_cast<uint32_t>(t.body.size()));
    }
    bytes(t.body);
  }
  void patch_u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  size_t size() const { return out_.size(); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

Tag exporter_info() {
  Writer body;
  body.u16(kExporterVersion);
  body.u32(0);  // flags
  body.u16(0);  // bitmap format: the movie has no bitmaps
  body.u8(0);   // prefix
  body.u8(0);   // file name
  return Tag{ExporterInfo, false, body.take()};
}

// The font with its glyph offsets in 16 bits: each offset counts from the
// table's start, so all of them shrink by the 2 bytes of each entry.
Tag narrow_offsets(const Tag& font) {
  Reader in(font.body, "DefineFont3");
  Writer out;
  out.u16(in.u16());  // id
  out.u8(static_cast<uint8_t>(in.u8() & ~kFontWideOffsets));
  out.u8(in.u8());  // language
  const uint8_t name_length = in.u8();
  out.u8(name_length);
  out.bytes(in.take(name_length));
  const uint16_t glyphs = in.u16();
  out.u16(glyphs);
  const uint32_t saved = 2u * (glyphs + 1u);  // the glyphs' offsets and the code table's
  for (uint32_t i = 0; i <= glyphs; ++i) {
    const uint32_t offset = in.u32();
    expect(offset >= 2 * saved && offset - saved <= 0xFFFF,
           "font glyph offset " + std::to_string(offset) + " does not fit in 16 bits");
    out.u16(static_cast<uint16_t>(offset - saved));
  }
  out.bytes(in.take(in.remaining()));
  return Tag{DefineFont3, font.long_header, out.take()};
}

Movie pack(const Movie& compiled) {
  Movie packed = compiled;
  packed.signature = "GFX";
  packed.tags.clear();
  packed.tags.push_back(exporter_info());
  for (const Tag& tag : compiled.tags) {
    if (tag.code == DefineFont3)
      packed.tags.push_back(narrow_offsets(tag));
    else if (tag.code != SetBackgroundColor)
      packed.tags.push_back(tag);
  }
  return packed;
}

Bytes serialize(const Movie& m) {
  Writer out;
  out.text(m.signature);
  out.u8(m.version);
  out.u32(0);  // length, patched below
  out.rect(m.stage);
  out.u16(m.frame_rate);
  out.u16(m.frame_count);
  for (const Tag& tag : m.tags) out.tag(tag);
  out.patch_u32(4, static_cast<uint32_t>(out.size()));
  return out.take();
}

std::string cpp_source(const Bytes& bytes) {
  std::ostringstream out;
  out << "// Generated by movie/pack from the compiled menu movie; do not edit.\n"
         "// "
      << bytes.size()
      << " bytes of plain constant data.\n\n"
         "namespace drelk::movie {\n\n"
         "extern const unsigned char menu_bytes[];\n"
         "extern const __SIZE_TYPE__ menu_length;\n\n"
         "const unsigned char menu_bytes[] = {";
  static const char digits[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << "0x" << digits[bytes[i] >> 4] << digits[bytes[i] & 15] << ',';
  }
  out << "\n};\n\n"
         "const __SIZE_TYPE__ menu_length = sizeof menu_bytes;\n\n"
         "}  // namespace drelk::movie\n";
  return out.str();
}

// ---------------------------------------------------------------- files

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("can't read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written beside the target and renamed, so a failed run leaves no half file.
void write_file(const std::string& path, const std::string& content) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) refuse("can't write " + partial);
  }
  if (std::rename(partial.c_str(), path.c_str()) != 0) refuse("can't rename " + partial + " to " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pack INPUT.swf OUTPUT.gfx OUTPUT.cpp\n");
    return 2;
  }
  const std::string input = argv[1], gfx = argv[2], cpp = argv[3];
  try {
    const Bytes compiled_bytes = read_file(input);
    const Movie compiled = parse(compiled_bytes, input);
    check_header(compiled, compiled_bytes.size(), "FWS", input);
    check_tags(compiled, kCompiledLayout, input);

    const Bytes packed_bytes = serialize(pack(compiled));
    const Movie packed = parse(packed_bytes, gfx);
    check_header(packed, packed_bytes.size(), "GFX", gfx);
    check_tags(packed, kPackedLayout, gfx);

    write_file(gfx, std::string(packed_bytes.begin(), packed_bytes.end()));
    write_file(cpp, cpp_source(packed_bytes));
    std::printf("pack: %s: %zu bytes\n", gfx.c_str(), packed_bytes.size());
    return 0;
  } catch (const Refusal& r) {
    std::fprintf(stderr, "pack: refused: %s\n", r.what());
    return 1;
  }
}
