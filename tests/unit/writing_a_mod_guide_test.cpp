// The guide to writing a mod, docs/writing-a-mod.md: its code is the code of
// the mod templates and of Brantel, so that it builds as they do.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every C++, CMake and JSON block of the guide is code of a template or of
// Brantel, word for word.
TEST(WritingAModGuide, ItsCodeIsTheTemplatesCode) {
  const std::string root = DRELK_SOURCE_DIR;
  const std::string guide = read_file(root + "/docs/writing-a-mod.md");
  ASSERT_FALSE(guide.empty());
  std::string code;
  for (const char* file : {"/examples/mod_outside/outside_mod.cpp", "/examples/mod_outside/outside_mod_test.cpp",
                           "/examples/mod_outside/CMakeLists.txt", "/examples/mod_outside/CMakePresets.json",
                           "/examples/hello_mod/hello_mod.cpp", "/examples/hello_mod/hello_mod_test.cpp",
                           "/examples/hello_mod/CMakeLists.txt", "/brantel/registration.cpp"}) {
    std::string text = read_file(root + file);
    ASSERT_FALSE(text.empty()) << file;
    code += text + "\n";
  }
  int checked = 0;
  for (std::size_t open = guide.find("\n```"); open != std::string::npos; open = guide.find("\n```", open + 1)) {
    std::size_t body = guide.find('\n', open + 1) + 1;
    std::size_t close = guide.find("\n```", body - 1);
    ASSERT_NE(close, std::string::npos) << "a block is not closed";
    const std::string language = guide.substr(open + 4, body - open - 5);
    const std::string block = guide.substr(body, close + 1 - body);
    open = close + 1;
    if (language != "cpp" && language != "cmake" && language != "json") continue;
    ++checked;
    EXPECT_NE(code.find(block), std::string::npos) << "not in a template or in Brantel:\n" << block;
  }
  EXPECT_GE(checked, 5);
}

}  // namespace
