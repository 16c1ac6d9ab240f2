// cgi_runner.h: runs a built CGI program the way a web server does, in a
// throw-away installation (a working directory with global.dat and a fresh
// data directory), and splits its answer into header lines and body.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cgitest {

struct CgiRequest {
  std::string method = "GET";
  std::optional<std::string> query;         // QUERY_STRING
  std::optional<std::string> body;          // standard input; sets CONTENT_LENGTH
  std::optional<std::string> content_length;  // overrides the body's length
  std::optional<std::string> cookie;        // HTTP_COOKIE
  std::optional<std::string> remote_addr = std::string("127.0.0.1");
  std::optional<std::string> path_info;     // PATH_INFO
  std::optional<std::string> document_uri;  // DOCUMENT_URI
  std::map<std::string, std::string> env;   // any further variables
  std::vector<std::string> args;            // command-line arguments
};

// The header lines that every answer of halvik, morrel, quist, setup and
// stats carries after its first line: no site may frame the page, its
// address goes to no other origin as a referrer, and no cache keeps it.
inline const char* const ADMIN_POLICY =
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Frame-Options: DENY\n"
    "Referrer-Policy: same-origin\n"
    "Cache-Control: no-store\n";
// The same lines one by one, as CgiResult::headers holds them.
inline const std::vector<std::string> ADMIN_POLICY_LINES = {"Content-Security-Policy: frame-ancestors 'none'",
                                                            "X-Frame-Options: DENY", "Referrer-Policy: same-origin",
                                                            "Cache-Control: no-store"};
// The header lines of an HTML answer of those programs.
inline std::vector<std::string> html_headers() {
  std::vector<std::string> lines{"Content-type:  text/html"};
  lines.insert(lines.end(), ADMIN_POLICY_LINES.begin(), ADMIN_POLICY_LINES.end());
  return lines;
}

// A POST request with a form body.
CgiRequest post(const std::string& body);
// A GET request with a query string.
CgiRequest get(const std::string& query);

struct CgiResult {
  int status = -1;                   // exit status, or 128 + signal
  std::string output;                // everything on standard output
  std::string errors;                // everything on standard error (also passed on to the test's)
  std::vector<std::string> headers;  // header lines, before the first blank line
  std::string body;                  // after the blank line
  // The value of the first header "Name:" (leading blanks dropped), or "".
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// Path of a built program: <build>/cgi-bin/<name>.exe.
std::string program_path(const std::string& name);

// A copy of `program` that any user can run. The build tree may lie where
// only its owner can enter (root's home, a directory made by mktemp -d);
// the copies of one test process share a directory of their own, removed
// when the process ends.
std::string reachable_copy(const std::string& program);

// Runs `program` with a clean environment holding only the CGI variables of
// the request, in `workdir`.
CgiResult run_cgi(const std::string& program, const CgiRequest& request, const std::string& workdir);

// Splits a CGI answer at its first empty line.
void split_answer(CgiResult& result);

// The lines of global.dat, in order.
struct GlobalSettings {
  std::string log_path;  // filled with the installation's data directory
  std::string graph_image = "/images/graph.gif";
  std::string logo = "/images/logo.gif";
  std::string cookie_defined_server = "unused variable";
  std::string redirect_path = "/cgi-bin/redirect.exe";
  std::string abs_banner;  // filled with the installation's banner directory
  std::string abs_address = "/cgi-bin/";
  std::string cookie = "2";
  std::string zepra_header = "Content-type:  text/html";
};

class Installation {
 public:
  Installation();  // a fresh temporary installation with global.dat
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  const std::string& root() const { return root_; }
  const std::string& workdir() const { return workdir_; }    // holds global.dat
  const std::string& data_dir() const { return data_dir_; }  // LOG_PATH, ends in "/"
  const std::string& banner_dir() const { return banner_dir_; }

  GlobalSettings settings;
  void write_global();  // writes global.dat from `settings`
  void remove_global();

  void write(const std::string& name, const std::string& content);  // in the data directory
  std::optional<std::string> read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Every file of the data directory with its content.
  std::map<std::string, std::string> snapshot() const;

  // verify.dat holding the code hashed, the address check and its IP
  // string, and the session key.
  void write_verify(const std::string& code, bool check_address = false, const std::string& ip = "");
  // The session of a browser whose administrator logged in with `code`:
  // for the installation's code, a token of its own (one per code, kept
  // while line 1 of verify.dat and the session key stay the same, as the
  // browser keeps it); for any other code, a token that no installation
  // made (what a browser holds from another site). Made in-process with
  // the shared runtime's own login functions, at the real time.
  std::string session_token(const std::string& code) const;
  // An HTTP_COOKIE value that presents that session.
  std::string cookie_for(const std::string& code) const { return "X10X=" + session_token(code); }

  // Runs one of the built programs by name ("zepra", "halvik", ...).
  CgiResult run(const std::string& program, const CgiRequest& request) const;

 private:
  std::string root_, workdir_, data_dir_, banner_dir_;
  mutable std::map<std::string, std::pair<std::string, std::string>> sessions_;
};

// A session token of the right shape that no installation made.
std::string foreign_session_token();

}  // namespace cgitest
