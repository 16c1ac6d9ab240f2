# The account editor, new account form, banner view and gallery, and the
# rotation group pages.
add_unit_test(admin_editors_groups_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/editors_groups_test.cpp
  PROGRAMS halvik)
