// page_probe.h: an administration center installation for program tests, and
// small readers of the pages it produces that look at structure and texts,
// not at incidental whitespace.
#pragma once

#include <gtest/gtest.h>

#include "cgi_runner.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace adminprobe {

constexpr const char* CODE = "s3cret code";

// The two switches of every administration page.
struct Mode {
  bool cookie_auth;
  bool javascript;
};
inline std::string mode_name(const Mode& m) {
  return std::string(m.cookie_auth ? "cookie" : "cookieless") + (m.javascript ? "+popups" : "+plain");
}
inline const Mode ALL_MODES[] = {{true, true}, {true, false}, {false, true}, {false, false}};

// A day relative to today, as month/day/two-digit year and as the parts.
struct Day {
  int month, day, year;
  std::string text() const {
    return std::to_string(month) + "/" + std::to_string(day) + "/" + (year % 100 < 10 ? "0" : "") +
           std::to_string(year % 100);
  }
  // The day-log prefix of this day.
  std::string prefix() const {
    std::string t = text();
    for (auto& c : t) if (c == '/') c = '_';
    return t + "_";
  }
};
inline Day today_plus(int days) {
  std::time_t t = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900};
}
inline int this_year() { return today_plus(0).year; }

class Site {
 public:
  Site() { inst.write_verify(CODE); }

  void set_mode(const Mode& m) {
    mode = m;
    inst.settings.cookie_defined_server = m.cookie_auth ? "unused variable" : "no cookie";
    inst.write_global();
    inst.write("java.dat", m.javascript ? "Enabled\n" : "Disabled\n");
  }

  // An authorised request: the cookie, or the VERIFY field in the cookieless mode.
  cgitest::CgiResult admin(const std::string& query) const {
    cgitest::CgiRequest r = cgitest::get(query);
    if (mode.cookie_auth) {
      r.cookie = cgitest::Installation::cookie_for(CODE);
    } else {
      r.query = query.empty() ? "VERIFY=s3cret+code" : query + "&VERIFY=s3cret+code";
    }
    return inst.run("halvik", r);
  }
  cgitest::CgiResult anonymous(const cgitest::CgiRequest& r) const { return inst.run("halvik", r); }

  // A day log of `account` on `day` holding `letters`.
  void log(const std::string& account, const Day& day, const std::string& letters) {
    inst.write(day.prefix() + account + ".dly", letters);
  }

  cgitest::Installation inst;
  Mode mode{true, true};
};

// Element text: tags dropped, entities of the pages decoded, blanks collapsed.
inline std::string text_of(const std::string& html) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&nbsp;", " "}, {"&nbsp", " "}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  std::string plain;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      auto e = html.find('>', i);
      plain += ' ';
      i = e == std::string::npos ? html.size() : e + 1;
      continue;
    }
    bool decoded = false;
    if (html[i] == '&') {
      for (const auto& [entity, ch] : entities) {
        if (html.compare(i, std::strlen(entity), entity) == 0) {
          plain += ch;
          i += std::strlen(entity);
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) plain += html[i++];
  }
  std::string out;
  for (char c : plain) {
    bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (blank) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text from the first `from` to the end of the next `to` after it ("" when absent).
inline std::string between(const std::string& s, const std::string& from, const std::string& to) {
  auto a = s.find(from);
  if (a == std::string::npos) return "";
  auto b = s.find(to, a + from.size());
  return s.substr(a, b == std::string::npos ? std::string::npos : b + to.size() - a);
}

// Every element `<tag ...>...</tag>` (not nested), with its tags.
inline std::vector<std::string> elements(const std::string& html, const std::string& tag) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find("<" + tag, at)) != std::string::npos) {
    char next = at + tag.size() + 1 < html.size() ? html[at + tag.size() + 1] : '>';
    if (next != '>' && next != ' ') {
      ++at;
      continue;
    }
    auto end = html.find("</" + tag + ">", at);
    if (end == std::string::npos) break;
    end += tag.size() + 3;
    out.push_back(html.substr(at, end - at));
    at = end;
  }
  return out;
}
inline std::vector<std::string> forms(const std::string& html) { return elements(html, "form"); }

// The texts of the cells of one table row.
inline std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < row.size();) {
    auto td = row.find("<td", at), th = row.find("<th", at);
    auto start = std::min(td, th);
    if (start == std::string::npos) break;
    auto open_end = row.find('>', start);
    auto close = row.find(start == td ? "</td>" : "</th>", open_end);
    if (open_end == std::string::npos || close == std::string::npos) break;
    out.push_back(text_of(row.substr(open_end + 1, close - open_end - 1)));
    at = close + 5;
  }
  return out;
}

// The value of the attribute `name` inside one tag text ("" when absent).
inline std::string attribute(const std::string& tag, const std::string& name) {
  auto at = tag.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  if (at < tag.size() && tag[at] == '"') {
    auto end = tag.find('"', at + 1);
    return tag.substr(at + 1, end - at - 1);
  }
  auto end = tag.find_first_of(" >", at);
  return tag.substr(at, end - at);
}
inline bool has_word(const std::string& tag, const std::string& word) {
  std::string upper;
  for (char c : tag) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find(" " + word) != std::string::npos;
}

// The tags `<input ...>` of a page.
inline std::vector<std::string> inputs(const std::string& html) {
  std::vector<std::string> out;
  for (auto at = html.find("<input"); at != std::string::npos; at = html.find("<input", at + 1)) {
    out.push_back(html.substr(at, html.find('>', at) - at + 1));
  }
  return out;
}

struct Option {
  std::string value, label;
  bool selected;
};
// The options of the select named `name`.
inline std::vector<Option> select_options(const std::string& html, const std::string& name) {
  std::vector<Option> out;
  for (const auto& sel : elements(html, "select")) {
    if (attribute(sel.substr(0, sel.find('>') + 1), "name") != name) continue;
    for (auto at = sel.find("<option"); at != std::string::npos; at = sel.find("<option", at + 1)) {
      auto tag_end = sel.find('>', at);
      std::string tag = sel.substr(at, tag_end - at + 1);
      auto label_end = sel.find('<', tag_end);
      out.push_back({attribute(tag, "value"), text_of(sel.substr(tag_end + 1, label_end - tag_end - 1)),
                     has_word(tag, "SELECTED")});
    }
    break;
  }
  return out;
}
// The value of the one selected option, "" when none is; "<many>" when more.
inline std::string selected_value(const std::string& html, const std::string& name) {
  std::string found;
  int n = 0;
  for (const auto& o : select_options(html, name)) {
    if (o.selected) {
      found = o.value;
      ++n;
    }
  }
  return n > 1 ? "<many>" : found;
}

// The values of every hidden field named `name`, in page order, as written.
inline std::vector<std::string> hidden_values(const std::string& html, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& tag : inputs(html)) {
    if (attribute(tag, "type") == "hidden" && attribute(tag, "name") == name) out.push_back(attribute(tag, "value"));
  }
  return out;
}

// The input named `name` (its tag), or "".
inline std::string input_named(const std::string& html, const std::string& name) {
  for (const auto& tag : inputs(html)) {
    if (attribute(tag, "name") == name) return tag;
  }
  return "";
}

}  // namespace adminprobe
