/*
 * Expands templates with {} placeholders into a Writer, which either fills a fixed buffer and
 * drops what doesn't fit, or appends to a string. format_to walks the template, copies plain text
 * in runs and hands each placeholder's options to put_argument, which renders the value and pads
 * it. A malformed template or a wrong number of arguments is fatal. FormattedText tries its own
 * buffer first and formats again into a string when that fills up.
 */
#include "drelk-rt/base/format.h"

#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/string.h"
#include "drelk-rt/base/utf8.h"

namespace drelk {

FormatArg to_format_arg(const String& text) { return to_format_arg(text.view()); }

void Writer::put(char c) {
  if (string_ != nullptr) {
    string_->push(c);
  } else if (size_ < capacity_) {
    buffer_[size_] = c;
  } else {
    return;
  }
  ++size_;
}

// In buffer mode size_ never passes capacity_, so the room can't wrap below zero; text past the
// room is dropped silently and no NUL is added.
void Writer::put(StringView text) {
  if (string_ != nullptr) {
    string_->append(text);
    size_ += text.size();
    return;
  }
  usize room = capacity_ - size_;
  usize count = text.size() < room ? text.size() : room;
  char* to = buffer_ + size_;
  const char* from = text.data();
  for (usize i = 0; i < count; ++i) to[i] = from[i];
  size_ += count;
}

void Writer::put_repeated(char c, usize count) {
  for (usize i = 0; i < count; ++i) put(c);
}

namespace {

struct Options {
  char fill = ' ';
  char align = 0;  // 0: the kind's default
  bool alternate = false;
  bool zero = false;
  usize width = 0;
  bool hex = false;
};

bool is_align(char c) { return c == '<' || c == '>' || c == '^'; }

// Reads the text between ':' and '}'.
Options parse_options(StringView text) {
  Options options;
  usize i = 0;
  // The second character is tested first, so that an alignment sign can itself be the fill: "<<5"
  // fills with '<' and aligns left.
  if (text.size() >= 2 && is_align(text[1])) {
    options.fill = text[0];
    options.align = text[1];
    i = 2;
  } else if (!text.empty() && is_align(text[0])) {
    options.align = text[0];
    i = 1;
  }
  if (i < text.size() && text[i] == '#') {
    options.alternate = true;
    ++i;
  }
  // A leading 0 is the zero flag and not part of the width: "06" means zero padding to width 6.
  if (i < text.size() && text[i] == '0') {
    options.zero = true;
    ++i;
  }
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    options.width = options.width * 10 + static_cast<usize>(text[i] - '0');
    ++i;
  }
  if (i < text.size() && text[i] == 'x') {
    options.hex = true;
    ++i;
  }
  // Options must come in the order fill and alignment, '#', '0', width, 'x'; anything left over is
  // fatal.
  DRELK_CHECK(i == text.size(), "bad format options");
  return options;
}

// Digits of a number, most significant first, into a 20-byte buffer.
usize render_digits(char (&digits)[24], u64 value, u32 base) {
  char reversed[24];
  usize count = 0;
  // The body runs once even for 0, which gives "0". The largest u64 has 20 decimal digits, so both
  // buffers have room.
  do {
    u32 digit = static_cast<u32>(value % base);
    reversed[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
    value /= base;
  } while (value != 0);
  for (usize i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// Width counts the sign or prefix too, and body_width is given apart from the body because a text
// is measured in characters, not bytes.
void pad_and_put(Writer& out, const Options& options, char default_align, StringView sign_or_prefix, StringView body,
                 usize body_width) {
  usize width = sign_or_prefix.size() + body_width;
  usize padding = options.width > width ? options.width - width : 0;
  // Zeros go between the sign and the digits: -42 with "06" has width 3 and padding 3, giving
  // "-00042". An explicit alignment switches this off and pads with the fill instead.
  if (options.zero && options.align == 0) {
    out.put(sign_or_prefix);
    out.put_repeated('0', padding);
    out.put(body);
    return;
  }
  char align = options.align != 0 ? options.align : default_align;
  // Centring puts the odd character after the body: "ab" with "*^7" has padding 5, 2 before and 3
  // after, giving "**ab***".
  usize before = align == '>' ? padding : align == '^' ? padding / 2 : 0;
  out.put_repeated(options.fill, before);
  out.put(sign_or_prefix);
  out.put(body);
  out.put_repeated(options.fill, padding - before);
}

void put_number(Writer& out, const Options& options, const FormatArg& arg) {
  bool negative = arg.kind == FormatArg::Kind::Signed && static_cast<i64>(arg.number) < 0;
  // Negating as unsigned also gives the right magnitude for the lowest i64, whose positive value
  // no i64 can hold.
  u64 magnitude = negative ? 0 - arg.number : arg.number;
  // '#' alone already selects hexadecimal unless the number is negative: with "#", 255 becomes
  // "0xff" but -255 stays "-255".
  bool hex = options.hex || (options.alternate && !negative);
  char digits[24];
  usize count = render_digits(digits, magnitude, hex ? 16 : 10);
  StringView prefix = negative ? StringView("-") : (hex && options.alternate ? StringView("0x") : StringView());
  pad_and_put(out, options, '>', prefix, StringView(digits, count), count);
}

void put_argument(Writer& out, StringView options_text, const FormatArg& arg) {
  if (options_text.empty() && arg.kind == FormatArg::Kind::Text) {
    out.put(arg.text());  // the most common argument: a text as it is
    return;
  }
  Options options = parse_options(options_text);
  switch (arg.kind) {
    case FormatArg::Kind::Unsigned:
    case FormatArg::Kind::Signed:
      put_number(out, options, arg);
      return;
    case FormatArg::Kind::Text:
      // Without a width there is no padding, whatever the text's width.
      pad_and_put(out, options, '<', StringView(), arg.text(), options.width == 0 ? 0 : utf8_count_chars(arg.text()));
      return;
    case FormatArg::Kind::Bool: {
      StringView text = arg.number != 0 ? StringView("true") : StringView("false");
      pad_and_put(out, options, '<', StringView(), text, text.size());
      return;
    }
    case FormatArg::Kind::None:
      break;
  }
  DRELK_FATAL("format argument without a value");
}

}  // namespace

// Arguments are taken strictly in order, one per placeholder; doubled braces give a single one and
// use no argument.
void format_to(Writer& out, StringView format, const FormatArg* args, usize count) {
  usize next = 0;
  usize i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
      out.put('}');
      i += 2;
      continue;
    }
    // A single '}' also lands here and is copied as text, since the search for the end starts one
    // character later.
    if (c != '{') {
      // The text up to the next brace, at once.
      usize end = i + 1;
      while (end < format.size() && format[end] != '{' && format[end] != '}') ++end;
      out.put(format.substr(i, end - i));
      i = end;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out.put('{');
      i += 2;
      continue;
    }
    usize close = format.find('}', i);
    DRELK_CHECK(close != StringView::npos, "format template without a closing brace");
    StringView inside = format.substr(i + 1, close - i - 1);
    StringView options_text = inside.empty() ? inside : inside.substr(1);
    DRELK_CHECK(inside.empty() || inside[0] == ':', "bad format options");
    DRELK_CHECK(next < count, "format template wants more arguments than given");
    put_argument(out, options_text, args[next++]);
    i = close + 1;
  }
  // Surplus arguments are fatal as well, so a template and its argument list must change together.
  DRELK_CHECK(next == count, "format template uses fewer arguments than given");
}

// May call `write` twice, so it must produce the same text each time and have no other effect.
FormattedText::FormattedText(Write write, const void* context) {
  Writer out(buffer_, sizeof buffer_);
  write(out, context);
  size_ = out.size();
  // A completely full buffer can't be told from a cut text, so even an exact fit goes to the
  // string.
  if (size_ < sizeof buffer_) return;
  in_buffer_ = false;
  Writer whole(long_);
  write(whole, context);
}

// Matches the Write signature, so that a template with its arguments takes the same two-pass path
// as other writers; the context must point to a FormatArguments.
void write_format_arguments(Writer& out, const void* context) {
  const FormatArguments& arguments = *static_cast<const FormatArguments*>(context);
  format_to(out, arguments.format, arguments.args, arguments.count);
}

namespace {

// The address of a temporary, which lives to the end of the constructor call it is given to.
const void* address_of(const FormatArguments& arguments) { return &arguments; }

}  // namespace

FormattedText::FormattedText(StringView format, const FormatArg* args, usize count)
    : FormattedText(write_format_arguments, address_of(FormatArguments{format, args, count})) {}

String format_arguments(StringView format, const FormatArg* args, usize count) {
  return FormattedText(format, args, count).take();
}

}  // namespace drelk
