// Hello: a small mod that greets. An action on a hotkey, a menu of two rows, a
// setting from its own section and a command that other mods call; copy this
// folder to start a mod of your own.
#include "drelk-rt/base/rc.h"
#include "drelk-rt/log.h"
#include "drelk-rt/notice.h"
#include "drelk/mod.h"
#include "drelk/settings.h"

using namespace drelk;

namespace {

constexpr StringView kModId = "drelk_hello";
constexpr StringView kSettingsSection = "mod.drelk_hello";
constexpr HotkeyCombo kGreetHotkey{1, 1, 0, key::F1 + 4};  // Ctrl+Shift+F5
constexpr HotkeyCombo kMenuHotkey{1, 1, 0, key::F1 + 5};   // Ctrl+Shift+F6
constexpr u32 kPageTag = 1;
enum Row : u64 { kGreetRow, kLoudRow };

// What the callbacks share, behind one reference-counted cell.
struct Hello {
  String greeting;
  bool loud = false;
  u64 greetings = 0;
};
using HelloState = Rc<BorrowCell<Hello>>;

// `greeting` in [mod.drelk_hello] of any settings source; the last one counts.
String read_greeting(const Vec<ConfigEntry>& configuration) {
  for (const SectionEntry& entry : section_entries(configuration, kSettingsSection)) {
    if (entry.key == "greeting") return String::from(entry.value);
  }
  return String::from("Hello");
}

String greet(const HelloState& state, StringView name) {
  auto hello = state->borrow_mut();
  hello->greetings += 1;
  String text = format("{}, {}{}", hello->greeting, name, hello->loud ? StringView("!") : StringView("."));
  log_format("hello: {} (greeting {})", text, hello->greetings);
  return text;
}

ErrorOr<void> greet_on_screen(const HelloState& state) {
  String text = greet(state, "world");
  if (!show_notice(text)) return ModError(ModErrorKind::NotInGame);
  return {};
}

Vec<MenuRow> build_rows(const Hello& hello) {
  Vec<MenuRow> rows;
  rows.push(MenuRow{String::from("Say hello"), format("{} so far", hello.greetings), String::from("Logs a greeting."),
                    RowKind::Entry});
  rows.push(MenuRow{String::from("Loud"),
                    {},
                    String::from("Greetings end in an exclamation mark."),
                    hello.loud ? RowKind::SwitchOn : RowKind::SwitchOff});
  return rows;
}

ErrorOr<MenuPage> build_page(const HelloState& state) {
  MenuPage page;
  page.title = String::from("Hello");
  page.tag = kPageTag;
  page.rows = build_rows(*state->borrow());
  return page;
}

ErrorOr<void> handle_event(const HelloState& state, const MenuEvent& event, Vec<MenuPage>& pages) {
  if (event.kind == MenuEvent::Kind::Chosen && event.row == kGreetRow) greet(state, "menu");
  if (event.kind == MenuEvent::Kind::Switched && event.row == kLoudRow) state->borrow_mut()->loud = event.new_state;
  if (!pages.empty()) set_rows(pages.last(), build_rows(*state->borrow()));
  return {};
}

// The command's one argument: the name to greet.
ErrorOr<StringView> name_argument(const Vec<Value>& arguments) {
  if (arguments.size() != 1 || arguments[0].tag != Value::Tag::Text) {
    return ModError::invalid_argument("`greet` wants one text, the name to greet");
  }
  return arguments[0].text.view();
}

ErrorOr<Vec<Value>> greet_command(const HelloState& state, const Vec<Value>& arguments) {
  StringView name = TRY(name_argument(arguments));
  Vec<Value> answer;
  answer.push(Value::of_text(greet(state, name)));
  return answer;
}

void register_hello(ModBuilder& builder) {
  HelloState state = HelloState::make();
  state->borrow_mut()->greeting = read_greeting(builder.configuration);
  builder.set_description("greets on a hotkey, from its menu and across the bus");

  builder.register_action("greet", kGreetHotkey,
                          ActionCallback::from([state](TickContext&) { return greet_on_screen(state); }));
  builder.register_menu(
      MenuObject{
          PageBuilder::from([state](TickContext&) { return build_page(state); }),
          EventHandler::from([state](const MenuEvent& event, TickContext&, Vec<MenuPage>& pages) {
            return handle_event(state, event, pages);
          }),
      },
      kMenuHotkey);

  Export command;
  command.name = String::from("greet");
  command.text = String::from("greets the name it is given and answers the greeting");
  command.handler = ExportHandler::from(
      [state](const Vec<Value>& arguments, TickContext&) { return greet_command(state, arguments); });
  builder.add_export(move(command));

  builder.add_unload_hook(UnloadHook::from([state](TickContext&) -> ErrorOr<void> {
    log_format("hello: goodbye after {} greeting(s)", state->borrow()->greetings);
    return {};
  }));
}

}  // namespace

namespace drelk {
constinit const ModDefinition kModDefinition = {kModId, "1.0.0", &register_hello};
}  // namespace drelk
