#pragma once
// The library's log messages in a host's debug output: each line the library
// writes is "drelk: [     1.234] text", and a message is its text.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace testbench {

// The message of one debug line; nothing for a line the library's log did not write.
std::optional<std::string> log_message(const std::string& line);
// The messages among `debug_lines`, in order.
std::vector<std::string> log_messages(const std::vector<std::string>& debug_lines);

// Hands out each message once: the ones logged since its last call.
class FreshMessages {
 public:
  // The messages of `all` (every message so far) past those handed out before.
  std::vector<std::string> take(const std::vector<std::string>& all);

 private:
  std::size_t seen_ = 0;
};

}  // namespace testbench
