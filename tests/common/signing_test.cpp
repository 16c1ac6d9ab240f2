// The hash and message authentication code of the signed banner addresses,
// the key file and the record of used addresses.
#include <gtest/gtest.h>

#include "account_limits.h"
#include "data_files.h"
#include "dates.h"
#include "day_walk.h"
#include "lists.h"
#include "locked_files.h"
#include "logs.h"
#include "records.h"
#include "request.h"
#include "runtime.h"
#include "settings.h"
#include "status.h"
#include "summary.h"
#include "verification.h"
#include "sha256.h"
#include "signing.h"
#include "test_env.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace {

// Checks the signing of banner addresses from the hash upwards. SHA-256 and the HMAC built on it
// are held against published vectors, many of them written in hex, with bytes_of_hex supplying a
// key that is easier to give that way. Above them come the option and key files, the signature
// over the fields of an address, and the record that tells a first use from a repeated one. The
// file tests work in a temporary data directory, and the record tests pass their own times, so
// expiry is reached without waiting.
std::string bytes_of_hex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time, so "0102" gives the bytes 1 and 2. An odd last digit is ignored,
  // and a pair that does not start with a hex digit makes stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(Sha256, StandardVectors) {
  struct Case {
    std::string message, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding's edges: 55, 56 and 64 bytes.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digest_hex(sha256(c.message)), c.digest) << c.message.size();
    // Fed in uneven pieces, the digest is the same.
    Sha256 pieces;
    // The steps run 1, 3, 7, 15, 31 and so on, so the pieces start at 0, 1, 4, 11, 26 and 57 and
    // cross the 64-byte blocks at uneven places. substr shortens the last piece: for 56 bytes the
    // one at 26 holds 30. The empty message gets no update at all, only finish.
    for (std::size_t at = 0, step = 1; at < c.message.size(); at += step, step = step * 2 + 1) {
      pieces.update(std::string_view(c.message).substr(at, step));
    }
    EXPECT_EQ(digest_hex(pieces.finish()), c.digest) << c.message.size();
  }
}

TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::string key, data, mac;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {bytes_of_hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      // Truncated to 128 bits, as the test case gives it.
      {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    // Two hex digits stand for one byte, so the expected text sets the length: 64 digits ask for
    // 32 bytes, and the truncated case with 32 digits asks for 16.
    EXPECT_EQ(digest_hex(hmac_sha256(c.key, c.data), c.mac.size() / 2), c.mac) << c.data;
  }
}

class SigningFiles : public ::testing::Test {
 protected:
  testenv::TempDirs dirs;
};

TEST_F(SigningFiles, OptionIsOffUnlessTheFileSaysEnabled) {
  // A missing or empty file means off. The word counts in either case, with or without its line
  // feed.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {"Disabled\n", false}, {"Enabled\n", true}, {"enabled", true},
  };
  for (const auto& [content, on] : cases) {
    std::filesystem::remove(signing_option_file(data_directory()));
    if (content) dirs.write_data("signing.dat", *content);
    EXPECT_EQ(signing_enabled(data_directory()), on) << content.value_or("(no file)");
  }
}

TEST_F(SigningFiles, KeyIsMadeOncePrivateAndReplacedByANewOne) {
  // Reading alone makes no key; signing_key below is the call that creates one when there is none.
  EXPECT_FALSE(read_signing_key(data_directory()));
  const auto key = signing_key(data_directory());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 32u);
  struct stat st {};
  ASSERT_EQ(::stat(signing_key_file(data_directory()).c_str(), &st), 0);
  // The mask drops the file type, which st_mode holds as well, and leaves the permissions: read
  // and write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(signing_key(data_directory()), key);  // kept, not made again
  ASSERT_TRUE(make_new_signing_key(data_directory()));
  const auto fresh = read_signing_key(data_directory());
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, key);
  ASSERT_EQ(::stat(signing_key_file(data_directory()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file that holds no key is replaced, still private.
  ::chmod(signing_key_file(data_directory()).c_str(), 0644);
  // The file is now both readable by others and without a valid key, so the checks below cover the
  // new key and the return to 0600 together.
  dirs.write_data("signing.key", "not a key\n");
  const auto remade = signing_key(data_directory());
  ASSERT_TRUE(remade);
  EXPECT_NE(remade, fresh);
  ASSERT_EQ(::stat(signing_key_file(data_directory()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SigningFiles, SignatureCoversEveryField) {
  const std::string key(32, 'k');
  const std::string base = address_signature(key, 17, "acme", 1700000000, "0123456789abcdef");
  // 32 hex digits are 16 bytes, the length of the raw signatures handed to the record in the tests
  // below.
  EXPECT_EQ(base.size(), 32u);
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string others[] = {
      address_signature(std::string(32, 'j'), 17, "acme", 1700000000, "0123456789abcdef"),
      address_signature(key, 18, "acme", 1700000000, "0123456789abcdef"),
      address_signature(key, 17, "acm", 1700000000, "0123456789abcdef"),
      address_signature(key, 17, "acme", 1700000001, "0123456789abcdef"),
      address_signature(key, 17, "acme", 1700000000, "0123456789abcdee"),
      // The fields' boundaries are part of what is signed.
      address_signature(key, 1, "7\nacme", 1700000000, "0123456789abcdef"),
  };
  // Each of the first five differs from the base in a single field, so a field left out of the
  // signature would show up as an equal pair. In the last, 1 followed by "7\nacme" reads like 17,
  // a line feed and acme when the two are simply joined.
  for (const auto& other : others) EXPECT_NE(other, base);
}

// Signatures that all pick the same page of the record's first generation.
std::string crowded_signature(int i) {
  std::string s(16, '\0');
  s[0] = 5;  // page 5 in every generation
  s[8] = 7;  // the same first slot
  // The number is spread over two bytes, low one first, which keeps the signatures distinct: 700
  // becomes 188 here and 2 in the next byte.
  s[12] = static_cast<char>(i & 0xff);
  s[13] = static_cast<char>(i >> 8);
  s[15] = 1;
  return s;
}

TEST_F(SigningFiles, RecordIsExactPastAFullPage) {
  const long long now = 1700000030;
  // A page holds 256 signatures; the rest go on to the next generations.
  for (int i = 0; i < 700; ++i) {
    // At 256 to a page, 700 signatures fill two pages and put 188 on a third. Each has to be new,
    // though all of them start at the same slot.
    ASSERT_EQ(record_address_use(AddressUse::display, now, crowded_signature(i), now), FirstUse::first) << i;
  }
  for (int i = 0; i < 700; ++i) {
    // A lookup that stopped at the first full page would call the signatures after the first 256
    // new again.
    ASSERT_EQ(record_address_use(AddressUse::display, now, crowded_signature(i), now), FirstUse::again) << i;
  }
  // With full pages behind it, an unseen signature must still be told from a used one.
  EXPECT_EQ(record_address_use(AddressUse::display, now, crowded_signature(700), now), FirstUse::first);
  // Displays and clicks are separate records: a click of a shown banner counts.
  EXPECT_EQ(record_address_use(AddressUse::click, now, crowded_signature(1), now), FirstUse::first);
  // The all-zero signature is not taken for an empty slot.
  EXPECT_EQ(record_address_use(AddressUse::display, now, std::string(16, '\0'), now), FirstUse::first);
  // The second try shows that the zero signature was really stored, and not just let through.
  EXPECT_EQ(record_address_use(AddressUse::display, now, std::string(16, '\0'), now), FirstUse::again);
  // Five bytes are no signature of 16, and the answer is neither first nor again, so a caller can
  // tell that nothing was noted.
  EXPECT_EQ(record_address_use(AddressUse::display, now, "short", now), FirstUse::unrecorded);
}

TEST_F(SigningFiles, ExpiredRecordsGoWithTheNextNewFile) {
  const long long start = 1700000040;
  const std::string a = crowded_signature(1);
  ASSERT_EQ(record_address_use(AddressUse::display, start, a, start), FirstUse::first);
  ASSERT_EQ(record_address_use(AddressUse::click, start, a, start), FirstUse::first);
  // Lists the directory afresh at each call. It may be called only once a use has been recorded,
  // since the iterator throws when the directory does not exist.
  auto files = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dirs.data() + "used")) names.insert(e.path().filename());
    return names;
  };
  EXPECT_EQ(files().size(), 2u);
  // Within the window the files stay, whatever new files are made.
  const long long soon = start + 5 * 60;
  // The same signature is new again because its time, 300 seconds on, falls into the file of
  // another minute. That makes two display files and one click file.
  ASSERT_EQ(record_address_use(AddressUse::display, soon, a, soon), FirstUse::first);
  EXPECT_EQ(files().size(), 3u);
  // Long after the display window the old display files go; the click file
  // stays for its day.
  const long long later = start + 30 * 60;
  ASSERT_EQ(record_address_use(AddressUse::display, later, a, later), FirstUse::first);
  const auto left = files();
  EXPECT_EQ(left.size(), 2u);
  // Display files are named after the start of their minute, click files after the start of their
  // hour. The start time lies 840 seconds into its hour, so its click file carries 1699999200.
  EXPECT_EQ(left.count("displays_" + std::to_string(later - later % 60) + ".used"), 1u);
  EXPECT_EQ(left.count("clicks_" + std::to_string(start - start % 3600) + ".used"), 1u);
  // A foreign file in the directory stays.
  dirs.write_data("used/notes.txt", "x");
  // Two days on, the first click file is past its day, and it goes when the new click makes a file
  // of its own.
  const long long next_day = start + 2 * 24 * 3600;
  ASSERT_EQ(record_address_use(AddressUse::click, next_day, a, next_day), FirstUse::first);
  const auto last = files();
  EXPECT_EQ(last.count("notes.txt"), 1u);
  EXPECT_EQ(last.count("clicks_" + std::to_string(start - start % 3600) + ".used"), 0u);
}

}  // namespace
