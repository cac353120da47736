// Hello: a small mod that greets. An action on a hotkey, a menu of two rows,
// settings from its own section, a command that other mods call and a call of
// another mod's command; copy this folder to start a mod of your own.
#include "include/drelk/drelk.h"

using namespace drelk;

namespace {

constexpr StringView kModId = "drelk_hello";
constexpr StringView kSettingsSection = "mod.drelk_hello";
constexpr HotkeyCombo kGreetHotkey{1, 1, 0, key::F1 + 4};  // Ctrl+Shift+F5
constexpr HotkeyCombo kMenuHotkey{1, 1, 0, key::F1 + 5};   // Ctrl+Shift+F6
constexpr HotkeyCombo kEchoHotkey{1, 1, 0, key::F1 + 6};   // Ctrl+Shift+F7
constexpr u32 kPageTag = 1;
enum Row : u64 { kGreetRow, kLoudRow };

// What the callbacks share, behind one reference-counted cell.
struct Hello {
  String greeting;
  bool loud = false;
  u64 greetings = 0;
};
using HelloState = Rc<BorrowCell<Hello>>;

// `greeting` and `loud` in [mod.drelk_hello] of any settings source; the last
// line of a key counts. Other keys, and a `loud` that is no flag, are reported.
void read_settings(ModBuilder& builder, Hello& hello) {
  hello.greeting = String::from("Hello");
  for (const SectionEntry& entry : section_entries(builder.configuration, kSettingsSection)) {
    if (entry.key == "greeting") {
      hello.greeting = String::from(entry.value);
    } else if (entry.key == "loud") {
      Optional<bool> loud = parse_bool(entry.value);
      if (!loud) builder.report_bad_value(entry);
      hello.loud = loud.value_or(hello.loud);
    } else {
      builder.report_unknown_setting(entry);
    }
  }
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

// Sends a greeting to the command `echo` of the family's echo mod, which
// answers its arguments, and logs the answer.
ErrorOr<void> ask_echo(const HelloState& state, TickContext& context) {
  Vec<Value> arguments;
  arguments.push(Value::of_text(greet(state, "echo")));
  Vec<Value> answer = TRY(context.call("drelk_echo", "echo", arguments));
  if (answer.size() != 1 || answer[0].tag != Value::Tag::Text) return ModError::failed("`echo` answered no text");
  log_format("hello: drelk_echo answered `{}`", answer[0].text);
  return {};
}

void register_hello(ModBuilder& builder) {
  HelloState state = HelloState::make();
  read_settings(builder, *state->borrow_mut());
  builder.set_description("greets on a hotkey, from its menu and across the bus");

  builder.register_action("greet", kGreetHotkey,
                          ActionCallback::from([state](TickContext&) { return greet_on_screen(state); }));
  builder.register_action("ask_echo", kEchoHotkey,
                          ActionCallback::from([state](TickContext& context) { return ask_echo(state, context); }));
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
