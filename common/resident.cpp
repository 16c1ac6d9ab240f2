// resident.cpp: the FastCGI responder loop (resident.h).
//
// One connection at a time, one request at a time: a web server that runs
// several requests at once runs several responders (mod_fcgid's processes,
// or the pool's), so a responder never needs threads or a poll loop. A
// record is read whole into the connection's buffer before it is looked
// at; an answer goes out as one write of all its records where the socket
// takes it.
#include "resident.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <algorithm>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>

namespace fastcgi {

namespace {

constexpr unsigned char VERSION = 1;

void put_length(std::string& out, std::size_t n) {
  if (n < 0x80) {
    out += static_cast<char>(n);
    return;
  }
  out += static_cast<char>(((n >> 24) & 0x7f) | 0x80);
  out += static_cast<char>((n >> 16) & 0xff);
  out += static_cast<char>((n >> 8) & 0xff);
  out += static_cast<char>(n & 0xff);
}

bool get_length(std::string_view content, std::size_t& pos, std::size_t& n) {
  if (pos >= content.size()) return false;
  const auto b0 = static_cast<unsigned char>(content[pos]);
  if (b0 < 0x80) {
    n = b0;
    ++pos;
    return true;
  }
  if (content.size() - pos < 4) return false;
  n = (static_cast<std::size_t>(b0 & 0x7f) << 24) | (static_cast<std::size_t>(static_cast<unsigned char>(content[pos + 1])) << 16) |
      (static_cast<std::size_t>(static_cast<unsigned char>(content[pos + 2])) << 8) |
      static_cast<std::size_t>(static_cast<unsigned char>(content[pos + 3]));
  pos += 4;
  return true;
}

// Calls visit(name, value) for every pair of `content`; false when a pair
// runs past its end.
template <typename Visit>
bool for_each_name_value(std::string_view content, Visit visit) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t name_length = 0, value_length = 0;
    if (!get_length(content, pos, name_length) || !get_length(content, pos, value_length)) return false;
    if (content.size() - pos < name_length || content.size() - pos - name_length < value_length) return false;
    visit(content.substr(pos, name_length), content.substr(pos + name_length, value_length));
    pos += name_length + value_length;
  }
  return true;
}

}  // namespace

void append_header(std::string& out, RecordType type, unsigned short id, std::size_t length) {
  const char header[HEADER_BYTES] = {static_cast<char>(VERSION), static_cast<char>(type), static_cast<char>(id >> 8),
                                     static_cast<char>(id & 0xff), static_cast<char>((length >> 8) & 0xff),
                                     static_cast<char>(length & 0xff), 0, 0};
  out.append(header, HEADER_BYTES);
}

std::string record(RecordType type, unsigned short request_id, std::string_view content) {
  std::string out;
  out.reserve(HEADER_BYTES + content.size());
  append_header(out, type, request_id, content.size());
  out += content;
  return out;
}

std::string name_value(std::string_view name, std::string_view value) {
  std::string out;
  put_length(out, name.size());
  put_length(out, value.size());
  out += name;
  out += value;
  return out;
}

bool parse_name_values(std::string_view content, std::vector<std::pair<std::string, std::string>>& out) {
  return for_each_name_value(content, [&](std::string_view name, std::string_view value) {
    out.emplace_back(std::string(name), std::string(value));
  });
}

bool parse_environment(std::string_view content, std::string& out) {
  return for_each_name_value(content, [&](std::string_view name, std::string_view value) {
    out += name;
    out += '=';
    out += value;
    out += '\0';
  });
}

}  // namespace fastcgi

namespace {

using namespace fastcgi;

volatile std::sig_atomic_t stop_requested = 0;

void on_stop(int) { stop_requested = 1; }

// SIGTERM (the web server stopping its responders) and SIGINT end the loop
// between two requests. Neither restarts a blocked call, so a responder
// waiting for a connection stops at once. A peer that goes away must not
// end the process: writes go out with MSG_NOSIGNAL, and SIGPIPE is ignored
// besides.
void install_signal_handlers() {
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

struct Record {
  RecordType type{};
  unsigned short id = 0;
  std::string_view content;  // valid until the next read
};

enum class Got { record, closed, failed };

// An accepted connection and what has been read from it.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd), buffer_(shared_buffer()) {
    timeval idle{RESIDENT_IDLE_SECONDS, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd_); }

  // The next whole record. `closed` at the end of the stream between two
  // records, `failed` for a broken record, a read error or a timeout.
  Got next(Record& r) {
    begin_ = next_;
    if (!fill(HEADER_BYTES)) return begin_ == end_ && eof_ ? Got::closed : Got::failed;
    const auto* h = reinterpret_cast<const unsigned char*>(buffer_ + begin_);
    if (h[0] != 1) return Got::failed;
    const auto type = static_cast<RecordType>(h[1]);
    const auto id = static_cast<unsigned short>((h[2] << 8) | h[3]);
    const std::size_t length = (static_cast<std::size_t>(h[4]) << 8) | h[5];
    const std::size_t padding = h[6];
    if (!fill(HEADER_BYTES + length + padding)) return Got::failed;
    r.type = type;
    r.id = id;
    r.content = std::string_view(buffer_ + begin_ + HEADER_BYTES, length);
    next_ = begin_ + HEADER_BYTES + length + padding;
    return Got::record;
  }

  // Sends `size` bytes of the open file `fd` from `offset` on, by the kernel
  // (sendfile); a file that turns out shorter is made up with zero bytes,
  // so that the record that announced them stays whole. False when the
  // peer is gone or stalled.
  bool send_file(int fd, off_t offset, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::sendfile(fd_, fd, &offset, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EINVAL && errno != ENOSYS) return false;
      if (n <= 0) return send_all(std::string(size, '\0'));
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Sends `bytes` whole; false when the peer is gone or stalled.
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  // The largest record (header, 65535 bytes of content, 255 of padding)
  // fits twice, so a read always has room for a whole one.
  static constexpr std::size_t CAPACITY = 2 * (HEADER_BYTES + MAX_CONTENT + 255);

  // One buffer for every connection of the process (they come one at a
  // time): allocated once, not mapped and unmapped for every request.
  static char* shared_buffer() {
    static const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(CAPACITY);
    return buffer.get();
  }

  // Until `n` bytes from begin_ are in the buffer; the record being read
  // moves to the front when it would not fit behind.
  bool fill(std::size_t n) {
    if (end_ - begin_ >= n) return true;
    if (begin_ + n > CAPACITY) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      next_ = begin_ = 0;
    }
    while (end_ - begin_ < n) {
      if (eof_) return false;
      const ssize_t got = ::recv(fd_, buffer_ + end_, CAPACITY - end_, 0);
      if (got > 0) {
        end_ += static_cast<std::size_t>(got);
      } else if (got == 0) {
        eof_ = true;
      } else if (errno != EINTR || (stop_requested && begin_ == end_)) {
        return false;
      }
    }
    return true;
  }

  int fd_;
  char* buffer_;
  std::size_t begin_ = 0;  // start of the record being read
  std::size_t next_ = 0;   // end of the last record handed out
  std::size_t end_ = 0;    // end of what has been received
  bool eof_ = false;
};

// The END_REQUEST of a request, with the application's status 0 (the
// answer says what became of the request).
void append_end_request(std::string& out, unsigned short id, ProtocolStatus status) {
  append_header(out, END_REQUEST, id, 8);
  const char body[8] = {0, 0, 0, 0, static_cast<char>(status), 0, 0, 0};
  out.append(body, sizeof body);
}

std::string end_request(unsigned short id, ProtocolStatus status) {
  std::string out;
  append_end_request(out, id, status);
  return out;
}

// The answer's bytes as STDOUT records, and with `end` the stream's end and
// the request's.
std::string answer_records(unsigned short id, std::string_view answer, bool end = true) {
  std::string out;
  out.reserve(answer.size() + (answer.size() / MAX_CONTENT + 3) * HEADER_BYTES + 8);
  for (std::size_t at = 0; at < answer.size(); at += MAX_CONTENT) {
    const std::string_view part = answer.substr(at, MAX_CONTENT);
    append_header(out, STDOUT, id, part.size());
    out += part;
  }
  if (end) {
    append_header(out, STDOUT, id, 0);
    append_end_request(out, id, REQUEST_COMPLETE);
  }
  return out;
}

// The answer to a management record (request id 0): the values asked for
// that this responder knows, or "unknown type".
std::string management_answer(const Record& r) {
  if (r.type != GET_VALUES) {
    char body[8] = {static_cast<char>(r.type), 0, 0, 0, 0, 0, 0, 0};
    return record(UNKNOWN_TYPE, 0, std::string_view(body, sizeof body));
  }
  std::vector<std::pair<std::string, std::string>> asked;
  parse_name_values(r.content, asked);
  std::string values;
  for (const auto& [name, ignored] : asked) {
    if (name == "FCGI_MAX_CONNS" || name == "FCGI_MAX_REQS") values += name_value(name, "1");
    else if (name == "FCGI_MPXS_CONNS") values += name_value(name, "0");
  }
  return record(GET_VALUES_RESULT, 0, values);
}

// The request being read on a connection. Cleared, not rebuilt, between
// requests: its buffers keep their room.
struct Pending {
  unsigned short id = 0;  // 0: none
  bool keep = false;
  bool params_done = false, stdin_done = false;
  std::string params;
  ResidentRequest request;

  void clear() {
    id = 0;
    keep = params_done = stdin_done = false;
    params.clear();
    request.environment.clear();
    request.body.clear();
    request.body_cut = false;
  }
};

// The reply's text, then its file in records of its own (each header
// written, the bytes sent by the kernel), then the ends.
bool send_reply(Connection& conn, unsigned short id, const ResidentReply& reply) {
  if (!reply.file) return conn.send_all(answer_records(id, reply.text));
  if (!conn.send_all(answer_records(id, reply.text, false))) return false;
  for (std::size_t at = 0; at < reply.file->size; at += MAX_CONTENT) {
    const std::size_t part = std::min(MAX_CONTENT, reply.file->size - at);
    std::string header;
    append_header(header, STDOUT, id, part);
    if (!conn.send_all(header) || !conn.send_file(reply.file->fd, static_cast<off_t>(at), part)) return false;
  }
  std::string end;
  append_header(end, STDOUT, id, 0);
  append_end_request(end, id, REQUEST_COMPLETE);
  return conn.send_all(end);
}

// Serves one connection until it closes, breaks or asks for no more.
void serve_connection(int fd, const ResidentAnswer& answer) {
  Connection conn(fd);
  Pending p;
  Record r;
  while (conn.next(r) == Got::record) {
    if (r.id == 0) {
      if (!conn.send_all(management_answer(r))) return;
      continue;
    }
    switch (r.type) {
      case BEGIN_REQUEST: {
        if (r.content.size() < 8) return;
        if (p.id != 0) {
          // One request at a time: another one on this connection is
          // refused; the same one begun twice is a broken peer.
          if (r.id == p.id || !conn.send_all(end_request(r.id, CANT_MPX_CONN))) return;
          continue;
        }
        const auto role = static_cast<unsigned short>((static_cast<unsigned char>(r.content[0]) << 8) |
                                                      static_cast<unsigned char>(r.content[1]));
        const bool keep = (static_cast<unsigned char>(r.content[2]) & KEEP_CONN) != 0;
        if (role != RESPONDER) {
          if (!conn.send_all(end_request(r.id, UNKNOWN_ROLE)) || !keep) return;
          continue;
        }
        p.clear();
        p.id = r.id;
        p.keep = keep;
        break;
      }
      case ABORT_REQUEST:
        if (r.id != p.id) continue;
        if (!conn.send_all(end_request(r.id, REQUEST_COMPLETE)) || !p.keep) return;
        p.clear();
        continue;
      case PARAMS:
        if (r.id != p.id || p.params_done) continue;
        if (r.content.empty()) {
          p.params_done = true;
        } else {
          if (p.params.size() + r.content.size() > MAX_RESIDENT_PARAMS) return;
          p.params += r.content;
        }
        break;
      case STDIN:
        if (r.id != p.id || p.stdin_done) continue;
        if (r.content.empty()) {
          p.stdin_done = true;
        } else if (p.request.body.size() + r.content.size() > MAX_RESIDENT_BODY) {
          p.request.body.append(r.content.substr(0, MAX_RESIDENT_BODY - p.request.body.size()));
          p.request.body_cut = true;
        } else {
          p.request.body += r.content;
        }
        break;
      default:
        continue;  // DATA belongs to the filter role; nothing else comes from a web server
    }
    if (p.id == 0 || !p.params_done || !p.stdin_done) continue;

    if (!parse_environment(p.params, p.request.environment)) return;
    ResidentReply reply;
    try {
      reply = answer(p.request);
    } catch (const std::exception& e) {
      // What the request left behind is unknown: the process answers this
      // request as failed and ends, and the web server starts another.
      std::fprintf(stderr, "resident program stopped after a failed request: %s\n", e.what());
      conn.send_all(answer_records(p.id, "Status: 500 Internal Server Error\nContent-type:  text/plain\n\n"));
      std::exit(1);
    }
    if (!send_reply(conn, p.id, reply) || !p.keep || stop_requested) return;
    p.clear();
  }
}

}  // namespace

bool started_resident() {
  // A CGI program has the variables of its request from its start (the
  // web server sets GATEWAY_INTERFACE): no look at its standard input.
  if (std::getenv("GATEWAY_INTERFACE")) return false;
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int listening = 0;
  socklen_t size = sizeof listening;
  return ::getsockopt(STDIN_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

int serve_resident(const ResidentAnswer& answer) {
  install_signal_handlers();
  while (!stop_requested) {
    const int fd = ::accept4(STDIN_FILENO, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory for a moment: the request waits in
        // the queue rather than failing.
        ::usleep(10000);
        continue;
      }
      return 1;
    }
    serve_connection(fd, answer);
  }
  return 0;
}
