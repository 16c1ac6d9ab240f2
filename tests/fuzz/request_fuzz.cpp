// request_fuzz: get_query and parse over arbitrary requests.
//
// Input: five texts split at NUL bytes (fuzz::split_input): REQUEST_METHOD,
// CONTENT_LENGTH, QUERY_STRING, field names one a line, then the body on
// standard input (it may hold NUL bytes). A variable given as "-" is unset.
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

std::optional<std::string> env_value(const std::string& part) {
  if (part == "-") return std::nullopt;
  return part.substr(0, part.find('\0'));
}

// Puts `body` on standard input from a file, which holds any size, unlike a
// pipe that would block a large write.
void feed_stdin(const std::string& body) {
  const auto& ws = fuzz::Workspace::get();
  std::string path = ws.root() + "/stdin";
  ws.write(path, body);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::dup2(fd, STDIN_FILENO) == STDIN_FILENO);
  ::close(fd);
}

bool is_post(const std::optional<std::string>& method) { return method && (*method == "POST" || *method == "post"); }

// The request text a POST or a GET must leave in query_string.
void check_query_string(const std::optional<std::string>& method, const std::optional<std::string>& length,
                        const std::optional<std::string>& query, const std::string& body) {
  if (is_post(method)) {
    long long announced = length ? std::strtoll(length->c_str(), nullptr, 10) : 0;
    if (announced > static_cast<long long>(MAX_REQUEST_BYTES)) {
      // Too large: refused before a single byte is read.
      FUZZ_CHECK(GetPOSTData() == 0);
      FUZZ_CHECK(InputBuffer.empty());
      FUZZ_CHECK(::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0);
      return;
    }
    FUZZ_CHECK(get_query() == 1);
    // The body as far as it goes, up to the announced length and the first
    // NUL byte; the URL's parameters are never looked at.
    std::size_t want = announced > 0 ? static_cast<std::size_t>(announced) : 0;
    std::string expected = body.substr(0, want);
    expected = expected.substr(0, expected.find('\0'));
    FUZZ_CHECK(InputBuffer == expected);
    FUZZ_CHECK(query_string == "&" + expected);
    return;
  }
  if (query && query->size() > MAX_REQUEST_BYTES) return;  // refused with an exit
  FUZZ_CHECK(get_query() == 1);
  FUZZ_CHECK(query_string == (query ? "&" + *query : std::string()));
}

// Looking a field up never changes the request and always gives the same.
void check_lookup(const std::string& name) {
  const std::string before = query_string;
  auto first = parse(name);
  auto second = parse(name);
  FUZZ_CHECK(query_string == before);
  FUZZ_CHECK(first == second);
  if (first) FUZZ_CHECK(first->size() < before.size());
  FUZZ_CHECK(parse_or_empty(name) == first.value_or(""));
}

// A value encoded the way a browser encodes a form field decodes to itself,
// NUL bytes and all.
void check_round_trip(const std::string& name, const std::string& value, const std::string& tail) {
  query_string = "&" + name + "=" + form_encode(value) + "&" + tail;
  auto got = parse(name);
  if (name.size() > 297) {
    FUZZ_CHECK(!got);
    return;
  }
  FUZZ_CHECK(got && *got == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::split_input(data, size, 5);
  auto method = env_value(parts[0]);
  auto length = env_value(parts[1]);
  auto query = env_value(parts[2]);
  const std::string& body = parts[4];
  fuzz::set_env("REQUEST_METHOD", method);
  fuzz::set_env("CONTENT_LENGTH", length);
  fuzz::set_env("QUERY_STRING", query);
  feed_stdin(body);
  query_string.clear();

  check_query_string(method, length, query, body);
  auto names = fuzz::lines_of(parts[3]);
  for (const auto& name : names) check_lookup(name);
  if (!names.empty()) check_round_trip(names[0], body, query_string);
  return 0;
}
