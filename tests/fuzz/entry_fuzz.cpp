// The entry points as whole calls, in any order: the input is a sequence of
// calls of drelk_queue_action, frames on the home thread or another one, the
// clock moving, game keys going down or up, the command entry with any name,
// arguments and buffer, and unload. Every call answers the code its arguments
// and the run state call for, gives the busy byte back and writes nothing past
// the caller's buffer; nothing leaks.
//
// Unload is final for the library's statics, so an input that unloads goes on
// in a child process: the fuzzer's own copy keeps running for the next input.
// A failure in the child fails the input.
//
// Input: one byte per call (its low 3 bits the kind; 0xFF unloads), each
// followed by its operands as read below.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drelk-rt/base/utf8.h"
#include "drelk-rt/bus.h"
#include "drelk-rt/value_codec.h"
#include "drelk/command_entry.h"
#include "drelk/name_queue.h"
#include "drelk/runtime.h"
#include "testbench/game_ui.h"
#include "testbench/simulated_game.h"
#include "testbench/simulated_host.h"

using namespace drelk;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Bench {
  testbench::Host host;
  testbench::GameModule game;
  Bench() {
    host.fill(DRELK_LINK, nullptr);
    game.link(DRELK_LINK);
    const char settings[] = "[drelk]\nlog_file = false\n";
    std::memcpy(DRELK_LINK.config_text, settings, sizeof settings);
    record_link();
  }
};

Bench& bench_env() {
  static Bench instance;
  return instance;
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  // Up to `most` bytes, fewer at the end of the input.
  StringView bytes(std::size_t most) {
    std::size_t count = most < size_ ? most : size_;
    StringView taken = StringView::from_bytes(data_, count);
    data_ += count;
    size_ -= count;
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

constexpr StringView kActionNames[] = {"menu", "restore_defaults"};
constexpr std::uint8_t kKeys[] = {0x11, 0x10, 0x78, 0x77, 0x0D, 0x28, 0x26, 0x1B};
constexpr std::uint8_t kUnload = 0xFF;

bool running() { return run_state() == RunState::Running; }

void check_busy_byte_free() {
  check(try_take_busy());
  release_busy();
}

StringView pick_name(Input& in, StringView known) {
  std::uint8_t pick = in.byte();
  switch (pick % 4) {
    case 0:
      return kActionNames[pick / 4 % 2];
    case 1:
      return known;
    default:
      return in.bytes(pick / 4 % 24);
  }
}

void queue_name(Input& in) {
  StringView name = pick_name(in, "echo");
  std::uint8_t times = in.byte() % 8 == 0 ? 40 : 1;  // sometimes enough to fill the queue
  for (std::uint8_t n = 0; n < times; ++n) {
    i32 code = drelk_queue_action(name.data(), name.size());
    bool is_action = name == kActionNames[0] || name == kActionNames[1];
    if (!utf8_valid(name)) {
      check(code == kQueueNotUtf8);
    } else if (!running()) {
      check(code == kQueueStopped);
    } else {
      check(code == (is_action ? kQueueQueued : kQueueNoSuchAction));
    }
  }
}

void call_command(Input& in) {
  StringView name = pick_name(in, in.byte() % 2 == 0 ? StringView("echo") : StringView("fail"));
  std::size_t capacity = std::size_t{in.byte()} * 2;
  StringView arguments = in.bytes(in.byte() % 64);
  std::vector<std::uint8_t> buffer(capacity + 16, 0xEE);
  usize length = 0xBAD;
  i32 code =
      command_entry(0, reinterpret_cast<const u8*>(name.data()), name.size(),
                    reinterpret_cast<const u8*>(arguments.data()), arguments.size(), buffer.data(), capacity, &length);
  check(length <= capacity);
  for (std::size_t i = capacity; i < buffer.size(); ++i) check(buffer[i] == 0xEE);
  Optional<Vec<Value>> values = decode_values(arguments);
  if (!running()) {
    check(code == kModNotRunning && length == 0);
  } else if (!utf8_valid(name)) {
    check(code == kNoSuchCommand);
  } else if (!values) {
    check(code == kMalformedArguments);
  } else if (name == "echo") {
    usize answer = encode_values(*values).size();
    check(answer <= capacity ? code == kCommandDone && length == answer : code == kAnswerTooBig && length == 0);
  } else if (name == "fail") {
    check(code == kCommandFailed);
  } else {
    check(code == kNoSuchCommand && length == 0);
  }
}

void frame(std::uint32_t thread) {
  testbench::Host::set_thread_id(thread);
  drelk_hook_step();
  testbench::Host::set_thread_id(0);
}

void run_calls(Input& in);

// A child costs milliseconds, so only every 64th input that unloads gets one,
// the first among them; the others end there as well, so that what this
// process runs is the same either way.
bool unload_now() {
  static unsigned unloads = 0;
  return unloads++ % 64 == 0;
}

// Unload and the rest of the input in a child; the child's failure is this one's.
void unload_in_child(Input& in) {
  std::fflush(nullptr);
  pid_t child = fork();
  check(child >= 0);
  if (child == 0) {
    bool was_running = running();
    check(drelk_unload() == (was_running ? 0 : 1));
    check(run_state() == RunState::Stopped);
    check(drelk_unload() == 1);
    run_calls(in);
    _exit(0);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);  // the fuzzer's own timer signals
  check(waited == child);
  check(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void run_calls(Input& in) {
  while (!in.empty()) {
    std::uint8_t call = in.byte();
    switch (call % 8) {
      case 0:
        queue_name(in);
        break;
      case 1:
        frame(1000);
        break;
      case 2:
        frame(1001 + call / 8 % 3);
        break;
      case 3:
        bench_env().host.advance_ms(std::uint64_t{in.byte()} * 16);
        break;
      case 4:
        bench_env().game.set_game_key(kKeys[call / 8 % 8], call / 64 % 2 == 0);
        break;
      case 5:
      case 6:
        call_command(in);
        break;
      default:
        if (call == kUnload) {
          if (unload_now()) unload_in_child(in);
          return;
        }
        frame(1000);
        break;
    }
    check_busy_byte_free();
  }
}

void add_export(StringView name, ExportHandler handler) {
  export_table().push(Export{String::from(name), String(), 0, move(handler)});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  bench_env();
  drelk_hook_step();  // start-up
  check(running());
  add_export("echo", ExportHandler::from([](const Vec<Value>& arguments, TickContext&) -> ErrorOr<Vec<Value>> {
               return arguments.clone();
             }));
  add_export("fail", ExportHandler::from([](const Vec<Value>&, TickContext&) -> ErrorOr<Vec<Value>> {
               return ModError::failed("asked to");
             }));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  run_calls(in);
  // Names left queued would stay to the next input; so would what the host
  // and the game recorded.
  take_queued_names();
  bench_env().host.clear_debug_lines();
  bench_env().game.clear_calls();
  bench_env().game.ui().clear_movie_calls();
  return 0;
}
