// cpp_floor.cpp: the least a C++ program of this system can cost: the same
// static C++ runtime as the programs, a std::string header and one fwrite.
// Its distance from the C floor is the runtime's own start-up.
#include <cstdio>
#include <string>

int main() {
  const std::string header = "Content-type:  text/html\n\n";
  return std::fwrite(header.data(), 1, header.size(), stdout) == header.size() ? 0 : 1;
}
