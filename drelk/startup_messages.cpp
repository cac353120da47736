/*
 * Holds each source to its budget of messages and turns the stored items into log lines. Messages
 * are kept until the budget is spent; the first one beyond it puts a marker without text in the
 * list. The marker gets its number only in take_lines, so it also covers messages left out after
 * it was placed.
 */
#include "drelk/startup_messages.h"

namespace drelk {
namespace {

StringView source_name(MessageSource source) {
  switch (source) {
    case MessageSource::EmbeddedConfig:
      return kEmbeddedConfigSource;
    case MessageSource::FrameworkFile:
      return kFrameworkFileName;
    case MessageSource::SettingsFile:
      return kSettingsFileName;
    default:
      return "actions and hotkeys";
  }
}

}  // namespace

bool StartupMessages::admit_before_leaving_out(MessageSource source) {
  usize index = static_cast<usize>(source);
  if (kept_[index] < per_source_) {
    ++kept_[index];
    return true;
  }
  // With a budget of 2, the third message places the marker; the fourth is counted in admit alone.
  if (left_out_[index]++ == 0) items_.push({source, true, String()});
  return false;
}

void StartupMessages::leave_out(MessageSource source, usize count) {
  if (count == 0) return;
  usize index = static_cast<usize>(source);
  if (left_out_[index] == 0) items_.push({source, true, String()});
  left_out_[index] += count;
  kept_[index] = per_source_;  // what comes after messages left out is left out too
}

Vec<String> StartupMessages::take_lines() {
  Vec<String> lines;
  lines.reserve(items_.size());
  for (Item& item : items_) {
    if (!item.left_out) {
      lines.push(move(item.text));
      continue;
    }
    usize index = static_cast<usize>(item.source);
    lines.push(format("{}: {} more message(s) left out", source_name(item.source), left_out_[index]));
  }
  items_ = Vec<Item>();
  return lines;
}

void add_config_error_messages(StartupMessages& messages, MessageSource source, const ParsedConfig& parsed) {
  for (const ConfigError& error : parsed.errors) {
    messages.add(source, "{} line {}: {}", source_name(source), error.line, error.message);
  }
  // Comes after the errors themselves, because leave_out shuts the source for later messages.
  messages.leave_out(source, parsed.errors_left_out);
}

}  // namespace drelk
