// html_scan.h: reads an administration page the way a browser's form logic
// sees it: its tags with decoded attribute values, its forms with the fields
// each one would post, list selections and text areas. Layout and
// whitespace are ignored on purpose.
#pragma once

#include <cctype>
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

inline std::size_t count(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

}  // namespace htmlscan
