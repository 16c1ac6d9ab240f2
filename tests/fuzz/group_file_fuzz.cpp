// group_file_fuzz: get_group_file_name over arbitrary group names and paths.
//
// Input: the group name, any bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  std::string file = get_group_file_name(name);
  std::string first_line = name.substr(0, name.find('\n'));
  FUZZ_CHECK(file.find('\n') == std::string::npos);
  if (first_line.empty() || first_line[0] != '/') {
    FUZZ_CHECK(file == first_line);  // a plain name is its own file name
    return 0;
  }
  // A path never leaves the data directory and never names another
  // extension: no "/" and no "." survive, and the name fits 199 characters.
  FUZZ_CHECK(file.find('/') == std::string::npos);
  FUZZ_CHECK(file.find('.') == std::string::npos);
  FUZZ_CHECK(file.size() <= 199);
  return 0;
}
