// upload.h: the banner image an account form may carry. The forms post as
// multipart/form-data; the text fields become the request's fields as if
// they had been form-encoded (parse() reads them), and the one file is kept
// apart. Its type is judged by its bytes alone, never by its name or the
// type the browser claims, and it is stored under a name made from the
// account's: nothing of the request names a path.
#pragma once

#include <optional>
#include <string>

// The largest banner image taken, and the largest multipart request.
constexpr std::size_t MAX_BANNER_BYTES = 1024 * 1024;
constexpr std::size_t MAX_MULTIPART_BYTES = MAX_BANNER_BYTES + 64 * 1024;

// True when the request is a multipart/form-data POST.
bool request_is_multipart();
// Reads a multipart/form-data body into query_string (every part without a
// file name, as "&name=value" form-encoded) and keeps the file part named
// BANNERFILE. A body larger than MAX_MULTIPART_BYTES, or one without its
// boundary, is refused with an error page, and the process exits with
// status 1 before anything is changed. Returns 1.
int get_multipart_query();

// The image file that came with the request (empty when none was chosen).
struct UploadedFile {
  bool present = false;     // a file part with a file name and content
  bool too_large = false;   // it was cut at MAX_BANNER_BYTES + 1 bytes
  std::string content;
};
const UploadedFile& uploaded_banner();

// What the bytes of an image are.
struct ImageInfo {
  const char* extension = nullptr;  // "png", "gif", "jpg", "webp"
  unsigned width = 0, height = 0;
};
// The type and size read from the bytes, or the reason they are refused
// (not an image of the four kinds, an SVG drawing, no size to be read).
struct ImageVerdict {
  std::optional<ImageInfo> image;
  std::string refusal;
};
ImageVerdict judge_image(const std::string& bytes);

// The banner file name of an account: its name with every byte but letters,
// digits, "-" and "_" as "_" (and, when that changed the name, a short
// digest of the name, so that two accounts never share one), a dot and the
// extension.
std::string banner_file_name(const std::string& account, const char* extension);
// The address of a file of the banner directory on this site, when the
// directory lies under the web server's document root ("/banners/a.png"),
// else nullopt.
std::optional<std::string> banner_directory_address(const std::string& file);
