// The stress test's mod: 512 uniquely named actions and `filler`, one command
// `count`, and an unload hook. Every callback counts its run in the exported
// record, notes whether another callback was running at the same time, and
// whether the unload hook had already run.
#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/string.h"
#include "include/drelk/drelk.h"
#include "tests/stress/stress_counts.h"

using namespace drelk;
using stress::Counts;

extern "C" DRELK_EXPORT constinit Counts drelk_stress_counts = {};

namespace {

Counts& counts() { return drelk_stress_counts; }

// Marks one callback's run from its start to the end of the scope.
class Run {
 public:
  explicit Run(u32& counter) {
    if (atomic::fetch_add(&counts().running, 1u) != 0) atomic::fetch_add(&counts().overlaps, 1u);
    if (atomic::load_acquire(&counts().unload_hooks) != 0) atomic::fetch_add(&counts().after_unload, 1u);
    atomic::fetch_add(&counter, 1u);
  }
  ~Run() { atomic::fetch_sub(&counts().running, 1u); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
};

ActionCallback counting(u32 action) {
  return ActionCallback::from([action](TickContext&) -> ErrorOr<void> {
    Run run(counts().runs[action]);
    return {};
  });
}

// `count` without arguments answers how often it ran; with any it fails.
ErrorOr<Vec<Value>> count(const Vec<Value>& arguments, TickContext&) {
  Run run(counts().command_runs);
  if (!arguments.empty()) return ModError::invalid_argument("count takes no arguments");
  Vec<Value> answer;
  answer.push(Value::of_number(atomic::load_relaxed(&counts().command_runs)));
  return answer;
}

void register_stress(ModBuilder& builder) {
  builder.set_description("counts its actions and commands");
  // First, so that the name the producers repeat most is found at once.
  builder.register_action("filler", none, counting(stress::kFiller));
  for (u32 action = 0; action < stress::kActions; ++action) {
    builder.register_action(format("stress_{:03}", action), none, counting(action));
  }
  Export command;
  command.name = String::from("count");
  command.text = String::from("answers how often it ran");
  command.handler = ExportHandler::from(count);
  builder.add_export(move(command));
  builder.add_unload_hook(UnloadHook::from([](TickContext&) -> ErrorOr<void> {
    Run run(counts().unload_hooks);
    return {};
  }));
}

}  // namespace

namespace drelk {
constinit const ModDefinition kModDefinition = {"drelk_stress", "0.1.0", &register_stress};
}  // namespace drelk
