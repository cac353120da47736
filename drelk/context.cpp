// What a callback's context does for it, through the shared state.
#include "drelk/shared_state.h"

namespace drelk {

u64 TickContext::schedule(u64 due_ms, TimerCallback callback) {
  return shared_.borrow_mut()->schedule.schedule(due_ms, move(callback));
}

void TickContext::cancel(u64 id) { shared_.borrow_mut()->schedule.cancel(id); }

// No borrow is held while the other mod's code runs.
ErrorOr<Vec<Value>> TickContext::call(StringView mod, StringView command, const Vec<Value>& arguments) {
  BusConnection bus = shared_.borrow()->bus;
  return call_export(bus, mod, command, arguments);
}

SharedCell& shared_of(TickContext& context) { return context.shared_; }

}  // namespace drelk
