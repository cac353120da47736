#include "drelk/name_queue.h"

#include "drelk-rt/base/atomic.h"
#include "drelk-rt/base/host_services.h"
#include "drelk-rt/base/static_cell.h"
#include "drelk-rt/log.h"
#include "drelk/menu_runtime.h"

namespace drelk {
namespace {

// Names queued by drelk_queue_action on any thread, guarded by the host lock
// on its lock word; the pending byte says that there may be some.
constinit u64 g_name_queue_lock = 0;
constinit StaticCell<Vec<String>> g_name_queue;
constinit u8 g_names_pending = 0;

// Beyond this many names the queue takes only the names of actions, each once.
constexpr usize kNameQueueLimit = 256;
// Which actions the queue holds beyond its limit, by index; an action past
// these flags is looked for by name.
constexpr usize kFlaggedActions = 4096;
constinit u8 g_queued_beyond_limit[kFlaggedActions / 8] = {};

// Whether a name can be queued (kQueueQueued: go on and queue) and, if so, its
// action. It needs the busy byte, or a full queue: once the Runtime runs, its
// action names never change, so a full queue checks them without the byte.
struct NameCheck {
  i32 result;
  u64 action;
};

NameCheck check_queue_request(StringView name) {
  switch (run_state()) {
    case RunState::NotStarted:
      return {kQueueNotStarted, 0};
    case RunState::Stopped:
      return {kQueueStopped, 0};
    case RunState::Running:
      if (Optional<u64> action = published_runtime()->registry.find_action(name)) return {kQueueQueued, *action};
      return {kQueueNoSuchAction, 0};
  }
  return {kQueueNotStarted, 0};
}

// With the queue's lock held: whether the full queue holds `action`, marking it
// as held when not.
bool already_queued(const Vec<String>& queue, u64 action, StringView name) {
  if (action < kFlaggedActions) {
    u8& flags = g_queued_beyond_limit[action / 8];
    u8 bit = static_cast<u8>(1u << (action % 8));
    bool was = (flags & bit) != 0;
    flags |= bit;
    return was;
  }
  for (const String& queued : queue) {
    if (queued == name) return true;
  }
  return false;
}

void clear_flags() {
  for (u8& flags : g_queued_beyond_limit) flags = 0;
}

i32 push_name(StringView name) {
  String copy = String::from(name);
  {
    host::LockGuard guard(&g_name_queue_lock);
    Vec<String>& queue = g_name_queue.get();
    if (run_state() == RunState::Stopped) return kQueueStopped;
    if (queue.size() >= kNameQueueLimit) {
      NameCheck checked = check_queue_request(name);
      if (checked.result != kQueueQueued) return checked.result;
      if (already_queued(queue, checked.action, name)) return kQueueQueued;  // runs with the copy in the queue
    }
    queue.push(move(copy));
  }
  atomic::store_release(&g_names_pending, u8{1});
  return kQueueQueued;
}

// Names a tick turns away: at most this many are named, the rest counted.
constexpr usize kMostNamesSaid = 10;

class TurnedAway {
 public:
  // Says `name` or counts it; a name already said is counted too.
  void tell(StringView name, StringView line) {
    if (said_.size() < kMostNamesSaid && !said_.contains(name)) {
      said_.push(name);
      log_format(line, name);
    } else {
      ++unsaid_;
    }
  }
  void tell_the_rest(StringView line) const {
    if (unsaid_ != 0) log_format(line, unsaid_);
  }

 private:
  Vec<StringView> said_;
  u64 unsaid_ = 0;
};

}  // namespace

i32 queue_name(StringView name) {
  if (try_take_busy()) {
    i32 checked = check_queue_request(name).result;
    release_busy();
    if (checked != kQueueQueued) return checked;
  }
  return push_name(name);
}

Vec<String> take_queued_names() {
  if (atomic::exchange(&g_names_pending, u8{0}) == 0) return {};
  host::LockGuard guard(&g_name_queue_lock);
  if (g_name_queue.get().size() >= kNameQueueLimit) clear_flags();
  return g_name_queue.get().take();
}

void drop_queued_names() {
  host::LockGuard guard(&g_name_queue_lock);
  g_name_queue.get().clear();
}

void take_named_requests(Runtime& runtime, PressedList& pressed) {
  Vec<String> names = take_queued_names();
  if (names.empty()) return;
  TurnedAway unknown, held_by_menu;
  for (const String& name : names) {
    Optional<u64> action = runtime.registry.find_action(name);
    if (!action) {
      unknown.tell(name, "no action `{}` to run");
    } else if (held_back_by_menu(runtime, *action)) {
      held_by_menu.tell(name, "action `{}` not run: the menu is open");
    } else {
      add_pressed(pressed, *action);
    }
  }
  unknown.tell_the_rest("no action to run for {} more queued name(s)");
  held_by_menu.tell_the_rest("{} more queued name(s) not run: the menu is open");
}

}  // namespace drelk
