// page_view_program.h: how a page-view program (zepra, vitrine, pictor,
// redirect) answers: the same binary either as a CGI program, one request
// read from its environment and standard input and answered on standard
// output, or, started resident (resident.h), request after request.
//
// Resident, each request runs with its own CGI variables as the process's
// environment and its own body as the request's input (request.h), so the
// programs read a request as they always did. Nothing of one request is
// carried to the next but what is safe to keep: the settings (read again
// whenever global.dat changes), the random generator and the time zone the
// C library read once. What the runtime keeps within a request (the day
// walk's listing and the directories it holds open, the summaries'
// reports) is forgotten after each one, its descriptors closed.
#pragma once

#include "file_lines.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

// One answer of a page-view program.
struct PageAnswer {
  PageAnswer(std::string answer = {}) : text(std::move(answer)) {}  // NOLINT: a text is a whole answer
  // The header block and the body, or only the header block when `file`
  // follows.
  std::string text;
  // A banner image, sent after the text, which announces its size.
  std::optional<RegularFile> file;
};

// Runs a page-view program: `answer` makes the answer of one request from
// the CGI variables in the environment (and the body get_query reads); the
// settings are loaded before each request. Started as a CGI program, it
// answers the one request on standard output and returns `cgi_status`;
// started resident, it answers request after request until the web server
// stops it, and returns serve_resident's status.
int run_page_view_program(const std::function<PageAnswer()>& answer, int cgi_status = 0);

// Forgets what the runtime keeps within one request (see above).
void forget_request_state();
