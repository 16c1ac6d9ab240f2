// upload.cpp: the multipart body of the account forms and the banner image
// it may carry (see upload.h).
#include "upload.h"

#include "pages.h"
#include "request.h"
#include "settings.h"
#include "sha256.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cctype>

namespace {

// Filled at most once, by get_multipart_query. The first non-empty file sent in BANNERFILE wins,
// and later ones are ignored.
UploadedFile banner;

// Ends the process, so the checks in get_multipart_query need no return after calling it. It runs
// before main begins the page capture, which is why it flushes its own output.
void refuse_request(const std::string& why) {
  print_error_page("ERROR", why + " Nothing was changed.");
  std::fflush(stdout);
  std::exit(1);
}

// The value of `key="..."` in a Content-Disposition header line.
std::optional<std::string> disposition_value(std::string_view header, std::string_view key) {
  const std::string wanted = std::string(key) + "=\"";
  // In form-data; name="BANNERFILE"; filename="a.png" the key name matches twice; the match inside
  // filename has an e before it and is passed over.
  for (std::size_t at = header.find(wanted); at != std::string_view::npos; at = header.find(wanted, at + 1)) {
    // A whole parameter name: "name" is not the end of "filename".
    if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ';') continue;
    const auto start = at + wanted.size();
    const auto end = header.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(header.substr(start, end - start));
  }
  return std::nullopt;
}

// These readers check no bounds: the caller makes sure that the last byte read exists. The casts
// keep a byte such as 0xFF from being sign-extended where char is signed.
unsigned be16(const std::string& b, std::size_t at) {
  return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
}
unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
unsigned le24(const std::string& b, std::size_t at) {
  return le16(b, at) | (static_cast<unsigned char>(b[at + 2]) << 16);
}
unsigned be32(const std::string& b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }

std::optional<ImageInfo> jpeg_size(const std::string& b) {
  // Starts behind the two bytes FF D8, which judge_image has already matched, and walks from
  // segment to segment until a frame header gives the size.
  std::size_t i = 2;
  while (i + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[i]) != 0xFF) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(b[i + 1]);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      i += 2;
      continue;
    }
    const unsigned length = be16(b, i + 2);
    // The length counts its own two bytes, so a smaller value is malformed.
    if (length < 2) return std::nullopt;
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions).
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Behind marker, length and a precision byte come the height at i + 5 and the width at i +
      // 7, so i + 8 is the last byte needed.
      if (i + 9 > b.size()) return std::nullopt;
      return ImageInfo{"jpg", be16(b, i + 7), be16(b, i + 5)};
    }
    // The marker's two bytes are not in the length: a segment at 2 with length 16 is followed by
    // one at 20.
    i += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageInfo> webp_size(const std::string& b) {
  // Byte 29 is the last one any of the three layouts reads, so this one check covers them all.
  if (b.size() < 30) return std::nullopt;
  const std::string chunk = b.substr(12, 4);
  if (chunk == "VP8 " && static_cast<unsigned char>(b[23]) == 0x9D && static_cast<unsigned char>(b[24]) == 0x01 &&
      static_cast<unsigned char>(b[25]) == 0x2A) {
    return ImageInfo{"webp", le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (chunk == "VP8L" && static_cast<unsigned char>(b[20]) == 0x2F) {
    // Width and height, each less one, are packed in 14 bits each from the lowest bit up: 2B 41 3E
    // 00 gives 0x3E412B, so 299 + 1 = 300 wide and 249 + 1 = 250 high.
    const unsigned bits = static_cast<unsigned>(le24(b, 21)) | (static_cast<unsigned char>(b[24]) << 24);
    return ImageInfo{"webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") return ImageInfo{"webp", le24(b, 24) + 1, le24(b, 27) + 1};
  return std::nullopt;
}

// True when the bytes begin (after a byte-order mark and blanks) like an
// XML or SVG document.
bool looks_like_markup(const std::string& b) {
  std::size_t i = b.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < b.size() && std::strchr(" \t\r\n", b[i])) ++i;
  return i < b.size() && b[i] == '<';
}

}  // namespace

// Must be true before get_multipart_query is called, since that reads CONTENT_TYPE without testing
// for null.
bool request_is_multipart() {
  const char* type = std::getenv("CONTENT_TYPE");
  return request_is_post() && type && std::string_view(type).starts_with("multipart/form-data");
}

const UploadedFile& uploaded_banner() { return banner; }

// Turns the text fields into form-encoded pairs in query_string and puts the image in banner. A
// body that breaks off keeps the parts completed before the break; the return value is 1 even
// then.
int get_multipart_query() {
  const std::string_view type = std::getenv("CONTENT_TYPE");
  const auto b = type.find("boundary=");
  if (b == std::string_view::npos) refuse_request("The form was sent without the boundary of its parts.");
  std::string boundary(type.substr(b + 9));
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  if (boundary.empty() || boundary.size() > 200) refuse_request("The form was sent without the boundary of its parts.");

  const char* length_text = std::getenv("CONTENT_LENGTH");
  const long long length = length_text ? std::strtoll(length_text, nullptr, 10) : 0;
  // Tested before the body is allocated, so the declared length cannot claim more memory than the
  // limit.
  if (length < 0 || static_cast<unsigned long long>(length) > MAX_MULTIPART_BYTES) {
    refuse_request("The form is larger than " + std::to_string(MAX_MULTIPART_BYTES / 1024) +
                   " KB: a banner image may have at most " + std::to_string(MAX_BANNER_BYTES / 1024) + " KB.");
  }
  std::string body(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  // One read may deliver only part of the body. End of input or an error leaves it short, and the
  // resize below drops the unfilled zero bytes.
  while (got < body.size()) {
    ssize_t n = ::read(STDIN_FILENO, body.data() + got, body.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  body.resize(got);

  query_string.assign(1, '&');  // not = "&": g++ 12 warns wrongly about it
  std::string delimiter = "--";
  delimiter += boundary;
  // The first delimiter may open the body, so it is sought without the line break that the later
  // ones need.
  std::size_t at = body.find(delimiter);
  while (at != std::string::npos) {
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) break;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") == 0) at += 2;
    const auto headers_end = body.find("\r\n\r\n", at);
    if (headers_end == std::string::npos) break;
    const std::string_view headers(body.data() + at, headers_end - at);
    const auto content_start = headers_end + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content. A part
    // without a following delimiter is dropped, so a cut-off image is never taken.
    const auto next = body.find("\r\n" + delimiter, content_start);
    if (next == std::string::npos) break;
    std::string content = body.substr(content_start, next - content_start);
    const auto name = disposition_value(headers, "name");
    const auto filename = disposition_value(headers, "filename");
    if (name && filename) {
      if (*name == "BANNERFILE" && !filename->empty() && !content.empty() && !banner.present) {
        banner.present = true;
        banner.too_large = content.size() > MAX_BANNER_BYTES;
        // One byte above the limit is kept, so the stored content still measures as too large
        // without holding the whole file.
        if (banner.too_large) content.resize(MAX_BANNER_BYTES + 1);
        banner.content = std::move(content);
      }
    } else if (name) {
      // A field's text ends at its first NUL byte, as in a form-encoded body.
      if (auto nul = content.find('\0'); nul != std::string::npos) content.resize(nul);
      // The leading & is already there, so the first field adds none: two fields give &a=1&b=2.
      if (query_string.size() > 1) query_string += '&';
      query_string += form_encode(*name) + "=" + form_encode(content);
    }
    // Steps over the line break, so that at stands on the delimiter's dashes as the loop expects.
    at = next + 2;
  }
  return 1;
}

// Judges by the leading bytes alone, never by a file name or declared type. The verdict holds
// either the image's kind and size or a message for the user.
ImageVerdict judge_image(const std::string& b) {
  const char* const KINDS = "Choose a PNG, GIF, JPEG or WebP image.";
  std::optional<ImageInfo> info;
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
    info = ImageInfo{"png", be32(b, 16), be32(b, 20)};
  } else if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
    info = ImageInfo{"gif", le16(b, 6), le16(b, 8)};
  } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
             static_cast<unsigned char>(b[2]) == 0xFF) {
    info = jpeg_size(b);
    if (!info) return {std::nullopt, "The file begins like a JPEG image, but its size cannot be read. " + std::string(KINDS)};
  } else if (b.size() >= 16 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) {
    info = webp_size(b);
    if (!info) return {std::nullopt, "The file begins like a WebP image, but its size cannot be read. " + std::string(KINDS)};
  } else if (looks_like_markup(b)) {
    return {std::nullopt, "SVG drawings (and other markup) are not taken: a drawing can carry scripts. " + std::string(KINDS)};
  } else {
    return {std::nullopt, "The file is not an image of a kind banners use. " + std::string(KINDS)};
  }
  // Headers can state any number, so sides of 1 to 10000 pass and 0 or 10001 are refused.
  if (info->width == 0 || info->height == 0 || info->width > 10000 || info->height > 10000) {
    return {std::nullopt, "The image's width and height cannot be right (" + std::to_string(info->width) + " x " +
                              std::to_string(info->height) + "). " + KINDS};
  }
  return {info, ""};
}

std::string banner_file_name(const std::string& account, const char* extension) {
  std::string name;
  for (unsigned char c : account) name += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
  // Built by appending: g++ 12 warns wrongly about a literal prepended to a
  // string.
  if (name != account) {
    // Different accounts can become the same plain name: a.b turns into a_b, which may itself be
    // an account. The digest of the unaltered name tells them apart; a name that needed no
    // replacement gets none.
    name += '-';
    name += digest_hex(sha256(account), 4);
  }
  name += '.';
  return name + extension;
}

std::optional<std::string> banner_directory_address(const std::string& file) {
  const char* root_env = std::getenv("DOCUMENT_ROOT");
  if (!root_env || !*root_env || settings().ABS_BANNER.empty()) return std::nullopt;
  std::string root = root_env, directory = settings().ABS_BANNER;
  // With closing slashes, a root /var/www does not match /var/www2/banners, while /var/www/banners
  // leaves banners/ and gives the address /banners/.
  add_slash(root);
  add_slash(directory);
  if (!directory.starts_with(root)) return std::nullopt;
  std::string path = "/";
  path += directory.substr(root.size());
  static const char PLAIN[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._~-";
  // Characters that would need escaping in an address, and steps to a parent directory, give no
  // address. Only the directory is checked here; file is appended as it comes.
  if (path.find_first_not_of(PLAIN) != std::string::npos || path.find("/../") != std::string::npos) return std::nullopt;
  return path + file;
}
