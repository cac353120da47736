/*
 * Extracts the library's own messages from captured debug lines and hands them out piece by piece.
 */
#include "testbench/log_messages.h"

#include <algorithm>

namespace testbench {

std::optional<std::string> log_message(const std::string& line) {
  // The first "] " ends the time stamp; a later one belongs to the text.
  std::size_t close = line.find("] ");
  if (line.rfind("drelk: [", 0) != 0 || close == std::string::npos) return std::nullopt;
  return line.substr(close + 2);
}

std::vector<std::string> log_messages(const std::vector<std::string>& debug_lines) {
  std::vector<std::string> messages;
  for (const std::string& line : debug_lines) {
    if (std::optional<std::string> message = log_message(line)) messages.push_back(std::move(*message));
  }
  return messages;
}

std::vector<std::string> FreshMessages::take(const std::vector<std::string>& all) {
  // With 3 seen and 5 given, the last 2 are returned; min makes a shorter list give none.
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
  seen_ = all.size();
  return fresh;
}

}  // namespace testbench
