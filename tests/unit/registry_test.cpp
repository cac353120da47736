// The action registry: names, duplicates, the menu, and binding from `[keys]`.
#include "drelk/registry.h"

#include <algorithm>
#include <functional>

#include "drelk/shared_state.h"
#include "tests/unit/linked.h"

using namespace drelk;

namespace {

// A hotkey by its text, such as "Ctrl+Shift+F9".
HotkeyCombo combo(const char* text) { return parse_binding(StringView::from_cstr(text)).combo; }

// An action's bound hotkey as text.
std::string bound(const ActionRecord& action) {
  return action.hotkey ? str(format_binding(*action.hotkey)) : "unbound";
}

class Registering : public Linked {
 protected:
  // An action whose callback notes its name when it runs, and when it is released.
  ActionCallback action(std::string tag) {
    // The lambda owns the guard, so `released` gets the tag when the lambda that holds it is
    // destroyed, whether or not it ever ran. `ran` gets the tag once per call.
    return ActionCallback::from([this, tag, guard = Released{this, tag}](TickContext&) -> ErrorOr<void> {
      ran.push_back(tag);
      return {};
    });
  }
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const String& m : registry.messages) out.push_back(str(m));
    return out;
  }
  // Notes when the callback holding it is released.
  struct Released {
    // Null once moved from: such an object has nothing left to report.
    Registering* test;
    std::string tag;
    Released(Registering* t, std::string g) : test(t), tag(std::move(g)) {}
    // Declaring the move also removes the copy, so one guard stands for one callback. Clearing
    // `other.test` keeps the emptied source quiet; without that, moving a callback into the
    // registry would look like a release.
    Released(Released&& other) noexcept : test(std::exchange(other.test, nullptr)), tag(std::move(other.tag)) {}
    ~Released() {
      if (test != nullptr) test->released.push_back(tag);
    }
  };

  std::vector<std::string> ran, released;  // before the registry, whose callbacks report into them
  Registry registry;
};

TEST_F(Registering, NamesAreLowerCaseLettersDigitsAndUnderscores) {
  struct Case {
    std::string name;
    bool accepted;
  };
  // The empty name is accepted. The last case has a NUL in the middle, so it is built with its
  // length; a plain literal would end at `x` and pass.
  const Case cases[] = {{"toggle_2", true}, {"", true},     {"Menu", false},     {"open-menu", false},
                        {"a b", false},     {"a.b", false}, {"\xC3\xA4", false}, {std::string("x\0y", 3), false}};
  for (const Case& c : cases) {
    // A fresh registry per case keeps `messages[0]` and the size checks about that case alone.
    Registry r;
    StringView name(c.name.data(), c.name.size());
    r.register_action(name, none, ActionCallback::from([](TickContext&) -> ErrorOr<void> { return {}; }));
    EXPECT_EQ(r.actions.size(), c.accepted ? 1u : 0u) << c.name;
    if (!c.accepted) {
      ASSERT_EQ(r.messages.size(), 1u);
      EXPECT_EQ(str(r.messages[0]),
                "action name `" + str(name) + "` is not lower-case letters, digits and `_`; not registered");
    }
  }
}

TEST_F(Registering, TheFirstOfTwoEqualNamesStays) {
  registry.register_action("restore_defaults", combo("Ctrl+Shift+F8"), action("first"));
  registry.register_action("restore_defaults", combo("F1"), action("second"));
  EXPECT_EQ(released, std::vector<std::string>{"second"});  // released at once
  ASSERT_EQ(registry.actions.size(), 1u);
  EXPECT_EQ(str(format_binding(*registry.actions[0].default_hotkey)), "Ctrl+Shift+F8");
  EXPECT_EQ(messages(), std::vector<std::string>{"action `restore_defaults` registered twice; keeping the first"});
  SharedCell shared;
  TickContext context{shared, 0};
  // Running the kept record shows that its callback, and not just its hotkey, is the first one.
  ASSERT_FALSE(registry.actions[0].callback(context).is_error());
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST_F(Registering, OneMenuAndItsAction) {
  auto menu_object = [] {
    return MenuObject{
        PageBuilder::from([](TickContext&) -> ErrorOr<MenuPage> { return MenuPage{}; }),
        EventHandler::from([](const MenuEvent&, TickContext&, Vec<MenuPage>&) -> ErrorOr<void> { return {}; })};
  };
  // Takes index 0, so the menu's own action lands at 1 and an index left at zero would show below.
  registry.register_action("first", none, action("first"));
  registry.register_menu(menu_object(), combo("Ctrl+Shift+F9"));
  registry.register_menu(menu_object(), combo("F2"));
  ASSERT_TRUE(registry.menu.has_value());
  EXPECT_EQ(registry.menu->action_index, 1u);
  EXPECT_EQ(str(registry.actions[1].name), "menu");
  EXPECT_EQ(messages(), std::vector<std::string>{"a second menu was registered; keeping the first"});

  // The menu enters the registry as an action named `menu`, so an earlier action of that name
  // blocks it: the usual duplicate message appears and `menu` stays empty.
  Registry taken;
  taken.register_action("menu", none, action("mine"));
  taken.register_menu(menu_object(), none);
  EXPECT_FALSE(taken.menu.has_value());
  EXPECT_EQ(str(taken.messages[0]), "action `menu` registered twice; keeping the first");
}

TEST_F(Registering, FindActionIsExact) {
  registry.register_action("menu", none, action("m"));
  registry.register_action("menu_2", none, action("m2"));
  // The names are put in order after the last registration and before the first lookup, here and
  // in the test of many actions.
  registry.order_names();
  // 99 is no index here, so a failed lookup cannot pass as a match. `menu` is a prefix of
  // `menu_2`, and each must be told from the other by its whole length.
  EXPECT_EQ(registry.find_action("menu_2").value_or(99), 1u);
  EXPECT_FALSE(registry.find_action("Menu").has_value());
  EXPECT_FALSE(registry.find_action("menu ").has_value());
  EXPECT_FALSE(registry.find_action("men").has_value());
}

// The settings of a text of the pairs, each as `key = "value"`.
Configuration keys(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  // Values are pasted between double quotes without escaping, so a value may not hold a quote, and
  // a backslash would be read as the start of an escape.
  std::string text;
  for (auto [key, value] : pairs) text += std::string(key) + " = \"" + value + "\"\n";
  Configuration configuration;
  configuration.add_text(String::from(view(text)), MessageSource::EmbeddedConfig);
  return configuration;
}

TEST_F(Registering, ThreeActionsOnOneHotkeyGiveThreeMessages) {
  registry.register_action("a", combo("Ctrl+F1"), action("a"));
  registry.register_action("b", none, action("b"));
  registry.register_action("c", none, action("c"));
  registry.register_action("d", combo("F2"), action("d"));
  // Hotkeys are compared after parsing, so `ctrl+f1`, `Control+F1` and the default `Ctrl+F1` are
  // the same: three actions make 3 * 2 / 2 = 3 pairs. `unbound` takes the default F2 away from
  // `d`. With 2 as the second argument the unmatched `keys.zz` gives no message; with 1, as in the
  // next test, such a name does.
  registry.bind_hotkeys(
      keys({{"keys.b", "ctrl+f1"}, {"keys.c", "Control+F1"}, {"keys.d", "unbound"}, {"keys.zz", "F3"}}), 2);
  EXPECT_EQ(messages(), (std::vector<std::string>{"`a` and `b` share a hotkey; both will run",
                                                  "`a` and `c` share a hotkey; both will run",
                                                  "`b` and `c` share a hotkey; both will run"}));
  std::vector<std::string> hotkeys;
  for (const ActionRecord& a : registry.actions) hotkeys.push_back(bound(a));
  EXPECT_EQ(hotkeys, (std::vector<std::string>{"Ctrl+F1", "Ctrl+F1", "Ctrl+F1", "unbound"}));
}

// Registrations and `[keys]` that give each kind of message more than once.
void register_every_kind(Registry& r, const std::function<ActionCallback(std::string)>& action) {
  auto menu_object = [] {
    return MenuObject{
        PageBuilder::from([](TickContext&) -> ErrorOr<MenuPage> { return MenuPage{}; }),
        EventHandler::from([](const MenuEvent&, TickContext&, Vec<MenuPage>&) -> ErrorOr<void> { return {}; })};
  };
  // The accepted actions are, from index 0 to 9: a1, b1, c1, d1, menu, e1, f1, g1, h1, i1. The
  // other six calls give one message each and take no index. A change of order here must be
  // followed in `kEveryKindMessages`, in the expected hotkeys and in the index 8 used for h1.
  r.register_action("a1", combo("Ctrl+F1"), action("a1"));
  r.register_action("b1", combo("F2"), action("b1"));
  r.register_action("Bad", none, action("Bad"));
  r.register_action("c1", combo("Ctrl+F1"), action("c1"));
  r.register_action("a1", combo("F3"), action("a1 again"));
  r.register_action("d1", combo("F2"), action("d1"));
  r.register_menu(menu_object(), combo("Ctrl+F1"));
  r.register_action("e1", none, action("e1"));
  r.register_action("f1", combo("F2"), action("f1"));
  r.register_action("b1", none, action("b1 again"));
  r.register_action("g1", combo("Alt+F4"), action("g1"));
  r.register_menu(menu_object(), combo("F5"));
  r.register_action("h1", combo("Ctrl+F1"), action("h1"));
  r.register_action("menu", none, action("menu again"));
  r.register_action("i1", none, action("i1"));
  r.register_action("x-y", combo("F2"), action("x-y"));
}

Configuration every_kind_keys() {
  // The keys are not in the order of the actions, which shows whose order the errors follow: g1,
  // f1, d1 here come out as d1, f1, g1. A bad or empty binding keeps the default, while `none`
  // takes h1's hotkey away. `other.a1` lies outside `[keys]`, so a1 stays on Ctrl+F1.
  return keys({{"keys.g1", "bogus"},
               {"keys.zz", "F9"},
               {"keys.f1", ""},
               {"keys.e1", "ctrl+f1"},
               {"keys.d1", "Ctrl+F2+F3"},
               {"keys.h1", "none"},
               {"keys.yy", "F1"},
               {"keys.i1", "Alt+F4"},
               {"other.a1", "F7"}});
}

// The messages of register_every_kind.
const std::vector<std::string> kEveryKindMessages = {
    "action name `Bad` is not lower-case letters, digits and `_`; not registered",
    "action `a1` registered twice; keeping the first",
    "action `b1` registered twice; keeping the first",
    "a second menu was registered; keeping the first",
    "action `menu` registered twice; keeping the first",
    "action name `x-y` is not lower-case letters, digits and `_`; not registered",
    "`keys.d1` = Ctrl+F2+F3: a binding is modifiers plus exactly one key, e.g. Ctrl+F5; keeping the default",
    "`keys.f1` = : empty key binding; keeping the default",
    "`keys.g1` = bogus: unknown key name; keeping the default",
    "`keys.zz`: no action has that name",
    "`keys.yy`: no action has that name",
    "`a1` and `c1` share a hotkey; both will run",
    "`a1` and `menu` share a hotkey; both will run",
    "`a1` and `e1` share a hotkey; both will run",
    "`b1` and `d1` share a hotkey; both will run",
    "`b1` and `f1` share a hotkey; both will run",
    "`c1` and `menu` share a hotkey; both will run",
    "`c1` and `e1` share a hotkey; both will run",
    "`d1` and `f1` share a hotkey; both will run",
    "`menu` and `e1` share a hotkey; both will run",
    "`g1` and `i1` share a hotkey; both will run",
};

// Registration, binding and shared hotkeys, each kind of message more than
// once: they come in the order of the registrations, then the binding errors in
// the order of the actions, the names of no action in the order of `[keys]`,
// and the actions that share a hotkey pair by pair, in the order of the first
// one and then of the second.
TEST_F(Registering, EveryMessageComesInItsPlace) {
  register_every_kind(registry, [this](std::string tag) { return action(tag); });
  // The 21 messages are 6 from registration, 3 binding errors, 2 unmatched names and 10 pairs.
  // Ctrl+F1 ends up on a1, c1, menu and e1 (4 * 3 / 2 = 6 pairs), F2 on b1, d1 and f1 (3 pairs),
  // Alt+F4 on g1 and i1 (1 pair).
  registry.bind_hotkeys(every_kind_keys(), 1);
  EXPECT_EQ(messages(), kEveryKindMessages);
  EXPECT_EQ(registry.messages_left_out, 0u);
  std::vector<std::string> hotkeys;
  for (const ActionRecord& a : registry.actions) hotkeys.push_back(str(a.name) + " " + bound(a));
  EXPECT_EQ(hotkeys, (std::vector<std::string>{"a1 Ctrl+F1", "b1 F2", "c1 Ctrl+F1", "d1 F2", "menu Ctrl+F1",
                                               "e1 Ctrl+F1", "f1 F2", "g1 Alt+F4", "h1 unbound", "i1 Alt+F4"}));
}

// The first `kept_messages` messages are texts, and the rest only counted.
TEST_F(Registering, MessagesPastTheKeptOnesAreCounted) {
  // The limits fall on and inside the kinds of message: 6 ends the registrations, 10 splits the
  // two unmatched names, 13 lies among the pairs. 20 leaves out one, 21 keeps the whole list and
  // 40 is more than there is.
  for (usize kept : {usize(0), usize(4), usize(6), usize(10), usize(13), usize(20), usize(21), usize(40)}) {
    Registry r;
    // Set before the first registration, because registering already gives messages.
    r.kept_messages = kept;
    register_every_kind(r, [this](std::string tag) { return action(tag); });
    r.bind_hotkeys(every_kind_keys(), 1);
    // What is kept must be the start of the full list: with a limit of 4, its first four texts,
    // and 21 - 4 = 17 counted.
    usize texts = std::min(kept, kEveryKindMessages.size());
    std::vector<std::string> made;
    for (const String& m : r.messages) made.push_back(str(m));
    EXPECT_EQ(made, std::vector<std::string>(kEveryKindMessages.begin(), kEveryKindMessages.begin() + texts))
        << "kept " << kept;
    EXPECT_EQ(r.messages_left_out, kEveryKindMessages.size() - texts) << "kept " << kept;
    EXPECT_FALSE(r.actions[8].hotkey.has_value()) << "kept " << kept;  // h1: bound as without a limit
  }
}

// Every pair of actions on one hotkey is a message, and past the kept ones a
// count: 300 actions on one combination are 44,850 pairs.
TEST_F(Registering, ManyActionsOnOneHotkeyAreCountedPairByPair) {
  constexpr u32 kActions = 300;
  for (u32 i = 0; i < kActions; ++i) {
    std::string name = "same_" + std::to_string(i);
    registry.register_action(StringView(name.data(), name.size()), combo("Ctrl+F1"), action(name));
  }
  // F1 without Ctrl is another combination, so this action adds no pair.
  registry.register_action("other", combo("F1"), action("other"));
  // The registrations above give no message, so setting the limit this late still leaves it whole
  // for the pairs.
  registry.kept_messages = 3;
  // With empty settings the actions are bound to their default hotkeys.
  registry.bind_hotkeys({}, 1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"`same_0` and `same_1` share a hotkey; both will run",
                                                  "`same_0` and `same_2` share a hotkey; both will run",
                                                  "`same_0` and `same_3` share a hotkey; both will run"}));
  // 300 * 299 / 2 = 44850 pairs, less the 3 kept as text, leaves 44847.
  EXPECT_EQ(registry.messages_left_out, kActions * (kActions - 1) / 2 - 3);
}

// Many names, registered in no order: each is found at its own index, and a
// name between two of them or beside them is not.
TEST_F(Registering, FindActionFindsEachOfManyActions) {
  constexpr u32 kActions = 700;
  // 7919 and 700 share no factor, so the numbers 0 to 699 come once each but out of order: 0, 219,
  // 438, 657, 176 and so on. With a common factor names would repeat, be refused as duplicates,
  // and the index would no longer equal `i`.
  auto name = [](u32 n) { return "action_" + std::to_string(n * 7919 % kActions); };
  for (u32 i = 0; i < kActions; ++i) {
    std::string text = name(i);
    registry.register_action(StringView(text.data(), text.size()), none, action(text));
  }
  registry.order_names();
  for (u32 i = 0; i < kActions; ++i) {
    std::string text = name(i);
    // `kActions` is one past the last index, so a failed lookup cannot equal `i`.
    EXPECT_EQ(registry.find_action(StringView(text.data(), text.size())).value_or(kActions), i) << text;
    // `_` sorts after the digits, so `action_2_` falls behind `action_299` and before `action_3`,
    // in the midst of the names.
    std::string near = text + "_";
    EXPECT_FALSE(registry.find_action(StringView(near.data(), near.size())).has_value()) << near;
  }
  // The empty name, `action_` and `actiom_1` sort before the registered names, `action_700`
  // between `action_70` and `action_71`, and `b` after them.
  for (const char* absent : {"", "action_", "action_700", "actiom_1", "b"}) {
    EXPECT_FALSE(registry.find_action(StringView::from_cstr(absent)).has_value()) << absent;
  }
  // A refused or repeated name above would have left a message.
  EXPECT_TRUE(messages().empty());
}

}  // namespace
