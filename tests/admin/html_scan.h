// html_scan.h: the one reader of the administration pages in the tests.
// Two levels: the way a browser's form logic sees a page (its tags with
// decoded attribute values, its forms with the fields each one would post,
// list selections and text areas), and the page's text as written (element
// texts, table cells, attribute values and hidden fields as they stand in
// the markup, so that a test sees how a value was escaped). Layout and
// whitespace are ignored on purpose.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace htmlscan {

// Decodes the character references the pages write.
inline std::string decode(const std::string& s) {
  static const std::pair<const char*, char> refs[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool done = false;
    if (s[i] == '&') {
      for (const auto& [ref, c] : refs) {
        std::string r = ref;
        if (s.compare(i, r.size(), r) == 0) {
          out += c;
          i += r.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

inline std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Tag {
  std::string name;                          // lower case; "/form" for an end tag
  std::map<std::string, std::string> attrs;  // lower-case keys, decoded values
  std::size_t begin = 0, end = 0;            // offsets of "<" and after ">"
  int form = -1;                             // index of the enclosing form
  bool has(const std::string& key) const { return attrs.count(key) > 0; }
  std::string get(const std::string& key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? "" : it->second;
  }
};

inline std::vector<Tag> tags(const std::string& html) {
  std::vector<Tag> out;
  int form_count = 0, open_form = -1;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string::npos) {
    Tag t;
    t.begin = i;
    std::size_t j = i + 1;
    while (j < html.size() && !std::isspace(static_cast<unsigned char>(html[j])) && html[j] != '>') ++j;
    t.name = lower(html.substr(i + 1, j - i - 1));
    while (j < html.size() && html[j] != '>') {
      while (j < html.size() && std::isspace(static_cast<unsigned char>(html[j]))) ++j;
      if (j >= html.size() || html[j] == '>') break;
      std::size_t k = j;
      while (k < html.size() && html[k] != '=' && html[k] != '>' && !std::isspace(static_cast<unsigned char>(html[k])))
        ++k;
      std::string key = lower(html.substr(j, k - j));
      std::string value;
      if (k < html.size() && html[k] == '=') {
        ++k;
        if (k < html.size() && (html[k] == '"' || html[k] == '\'')) {
          char q = html[k];
          std::size_t e = html.find(q, k + 1);
          if (e == std::string::npos) e = html.size();
          value = html.substr(k + 1, e - k - 1);
          k = e + 1;
        } else {
          std::size_t e = k;
          while (e < html.size() && html[e] != '>' && !std::isspace(static_cast<unsigned char>(html[e]))) ++e;
          value = html.substr(k, e - k);
          k = e;
        }
      }
      if (!key.empty()) t.attrs[key] = decode(value);
      j = k > j ? k : j + 1;
    }
    t.end = j < html.size() ? j + 1 : html.size();
    if (t.name == "form") open_form = form_count++;
    t.form = open_form;
    if (t.name == "/form") open_form = -1;
    out.push_back(t);
    i = t.end;
  }
  return out;
}

struct Form {
  Tag tag;                  // the <form> tag itself
  std::vector<Tag> fields;  // input, select and textarea tags inside it
  // The value of the first field `name` (inputs only), if any.
  std::optional<std::string> value(const std::string& name) const {
    for (const auto& f : fields) {
      if (f.name == "input" && f.get("name") == name) return f.get("value");
    }
    return std::nullopt;
  }
  std::optional<Tag> field(const std::string& name) const {
    for (const auto& f : fields) {
      if (f.get("name") == name) return f;
    }
    return std::nullopt;
  }
  std::vector<std::string> submits() const {
    std::vector<std::string> out;
    for (const auto& f : fields) {
      if (f.name == "input" && lower(f.get("type")) == "submit") out.push_back(f.get("value"));
    }
    return out;
  }
};

inline std::vector<Form> forms(const std::string& html) {
  std::vector<Form> out;
  for (const auto& t : tags(html)) {
    if (t.name == "form")
      out.push_back({t, {}});
    else if (t.form >= 0 && (t.name == "input" || t.name == "select" || t.name == "textarea"))
      out[static_cast<std::size_t>(t.form)].fields.push_back(t);
  }
  return out;
}

// The options of the list `name`: their values, and those marked SELECTED.
struct Select {
  std::vector<std::string> values;
  std::vector<std::string> selected;
};
inline Select select_list(const std::string& html, const std::string& name) {
  Select s;
  bool in = false;
  for (const auto& t : tags(html)) {
    if (t.name == "select")
      in = t.get("name") == name;
    else if (t.name == "/select")
      in = false;
    else if (in && t.name == "option") {
      s.values.push_back(t.get("value"));
      if (t.has("selected")) s.selected.push_back(t.get("value"));
    }
  }
  return s;
}

// The value a browser gives the text area `name`: its content with the
// line feed right after the opening tag dropped, references decoded.
inline std::optional<std::string> textarea(const std::string& html, const std::string& name) {
  for (const auto& t : tags(html)) {
    if (t.name == "textarea" && t.get("name") == name) {
      auto close = html.find("</textarea>", t.end);
      std::string content = html.substr(t.end, close - t.end);
      if (!content.empty() && content[0] == '\n') content.erase(0, 1);
      return decode(content);
    }
  }
  return std::nullopt;
}

// The inner text of the document's title.
inline std::string title(const std::string& html) {
  auto b = html.find("<title>");
  auto e = html.find("</title>");
  if (b == std::string::npos || e == std::string::npos) return "";
  return decode(html.substr(b + 7, e - b - 7));
}

// ---------------------------------------------------------------------------
// The page as written
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// The accounts table
// ---------------------------------------------------------------------------

// The row of one account (from its first cell to its "</tr>"), the name as
// the page writes it.
inline std::string account_row(const std::string& body, const std::string& name) {
  const std::string cell = "<b>" + name + "</b></th>";
  const auto at = body.find(cell);
  if (at == std::string::npos) return "";
  const auto start = body.rfind("<tr", at);
  const auto end = body.find("</tr>", at);
  if (start == std::string::npos || end == std::string::npos) return "";
  return body.substr(start, end - start);
}
// The texts of the cells of the totals row.
inline std::vector<std::string> totals_cells(const std::string& body) { return cells(account_row(body, "TOTALS")); }

inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

}  // namespace htmlscan
