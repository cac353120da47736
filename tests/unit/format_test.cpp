/*
 * Pins the exact text that formatting produces and where that text is stored. Text goes through a
 * Writer, which may have a fixed capacity; FormattedText starts in its own buffer and moves to
 * allocated memory when that is too small. The host's allocation counts show which of the two
 * happened.
 */
#include "drelk-rt/base/fatal.h"
#include "drelk-rt/base/string.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

class Format : public Linked {};

TEST_F(Format, OptionsForWidthAlignmentZeroPaddingAndHex) {
  struct Case {
    std::string got, want;
  };
  // Width is a minimum and never cuts. It counts characters, not bytes: the two-byte letter in
  // width 6 gets 5 spaces. Prefix and sign count too, so 0x1B in `{:#010x}` has 8 digits and -7 in
  // `{:03}` becomes -07.
  const Case cases[] = {
      {str(format("{}", 0u)), "0"},
      {str(format("{}", u64(18446744073709551615ull))), "18446744073709551615"},
      {str(format("{}", i64(-9223372036854775807ll - 1))), "-9223372036854775808"},
      {str(format("{}", -5)), "-5"},
      {str(format("[{:>6}.{:03}]", 12u, 5u)), "[    12.005]"},
      {str(format("[{:>6}.{:03}]", 1234567u, 999u)), "[1234567.999]"},
      {str(format("{:<28}|", StringView("action:menu"))), "action:menu                 |"},
      {str(format("{:>10}|{:>9}", StringView("1.000"), StringView("0.999"))), "     1.000|    0.999"},
      {str(format("{:#010x}", 0x6AF783D4u)), "0x6af783d4"},
      {str(format("{:#010x}", 0x1Bu)), "0x0000001b"},
      {str(format("{:#}", u64(0x44524C000000))), "0x44524c000000"},
      {str(format("{:>6}", StringView("\xC3\xA4"))), "     \xC3\xA4"},
      {str(format("{:<3}|", StringView("abcdef"))), "abcdef|"},
      {str(format("{} {}", true, false)), "true false"},
      {str(format("{{}} {}", 1)), "{} 1"},
      {str(format("a `{}` b", StringView("menu"))), "a `menu` b"},
      {str(format("{:x}", 255u)), "ff"},
      {str(format("{:03}", -7)), "-07"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(Format, FixedWriterStopsSilentlyAtItsCapacity) {
  char buffer[8];
  Writer out(buffer, 5);
  write_formatted(out, "{}-{}", StringView("abc"), 12345u);
  // The text `abc-12345` is cut inside the number, and the size stays at what was stored.
  EXPECT_EQ(out.size(), 5u);
  EXPECT_EQ(std::string(buffer, 5), "abc-1");
}

// A text of any length comes out whole; one shorter than FormattedText's
// buffer takes no allocation but that of its String.
TEST_F(Format, TextsOfEveryLengthComeOutWhole) {
  // The lengths around 250 come close to the buffer's end once the two brackets are added; 400 and
  // 5000 are well past it.
  for (usize length : {usize(0), usize(1), usize(200), usize(250), usize(251), usize(252), usize(400), usize(5000)}) {
    std::string name(length, 'n');
    auto before = host.memory();
    String text = format("<{}>", StringView(name.data(), name.size()));
    auto after = host.memory();
    EXPECT_EQ(str(text), "<" + name + ">") << length;
    if (length + 2 < 256) {
      EXPECT_EQ(after.alloc_calls + after.realloc_calls - before.alloc_calls - before.realloc_calls, 1) << length;
    }
  }
}

TEST_F(Format, AWrittenTextStaysInItsBufferWhenItFits) {
  auto write = [](Writer& out, const void* context) {
    out.put(*static_cast<const StringView*>(context));
    out.put('!');
  };
  std::string long_text(300, 'y');
  StringView shorter("short"), longer(long_text.data(), long_text.size());
  auto before = host.memory();
  FormattedText fits(write, &shorter);
  EXPECT_EQ(host.memory().alloc_calls, before.alloc_calls);
  EXPECT_EQ(str(fits.view()), "short!");
  // 300 characters and the mark make 301, more than the buffer holds.
  FormattedText spills(write, &longer);
  EXPECT_EQ(str(spills.view()), long_text + "!");
  // take() comes after view() because it hands the text over.
  EXPECT_EQ(str(spills.take()), long_text + "!");
}

using FormatDeath = Format;

TEST_F(FormatDeath, MoreSlotsThanArgumentsIsFatal) {
  // The check happens at run time and ends the process, so the call runs in a child process whose
  // exit code and message are compared.
  EXPECT_EXIT(format("{} {}", 1), testing::ExitedWithCode(77), "format template wants more arguments");
}

}  // namespace
