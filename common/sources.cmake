# The shared runtime's source files, relative to common/. The runtime's
# library (common/CMakeLists.txt) and the fuzz targets (tests/fuzz), which
# compile it with their own instrumentation, both build from this list.
set(COMMON_SOURCE_FILES
  request.cpp
  settings.cpp
  data_files.cpp
  file_lines.cpp
  records.cpp
  locked_files.cpp
  lists.cpp
  dates.cpp
  verification.cpp
  code_hash.cpp
  sessions.cpp
  key_files.cpp
  logs.cpp
  day_walk.cpp
  summary.cpp
  account_limits.cpp
  counting.cpp
  pages.cpp
  page_frame.cpp
  runtime.cpp
  text_formats.cpp
  sha256.cpp
  signing.cpp
  used_addresses.cpp
  visitor_cap.cpp
  robot_filter.cpp
  audit_log.cpp
  resident.cpp
  page_view_program.cpp)
