#pragma once
// What every callback receives: the tick's time, and what a callback may ask
// of the framework while it runs: timers, and calls of other mods' commands.
#include "drelk-rt/base/borrow_cell.h"
#include "drelk-rt/base/error.h"
#include "drelk-rt/base/function.h"
#include "include/drelk/value.h"

namespace drelk {

// The framework's state behind its cell; only the framework knows its fields.
struct SharedState;
using SharedCell = BorrowCell<SharedState>;

class TickContext;

// What a timer's callback answers: whether it runs again, and when.
struct TimerResult {
  bool repeat;
  u64 next_due;
};

using TimerCallback = Function<TimerResult(TickContext&, u64 now_ms)>;

class TickContext {
 public:
  TickContext(SharedCell& shared, u64 now_ms) : now_ms(now_ms), shared_(shared) {}

  // The tick's time in milliseconds.
  u64 now_ms;

  // Runs `callback` in the first tick at or after `due_ms` (timers due in the
  // same tick by due time, then by id); its TimerResult says whether and when
  // it runs again. Returns the timer's id, counted from 1.
  u64 schedule(u64 due_ms, TimerCallback callback);
  // Removes the timer `id`, also from inside its own callback; an id that is
  // no timer (any more) changes nothing.
  void cancel(u64 id);

  // Calls the command `command` of the running mod `mod` (its identifier)
  // across the bus with `arguments`, on this thread, and gives its answer:
  // NoSuchExport when the mod has no live slot, does not publish the command
  // or is not running (also without a bus), OtherModBusy when it is inside its
  // own tick or another call (try again in a later tick), and Failed with the
  // other mod's error text when its handler failed or with what went wrong
  // when its answer is not what the bus allows. It waits for nothing but the
  // region's lock, at most 50 ms; calling the mod's own commands answers busy.
  ErrorOr<Vec<Value>> call(StringView mod, StringView command, const Vec<Value>& arguments);

 private:
  // The framework's access to its state.
  friend SharedCell& shared_of(TickContext& context);
  SharedCell& shared_;
};

}  // namespace drelk
