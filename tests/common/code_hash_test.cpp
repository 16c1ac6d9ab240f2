// The stored forms of the verification code: the hash every writer stores,
// and the scrambled and plain forms of earlier versions that are still read.
#include <gtest/gtest.h>

#include "code_hash.h"
#include "older_forms.h"

#include <set>

namespace {

// The shift digit stands right before the shifted code.
int shift_of(const std::string& scrambled, const std::string& code) {
  return scrambled[scrambled.size() - code.size() - 1] - '0';
}

TEST(ScrambledForm, DecodesForEveryShift) {
  const std::string codes[] = {"Admin2026!", "AAAA", std::string("\x01\x02\x07 wrap", 9), "\xff\xfe", ""};
  for (const auto& code : codes) {
    for (int shift = 1; shift <= 8; ++shift) {
      std::string s = olderforms::scrambled_code(code, shift);
      ASSERT_EQ(shift_of(s, code), shift);
      EXPECT_EQ(decode_cookie(s), code) << shift;
    }
  }
  std::string plain = "no marker here";
  EXPECT_EQ(decode_cookie(plain), "no marker here");
}

TEST(StoredCode, FormOfALine) {
  const struct {
    std::string line;
    StoredCodeForm form;
  } cases[] = {
      {hash_code("Admin2026!").value(), StoredCodeForm::hashed},
      {"$2b$05$VdRFgKOlmXU4qbBO2JYBMOf2zQ9lOJXMz/6IsoS5ZAaqa0qUIlXfu", StoredCodeForm::hashed},
      {olderforms::scrambled_code("Admin2026!"), StoredCodeForm::scrambled},
      {"Admin2026!", StoredCodeForm::plain},
      {"$ecret-code", StoredCodeForm::plain},  // a "$" that begins no setting
      {"", StoredCodeForm::plain},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_code_form(c.line), c.form) << c.line;
}

// Each form authorises its code and nothing else, and a blank code
// nothing at all.
TEST(StoredCode, WhichCodesALineAuthorises) {
  const std::string hashed = hash_code("Admin2026!").value();
  const struct {
    std::string what, line, presented;
    bool matches;
  } cases[] = {
      {"hashed", hashed, "Admin2026!", true},
      {"hashed, case", hashed, "admin2026!", false},
      {"hashed, prefix", hashed, "Admin2026", false},
      {"hashed, longer", hashed, "Admin2026!!", false},
      {"hashed, empty", hashed, "", false},
      {"hashed, the hash itself", hashed, hashed, false},
      {"scrambled", olderforms::scrambled_code("Admin2026!", 6), "Admin2026!", true},
      {"scrambled, wrong", olderforms::scrambled_code("Admin2026!", 6), "Admin2026?", false},
      {"scrambled, the line itself", "1fZqWxJbVy2kTrUsLmPoNe3GhDa1Bcd", "1fZqWxJbVy2kTrUsLmPoNe3GhDa1Bcd", false},
      {"plain", "Admin2026!", "Admin2026!", true},
      {"plain, wrong", "Admin2026!", "Admin2026", false},
      {"empty line", "", "", false},
      {"plain blank", " ", " ", false},
      {"plain tab", "\t", "\t", false},
      {"scrambled blank", olderforms::scrambled_code("  "), "  ", false},
      {"scrambled empty", olderforms::scrambled_code(""), "", false},
      {"hash of a blank", hash_code(" ").value(), " ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(code_matches(c.line, c.presented), c.matches) << c.what;
  EXPECT_FALSE(stored_code_usable(""));
  EXPECT_FALSE(stored_code_usable(" "));
  EXPECT_FALSE(stored_code_usable(olderforms::scrambled_code(" ")));
  EXPECT_TRUE(stored_code_usable(hashed));
}

// A hash is salted afresh each time and holds no form of the code.
TEST(StoredCode, HashesAreSaltedAndHoldNoFormOfTheCode) {
  const std::string code = "Admin2026!";
  std::set<std::string> hashes;
  for (int i = 0; i < 3; ++i) {
    const std::string h = hash_code(code).value();
    EXPECT_EQ(h.rfind("$y$", 0), 0u) << h;
    EXPECT_TRUE(code_matches(h, code));
    for (int shift = 0; shift <= 8; ++shift) {
      std::string form;
      for (unsigned char c : code) form += static_cast<char>(static_cast<unsigned char>(c - shift));
      EXPECT_EQ(h.find(form), std::string::npos) << shift;
    }
    hashes.insert(h);
  }
  EXPECT_EQ(hashes.size(), 3u);
}

}  // namespace
