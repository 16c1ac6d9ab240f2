// The responder loop of the resident mode, as a web server speaks to it:
// requests record by record, kept and closed connections, the management
// records, what it refuses, and peers that misbehave, each against a real
// responder process (echo_responder) on a listening socket.
#include "fcgi_client.h"

#include <fcntl.h>

namespace {

using namespace fcgitest;

// Each test gets a socket and a responder process of its own. The socket is declared first because
// the responder's constructor passes its descriptor on; destruction runs the other way, so the
// process is stopped before the socket is closed and its directory removed. A test can connect at
// once: the socket already listens, and the connection waits in its queue until the program
// accepts it.
class Responding : public ::testing::Test {
 protected:
  ListeningSocket socket;
  Responder responder{socket, ECHO_RESPONDER};
};

TEST_F(Responding, AnswersEachRequestWithItsVariablesAndBody) {
  const std::string long_value(70000, 'v');  // a variable longer than one record: the four-byte length
  const std::string long_body(200000, 'b');  // a body in several records
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> variables;
    std::string body;
    // The most bytes of the body that go in one STDIN record: the 25-byte POST body at 7 goes out
    // as records of 7, 7, 7 and 4.
    std::size_t piece;
    std::vector<std::string> expected;  // lines the answer must hold
  } cases[] = {
      {"a GET", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "AD=acme"}, {"PATH_INFO", "/17"}}, "", 65535,
       {"REQUEST_METHOD=GET", "QUERY_STRING=AD=acme", "PATH_INFO=/17", "BODY="}},
      {"an empty value and a name of 200 bytes", {{"EMPTY", ""}, {std::string(200, 'N'), "x"}}, "", 65535,
       {"EMPTY=", std::string(200, 'N') + "=x"}},
      {"a value of 70 000 bytes", {{"LONG", long_value}}, "", 65535, {"LONG=" + long_value}},
      {"a POST body in pieces of 7 bytes", {{"REQUEST_METHOD", "POST"}}, "USERNAME=acme&PASSWORD=pw", 7,
       {"BODY=USERNAME=acme&PASSWORD=pw"}},
      {"a body of 200 000 bytes", {}, long_body, 65535, {"BODY=" + long_body}},
  };
  for (const auto& c : cases) {
    Connection conn(socket.path());
    ASSERT_TRUE(conn.send(request(1, c.variables, c.body, false, c.piece))) << c.what;
    const std::string answer = answer_of(conn.until_end(1), 1);
    // An incomplete answer fails here too, since answer_of gives "" for it.
    ASSERT_TRUE(answer.starts_with("Content-type:  text/plain\n\n")) << c.what;
    // The newlines on both sides make this a match of whole lines, so "EMPTY=" holds only if
    // nothing follows the equals sign.
    for (const auto& line : c.expected) EXPECT_NE(answer.find("\n" + line + "\n"), std::string::npos) << c.what;
    // Not kept: the responder closes the connection after the answer.
    EXPECT_TRUE(conn.closed_by_peer()) << c.what;
  }
}

TEST_F(Responding, AnAnswerLongerThanARecordComesInSeveral) {
  Connection conn(socket.path());
  const std::string body(150000, 'x');
  ASSERT_TRUE(conn.send(request(3, {}, body)));
  const auto records = conn.until_end(3);
  int stdout_records = 0;
  for (const auto& r : records) {
    // The empty STDOUT record only marks the end of the stream and is not counted.
    if (r.type == fastcgi::STDOUT && !r.content.empty()) ++stdout_records;
    EXPECT_LE(r.content.size(), fastcgi::MAX_CONTENT);
  }
  // A record's length field has 16 bits, so 150000 bytes need at least three records (65535 +
  // 65535 + 18930).
  EXPECT_GE(stdout_records, 3);
  EXPECT_NE(answer_of(records, 3).find("BODY=" + body + "\n"), std::string::npos);
}

TEST_F(Responding, AKeptConnectionCarriesOneRequestAfterAnother) {
  Connection conn(socket.path());
  for (unsigned short id = 1; id <= 3; ++id) {
    // The last argument sets the keep flag, without which the connection would be closed after the
    // first answer.
    ASSERT_TRUE(conn.send(request(id, {{"N", std::to_string(id)}}, "", true)));
    const std::string answer = answer_of(conn.until_end(id), id);
    EXPECT_NE(answer.find("\nN=" + std::to_string(id) + "\n"), std::string::npos) << id;
    // Nothing of one request is left in the next.
    if (id > 1) {
      EXPECT_EQ(answer.find("N=" + std::to_string(id - 1) + "\n"), std::string::npos) << id;
    }
  }
}

TEST_F(Responding, RefusesWhatItDoesNotServe) {
  // The management record asking for the responder's limits.
  {
    Connection conn(socket.path());
    std::string asked = fastcgi::name_value("FCGI_MAX_CONNS", "") + fastcgi::name_value("FCGI_MPXS_CONNS", "") +
                        fastcgi::name_value("SOMETHING_ELSE", "");
    // Management records carry the request id 0, and no request needs to be open for them.
    ASSERT_TRUE(conn.send(fastcgi::record(fastcgi::GET_VALUES, 0, asked)));
    auto r = conn.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, fastcgi::GET_VALUES_RESULT);
    std::vector<std::pair<std::string, std::string>> values;
    ASSERT_TRUE(fastcgi::parse_name_values(r->content, values));
    // The comparison is strict about order and content: the unknown name must be left out of the
    // answer, not returned with an empty value.
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"FCGI_MAX_CONNS", "1"}, {"FCGI_MPXS_CONNS", "0"}}));
    // A management record it does not know.
    ASSERT_TRUE(conn.send(fastcgi::record(static_cast<fastcgi::RecordType>(42), 0, "?")));
    r = conn.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, fastcgi::UNKNOWN_TYPE);
    // The first content byte names the type that was not understood.
    EXPECT_EQ(static_cast<unsigned char>(r->content[0]), 42);
  }
  // The authorizer role.
  {
    Connection conn(socket.path());
    // BEGIN_REQUEST alone is sent: the refusal must come without waiting for variables or a body.
    ASSERT_TRUE(conn.send(begin_request(5, fastcgi::AUTHORIZER)));
    auto r = conn.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, fastcgi::END_REQUEST);
    // The first four content bytes of END_REQUEST are the application's status; the protocol
    // status is the fifth.
    EXPECT_EQ(r->content[4], fastcgi::UNKNOWN_ROLE);
    EXPECT_TRUE(conn.closed_by_peer());
  }
  // A second request on a connection that is busy with one.
  {
    Connection conn(socket.path());
    ASSERT_TRUE(conn.send(begin_request(1) + begin_request(2)));
    auto r = conn.next();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->type, fastcgi::END_REQUEST);
    EXPECT_EQ(r->id, 2);
    EXPECT_EQ(r->content[4], fastcgi::CANT_MPX_CONN);
    // Request 1 must have survived the refusal of request 2: ending its variables and its body,
    // both empty, is enough to get it answered.
    ASSERT_TRUE(conn.send(fastcgi::record(fastcgi::PARAMS, 1, {}) + fastcgi::record(fastcgi::STDIN, 1, {})));
    EXPECT_NE(answer_of(conn.until_end(1), 1).find("BODY="), std::string::npos);
  }
  // A request the web server gives up on: ended, nothing answered.
  {
    Connection conn(socket.path());
    ASSERT_TRUE(conn.send(begin_request(7) + fastcgi::record(fastcgi::ABORT_REQUEST, 7, {})));
    const auto records = conn.until_end(7);
    // A single record means that no STDOUT came before the END_REQUEST.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].type, fastcgi::END_REQUEST);
  }
}

TEST_F(Responding, APeerThatMisbehavesLosesOnlyItsOwnConnection) {
  const struct {
    const char* what;
    // Lengths are given where a literal holds zero bytes, which would otherwise end it early. The
    // record cut short keeps its 8 header bytes and 3 of its 8 content bytes. The bad variables
    // announce a name of 5 bytes and a value of 127, with only 3 bytes following; the literal is
    // split there so that "ABC" is not read as part of the hex escape.
    std::string bytes;
  } cases[] = {
      {"another version", std::string("\x02\x01\x00\x01\x00\x08\x00\x00", 8) + std::string(8, '\0')},
      {"a record cut short", begin_request(1).substr(0, 11)},
      {"variables that run past their record",
       begin_request(1) + fastcgi::record(fastcgi::PARAMS, 1, std::string("\x05\x7f" "ABC", 5)) +
           fastcgi::record(fastcgi::PARAMS, 1, {}) + fastcgi::record(fastcgi::STDIN, 1, {})},
      {"a request left half sent", begin_request(1) + fastcgi::record(fastcgi::PARAMS, 1, fastcgi::name_value("A", "1"))},
  };
  for (const auto& c : cases) {
    {
      Connection conn(socket.path());
      ASSERT_TRUE(conn.send(c.bytes)) << c.what;
    }  // the peer goes away
    // The fixture starts one process and never restarts it, so an answer here shows that the same
    // process outlived the bad peer.
    Connection next(socket.path());
    ASSERT_TRUE(next.send(request(9, {{"AFTER", "yes"}}))) << c.what;
    EXPECT_NE(answer_of(next.until_end(9), 9).find("\nAFTER=yes\n"), std::string::npos) << c.what;
  }
}

TEST_F(Responding, StopsBetweenRequestsOnSigterm) {
  Connection conn(socket.path());
  ASSERT_TRUE(conn.send(request(1, {})));
  // Reading the whole answer first makes sure the signal comes after the request, while the
  // client's end of the connection is still open.
  EXPECT_FALSE(answer_of(conn.until_end(1), 1).empty());
  // stop() gives -1 for a process killed by the signal, so 0 means that it exited by itself.
  EXPECT_EQ(responder.stop(), 0);
}

TEST_F(Responding, ARequestThatFailsIsAnsweredAndEndsTheProcess) {
  Connection conn(socket.path());
  ASSERT_TRUE(conn.send(request(1, {{"ECHO_FAIL", "throw"}})));
  EXPECT_TRUE(answer_of(conn.until_end(1), 1).starts_with("Status: 500 Internal Server Error\n"));
  // wait() sends no signal: the process must end on its own after the error answer, or the test
  // hangs here.
  EXPECT_EQ(responder.wait(), 1);
}

TEST(ResidentStart, OnlyAListeningSocketAsStandardInputMeansResident) {
  ListeningSocket listening;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int file = ::open("/dev/null", O_RDONLY);
  const struct {
    const char* what;
    int fd;
    bool resident;
  } cases[] = {
      {"a listening socket", listening.fd(), true},
      {"a pipe (mod_cgi)", pipe_fds[0], false},
      {"a connected socket (mod_cgid)", pair[0], false},
      {"a file", file, false},
  };
  // started_resident() looks at the standard input of the calling process, so the test swaps its
  // own and puts it back after the loop.
  const int saved = ::dup(STDIN_FILENO);
  for (const auto& c : cases) {
    ::dup2(c.fd, STDIN_FILENO);
    // EXPECT rather than ASSERT: a failure must not leave the test before standard input is
    // restored.
    EXPECT_EQ(started_resident(), c.resident) << c.what;
  }
  ::dup2(saved, STDIN_FILENO);
  // The listening socket is not in this list because its object closes it.
  for (int fd : {saved, pipe_fds[0], pipe_fds[1], pair[0], pair[1], file}) ::close(fd);
}

TEST(NameValues, LengthsOfOneAndFourBytesReadBack) {
  // 127 is the longest length that fits in one byte, 128 the first that takes four; the empty pair
  // is just two zero lengths.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""}, {"A", "1"}, {std::string(127, 'n'), std::string(128, 'v')}, {std::string(300, 'n'), ""}};
  std::string encoded;
  for (const auto& [n, v] : pairs) encoded += fastcgi::name_value(n, v);
  std::vector<std::pair<std::string, std::string>> read;
  ASSERT_TRUE(fastcgi::parse_name_values(encoded, read));
  EXPECT_EQ(read, pairs);
  // The last pair ends in its 300-byte name, as its value is empty. Cutting 1 to 7 bytes therefore
  // leaves 299 to 293 bytes of that name, and each cut must be noticed.
  for (std::size_t cut = 1; cut < 8; ++cut) {
    std::vector<std::pair<std::string, std::string>> partial;
    EXPECT_FALSE(fastcgi::parse_name_values(std::string_view(encoded).substr(0, encoded.size() - cut), partial)) << cut;
  }
}

}  // namespace
