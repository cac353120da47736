// A second mod of the family for the end-to-end tests: it offers one command,
// `echo`, that answers its arguments, so that a host can call across the bus.
#include "include/drelk/drelk.h"

using namespace drelk;

namespace {

void register_echo(ModBuilder& builder) {
  builder.set_description("answers its arguments");
  Export echo;
  echo.name = String::from("echo");
  echo.text = String::from("answers its arguments unchanged");
  echo.flag = 1;
  echo.handler = ExportHandler::from([](const Vec<Value>& arguments, TickContext&) -> ErrorOr<Vec<Value>> {
    if (arguments.empty()) return ModError::invalid_argument("echo wants at least one value");
    return arguments.clone();
  });
  builder.add_export(move(echo));
}

}  // namespace

namespace drelk {
constinit const ModDefinition kModDefinition = {"drelk_echo", "0.1.0", &register_echo};
}  // namespace drelk
