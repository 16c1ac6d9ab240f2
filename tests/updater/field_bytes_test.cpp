// Posted values that hold a NUL or a control character where none belongs:
// refused with a message that names the field, nothing stored. A NUL must
// not cut a value short (a URL "%00javascript:..." saved as an empty URL, a
// code "histpass1%00xyz" taken as "histpass1"), and a URL with a vertical
// tab or a form feed is no URL a click can follow.
#include "admin_session.h"
#include "list_writers.h"

#include <csignal>
#include <sys/wait.h>

#include <filesystem>

namespace {

using namespace updatertest;

// The account editor's save of acme with the fields of `changed` replaced
// by their values (already form-encoded).
std::string account_save(const std::map<std::string, std::string>& changed) {
  std::map<std::string, std::string> form = {
      {"USERNAME", "acme"}, {"PASSWORD", "pw"},     {"URL", "http%3A%2F%2Facme.example%2F"},
      {"BANURL", "http%3A%2F%2Facme.example%2Fb.gif"},  {"BANFILE", ""},   {"ALT", "Buy"},
      {"MAXDIS", "10"},     {"MAXCLI", ""},         {"BEGMO", "1"},      {"BEGDAY", "1"},
      {"BEGYR", "2026"},    {"ENDMO", "1"},         {"ENDDAY", "1"},     {"ENDYR", "2030"},
      {"WIDTH", "468"},     {"HEIGHT", "60"},       {"TEXTUNDER", ""},   {"BORDER", "0"},
      {"TARGET", "_top"},   {"IMGSRCTAG", ""},      {"HREFTAG", ""},     {"ADMINNOTES", "notes"},
  };
  for (const auto& [field, value] : changed) form[field] = value;
  std::string body;
  for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + k + "=" + v;
  return body;
}
std::string account_save(const std::string& field, const std::string& value) { return account_save({{field, value}}); }

TEST(FieldBytes, AValueWithANulOrAControlCharacterIsRefusedByName) {
  const struct {
    const char* what;
    std::string form;
    const char* says;  // the refusal, which names the field
  } cases[] = {
      {"a NUL before a script URL", account_save("URL", "%00javascript:alert(1)"), "The REDIRECT URL begins with"},
      {"a NUL inside the URL", account_save("URL", "http%3A%2F%2Fa.example%2F%00x"), "REDIRECT URL may not hold"},
      {"a vertical tab in the URL", account_save("URL", "http%3A%2F%2Fa.example%2F%0Bx"), "REDIRECT URL may not hold"},
      {"a form feed in the URL", account_save("URL", "%0Chttp%3A%2F%2Fa.example%2F"), "REDIRECT URL may not hold"},
      {"a NUL in the banner URL", account_save("BANURL", "http%3A%2F%2Fa.example%2Fb.gif%00"), "Banner URL may not hold"},
      {"an escape byte in the alternative text", account_save("ALT", "Buy%1B%5B2Jnow"), "The field ALT "},
      {"a NUL in the display limit", account_save("MAXDIS", "10%0099"), "MAX DISPLAYS takes a whole number"},
      {"a NUL in the account's password", account_save("PASSWORD", "pw%00x"), "The field PASSWORD "},
      {"a NUL in the notes", account_save("ADMINNOTES", "one%0D%0Atwo%00"), "The field ADMINNOTES "},
      {"a NUL in a new group's name", "USERNAME=sp%00orts&PASSWORD=newgroup&URL=x", "The group name"},
      {"a NUL in a new verification code", "USERNAME=longcode1%00xyz&PASSWORD=verify&URL=x",
       "verification code may hold no control characters"},
      {"a NUL in the address prefix", "USERNAME=127.0.%00&PASSWORD=IPcheck&URL=x&STATUS=ON", "The field USERNAME "},
      {"a NUL in the click-tracking mode", "USERNAME=thing&URL=x&PASSWORD=cookie&COOKIE=0%001", "The field COOKIE "},
      {"a tab in the statistics period", "USERNAME=thing&URL=x&PASSWORD=datestr&ENDMO=1%09&ENDDAY=1&ENDYR=2026&CURRENT=1",
       "The field ENDMO/ENDDAY/ENDYR "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AdminSession s{Mode{}};
    const State before = state_of(s);
    expect_refusal(s.morrel(c.form), c.says);
    EXPECT_EQ(changed_files(before, state_of(s)), std::vector<std::string>{}) << "nothing stored";
  }
  // Where a field may hold them, tabs and the notes' line breaks are kept.
  AdminSession s{Mode{}};
  s.morrel(account_save({{"ALT", "Buy%09now"}, {"TEXTUNDER", "a%09b"}, {"ADMINNOTES", "one%0D%0Atwo"}}));
  EXPECT_EQ(s.inst.read("acme.alt").value_or(""), "Buy\tnow\n");
  EXPECT_NE(s.inst.read("acme.inf").value_or("").find("\na\tb\n"), std::string::npos);
  EXPECT_NE(s.inst.read("acme.inf").value_or("").find("\none\ntwo\n"), std::string::npos);
}

// The wizard's step 9 writes its values into global.dat and names its data
// directory after one of them: a NUL or a control character there writes
// nothing.
TEST(FieldBytes, TheWizardWritesNoValueWithANulOrAControlCharacter) {
  for (const char* field : {"LOGS", "ABS_ADD", "LOGO", "GRAPHBAR", "REDIRECT", "ABS_BANNER"}) {
    SCOPED_TRACE(field);
    cgitest::Installation inst;
    inst.remove_global();
    std::map<std::string, std::string> values = {
        {"LOGS", form_encode(inst.data_dir())}, {"ABS_ADD", "%2Fcgi-bin%2F"}, {"LOGO", "%2Flogo.gif"},
        {"GRAPHBAR", "%2Fg.gif"}, {"REDIRECT", "%2Fcgi-bin%2Fredirect.exe"}, {"ABS_BANNER", form_encode(inst.banner_dir())}};
    values[field] += "%00x";
    std::string query = "ACTION=9";
    for (const auto& [k, v] : values) query += "&" + k + "=" + v;
    const cgitest::CgiResult r = inst.run("setup", cgitest::get(query));
    EXPECT_NE(r.body.find(std::string("The field ") + field + " holds a NUL byte"), std::string::npos) << r.body;
    EXPECT_FALSE(inst.exists("verify.dat"));
    EXPECT_FALSE(std::filesystem::exists(inst.workdir() + "/global.dat"));
  }
}

// A click-tracking post that lacks its field asks for nothing: the stored
// setting stays (an empty one would read as "no cookies"), and the answer
// says so.
TEST(FieldBytes, AClickTrackingPostWithoutItsFieldChangesNothing) {
  AdminSession s{Mode{}};
  const State before = state_of(s);
  expect_refusal(s.morrel("USERNAME=thing&URL=x&PASSWORD=cookie"), "no COOKIE field");
  EXPECT_EQ(changed_files(before, state_of(s)), std::vector<std::string>{});
}

// A save whose file stayed locked by another writer for the whole wait
// says that the data directory was busy, not that the disk may be full.
TEST(FieldBytes, ASaveRefusedByABusyLockSaysTheDataDirectoryWasBusy) {
  const struct {
    const char* file;  // held locked
    std::string form;
  } cases[] = {
      {"quenby.dat", account_save("ALT", "Buy")},
      {"java.dat", "USERNAME=thing&URL=x&PASSWORD=java&JAVA=Disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    AdminSession s{Mode{}};
    s.inst.write("java.dat", "Enabled\n");
    const State before = state_of(s);
    const pid_t holder = listwriters::hold_lock_in_child(s.inst.data_dir() + c.file);
    ASSERT_GT(holder, 0);
    const cgitest::CgiResult r = s.morrel(c.form);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    expect_refusal(r, "busy");
    EXPECT_EQ(r.body.find("disk may be full"), std::string::npos) << r.body;
    EXPECT_EQ(changed_files(before, state_of(s)), std::vector<std::string>{});
  }
}

// The login step judges the typed code: one with a NUL in it is refused
// by name, and the code before the NUL opens no session.
TEST(FieldBytes, ALoginWithANulInTheCodeLetsNobodyIn) {
  for (const Mode& mode : ALL_MODES) {
    SCOPED_TRACE(admintest::mode_name(mode));
    admintest::AdminSite site("histpass1", mode);
    const cgitest::CgiResult login = site.anonymous(cgitest::post("SETVERIFY=true&PASSWORD=histpass1%00xyz"));
    expect_refusal(login, "The field PASSWORD ");
    EXPECT_EQ(login.output.find("VERIFY="), std::string::npos) << "no session:\n" << login.output;
  }
}

}  // namespace
