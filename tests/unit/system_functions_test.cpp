// Module and export lookup and the system-function tables, against the bench's
// process (loader list, in-memory PE images, memory functions). The bench's own
// parts are checked here too where a fault in them would hide one in the library.
#include "drelk-rt/system_functions.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <tuple>

#include "testbench/pe_file.h"
#include "testbench/process.h"
#include "tests/unit/linked.h"

using namespace drelk;
using testbench::code_export;
using testbench::forwarder_export;
using testbench::ImageDescription;
using testbench::ImageExport;
using testbench::ImageFault;
using testbench::LoaderEntry;
namespace mem = testbench::memory;

namespace {

// Sets nothing but the exports; the other fields keep their defaults, so the image has no fault
// unless a test adds one.
ImageDescription exporting(std::vector<ImageExport> exports) {
  ImageDescription description;
  description.exports = std::move(exports);
  return description;
}

// Turns "not found" into 0 so that a test can compare one number. A depth above 0 starts the
// lookup as if that many forwarders had already been followed.
std::uint64_t lookup(std::uint64_t base, const std::string& name, u32 depth = 0) {
  Optional<uptr> found = find_export(base, view(name), depth);
  return found ? *found : 0;
}

// Gives 0 when no module matches, as lookup does for exports; this is why the cases use nonzero
// bases for the entries they expect to find.
std::uint64_t module(const std::string& name) {
  Optional<uptr> found = find_module(view(name));
  return found ? *found : 0;
}

class SystemLookup : public Linked {
 protected:
  // The library finds the loader list through this global. The body runs after the process member
  // is built, so the pointer is valid from the start.
  SystemLookup() { drelk_native_peb = process.peb(); }
  // Runs before the process member is destroyed, so the global never outlives the records it
  // points at.
  ~SystemLookup() override { drelk_native_peb = nullptr; }
  testbench::Process process;
};
using SystemLookupDeath = SystemLookup;

// --- find_module --------------------------------------------------------------

TEST_F(SystemLookup, ModuleNamesFoldAsciiLettersOnly) {
  process.add_module(u"\u0175ser32.dll", 0x30000);    // its low byte is 'u'
  process.add_module(u"\u212Aernel32.dll", 0x20000);  // KELVIN SIGN, which Unicode folds to k
  process.add_module(u"USER32.DLL", 0x10000);
  process.add_module(u"gdi32.dll", 0x40000);
  process.add_module(u"\u00E9.dll", 0x50000);
  // The two lookalikes sit ahead of USER32.DLL in the list. A comparison of low bytes would give
  // 0x30000 for "user32.dll", and full Unicode folding would give 0x20000 for "kernel32.dll". The
  // bytes C5 B5 are U+0175 in UTF-8, and they don't match that character either.
  const std::pair<std::string, std::uint64_t> cases[] =
      {
          {"user32.dll", 0x10000}, {"User32.Dll", 0x10000}, {"USER32.DLL", 0x10000},  {"user32.dl", 0},
          {"user32.dlll", 0},      {"kernel32.dll", 0},     {"\xC5\xB5ser32.dll", 0}, {"GDI32.dll", 0x40000},
          {"\xE9.dll", 0},  // a character of 128 or above matches no byte, not even its own value
      };
  for (const auto& [name, base] : cases) EXPECT_EQ(module(name), base) << name;
  // Ten bytes: the nine of the name and a NUL. The NUL counts as part of the sought name, so it
  // must not match the nine-character entry.
  EXPECT_EQ(module(std::string("gdi32.dll\0", 10)), 0u);
}

TEST_F(SystemLookup, UnusableEntriesAreSkippedAndTheFirstMatchWins) {
  process.add_entry({0, u"zero.dll"});  // no base
  process.add_entry({0x10000, u"zero.dll"});
  process.add_entry(LoaderEntry{0x20000, u"nobuf.dll", true});  // null name buffer
  process.add_entry({0x30000, u"nobuf.dll"});
  process.add_entry(LoaderEntry{0x40000, u"x", false, 1});  // one byte: no whole character
  process.add_entry(LoaderEntry{0x50000, u"", false, 0});
  process.add_entry({0x60000, u"dup.dll"});
  process.add_entry({0x70000, u"dup.dll"});
  // 18 bytes are nine UTF-16 characters, so the entry's name is "short.dll" and the XYZ behind it
  // is not part of it.
  process.add_entry(LoaderEntry{0x80000, u"short.dllXYZ", false, 18});  // the length rules, not the buffer
  EXPECT_EQ(module("zero.dll"), 0x10000u);
  EXPECT_EQ(module("nobuf.dll"), 0x30000u);
  // The entries at 0x40000 and 0x50000 hold no whole character, so a plain comparison of lengths
  // would let one of them match the empty name.
  EXPECT_EQ(module(""), 0u);
  EXPECT_EQ(module("dup.dll"), 0x60000u);
  EXPECT_EQ(module("short.dll"), 0x80000u);
  EXPECT_EQ(module("short.dllXYZ"), 0u);
}

TEST_F(SystemLookup, ANameLongerThanItsBufferIsSkipped) {
  process.add_entry(LoaderEntry{0x10000, u"long.dllXY", false, 20, 16});  // 20 bytes of a 16-byte buffer
  process.add_entry(LoaderEntry{0x20000, u"long.dllXY", false, 20, 20});
  process.add_entry(LoaderEntry{0x30000, u"long.dll", false, 16, 16});  // no room for a NUL: still whole
  EXPECT_EQ(module("long.dllXY"), 0x20000u);
  // Cutting the first entry down to its 16-byte buffer would make it "long.dll" at 0x10000.
  // Getting 0x30000 shows that an entry with an impossible length is dropped whole.
  EXPECT_EQ(module("long.dll"), 0x30000u);
}

TEST_F(SystemLookup, ListWalkEndsAtTheHeadANullLinkOrTheEntryLimit) {
  EXPECT_EQ(module("a.dll"), 0u);  // an empty list
  process.add_module(u"a.dll", 0x10000);
  process.add_module(u"b.dll", 0x20000);
  for (testbench::ListEnd end :
       {testbench::ListEnd::Head, testbench::ListEnd::NullLink, testbench::ListEnd::SelfLoop}) {
    // Changes how the same two-entry list ends. The sought b.dll is its last entry, so it is found
    // before the end matters, while a missing name has to walk into that end.
    process.set_list_end(end);
    EXPECT_EQ(module("b.dll"), 0x20000u) << int(end);
    EXPECT_EQ(module("missing.dll"), 0u) << int(end);  // returns: the self-loop stops at 4096 entries
  }
  // Without a process block there is no list to walk, and the lookup must report "not found" even
  // for a name that was there a moment ago.
  drelk_native_peb = nullptr;
  EXPECT_EQ(module("a.dll"), 0u);
}

// --- find_export --------------------------------------------------------------

TEST_F(SystemLookup, ExportNamesMatchExactlyAndWhole) {
  // The ordinal-only export takes function slot 2 but no place in the name list.
  // GetForegroundWindow is therefore the third name but function 3, counted from 0, and using the
  // name's index as the function's would return the wrong code.
  const testbench::PeImage& user32 =
      process.load(u"user32.dll", exporting({code_export("GetWindowThreadProcessId"), code_export("GetAsyncKeyState"),
                                             testbench::ordinal_export(), code_export("GetForegroundWindow")}));
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"GetWindowThreadProcessId", user32.code_address("GetWindowThreadProcessId")},
      {"GetAsyncKeyState", user32.code_address("GetAsyncKeyState")},
      {"GetForegroundWindow", user32.code_address(3)},  // past an ordinal-only export: the ordinal list counts
      {"GetWindow", 0},
      {"GetWindowThreadProcessIdX", 0},
      {"getasynckeystate", 0},
      {"", 0},
  };
  for (const auto& [name, address] : cases) EXPECT_EQ(lookup(user32.base(), name), address) << name;
  // If the exports shared one address, the checks above could not tell a wrong match from a right
  // one.
  EXPECT_NE(user32.code_address("GetAsyncKeyState"), user32.code_address("GetForegroundWindow"));
}

// Each name occurs twice, with the broken export first and a good one after it. A missing name
// lets the walk go on to the good one; a broken address or ordinal behind a matching name ends the
// lookup with nothing.
TEST_F(SystemLookup, TheFirstMatchingNameDecides) {
  ImageExport no_name = code_export("F");
  no_name.null_name = true;
  ImageExport no_address = code_export("G");
  no_address.null_address = true;
  ImageExport bad_ordinal = code_export("H");
  bad_ordinal.ordinal_out_of_range = true;
  ImageExport header_name = code_export("MZ");  // what a null name address would point at
  header_name.null_name = true;
  const testbench::PeImage& image =
      process.load(u"m.dll", exporting({no_name, code_export("F"), no_address, code_export("G"), bad_ordinal,
                                        code_export("H"), header_name, code_export("MZ")}));
  // Addressed by index, because the name "F" stands for two exports here.
  EXPECT_EQ(lookup(image.base(), "F"), image.code_address(1));  // an entry without a name is skipped
  EXPECT_EQ(lookup(image.base(), "MZ"), image.code_address(7));
  // The good "G" at index 3 is not used as a fallback once the one at index 2 has matched.
  EXPECT_EQ(lookup(image.base(), "G"), 0u);  // a null address ends the lookup
  EXPECT_EQ(lookup(image.base(), "H"), 0u);  // so does an ordinal past the count
}

TEST_F(SystemLookup, MalformedImagesAreRefused) {
  const ImageFault faults[] = {ImageFault::DosSignature,      ImageFault::PeSignature,       ImageFault::Pe32Magic,
                               ImageFault::NoDataDirectories, ImageFault::NoExportDirectory, ImageFault::ExportSizeZero,
                               ImageFault::NoFunctions,       ImageFault::NoNames,           ImageFault::NoFunctionList,
                               ImageFault::NoNameList,        ImageFault::NoOrdinalList};
  ImageDescription description = exporting({code_export("F")});
  const testbench::PeImage& sound = process.load(u"sound.dll", description);
  // Shows that the description resolves when it has no fault, so the zeros in the loop come from
  // the faults and not from the setup.
  ASSERT_NE(lookup(sound.base(), "F"), 0u);
  for (ImageFault fault : faults) {
    // Overwrites the previous fault, so each image is broken in one way at a time.
    description.fault = fault;
    // Not in the loader list: find_export works from the base address alone.
    testbench::PeImage image(description);
    EXPECT_EQ(lookup(image.base(), "F"), 0u) << int(fault);
  }
}

// Each crafted image points somewhere past its SizeOfImage bytes. The page
// after a bench image can't be read, so a lookup that reads there faults; the
// same description without its fault finds every name.
TEST_F(SystemLookup, LookupsReadNothingPastTheImage) {
  // Must be in the loader list, since export "C" of the images below forwards to it by module
  // name.
  const testbench::PeImage& target = process.load(u"target.dll", exporting({code_export("F")}));
  ImageDescription description =
      exporting({code_export("A"), code_export("B"), forwarder_export("C", "target.F"), code_export("D")});
  const testbench::PeImage& sound = process.load(u"sound.dll", description);
  for (const char* name : {"A", "B", "D"}) ASSERT_EQ(lookup(sound.base(), name), sound.code_address(name)) << name;
  ASSERT_EQ(lookup(sound.base(), "C"), target.code_address("F"));

  // What a lookup should give: no address, the code in the crafted image itself, or the code in
  // target.dll that "C" forwards to.
  enum class Expect { Nothing, Code, Forwarded };
  struct Case {
    const char* what;
    ImageFault fault;
    bool b_name_outside;  // the name list's entry for "B" points past the image
    const char* name;
    Expect expect;
  };
  // Faults come in pairs around the boundary where they can: a name or forwarder that ends exactly
  // with the image is still good, one that runs out of it is not. The two cases with B's name
  // outside show that names are read in list order: "A" is found before the bad entry, while "D"
  // lies behind it and is lost.
  const Case cases[] = {
      {"e_lfanew past the image", ImageFault::NewHeaderOutside, false, "A", Expect::Nothing},
      {"SizeOfImage ends inside the headers", ImageFault::ImageSizeBelowHeaders, false, "A", Expect::Nothing},
      {"export directory past the image", ImageFault::DirectoryOutside, false, "A", Expect::Nothing},
      {"export directory runs past the image", ImageFault::DirectoryPastTheEnd, false, "A", Expect::Nothing},
      {"export directory's table runs past the image", ImageFault::DirectoryTableAtTheEnd, false, "A", Expect::Nothing},
      {"function list at the image's end", ImageFault::FunctionListOutside, false, "A", Expect::Nothing},
      {"function list runs past the image", ImageFault::FunctionListPastTheEnd, false, "A", Expect::Nothing},
      {"name list past the image", ImageFault::NameListOutside, false, "A", Expect::Nothing},
      {"name list runs past the image", ImageFault::NameListPastTheEnd, false, "A", Expect::Nothing},
      {"ordinal list at the image's end", ImageFault::OrdinalListOutside, false, "A", Expect::Nothing},
      {"code past the image", ImageFault::FirstCodeOutside, false, "A", Expect::Nothing},
      {"a name past the image, walked over", ImageFault::None, true, "D", Expect::Nothing},
      {"a name past the image, not reached", ImageFault::None, true, "A", Expect::Code},
      {"the last name ends the image", ImageFault::LastNameEndsTheImage, false, "D", Expect::Code},
      {"the last name runs out of the image", ImageFault::LastNameRunsOut, false, "D", Expect::Nothing},
      {"the forwarder ends the image", ImageFault::LastForwarderEndsTheImage, false, "C", Expect::Forwarded},
      {"the forwarder runs out of the image", ImageFault::LastForwarderRunsOut, false, "C", Expect::Nothing},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that neither the fault nor the outside name carries over to
    // the next one.
    ImageDescription crafted = description;
    crafted.fault = c.fault;
    // Index 1 is the export "B".
    crafted.exports[1].name_outside = c.b_name_outside;
    testbench::PeImage image(crafted);
    // Code is expected at the crafted image's own address, not at that of the sound one, as each
    // image has its own base.
    std::uint64_t expected = c.expect == Expect::Code        ? image.code_address(c.name)
                             : c.expect == Expect::Forwarded ? target.code_address("F")
                                                             : 0;
    EXPECT_EQ(lookup(image.base(), c.name), expected) << c.what;
  }
}

TEST_F(SystemLookup, ForwardersResolveInTheNamedModule) {
  // The two longer cases at the end of the table would each become "b." and this name if they were
  // cut to 256 bytes, and that export exists. A lookup that truncates would thus find code instead
  // of 0.
  const std::string long_name(254, 'x');  // "b." and it make 256 bytes
  const testbench::PeImage& b = process.load(
      u"b.dll", exporting({code_export("F"), code_export("#1"), code_export("F\xFF"), code_export(long_name)}));
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"b.F", b.code_address("F")},      // ".dll" appended
      {"B.F", b.code_address("F")},      // module names fold
      {"b.dll.F", b.code_address("F")},  // split at the last dot
      {"B.DLL.F", b.code_address("F")},
      {"b.Dll.F", 0},  // not ".dll" or ".DLL": "b.Dll.dll" is not loaded
      {"b.#1", 0},     // by ordinal: not supported
      {"b.F\xFF", 0},  // not UTF-8
      {".F", 0},
      {"b.", 0},
      {"bF", 0},
      {"c.F", 0},                                     // not loaded
      {"b." + long_name, b.code_address(long_name)},  // 256 bytes
      {"b." + long_name + "y", 0},                    // longer: never cut down to a name that exists
      {"b.x" + long_name, 0},
  };
  // Case i becomes the export "f" plus i of a.dll, so the case "b.F" is looked up as "f0" and the
  // loop at the end can pair each result with its row.
  std::vector<ImageExport> forwarders;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    forwarders.push_back(forwarder_export("f" + std::to_string(i), cases[i].first));
  const testbench::PeImage& a = process.load(u"a.dll", exporting(forwarders));
  // The export is there and can be found by direct lookup, so the 0 expected through the forwarder
  // is due to its text and not to a missing target.
  ASSERT_NE(b.code_address("F\xFF"), 0u);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(lookup(a.base(), "f" + std::to_string(i)), cases[i].second) << cases[i].first;
}

TEST_F(SystemLookup, ForwarderChainsStopAtTheDepthLimit) {
  // m0 forwards to m1, m1 to m2, ..., m5 has the code.
  std::vector<std::uint64_t> bases;
  // For the last module the text in next is "m6.F", but it goes unused because m5 gets code
  // instead of a forwarder.
  for (int i = 0; i < 6; ++i) {
    std::string next = "m" + std::to_string(i + 1) + ".F";
    ImageDescription description = exporting({i == 5 ? code_export("F") : forwarder_export("F", next)});
    // Builds the digit as a single character, which works for module numbers 0 to 9.
    std::u16string name = u"m" + std::u16string(1, char16_t(u'0' + i)) + u".dll";
    bases.push_back(process.load(name, description).base());
  }
  const std::uint64_t code = lookup(bases[5], "F");
  ASSERT_NE(code, 0u);
  // m1 to m2, m3, m4 and m5 takes four steps, the most that is allowed. Starting at m0 adds a
  // fifth.
  EXPECT_EQ(lookup(bases[1], "F"), code);  // four forwarders
  EXPECT_EQ(lookup(bases[0], "F"), 0u);    // five
  EXPECT_EQ(lookup(bases[5], "F", 4), code);
  // m5 holds the code itself, yet a lookup that starts at depth 5 is refused before any forwarder
  // comes into play. The depth is a limit on the lookup, not just on following another forwarder.
  EXPECT_EQ(lookup(bases[5], "F", 5), 0u);

  // Forwards to itself, with the module name in the other case. Nothing but the depth limit ends
  // this lookup.
  const testbench::PeImage& loop = process.load(u"loop.dll", exporting({forwarder_export("F", "LOOP.F")}));
  EXPECT_EQ(lookup(loop.base(), "F"), 0u);
}

// --- system functions ---------------------------------------------------------

DRELK_HOSTCALL std::int16_t fake_async_key_state(std::int32_t virtual_key) {
  // 0x8001 sets the sign bit, so the caller receives a negative number and has to cast it to 16
  // unsigned bits before comparing.
  return static_cast<std::int16_t>(virtual_key == 0x78 ? 0x8001 : 0);
}
// A value the default stub, which returns 0, can't produce, so seeing 4242 proves that this
// function was the one called.
DRELK_HOSTCALL std::uint32_t fake_process_id() { return 4242; }

// One arrangement of loaded modules. A has_it flag tells whether that module exports
// GetCurrentProcessId, and it counts only when the module is loaded; user32_complete tells whether
// GetForegroundWindow is among the exports of user32.
struct SystemSetup {
  const char* what;
  bool kernelbase, kernelbase_has_it, kernel32, kernel32_has_it, user32, user32_complete;
  const char* expect_from;  // where GetCurrentProcessId comes from; null: the resolution fails
};

TEST_F(SystemLookup, SystemFunctionsComeFromKernelbaseElseKernel32AndUser32) {
  const SystemSetup setups[] = {
      {"all loaded", true, true, true, true, true, true, "kernelbase"},
      {"kernelbase lacks it", true, false, true, true, true, true, "kernel32"},
      {"no kernelbase", false, false, true, true, true, true, "kernel32"},
      {"no kernel32", true, true, false, false, true, true, "kernelbase"},
      {"neither has it", true, false, true, false, true, true, nullptr},
      {"no user32", true, true, true, true, false, false, nullptr},
      {"user32 lacks one", true, true, true, true, true, false, nullptr},
  };
  for (const SystemSetup& s : setups) {
    // A new process for each setup, so modules from the last one can't satisfy a lookup in this
    // one.
    testbench::Process p;
    drelk_native_peb = p.peb();
    std::uint64_t kernelbase = 0, kernel32 = 0;
    if (s.kernelbase) {
      // The module keeps one unrelated export even when it lacks the sought one, so the lookup
      // searches a valid name list in vain instead of meeting an image without names.
      auto description = exporting({code_export("GetCurrentThreadId")});
      if (s.kernelbase_has_it) description.exports.push_back(code_export("GetCurrentProcessId"));
      kernelbase = p.load(u"KernelBase.dll", description).code_address("GetCurrentProcessId");
    }
    if (s.kernel32) {
      auto description = exporting({code_export("Sleep")});
      // This copy returns 4242 while the one in kernelbase is the default stub, which lets the
      // call at the end of the loop confirm the fallback.
      if (s.kernel32_has_it) description.exports.push_back(code_export("GetCurrentProcessId", &fake_process_id));
      kernel32 = p.load(u"KERNEL32.DLL", description).code_address("GetCurrentProcessId");
    }
    const testbench::PeImage* user32 = nullptr;
    if (s.user32) {
      auto description =
          exporting({code_export("GetWindowThreadProcessId"), code_export("GetAsyncKeyState", &fake_async_key_state)});
      // One missing function is enough to make the whole resolution fail, although the other two
      // are present.
      if (s.user32_complete) description.exports.push_back(code_export("GetForegroundWindow"));
      user32 = &p.load(u"USER32.dll", description);
    }

    SystemFunctions table{};
    bool resolved = resolve_system_functions(table);
    ASSERT_EQ(resolved, s.expect_from != nullptr) << s.what;
    // There is no table to check after a failure, and in the "no user32" setup the user32 pointer
    // used below is null.
    if (!resolved) continue;
    std::uint64_t expected = std::string(s.expect_from) == "kernelbase" ? kernelbase : kernel32;
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(table.get_current_process_id), expected) << s.what;
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(table.get_async_key_state), user32->code_address("GetAsyncKeyState"));
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(table.get_foreground_window),
              user32->code_address("GetForegroundWindow"));
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(table.get_window_thread_process_id),
              user32->code_address("GetWindowThreadProcessId"));
    // The addresses are callable with the Windows convention.
    EXPECT_EQ(static_cast<std::uint16_t>(table.get_async_key_state(0x78)), 0x8001);
    EXPECT_EQ(table.get_async_key_state(0x77), 0);
    // Exported without a function of its own, so it runs the stub, whose 0 reads as a null window.
    EXPECT_EQ(table.get_foreground_window(), nullptr);
    if (expected == kernel32) EXPECT_EQ(table.get_current_process_id(), 4242u);
  }
  // The last p is gone by now, so the global must go back to the fixture's process rather than
  // point at destroyed records.
  drelk_native_peb = process.peb();
}

// A resolver the test holds inside its resolution, counting its calls.
struct HeldResolver {
  // Static because the resolver is passed as a plain function pointer, which has no object to keep
  // this state in. Both tests below share it, hence the reset at the start of each.
  static inline std::atomic<int> calls{0};
  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> release{false};
  // Needs no atomic: the tests write it before the resolving thread starts, or on that same
  // thread.
  static inline bool succeed = true;
  static bool resolve(SystemFunctions& out) {
    ++calls;
    // Set before the wait, so a test that sees it knows that a thread is inside the resolution and
    // will stay there until release.
    entered = true;
    while (!release) std::this_thread::yield();
    out.get_current_process_id = &fake_process_id;
    return succeed;
  }
  // Call it before the first get() of a test. A release left true by an earlier test would let the
  // winner run straight through, and the loser would have nothing to wait for.
  static void reset(bool success) {
    calls = 0;
    entered = false;
    release = false;
    succeed = success;
  }
};

TEST_F(SystemLookup, TwoThreadsResolveOnceAndTheLoserWaitsForTheSameTable) {
  HeldResolver::reset(true);
  static SystemFunctionsOnce once{&HeldResolver::resolve};
  const SystemFunctions* first = nullptr;
  const SystemFunctions* second = nullptr;
  std::atomic<bool> second_done{false};
  // The loser starts after the winner is known to be inside the resolver, so the roles are fixed
  // and don't depend on scheduling.
  std::thread winner([&] { first = once.get(); });
  while (!HeldResolver::entered) std::this_thread::yield();
  std::thread loser([&] {
    second = once.get();
    second_done = true;
  });
  // Gives the loser time to reach get(). If it is slow to start, the check below still passes; it
  // fails when get() returns before the winner has finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_done) << "the loser must wait while the winner resolves";
  HeldResolver::release = true;
  // first and second are plain pointers written by the threads; joining both makes it valid to
  // read them here.
  winner.join();
  loser.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->get_current_process_id, &fake_process_id);
  EXPECT_EQ(HeldResolver::calls, 1);
  // A later call gets the same table, and the count stays at 1 because the resolver isn't entered
  // again.
  EXPECT_EQ(once.get(), first);
  EXPECT_EQ(HeldResolver::calls, 1);
}

TEST_F(SystemLookup, AFailedResolutionIsNeverRetried) {
  HeldResolver::reset(false);
  // get() resolves on this very thread, so without the release it would spin forever.
  HeldResolver::release = true;
  static SystemFunctionsOnce once{&HeldResolver::resolve};
  EXPECT_EQ(once.get(), nullptr);
  // From here on the resolver would succeed. A null from the next get() therefore shows that the
  // failure was remembered, and the count confirms that nobody asked again.
  HeldResolver::succeed = true;
  EXPECT_EQ(once.get(), nullptr);
  EXPECT_EQ(HeldResolver::calls, 1);
}

// Enough for a full resolution without kernel32.dll, as GetCurrentProcessId is found in
// kernelbase.dll.
void load_system_modules(testbench::Process& p) {
  p.load(u"kernelbase.dll", exporting({code_export("GetCurrentProcessId", &fake_process_id)}));
  p.load(u"user32.dll", exporting({code_export("GetAsyncKeyState", &fake_async_key_state),
                                   code_export("GetForegroundWindow"), code_export("GetWindowThreadProcessId")}));
}

// The library's own table is process-wide: each case runs in a child process.
TEST_F(SystemLookupDeath, TheLibraryTableResolvesOnceFromTheLoaderList) {
  // A failed expectation inside the child would not reach this process, so the child gathers its
  // checks in ok and reports them through its exit code. std::_Exit leaves at once, without
  // running destructors or exit handlers.
  EXPECT_EXIT(
      {
        load_system_modules(process);
        const SystemFunctions* table = system_functions();
        bool ok = table != nullptr && table->get_current_process_id() == 4242 && system_functions() == table;
        process.unload(u"user32.dll");  // resolved for good: the list is not read again
        ok = ok && system_functions() == table;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Starts again from an empty loader list, since the modules loaded above existed in the other
  // child alone. The first call fails, and loading everything afterwards must not change the
  // answer.
  EXPECT_EXIT(
      {
        process.load(u"kernelbase.dll", exporting({code_export("GetCurrentProcessId")}));
        bool ok = system_functions() == nullptr;  // no user32.dll
        load_system_modules(process);
        ok = ok && system_functions() == nullptr;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// --- the bench: PE images, loader records, memory -------------------------------

TEST(Bench, ImagesReadBackWithTheIndependentReader) {
  // Covers the kinds of export the lookup tests rely on: named code, code with an ordinal but no
  // name, and a forwarder. PeFile reads the finished bytes without the library's lookup, so a
  // mistake in the builder can't be cancelled out by a matching one there.
  testbench::PeImage image(exporting({code_export("First"), testbench::ordinal_export(),
                                      forwarder_export("Fwd", "other.Target"), code_export("Last")}));
  auto file = testbench::PeFile::parse(image.bytes());
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->machine(), 0x8664);
  EXPECT_EQ(file->entry_point(), 0u);
  const auto& exports = file->exports();
  ASSERT_EQ(exports.size(), 4u);
  const std::uint64_t base = image.base();
  EXPECT_EQ(exports[0].name, "First");
  // Ordinals count from 1 in the order of the description, and the nameless export uses one up, so
  // "Last" is the fourth.
  EXPECT_EQ(exports[0].ordinal, 1u);
  // The file holds offsets from the image base, while code_address gives absolute addresses.
  EXPECT_EQ(exports[0].rva, image.code_address("First") - base);
  EXPECT_EQ(exports[0].forwarder, "");
  EXPECT_EQ(exports[1].name, "");
  EXPECT_EQ(exports[1].ordinal, 2u);
  EXPECT_NE(exports[1].rva, 0u);
  EXPECT_EQ(exports[2].name, "Fwd");
  EXPECT_EQ(exports[2].forwarder, "other.Target");
  EXPECT_EQ(exports[3].name, "Last");
  EXPECT_EQ(exports[3].rva, image.code_address("Last") - base);
  // The code at an export is what the description asked for: a stub that returns 0.
  const auto* code = reinterpret_cast<const std::uint8_t*>(image.code_address("Last"));
  EXPECT_EQ(std::vector<std::uint8_t>(code, code + 3), (std::vector<std::uint8_t>{0x31, 0xC0, 0xC3}));

  // The reader must refuse these as well, which confirms that the builder really applies the
  // faults used against the library.
  for (ImageFault fault : {ImageFault::DosSignature, ImageFault::PeSignature, ImageFault::Pe32Magic}) {
    ImageDescription description = exporting({code_export("F")});
    description.fault = fault;
    // The temporary image lives until the end of this statement, long enough for parse to read its
    // bytes.
    EXPECT_FALSE(testbench::PeFile::parse(testbench::PeImage(description).bytes()).has_value()) << int(fault);
  }
}

// The loader records as documented for x64: PEB+0x18 loader data; its
// in-memory-order list head at +0x20; an entry's links at +0x10, DllBase at
// +0x30, BaseDllName at +0x58 (u16 byte length, buffer at +8).
TEST(Bench, LoaderListHasTheWindowsLayout) {
  testbench::Process p;
  p.add_module(u"one.dll", 0x10000);
  p.add_module(u"two.dll", 0x20000);
  // Copies the bytes rather than casting the pointer, which avoids alignment and aliasing trouble.
  auto u64_at = [](std::uint64_t address) {
    std::uint64_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(address), 8);
    return v;
  };
  // The value at PEB+0x18 is followed as a pointer, but the +0x20 is not: the head lies inside the
  // loader data, and its address is what marks the end of the ring.
  std::uint64_t head = u64_at(reinterpret_cast<std::uint64_t>(p.peb()) + 0x18) + 0x20;
  std::vector<std::pair<std::u16string, std::uint64_t>> seen;
  // The first entry's back link must point at the head, so the head counts as its predecessor.
  std::uint64_t previous = head;
  for (std::uint64_t link = u64_at(head); link != head; link = u64_at(link)) {
    EXPECT_EQ(u64_at(link + 8), previous);  // back link
    // Links point at the link field of the next entry, 0x10 into it, and not at the entry's start.
    std::uint64_t entry = link - 0x10;
    std::uint16_t length;
    std::memcpy(&length, reinterpret_cast<const void*>(entry + 0x58), 2);
    auto buffer = reinterpret_cast<const char16_t*>(u64_at(entry + 0x60));
    // The length is in bytes: "one.dll" has 14, which makes seven characters.
    seen.push_back({std::u16string(buffer, length / 2), u64_at(entry + 0x30)});
    previous = link;
    // Stops the walk if a broken ring never comes back to the head.
    ASSERT_LT(seen.size(), 10u);
  }
  // Closes the ring: the head's back link is the last entry visited.
  EXPECT_EQ(u64_at(head + 8), previous);
  EXPECT_EQ(seen,
            (std::vector<std::pair<std::u16string, std::uint64_t>>{{u"one.dll", 0x10000}, {u"two.dll", 0x20000}}));
}

// The 48-byte answer, field by field at the Windows offsets.
struct Answer {
  std::size_t written = 0;
  // The table of places further down fills these members by position, so their order matters. It
  // differs from the record, where the allocation protection at offset 16 comes before the region
  // size at 24.
  std::uint64_t base = 0, allocation_base = 0, region_size = 0;
  std::uint32_t allocation_protect = 0, state = 0, protect = 0, type = 0;
};

// Asks about one address and unpacks the raw record. The buffer has 64 bytes, so length must not
// exceed that. Look at written first: when the call fills in nothing, the other fields hold just
// the 0xEE filler.
Answer query(std::uint64_t address, std::size_t length = 48) {
  std::uint8_t raw[64];
  std::memset(raw, 0xEE, sizeof raw);
  Answer a;
  a.written = testbench::virtual_query_ex(testbench::get_current_process(), reinterpret_cast<const void*>(address), raw,
                                          length);
  std::memcpy(&a.base, raw + 0, 8);
  std::memcpy(&a.allocation_base, raw + 8, 8);
  std::memcpy(&a.allocation_protect, raw + 16, 4);
  // Bytes 20 to 23 are skipped; they are padding that puts the 8-byte size on its boundary.
  std::memcpy(&a.region_size, raw + 24, 8);
  std::memcpy(&a.state, raw + 32, 4);
  std::memcpy(&a.protect, raw + 36, 4);
  std::memcpy(&a.type, raw + 40, 4);
  // The byte right behind the record must still be filler, even when the caller offered a longer
  // buffer.
  if (a.written == 48) EXPECT_EQ(raw[48], 0xEE) << "written past the record";
  return a;
}

// The address shared by the memory tests below. Each one releases it before it ends, because the
// next expects to find the place free.
constexpr std::uint64_t kAt = 0x44524C000000;

TEST(BenchMemory, VirtualAllocTakesExactlyTheAddressOnce) {
  void* at = reinterpret_cast<void*>(kAt);
  ASSERT_EQ(testbench::virtual_alloc(at, 0x40000, mem::kCommit | mem::kReserve, mem::kReadWrite), at);
  auto* bytes = static_cast<std::uint8_t*>(at);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[0x3FFFF], 0);
  // Leaves a mark in the last byte, which must be gone after the release and the second allocation
  // at the end of this test.
  bytes[0x3FFFF] = 7;
  // A taken address is refused, not replaced by another one nearby.
  EXPECT_EQ(testbench::virtual_alloc(at, 0x40000, mem::kCommit | mem::kReserve, mem::kReadWrite), nullptr);

  Answer a = query(kAt);
  EXPECT_EQ(a.written, 48u);
  EXPECT_EQ(a.base, kAt);
  EXPECT_EQ(a.allocation_base, kAt);
  EXPECT_EQ(a.allocation_protect, mem::kReadWrite);
  EXPECT_EQ(a.region_size, 0x40000u);
  EXPECT_EQ(a.state, mem::kCommit);
  EXPECT_EQ(a.protect, mem::kReadWrite);
  EXPECT_EQ(a.type, mem::kPrivate);

  // The answer starts at the page that holds the address: 0x1234 rounds down to 0x1000, which
  // leaves 0x40000 - 0x1000 = 0x3F000 bytes. The allocation base stays at the start.
  Answer inside = query(kAt + 0x1234);
  EXPECT_EQ(inside.base, kAt + 0x1000);
  EXPECT_EQ(inside.allocation_base, kAt);
  EXPECT_EQ(inside.region_size, 0x3F000u);

  // One byte less than the record is refused outright, while a longer buffer still receives 48
  // bytes.
  EXPECT_EQ(query(kAt, 47).written, 0u);
  EXPECT_EQ(query(kAt, 64).written, 48u);
  std::uint8_t raw[48];
  EXPECT_EQ(testbench::virtual_query_ex(reinterpret_cast<void*>(1234), at, raw, 48), 0u);  // another process

  ASSERT_TRUE(testbench::release_memory(kAt));
  EXPECT_EQ(query(kAt).state, mem::kFree);
  ASSERT_EQ(testbench::virtual_alloc(at, 0x40000, mem::kCommit | mem::kReserve, mem::kReadWrite), at);
  EXPECT_EQ(bytes[0x3FFFF], 0);  // fresh memory
  EXPECT_TRUE(testbench::release_memory(kAt));
}

// Sets up memory at kAt that differs from a plain read-write block of 0x40000 bytes, one property
// at a time. Each place must be described correctly by the query and must make an allocation there
// fail.
TEST(BenchMemory, ATestCanTakeAPlaceTheWaysOtherMemoryWould) {
  struct Place {
    const char* what;
    std::uint64_t start, size;
    std::uint32_t protect, state;
    Answer expect;  // at kAt
  };
  // In "based elsewhere" the block starts 0x10000 below kAt, so 0x50000 - 0x10000 = 0x40000 bytes
  // remain from there. Size and protection then look as wanted, and the allocation base alone
  // gives it away. A place that is merely reserved reports protection 0, because no page has one
  // until it is committed.
  const Place places[] = {
      {"read-only",
       kAt,
       0x40000,
       mem::kReadOnly,
       mem::kCommit,
       {48, kAt, kAt, 0x40000, mem::kReadOnly, mem::kCommit, mem::kReadOnly, mem::kPrivate}},
      {"too small",
       kAt,
       0x10000,
       mem::kReadWrite,
       mem::kCommit,
       {48, kAt, kAt, 0x10000, mem::kReadWrite, mem::kCommit, mem::kReadWrite, mem::kPrivate}},
      {"based elsewhere",
       kAt - 0x10000,
       0x50000,
       mem::kReadWrite,
       mem::kCommit,
       {48, kAt, kAt - 0x10000, 0x40000, mem::kReadWrite, mem::kCommit, mem::kReadWrite, mem::kPrivate}},
      {"reserved only",
       kAt,
       0x40000,
       mem::kReadWrite,
       mem::kReserve,
       {48, kAt, kAt, 0x40000, mem::kReadWrite, mem::kReserve, 0, mem::kPrivate}},
      {"guard page",
       kAt,
       0x40000,
       mem::kReadWrite | mem::kGuard,
       mem::kCommit,
       {48, kAt, kAt, 0x40000, mem::kReadWrite | mem::kGuard, mem::kCommit, mem::kReadWrite | mem::kGuard,
        mem::kPrivate}},
      {"write-copy",
       kAt,
       0x40000,
       mem::kWriteCopy,
       mem::kCommit,
       {48, kAt, kAt, 0x40000, mem::kWriteCopy, mem::kCommit, mem::kWriteCopy, mem::kPrivate}},
  };
  for (const Place& p : places) {
    ASSERT_NE(testbench::map_memory(p.start, p.size, p.protect, p.state), nullptr) << p.what;
    Answer a = query(kAt);
    EXPECT_EQ(a.written, p.expect.written) << p.what;
    EXPECT_EQ(a.base, p.expect.base) << p.what;
    EXPECT_EQ(a.allocation_base, p.expect.allocation_base) << p.what;
    EXPECT_EQ(a.allocation_protect, p.expect.allocation_protect) << p.what;
    EXPECT_EQ(a.region_size, p.expect.region_size) << p.what;
    EXPECT_EQ(a.state, p.expect.state) << p.what;
    EXPECT_EQ(a.protect, p.expect.protect) << p.what;
    EXPECT_EQ(a.type, p.expect.type) << p.what;
    // Refused even for "too small", where the first 0x10000 bytes are taken and the rest of the
    // range is not.
    EXPECT_EQ(
        testbench::virtual_alloc(reinterpret_cast<void*>(kAt), 0x40000, mem::kCommit | mem::kReserve, mem::kReadWrite),
        nullptr)
        << p.what;
    // Released by its own start, which for "based elsewhere" is not kAt.
    EXPECT_TRUE(testbench::release_memory(p.start)) << p.what;
  }
}

TEST(BenchMemory, RegionsEndWhereThePageAttributesChange) {
  void* at = reinterpret_cast<void*>(kAt);
  ASSERT_EQ(testbench::virtual_alloc(at, 0x40000, mem::kReserve, mem::kReadWrite), at);
  EXPECT_EQ(query(kAt).state, mem::kReserve);
  EXPECT_EQ(query(kAt).protect, 0u);
  // Committing works on whole pages: the 0x100 bytes at 0x2100 commit the page at 0x2000, and the
  // returned address is rounded down to it.
  ASSERT_EQ(testbench::virtual_alloc(reinterpret_cast<void*>(kAt + 0x2100), 0x100, mem::kCommit, mem::kReadWrite),
            reinterpret_cast<void*>(kAt + 0x2000));
  static_cast<std::uint8_t*>(at)[0x2FFF] = 1;                                             // committed and writable
  ASSERT_TRUE(testbench::protect_memory(kAt + 0x3000, 0x1000, mem::kReadOnly) == false);  // still reserved
  // Commits the pages at 0x3000 and 0x4000. The first has the same attributes as the page at
  // 0x2000, so both are later reported as one region although they were committed by separate
  // calls.
  ASSERT_NE(testbench::virtual_alloc(reinterpret_cast<void*>(kAt + 0x3000), 0x2000, mem::kCommit, mem::kReadWrite),
            nullptr);
  ASSERT_TRUE(testbench::protect_memory(kAt + 0x4000, 0x1000, mem::kReadOnly));

  // The four runs cover the reservation without a gap: 0x2000 + 0x2000 + 0x1000 + 0x3B000 =
  // 0x40000.
  const std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t> runs[] = {
      {kAt, 0x2000, mem::kReserve, 0},
      {kAt + 0x2000, 0x2000, mem::kCommit, mem::kReadWrite},
      {kAt + 0x4000, 0x1000, mem::kCommit, mem::kReadOnly},
      {kAt + 0x5000, 0x3B000, mem::kReserve, 0},
  };
  for (const auto& [start, size, state, protect] : runs) {
    Answer a = query(start);
    EXPECT_EQ(a.base, start);
    // Splitting into regions doesn't split the allocation; each run still names the start of the
    // reservation.
    EXPECT_EQ(a.allocation_base, kAt);
    EXPECT_EQ(a.region_size, size) << std::hex << start;
    EXPECT_EQ(a.state, state) << std::hex << start;
    EXPECT_EQ(a.protect, protect) << std::hex << start;
  }
  EXPECT_TRUE(testbench::release_memory(kAt));
}

TEST(BenchMemory, OtherMemoryOfTheProcessAndBadRequests) {
  int on_stack = 0;
  // The bench didn't allocate the stack, so this shows that queries also describe memory from
  // elsewhere in the process.
  Answer stack = query(reinterpret_cast<std::uint64_t>(&on_stack));
  EXPECT_EQ(stack.state, mem::kCommit);
  EXPECT_EQ(stack.protect, mem::kReadWrite);
  Answer free_place = query(kAt + 0x1000000);
  EXPECT_EQ(free_place.state, mem::kFree);
  EXPECT_GT(free_place.region_size, 0u);
  EXPECT_EQ(query(0x800000000000).written, 0u);  // past the user address space

  void* at = reinterpret_cast<void*>(kAt);
  EXPECT_EQ(testbench::virtual_alloc(at, 0, mem::kCommit | mem::kReserve, mem::kReadWrite), nullptr);
  EXPECT_EQ(testbench::virtual_alloc(at, 0x1000, 0, mem::kReadWrite), nullptr);
  EXPECT_EQ(testbench::virtual_alloc(at, 0x1000, mem::kCommit | mem::kReserve, 0x03), nullptr);
  // Refused as a request here, although map_memory can set up such a place for a test.
  EXPECT_EQ(testbench::virtual_alloc(at, 0x1000, mem::kCommit | mem::kReserve, mem::kWriteCopy), nullptr);
  EXPECT_EQ(testbench::virtual_alloc(at, 0x1000, mem::kCommit, mem::kReadWrite), nullptr);  // nothing reserved there
  // The failed requests above must leave nothing behind, or later allocations at kAt would fail.
  EXPECT_EQ(query(kAt).state, mem::kFree);

  // With a null address the bench picks the place, so the checks cover its alignment and size and
  // not a fixed value.
  void* anywhere = testbench::virtual_alloc(nullptr, 0x5000, mem::kCommit | mem::kReserve, mem::kReadWrite);
  ASSERT_NE(anywhere, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uint64_t>(anywhere) % mem::kGranularity, 0u);
  EXPECT_EQ(query(reinterpret_cast<std::uint64_t>(anywhere)).region_size, 0x5000u);
  EXPECT_TRUE(testbench::release_memory(reinterpret_cast<std::uint64_t>(anywhere)));
}

}  // namespace
