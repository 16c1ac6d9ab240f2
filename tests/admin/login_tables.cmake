# The dispatcher and login, the main accounts table and the options page.
add_unit_test(admin_login_tables_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/login_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/main_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/options_test.cpp
  PROGRAMS halvik)
