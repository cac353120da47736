// Prints Brantel's menu page in a fresh game, in each language of its text
// tables, as JSON for the render test: {"de": {"rows": [[marker, label,
// value], ...], "help": [...]}, ...}. Every `{}` of a value is a count, 0.
#include <iostream>
#include <string>

#include "brantel/texts.h"

namespace {

std::string quoted(drelk::StringView text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string fresh_value(const brantel::Texts& texts, unsigned row) {
  if (row == brantel::kPedRow || row == brantel::kCarRow)
    return std::string(texts.radius_off().data(), texts.radius_off().size());
  if (row != brantel::kCounterRow) return "";
  std::string value(texts.removed().data(), texts.removed().size());
  for (std::size_t at; (at = value.find("{}")) != std::string::npos;) value.replace(at, 2, "0");
  return value;
}

}  // namespace

int main() {
  std::string json = "{";
  for (const brantel::Texts* texts : brantel::kLanguages) {
    std::string rows, help;
    for (unsigned row = 0; row < brantel::kRowCount; ++row) {
      const char* marker = row == brantel::kTrafficCapRow ? "switch" : "a";
      std::string value = fresh_value(*texts, row);
      rows += std::string(row ? "," : "") + "[\"" + marker + "\"," + quoted(texts->label(row)) + "," +
              quoted(drelk::StringView(value.data(), value.size())) + "]";
      help += std::string(row ? "," : "") + quoted(texts->help(row));
    }
    json += std::string(json.size() > 1 ? "," : "") + quoted(texts->language()) + ":{\"rows\":[" + rows +
            "],\"help\":[" + help + "]}";
  }
  std::cout << json << "}\n";
}
