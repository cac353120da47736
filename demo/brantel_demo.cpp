// The town session natively, on the bench: a fresh copy of the library built
// for Linux, linked with the bench's host services and its clock.
#include "demo/town.h"
#include "testbench/session.h"

namespace {

class BenchHost final : public demo::Host {
 public:
  BenchHost() : session_(demo::town_shape()) { session_.link(); }

  testbench::GameModule& game() override { return session_.game; }
  void advance_ms(std::uint64_t ms) override { session_.advance(ms); }
  void frame() override { session_.frame(); }
  std::vector<std::string> fresh_log() override { return session_.fresh_log(); }

 private:
  testbench::Session session_;
};

}  // namespace

int main() {
  BenchHost host;
  demo::play_town(host, "Brantel on the bench (the library built for Linux)");
  return 0;
}
