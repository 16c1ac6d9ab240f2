// resident.h: a program that stays resident and answers request after
// request as a FastCGI responder, instead of living for one request.
//
// The web server starts such a program with a listening socket as its
// standard input (the FastCGI convention: mod_fcgid does so, and so does
// the pool of deploy/resident-pool for mod_proxy_fcgi). A program started
// as a CGI program has a pipe, a file or a connected socket there, and
// answers its one request as always: the same binary runs either way.
//
// The protocol's records are written here (docs/performance.md, "The
// resident mode", has the measurement that chose this over libfcgi). Only
// the responder role is served; a connection carries one request at a
// time (FCGI_MPXS_CONNS 0), and is kept open for the next when the web
// server asks for that (FCGI_KEEP_CONN).
#pragma once

#include "file_lines.h"

#include <cstddef>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as the web server sent it.
struct ResidentRequest {
  // The CGI variables in the order they came, each "NAME=value" followed
  // by a NUL byte.
  std::string environment;
  // The request body, cut to MAX_RESIDENT_BODY bytes; body_cut tells that
  // more was sent (and dropped).
  std::string body;
  bool body_cut = false;
};

// The most of a body that a request keeps: a program refuses a larger one
// by its CONTENT_LENGTH without reading it (MAX_REQUEST_BYTES).
constexpr std::size_t MAX_RESIDENT_BODY = 1 << 20;
// The most of the CGI variables that a request may bring, all together; a
// connection that sends more is closed without an answer.
constexpr std::size_t MAX_RESIDENT_PARAMS = 1 << 20;
// A peer that sends nothing for this long in the middle of a request (or
// between two requests of a kept connection) loses its connection, so a
// stalled web server process never holds a responder for good.
constexpr int RESIDENT_IDLE_SECONDS = 30;

// True when standard input is a listening socket: the program was started
// to run resident. A process started with GATEWAY_INTERFACE in its
// environment is a CGI program (the web server sets it for every CGI
// program; a resident program gets it with each request, not at its start).
bool started_resident();

// The whole answer of one request, as a CGI program prints it to standard
// output: `text`, the header block and the body, and when there is a
// `file`, its `file->size` bytes after the text (a banner image: they go
// from the kernel's cache to the web server without a copy through the
// program).
struct ResidentReply {
  ResidentReply(std::string answer = {}) : text(std::move(answer)) {}  // NOLINT: a text is a whole reply
  std::string text;
  std::optional<RegularFile> file;
};
using ResidentAnswer = std::function<ResidentReply(const ResidentRequest&)>;

// Accepts connections on standard input and answers every request with
// `answer`, until SIGTERM or SIGINT (which let the request at hand finish)
// or until the listening socket fails. Answers are sent whole; a peer that
// goes away only loses its own answer. Returns the exit status: 0 after a
// stop signal, 1 when the socket failed.
int serve_resident(const ResidentAnswer& answer);

// The records of the protocol, for the tests and the benchmark's client.
namespace fastcgi {

enum RecordType : unsigned char {
  BEGIN_REQUEST = 1,
  ABORT_REQUEST = 2,
  END_REQUEST = 3,
  PARAMS = 4,
  STDIN = 5,
  STDOUT = 6,
  STDERR = 7,
  DATA = 8,
  GET_VALUES = 9,
  GET_VALUES_RESULT = 10,
  UNKNOWN_TYPE = 11,
};
enum Role : unsigned short { RESPONDER = 1, AUTHORIZER = 2, FILTER = 3 };
enum ProtocolStatus : unsigned char { REQUEST_COMPLETE = 0, CANT_MPX_CONN = 1, OVERLOADED = 2, UNKNOWN_ROLE = 3 };
constexpr unsigned char KEEP_CONN = 1;
constexpr std::size_t HEADER_BYTES = 8;
constexpr std::size_t MAX_CONTENT = 0xffff;

// One record: its header and `content` (at most MAX_CONTENT bytes), with
// no padding.
std::string record(RecordType type, unsigned short request_id, std::string_view content);
// A name-value pair of PARAMS or GET_VALUES, lengths in the protocol's
// one- or four-byte form.
std::string name_value(std::string_view name, std::string_view value);
// The name-value pairs of `content`; false when they run past its end.
bool parse_name_values(std::string_view content, std::vector<std::pair<std::string, std::string>>& out);
// The same pairs appended to `out` as ResidentRequest::environment holds
// them.
bool parse_environment(std::string_view content, std::string& out);
// Appends the header of a record of `length` bytes of content.
void append_header(std::string& out, RecordType type, unsigned short id, std::size_t length);

}  // namespace fastcgi
