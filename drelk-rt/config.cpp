#include "drelk-rt/config.h"

#include "drelk-rt/base/utf8.h"

namespace drelk {
namespace {

constexpr StringView kArraysOfTables = "arrays of tables (`[[...]]`) are not supported";
constexpr StringView kHeaderWithoutClose = "section header without `]`";
constexpr StringView kTextAfterHeader = "unexpected text after the section header";
constexpr StringView kBadSectionName = "bad section name";
constexpr StringView kExpectedPair = "expected `key = value`";
constexpr StringView kBadKey = "bad key (use letters, digits, `_`, `-` and `.`)";
constexpr StringView kUnknownEscape = "unknown escape (use \\\" \\\\ \\n \\t)";
constexpr StringView kUnclosedBasic = "string without a closing `\"`";
constexpr StringView kUnclosedLiteral = "string without a closing `'`";
constexpr StringView kTextAfterQuote = "unexpected text after the closing quote";
constexpr StringView kMissingValue = "missing value";
constexpr StringView kArrayValue = "arrays and inline tables are not supported";

constexpr StringView kByteOrderMark = "\xEF\xBB\xBF";
constexpr StringView kDefaultSection = "drelk";

// Byte length of the white-space character that starts at `at`, or 0.
usize white_space_at(StringView text, usize at) {
  u8 lead = text.byte(at);
  if (lead < 0x80) return is_white_space(lead) ? 1 : 0;
  usize length = utf8_sequence_length(text, at);
  if (length == 0) return 0;
  usize next = at;
  return is_white_space(utf8_next(text, next)) ? length : 0;
}

// Byte length of the white-space character that ends at `end`, or 0. Every
// such character is at most three bytes long.
usize white_space_before(StringView text, usize end) {
  StringView head = text.substr(0, end);
  for (usize length = 1; length <= 3 && length <= end; ++length) {
    usize start = end - length;
    if (utf8_sequence_length(head, start) == length) return white_space_at(head, start) == length ? length : 0;
  }
  return 0;
}

// After a closing quote or a header's `]` only a comment may follow.
bool only_comment_left(StringView rest) {
  rest = trim_white_space(rest);
  return rest.empty() || rest[0] == '#';
}

// A value, or the message of the error that rejects it.
struct ValueResult {
  StringView value;
  StringView error;
};

// The parser's room for the values it has to decode, reused from pair to pair.
class DecodedValues {
 public:
  // The text as a value: bytes that are not UTF-8 become U+FFFD here. Every
  // cut the parser makes lies before an ASCII byte or a whole character, so
  // decoding a value alone gives what decoding the whole text would.
  StringView text(StringView bytes) {
    if (utf8_valid(bytes)) return bytes;
    lossy_.clear();
    utf8_append_lossy(lossy_, bytes);
    return lossy_;
  }
  String& escaped() {
    escaped_.clear();
    return escaped_;
  }

 private:
  String escaped_;
  String lossy_;
};

// A string whose closing quote is at `close`: `value`, if no more than a
// comment follows.
ValueResult closed_string(StringView part, usize close, StringView value) {
  if (!only_comment_left(part.substr(close + 1))) return {{}, kTextAfterQuote};
  return {value, {}};
}

// A basic string with escapes, made byte by byte. Escapes are ASCII, as is
// what they stand for, so the bytes that are not UTF-8 are the same before
// and after.
ValueResult escaped_string_value(StringView part, DecodedValues& decoded) {
  String& value = decoded.escaped();
  for (usize at = 1; at < part.size(); ++at) {
    char c = part[at];
    if (c == '"') return closed_string(part, at, decoded.text(value));
    if (c != '\\') {
      value.push(c);
      continue;
    }
    char escaped = at + 1 < part.size() ? part[at + 1] : '\0';
    switch (escaped) {
      case '"':
      case '\\':
        value.push(escaped);
        break;
      case 'n':
        value.push('\n');
        break;
      case 't':
        value.push('\t');
        break;
      default:
        return {{}, kUnknownEscape};
    }
    ++at;
  }
  return {{}, kUnclosedBasic};
}

// A basic string without escapes is its own bytes.
ValueResult basic_string_value(StringView part, DecodedValues& decoded) {
  usize at = 1;
  while (at < part.size() && part[at] != '"' && part[at] != '\\') ++at;
  if (at == part.size() || part[at] == '\\') return escaped_string_value(part, decoded);
  return closed_string(part, at, decoded.text(part.substr(1, at - 1)));
}

ValueResult literal_string_value(StringView part, DecodedValues& decoded) {
  usize close = part.find('\'', 1);
  if (close == StringView::npos) return {{}, kUnclosedLiteral};
  return closed_string(part, close, decoded.text(part.substr(1, close - 1)));
}

ValueResult bare_value(StringView part, DecodedValues& decoded) {
  StringView text = trim_white_space(part.substr(0, part.find('#')));
  if (text.empty()) return {{}, kMissingValue};
  if (text[0] == '[' || text[0] == '{') return {{}, kArrayValue};
  return {decoded.text(text), {}};
}

// `part` is the trimmed text after the `=`.
ValueResult read_value(StringView part, DecodedValues& decoded) {
  if (part.starts_with("\"")) return basic_string_value(part, decoded);
  if (part.starts_with("'")) return literal_string_value(part, decoded);
  return bare_value(part, decoded);
}

bool has_ascii_capital(StringView name) {
  for (char c : name) {
    if (is_ascii_capital(c)) return true;
  }
  return false;
}

// What the plain lines' reader asks of a byte, one table lookup each: a name
// character (is_key_character()), with kCapital for a capital; a blank; a
// byte of a bare value (printable ASCII but `#`); and one that may begin it
// (not a space, a quote, `[` or `{` either).
constexpr u8 kNameCharacter = 1;
constexpr u8 kCapital = 2;
constexpr u8 kBlank = 4;
constexpr u8 kValueByte = 8;
constexpr u8 kValueStart = 16;
struct ByteClasses {
  u8 of[256];
};
constexpr ByteClasses byte_classes() {
  ByteClasses table{};
  for (u32 c = 0; c < 128; ++c) {
    char ch = static_cast<char>(c);
    bool value = c >= 0x20 && c < 0x7F && ch != '#';
    bool start = value && ch != ' ' && ch != '"' && ch != '\'' && ch != '[' && ch != '{';
    table.of[c] =
        static_cast<u8>((is_key_character(ch) ? kNameCharacter : 0) | (is_ascii_capital(ch) ? kCapital : 0) |
                        (ch == ' ' || ch == '\t' ? kBlank : 0) | (value ? kValueByte : 0) | (start ? kValueStart : 0));
  }
  return table;
}
constexpr ByteClasses kByteClasses = byte_classes();
DRELK_INLINE u8 classes_of(char c) { return kByteClasses.of[static_cast<u8>(c)]; }

DRELK_INLINE const char* skip_blanks(const char* at, const char* end) {
  while (at < end && (classes_of(*at) & kBlank) != 0) ++at;
  return at;
}

// Most lines are a plain pair: a valid key, `=` and a bare value of printable
// ASCII without a comment. Such a line is read here in one pass that also
// finds its end; `key` and `value` are set and the line feed (or the end) is
// returned. So is a line of a key alone, with `problem` set. Any other line
// gives nullptr and goes the general way, which reads these lines as this does.
DRELK_INLINE const char* plain_pair(const char* at, const char* end, StringView& key, StringView& value, bool& dotted,
                                    bool& capitals, StringView& problem) {
  at = skip_blanks(at, end);
  const char* key_start = at;
  if (at == end) return nullptr;
  // The classes of the key's bytes and of the one after it, gathered: of
  // them only kCapital is read, which that byte never has.
  u8 kinds = classes_of(*at);
  if ((kinds & kNameCharacter) == 0) return nullptr;
  // A dot needs a name character before it and after it.
  for (++at; at < end; ++at) {
    u8 classes = classes_of(*at);
    kinds |= classes;
    if ((classes & kNameCharacter) != 0) continue;
    if (*at != '.' || at[-1] == '.') break;
    dotted = true;
  }
  if (at[-1] == '.' || (at < end && *at == '.')) return nullptr;
  capitals = (kinds & kCapital) != 0;
  key = {key_start, static_cast<usize>(at - key_start)};
  at = skip_blanks(at, end);
  if (at == end || *at == '\n') {
    problem = kExpectedPair;
    return at;
  }
  if (*at != '=') return nullptr;
  at = skip_blanks(at + 1, end);
  const char* value_start = at;
  if (at == end || (classes_of(*at) & kValueStart) == 0) return nullptr;
  const char* value_end = at;
  for (; at < end && (classes_of(*at) & kValueByte) != 0; ++at) {
    if (*at != ' ') value_end = at + 1;
  }
  if (at < end && *at == '\r' && at + 1 < end && at[1] == '\n') ++at;
  if (at < end && *at != '\n') return nullptr;
  value = {value_start, static_cast<usize>(value_end - value_start)};
  return at;
}

class Parser {
 public:
  Parser(ConfigPairFn take_pair, void* context) : take_pair_(take_pair), context_(context) {}

  void parse(StringView text) {
    usize line_number = 0;
    usize left_out = 0;
    const char* end = text.end();
    for (const char* start = text.begin(); start < end;) {
      ++line_number;
      StringView key;
      StringView value;
      StringView problem;
      bool dotted = false;
      bool capitals = false;
      const char* feed = plain_pair(start, end, key, value, dotted, capitals, problem);
      if (feed != nullptr && problem.empty()) {
        ConfigPair found{section_of(dotted), key, value, value, dotted, capitals || section_capitals_};
        take_pair_(context_, found);
        start = feed + 1;
        continue;
      }
      if (feed == nullptr) {
        feed = find_byte(start, end, '\n');
        const char* line_end = feed > start && feed[-1] == '\r' ? feed - 1 : feed;
        problem = parse_line({start, static_cast<usize>(line_end - start)});
      }
      if (!problem.empty()) {
        if (result_.errors.size() < kKeptConfigErrors) {
          result_.errors.push({problem, line_number});
        } else {
          ++left_out;
        }
      }
      start = feed + 1;
    }
    result_.errors_left_out = left_out;
  }

  ParsedConfig take() { return move(result_); }

 private:
  // Each of these returns the message of the error that rejects the line, or nothing.
  StringView parse_line(StringView line) {
    line = trim_white_space(line);
    while (line.starts_with(kByteOrderMark)) line = line.substr(kByteOrderMark.size());
    if (line.empty() || line[0] == '#') return {};
    return line[0] == '[' ? section_header(line) : pair(line);
  }

  StringView section_header(StringView line) {
    if (line.size() > 1 && line[1] == '[') return kArraysOfTables;
    usize close = line.find(']', 1);
    if (close == StringView::npos) return kHeaderWithoutClose;
    if (!only_comment_left(line.substr(close + 1))) return kTextAfterHeader;
    StringView name = trim_white_space(line.substr(1, close - 1));
    if (!is_valid_key(name)) return kBadSectionName;
    section_ = name;
    section_capitals_ = has_ascii_capital(name);
    in_section_ = true;
    return {};
  }

  StringView pair(StringView line) {
    usize equals = line.find('=');
    if (equals == StringView::npos) return kExpectedPair;
    StringView key = trim_white_space(line.substr(0, equals));
    if (!is_valid_key(key)) return kBadKey;
    StringView written = trim_white_space(line.substr(equals + 1));
    ValueResult value = read_value(written, decoded_);
    if (!value.error.empty()) return value.error;
    bool dotted = key.find('.') != StringView::npos;
    bool capitals = has_ascii_capital(key) || section_capitals_;
    ConfigPair found{section_of(dotted), key, value.value, written, dotted, capitals};
    take_pair_(context_, found);
    return {};
  }

  StringView section_of(bool dotted_key) const {
    if (!in_section_ && dotted_key) return {};
    return in_section_ ? section_ : kDefaultSection;
  }

  ConfigPairFn take_pair_;
  void* context_;
  ParsedConfig result_;
  DecodedValues decoded_;
  StringView section_;             // a part of the text being parsed
  bool section_capitals_ = false;  // whether `section_` holds an ASCII capital
  bool in_section_ = false;
};

// The pair as an entry with text of its own.
void keep_entry(void* context, ConfigPair& pair) {
  String key;
  pair.write_full_key(key);
  static_cast<Vec<ConfigEntry>*>(context)->push({move(key), String::from(pair.value)});
}

}  // namespace

void ConfigPair::write_full_key(String& out) const {
  out.clear();
  if (!section.empty()) {
    out.append(section);
    out.push('.');
  }
  out.append(key);
}

ParsedConfig parse_config(StringView text, ConfigPairFn take_pair, void* context) {
  Parser parser(take_pair, context);
  parser.parse(text);
  return parser.take();
}

ParsedConfig parse_config(StringView text) {
  Vec<ConfigEntry> entries;  // outlives the text
  ParsedConfig parsed = parse_config(text, keep_entry, &entries);
  parsed.entries = move(entries);
  return parsed;
}

bool is_valid_key(StringView name) {
  if (name.empty() || name[0] == '.' || name[name.size() - 1] == '.') return false;
  for (usize at = 0; at < name.size(); ++at) {
    char c = name[at];
    if (!is_key_character(c) && c != '.') return false;
    if (c == '.' && name[at - 1] == '.') return false;
  }
  return true;
}

String config_error_text(const ConfigError& error) { return format("line {}: {}", error.line, error.message); }

bool is_white_space(u32 code_point) {
  if (code_point <= 0x20) return code_point == 0x20 || (code_point >= 0x09 && code_point <= 0x0D);
  switch (code_point) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code_point >= 0x2000 && code_point <= 0x200A;
  }
}

StringView trim_white_space_at_ends(StringView text) {
  // ASCII white space, most of what there is, goes first without decoding.
  auto ascii_space = [](u8 byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); };
  while (!text.empty() && ascii_space(text.byte(0))) text = text.substr(1);
  while (!text.empty() && ascii_space(text.byte(text.size() - 1))) text = text.substr(0, text.size() - 1);
  usize start = 0;
  while (start < text.size()) {
    usize length = white_space_at(text, start);
    if (length == 0) break;
    start += length;
  }
  usize end = text.size();
  while (end > start) {
    usize length = white_space_before(text, end);
    if (length == 0 || length > end - start) break;
    end -= length;
  }
  return text.substr(start, end - start);
}

}  // namespace drelk
