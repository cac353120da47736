#pragma once
// Settings texts of the shapes that cost start-up's reading the most, of any
// size: the benchmarks put them into the settings sources at their limits.
// Header only, so that the Windows host programs build it as they are.
#include <cstddef>
#include <string>

namespace testbench {

enum class SettingsShape {
  JunkLines,         // lines of one letter, each one an error
  RepeatedKey,       // one `[keys]` setting, written again on every line
  DistinctKeys,      // `[keys]` entries, every one for a name no action has
  DistinctModKeys,   // the keys of one `[mod.NAME]` section
  SectionPerLine,    // dotted keys, each line in a section of its own
  LongQuotedValues,  // values of a few KiB in quotes, with escapes
  CollidingKeys,     // `[keys]` entries whose FNV-1a hashes are all the same
  CaseVariants,      // one `[keys]` name in all its mixes of upper and lower case
  Count,
};

inline const char* settings_shape_name(SettingsShape shape) {
  const char* names[] = {"junk-lines",       "repeated-key",       "distinct-keys",  "distinct-mod-keys",
                         "section-per-line", "long-quoted-values", "colliding-keys", "case-variants"};
  static_assert(sizeof names / sizeof *names == static_cast<std::size_t>(SettingsShape::Count));
  return names[static_cast<std::size_t>(shape)];
}

// Pairs of blocks of 13 characters: after "keys." and any choice of the
// blocks before, both blocks of a pair leave FNV-1a (64 bits) in the same
// state, so that each of the 2^17 choices of one block per pair gives the same
// hash (0x0905c0d5cb658fde). Found once by a parallel collision search. An
// unseeded FNV-1a index puts all these keys in one place, and each new one
// probes past every one before it.
inline constexpr const char* kCollidingBlocks[][2] = {
    {"gzgtm50ida13d", "4smxta1lfeldg"}, {"r0az4iaql4ubp", "cw4dvduooksgk"}, {"nuq2e3x3jdlqh", "upgmkmzkibkac"},
    {"u2jrlgzxrwtra", "ytnzmiiea1ldo"}, {"yqtpmffftdufl", "l0oycpitidnep"}, {"ycnqeutjvwmjk", "ovvivuwzhcq1m"},
    {"z4v2vt5qgtjce", "ph3mttpmbw2vg"}, {"fjxs3fpf5my4n", "lmvv3j3ct43vb"}, {"wjsd30gnrvddo", "h0gucg4xsvotc"},
    {"mnki4tmkxvzwe", "phn0xr1hv3flc"}, {"o2i3se4n2itkn", "tychpuygldzbb"}, {"ztf2wbcwzgb5k", "mtlcazzgniuhh"},
    {"cgif0h5o4wx4f", "jqxnsyc3kykqo"}, {"qo0adbh0dzk0k", "l0fti3mpzqz2m"}, {"kstfrnbhobphg", "qqaxwfwsqwdyo"},
    {"pdaa3d1xncccc", "gtz5y4xs2lylo"}, {"vx4igqit5idem", "lcprqc2zqux4a"},
};
inline constexpr std::size_t kCollidingBlockPairs = sizeof kCollidingBlocks / sizeof *kCollidingBlocks;

// The colliding key of number `n`: bit i of `n` chooses the block of pair i.
inline std::string colliding_key(std::size_t n) {
  std::string key;
  for (std::size_t pair = 0; pair < kCollidingBlockPairs; ++pair) key += kCollidingBlocks[pair][(n >> pair) & 1];
  return key;
}

// A text of `shape`, `size` bytes long: its lines repeat until the size, the
// last one cut where the size ends.
inline std::string settings_shape(SettingsShape shape, std::size_t size) {
  std::string text;
  text.reserve(size + 8192);
  // `n` in `digits` decimal digits, zeros in front.
  auto number = [](std::size_t n, std::size_t digits) {
    std::string written = std::to_string(n);
    return std::string(written.size() < digits ? digits - written.size() : 0, '0') + written;
  };
  std::string long_value;
  for (std::size_t n = 0; text.size() < size; ++n) {
    switch (shape) {
      case SettingsShape::JunkLines:
        text += "x\n";
        break;
      case SettingsShape::RepeatedKey:
        if (n == 0) text += "[keys]\n";
        text += "a=1\n";
        break;
      case SettingsShape::DistinctKeys:
        if (n == 0) text += "[keys]\n";
        text += "action_" + number(n, 7) + " = Ctrl+Shift+F7\n";
        break;
      case SettingsShape::DistinctModKeys:
        if (n == 0) text += "[mod.drelk_brantel]\n";
        text += "setting_" + number(n, 7) + " = on\n";
        break;
      case SettingsShape::SectionPerLine:
        text += "mod.s" + number(n, 7) + ".key = 1\n";
        break;
      case SettingsShape::LongQuotedValues:
        if (n == 0) {
          text += "[mod.drelk_brantel]\n";
          for (int part = 0; part < 100; ++part) long_value += "words in a \\\"long\\\" value,\\tand a tab ";
        }
        text += "text_" + number(n, 5) + " = \"" + long_value + "\"\n";
        break;
      case SettingsShape::CollidingKeys:
        if (n == 0) text += "[keys]\n";
        text += colliding_key(n) + " = F1\n";
        break;
      case SettingsShape::CaseVariants:
        if (n == 0) text += "[keys]\n";
        for (std::size_t letter = 0; letter < 24; ++letter)
          text += static_cast<char>(((n >> letter) & 1 ? 'A' : 'a') + letter);
        text += "=F1\n";
        break;
      case SettingsShape::Count:
        return text;
    }
  }
  text.resize(size);
  return text;
}

}  // namespace testbench
