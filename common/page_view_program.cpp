// page_view_program.cpp: the CGI and the resident request flow of the
// page-view programs (page_view_program.h).
#include "page_view_program.h"

#include "day_walk.h"
#include "request.h"
#include "resident.h"
#include "settings.h"
#include "summary.h"

#include <vector>

extern char** environ;

namespace {

// The answer to standard output, a file after its header by the kernel.
void write_page_answer(const PageAnswer& a) {
  if (a.file) write_answer_with_file(a.text, a.file->fd, a.file->size);
  else write_answer(a.text);
}

// The request's CGI variables as the process's environment while it is
// answered, and its body as the request's input; both given back after,
// and the request's state forgotten.
class RequestScope {
 public:
  RequestScope(const ResidentRequest& r, std::vector<char*>& environment) : own_(environ) {
    environment.clear();
    char* block = const_cast<char*>(r.environment.data());  // getenv only reads it
    for (std::size_t at = 0; at < r.environment.size();) {
      const auto end = r.environment.find('\0', at);
      environment.push_back(block + at);
      at = end == std::string::npos ? r.environment.size() : end + 1;
    }
    environment.push_back(nullptr);
    environ = environment.data();
    use_resident_body(&r.body);
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;
  ~RequestScope() {
    environ = own_;
    use_resident_body(nullptr);
    forget_request_state();
  }

 private:
  char** own_;
};

}  // namespace

void forget_request_state() {
  daywalk::forget_walk_cache();
  forget_summary_reports();
  forget_bad_file_reports();
  query_string.clear();
  InputBuffer.clear();
}

int run_page_view_program(const std::function<PageAnswer()>& answer, int cgi_status) {
  if (!started_resident()) {
    load_global_variables();
    write_page_answer(answer());
    return cgi_status;
  }
  std::vector<char*> environment;
  return serve_resident([&](const ResidentRequest& request) {
    const RequestScope scope(request, environment);
    load_global_variables_when_changed();
    PageAnswer a;
    try {
      a = answer();
    } catch (const RequestRefusal& refusal) {
      a = PageAnswer(refusal.answer());
    }
    ResidentReply reply(std::move(a.text));
    reply.file = std::move(a.file);
    return reply;
  });
}
