// files.cpp: the creators of step 9, which write the installation's files.
//
// Every file but global.dat is written only when it is absent, so step 9
// can be run again without touching accounts, groups, options or the
// verification code. Every file goes through the shared atomic rewrite: it
// is complete or absent, never half-written. The lines are described in
// docs/data-files.md and docs/setup.md.
#include "setup.h"

#include "robot_filter.h"

#include "common.h"
#include "signing.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

// Texts the data files are built from.
std::string lines_of(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

bool opens_for_reading(const std::string& filename) {
  int fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Writes `name` in the data directory unless it already exists. An existing
// file is only opened, so a rerun needs no write access to what is there.
// The absence is checked again under the file's lock: of two wizards
// running at once, one writes and the other leaves the file alone.
// Returns 1 when the file exists or was written, 0 when it could not be.
int write_when_absent(const std::string& name, const std::string& content) {
  const std::string filename = logs + name;
  if (opens_for_reading(filename)) return 1;
  int r = replace_file_atomically(filename, [&](const std::optional<std::string>& current) -> std::optional<std::string> {
    if (current) return std::nullopt;
    return content;
  });
  return r >= 0 ? 1 : 0;
}

// The four files of an account in the order they are probed: .alt, .inf,
// .pas, .url. The first that can be neither found nor written ends it.
int create_account(const std::string& name, const std::string& alt, const std::string& inf,
                   const std::string& pas, const std::string& url) {
  return write_when_absent(name + ".alt", alt) && write_when_absent(name + ".inf", inf) &&
                 write_when_absent(name + ".pas", pas) && write_when_absent(name + ".url", url)
             ? 1
             : 0;
}

// A list that must name `entry`: appended once, never re-sorted.
bool list_names(const std::string& filename, const std::string& entry) {
  add_to_file_once(entry, filename);
  return is_in_file(entry, filename) == 1;
}

// The secret key of the signed banner addresses, made now so that no page
// view has to make it; an existing key stays.
bool create_signing_key() {
  const std::string installed = std::exchange(LOG_PATH, logs);
  const bool made = signing_key().has_value();
  LOG_PATH = installed;
  return made;
}

}  // namespace

int create_blank() {
  return create_account("blank", lines_of({"Click here for more information!"}),
                        lines_of({"", "", "1/1/97", "1/1/00", "468", "60", "", "0", "_top", "", "",
                                  "This is the ERROR account.  If there",
                                  "is ever an error selecting a banner for",
                                  "display -- this info will be used.", ""}),
                        setup_settings.blank_password + "\n",
                        setup_settings.home_page + "\n" + setup_settings.images + "blank_banner.png\n\n");
}

int create_quenby() {
  // The sample runs from the day of the installation for a year, like an
  // account made with the new-account form, so a fresh installation shows
  // it at once.
  const AccountSchedule schedule = new_account_schedule();
  const std::string start = convert_to_string(schedule.start.month, schedule.start.day, schedule.start.year);
  const std::string end = convert_to_string(schedule.end.month, schedule.end.day, schedule.end.year);
  return create_account("Quenby", lines_of({"Click here for powerful ad management!"}),
                        lines_of({"", "", start.c_str(), end.c_str(), "468", "60",
                                  "<center>Click here for more information</center>", "0", "_top", "", "",
                                  "Insert your notes here....", ""}),
                        setup_settings.quenby_password + "\n",
                        setup_settings.home_page + "\n" + setup_settings.images + "sample_banner.png\n\n");
}

int create_global() {
  // "unused variable" keeps the administration center in its cookie mode.
  const std::string content = logs + "\n" + graphbar + "\n" + logo + "\n" + "unused variable\n" + redirect +
                              "\n" + abs_banner + "\n" + abs_add + "\n" + "2\n" + "Content-type:  text/html\n";
  return write_file_atomically("global.dat", content) == 1 ? 1 : 0;
}

std::string create_other_files() {
  const std::string both = lines_of({"Quenby", "blank"});
  if (opens_for_reading(logs + "quenby.dat")) {
    // A list the administrator has changed keeps its order; only the two
    // sample names are listed again if they were taken out.
    if (!list_names(logs + "quenby.dat", "Quenby") || !list_names(logs + "quenby.dat", "blank")) {
      return logs + "quenby.dat";
    }
  } else if (!write_when_absent("quenby.dat", both)) {
    return logs + "quenby.dat";
  }
  struct File {
    const char* name;
    std::string content;
  };
  const File files[] = {
      {"quengrp.dat", ""},
      {"defaultgp.grp", both},
      {"date_str.dat", get_date() + "\nNONE\n"},
      {"java.dat", "Enabled\n"},
      {"robots.dat", robot_list_text(default_robot_list())},
      {"verify.dat", encode_cookie(setup_settings.verification_code) + "\nDISABLED\n" +
                         setup_settings.address_prefix + "\n"},
  };
  for (const auto& file : files) {
    if (!write_when_absent(file.name, file.content)) return logs + file.name;
  }
  if (!create_signing_key()) return logs + "signing.key";
  return "Good_To_Go";
}

void check_verify() {
  const std::string filename = logs + "verify.dat";
  replace_file_atomically(filename, [](const std::optional<std::string>& current) -> std::optional<std::string> {
    // An empty file has no first line to convert and is left alone.
    if (!current || current->empty()) return std::nullopt;
    std::string code = current->substr(0, 298);
    remove_ret(code);
    // decode_cookie shortens only a text holding the marker run: such a
    // file is already in the encoded form.
    std::string decoded = code;
    if (decode_cookie(decoded).size() < code.size()) return std::nullopt;
    return encode_cookie(code) + "\nDISABLED\n" + setup_settings.address_prefix + "\n";
  });
}
