// fcgi_client.h: the tests' side of a FastCGI connection: a responder
// started on a listening socket, requests written record by record, and
// the records it answers with.
#pragma once

#include "resident.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fcgitest {

// A listening Unix socket at a path of its own.
class ListeningSocket {
 public:
  ListeningSocket() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fcgi-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    path_ = dir_ + "/responder.sock";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) {
      ADD_FAILURE() << "cannot listen on " << path_ << ": " << std::strerror(errno);
    }
  }
  ~ListeningSocket() {
    ::close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

// The program `argv[0]` started with the arguments `argv`; its process id.
inline pid_t start_program(std::vector<std::string> argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> p;
    for (auto& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    ::execv(p[0], p.data());
    _exit(127);
  }
  return pid;
}

// `program` started with the socket as standard input (as mod_fcgid and the
// pool start a resident program); stopped with SIGTERM when the object goes.
class Responder {
 public:
  Responder(const ListeningSocket& socket, const char* program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(socket.fd(), STDIN_FILENO);
      ::execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Responder() { stop(); }
  pid_t pid() const { return pid_; }
  // SIGTERM, then the exit status (-1 for a signal).
  int stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    return wait();
  }
  // The exit status once it has ended by itself.
  int wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

struct Record {
  unsigned char type = 0;
  unsigned short id = 0;
  std::string content;
};

// One connection to a responder.
class Connection {
 public:
  explicit Connection(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ADD_FAILURE() << "cannot connect to " << path << ": " << std::strerror(errno);
    }
  }
  ~Connection() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next record, or nullopt when the responder closed the connection
  // (or sent nothing for 10 s).
  std::optional<Record> next() {
    std::string header = read_exactly(fastcgi::HEADER_BYTES);
    if (header.size() < fastcgi::HEADER_BYTES) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    Record r;
    r.type = h[1];
    r.id = static_cast<unsigned short>((h[2] << 8) | h[3]);
    r.content = read_exactly((static_cast<std::size_t>(h[4]) << 8) | h[5]);
    read_exactly(h[6]);
    return r;
  }
  // Every record up to and with the END_REQUEST of `id`.
  std::vector<Record> until_end(unsigned short id) {
    std::vector<Record> records;
    while (auto r = next()) {
      records.push_back(*r);
      if (r->type == fastcgi::END_REQUEST && r->id == id) break;
    }
    return records;
  }
  // True when the responder closes the connection with nothing more.
  bool closed_by_peer() { return !next(); }

 private:
  std::string read_exactly(std::size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  int fd_ = -1;
};

inline std::string begin_request(unsigned short id, unsigned short role = fastcgi::RESPONDER, bool keep = false) {
  const char body[8] = {static_cast<char>(role >> 8), static_cast<char>(role & 0xff),
                        static_cast<char>(keep ? fastcgi::KEEP_CONN : 0), 0, 0, 0, 0, 0};
  return fastcgi::record(fastcgi::BEGIN_REQUEST, id, std::string_view(body, 8));
}

// A whole request: BEGIN, the variables in PARAMS records as full as they
// go, the end of PARAMS, the body in records of `piece` bytes, the end of
// STDIN.
inline std::string request(unsigned short id, const std::vector<std::pair<std::string, std::string>>& variables,
                           const std::string& body = "", bool keep = false, std::size_t piece = 65535) {
  std::string params;
  for (const auto& [name, value] : variables) params += fastcgi::name_value(name, value);
  std::string out = begin_request(id, fastcgi::RESPONDER, keep);
  for (std::size_t at = 0; at < params.size(); at += fastcgi::MAX_CONTENT) {
    out += fastcgi::record(fastcgi::PARAMS, id, std::string_view(params).substr(at, fastcgi::MAX_CONTENT));
  }
  out += fastcgi::record(fastcgi::PARAMS, id, {});
  for (std::size_t at = 0; at < body.size(); at += piece) {
    out += fastcgi::record(fastcgi::STDIN, id, std::string_view(body).substr(at, piece));
  }
  return out + fastcgi::record(fastcgi::STDIN, id, {});
}

// The answer of a request: its STDOUT records joined; "" when the records
// do not end in an empty STDOUT and an END_REQUEST that completed it.
inline std::string answer_of(const std::vector<Record>& records, unsigned short id) {
  std::string out;
  bool stdout_ended = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    if (r.id != id) continue;
    if (r.type == fastcgi::STDOUT) {
      if (r.content.empty()) stdout_ended = true;
      out += r.content;
    }
    if (r.type == fastcgi::END_REQUEST) {
      const bool complete = r.content.size() == 8 && r.content[4] == fastcgi::REQUEST_COMPLETE;
      return stdout_ended && complete ? out : "";
    }
  }
  return "";
}

}  // namespace fcgitest
