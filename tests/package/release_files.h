#pragma once
// The players' files of the release package, as the repository holds them.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

inline std::string release_file(const std::string& name) {
  std::ifstream in(std::string(DRELK_SOURCE_DIR) + "/release/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no release file " + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
