// fcgi_load.cpp: a FastCGI client that loads a responder (or a pool of
// them) over its Unix socket the way Apache's mod_proxy_fcgi does: a new
// connection for every request, the CGI variables of a page view, an empty
// body, the answer read to its END_REQUEST.
//
//   bench_fcgi_load SOCKET CONNECTIONS (SECONDS|xREQUESTS) [VAR=VALUE...]
//
// CONNECTIONS threads send requests one after the other, for SECONDS or
// until REQUESTS (e.g. x1000000) are answered in all. Prints one line:
//   requests <tab> requests/s <tab> p50 ms <tab> p99 ms <tab> failures
// A failure is a request without a whole answer ending in REQUEST_COMPLETE.
#include "resident.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string request_bytes(const std::vector<std::string>& variables) {
  using namespace fastcgi;
  const char begin[8] = {0, static_cast<char>(RESPONDER), 0, 0, 0, 0, 0, 0};
  std::string params;
  for (const auto& v : variables) {
    const auto eq = v.find('=');
    params += name_value(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
  }
  return record(BEGIN_REQUEST, 1, std::string_view(begin, 8)) + record(PARAMS, 1, params) + record(PARAMS, 1, {}) +
         record(STDIN, 1, {});
}

// One request on a new connection; true when its answer came whole.
bool one_request(const sockaddr_un& addr, const std::string& request) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string in;
  char buffer[16384];
  bool ended = false;
  while (ok && !ended) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
    // Walk the records received so far for the END_REQUEST.
    std::size_t at = 0;
    while (in.size() - at >= fastcgi::HEADER_BYTES) {
      const auto* h = reinterpret_cast<const unsigned char*>(in.data() + at);
      const std::size_t whole = fastcgi::HEADER_BYTES + ((h[4] << 8) | h[5]) + h[6];
      if (in.size() - at < whole) break;
      if (h[1] == fastcgi::END_REQUEST) {
        ended = true;
        ok = h[8 + 4] == fastcgi::REQUEST_COMPLETE;
        break;
      }
      at += whole;
    }
  }
  ::close(fd);
  return ok && ended;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SOCKET CONNECTIONS (SECONDS|xREQUESTS) [VAR=VALUE...]\n", argv[0]);
    return 2;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
  const int connections = std::max(1, std::atoi(argv[2]));
  const bool by_count = argv[3][0] == 'x';
  const long long total = by_count ? std::atoll(argv[3] + 1) : 0;
  const double seconds = by_count ? 0 : std::atof(argv[3]);
  std::vector<std::string> variables = {"GATEWAY_INTERFACE=CGI/1.1", "SERVER_PROTOCOL=HTTP/1.1", "REQUEST_METHOD=GET",
                                        "SERVER_NAME=127.0.0.1", "SERVER_PORT=80", "REMOTE_ADDR=127.0.0.1"};
  for (int i = 4; i < argc; ++i) variables.emplace_back(argv[i]);
  const std::string request = request_bytes(variables);

  std::atomic<long long> started{0}, failures{0};
  std::vector<std::vector<float>> latencies(static_cast<std::size_t>(connections));
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      auto& mine = latencies[static_cast<std::size_t>(t)];
      for (;;) {
        if (by_count ? started.fetch_add(1) >= total : Clock::now() >= deadline) break;
        const auto before = Clock::now();
        if (!one_request(addr, request)) ++failures;
        mine.push_back(std::chrono::duration<float, std::milli>(Clock::now() - before).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<float> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  auto at = [&](double q) { return all.empty() ? 0.0 : static_cast<double>(all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]); };
  std::printf("%zu\t%.0f\t%.3f\t%.3f\t%lld\n", all.size(), static_cast<double>(all.size()) / elapsed, at(0.5), at(0.99),
              failures.load());
  return failures.load() == 0 ? 0 : 1;
}
