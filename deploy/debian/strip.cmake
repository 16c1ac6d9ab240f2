# Run by cpack before it builds the package (CPACK_PRE_BUILD_SCRIPTS): the
# programs without their symbols, and without the compilers' notes, as
# Debian's own tools strip them.
file(GLOB_RECURSE programs LIST_DIRECTORIES false
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/lib/cgi-bin/*.exe ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/sbin/*
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/lib/banner-rotation/*
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/cgi-bin/*.exe ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/sbin/*
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/lib/banner-rotation/*)
if(NOT programs)
  message(FATAL_ERROR "no programs to strip under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_STRIP_COMMAND} --remove-section=.comment --remove-section=.note --strip-unneeded
                          ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()
