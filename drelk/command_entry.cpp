/*
 * Serves calls from other mods into this mod's exports and announces those exports on the bus.
 * command_entry checks the raw pointers, holds the busy byte while run_command decodes the
 * arguments, runs the handler and encodes the result, and then copies the answer into the caller's
 * buffer. join_bus publishes the address of command_entry, through which those calls arrive.
 */
#include "drelk/command_entry.h"

#include "drelk-rt/base/clock.h"
#include "drelk-rt/base/utf8.h"
#include "drelk/runtime.h"

namespace drelk {
namespace {

struct Outcome {
  i32 code;
  String answer;
};

// The pointer leads into the export table itself, so it must not be kept across a handler call,
// which may change that table.
Export* find_export(StringView name) {
  for (Export& command : export_table()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

ErrorOr<Vec<Value>> call_handler(Runtime& runtime, StringView name, const ExportHandler& handler,
                                 const Vec<Value>& arguments) {
  TickContext context{runtime.shared, now_ms()};
  ProfileTimer timer(runtime.settings.profile_actions, runtime.shared, "command:", name);
  return handler(arguments, context);
}

// Everything between taking the busy byte and releasing it.
Outcome run_command(StringView name, StringView arguments) {
  Runtime* runtime = running_runtime();
  if (runtime == nullptr) return {kModNotRunning, {}};
  if (!utf8_valid(name)) return {kNoSuchCommand, {}};
  Optional<Vec<Value>> values = decode_values(arguments);
  if (!values) return {kMalformedArguments, {}};
  if (runtime->shared.is_borrowed()) return {kCommandBusy, {}};
  Export* command = find_export(name);
  if (command == nullptr) return {kNoSuchCommand, {}};
  if (!command->handler) return {kCommandBusy, {}};

  // The export stays without a handler while it runs; the handler may change
  // the export table, so its export is looked up again afterwards.
  Optional<ExportHandler> handler = command->handler.take();
  ErrorOr<Vec<Value>> result = call_handler(*runtime, name, *handler, *values);
  // If the handler removed its own export, nothing takes the handler back and it ends with this
  // call.
  if (Export* again = find_export(name)) again->handler = move(handler);

  if (result.is_error()) return {kCommandFailed, result.error().message()};
  return {kCommandDone, encode_values(result.value())};
}

void copy_bytes(u8* to, const char* from, usize count) {
  for (usize i = 0; i < count; ++i) to[i] = static_cast<u8>(from[i]);
}

}  // namespace

DRELK_HOSTCALL i32 command_entry(u64, const u8* name, usize name_length, const u8* arguments, usize arguments_length,
                                 u8* answer, usize capacity, usize* answer_length) {
  // A null pointer where the caller says there are bytes is refused before
  // anything is read or written.
  if (answer_length == nullptr) return kMalformedArguments;
  *answer_length = 0;
  if ((name == nullptr && name_length != 0) || (arguments == nullptr && arguments_length != 0) ||
      (answer == nullptr && capacity != 0))
    return kMalformedArguments;
  if (!try_take_busy()) return kCommandBusy;
  Outcome outcome =
      run_command(StringView::from_bytes(name, name_length), StringView::from_bytes(arguments, arguments_length));
  // Nothing returns between taking the busy byte and this release. The outcome owns its text, so
  // copying can wait until after it.
  release_busy();

  usize size = outcome.answer.size();
  if (size <= capacity) {
    copy_bytes(answer, outcome.answer.data(), size);
    *answer_length = size;
    return outcome.code;
  }
  // An error's text is still useful when cut to the buffer, though the cut may split a character.
  // An encoded list is not cut, since values would be lost: the caller gets kAnswerTooBig and a
  // length of 0. The handler has already run by then, so calling again runs it again.
  if (outcome.code == kCommandFailed) {
    copy_bytes(answer, outcome.answer.data(), capacity);
    *answer_length = capacity;
    return kCommandFailed;
  }
  return kAnswerTooBig;
}

BusConnection join_bus(StringView mod_id, StringView version) {
  Vec<PublishedExport> published;
  published.reserve(export_table().size());
  // Lists the exports as they stand now, so they have to be in the table before this call.
  for (const Export& command : export_table()) published.push({command.name, command.text, command.flag});
  return attach_bus(mod_id, version, published, reinterpret_cast<uptr>(&command_entry), now_ms());
}

}  // namespace drelk
