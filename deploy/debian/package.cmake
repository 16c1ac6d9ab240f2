# The Debian package banner-rotation, built from this tree with
#
#   cpack -G DEB        (in the build directory)
#
# It holds the programs, the images, the Apache configurations
# (deploy/apache.cmake, deploy/apache-prefork.conf), the wizard's settings
# in /etc/banner-rotation and the command new-verification-code in Debian's
# layout; its maintainer scripts give the directories their owners, choose
# the MPM, enable the configurations and put back on purge what they changed
# (see postinst.in, postrm.in), and run the page-view programs resident
# where /etc/default/banner-rotation asks for it. Its files are the install component "deb",
# which a plain "cmake --install" leaves out. lintian has nothing to say
# about it but what lintian-overrides explains.
set(DEB_NAME banner-rotation)
set(DEB_PROGRAM_DIR usr/lib/cgi-bin/${DEB_NAME})
set(DEB_DOC_DIR usr/share/doc/${DEB_NAME})
set(DEB_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DEB_BUILD_DIR ${CMAKE_BINARY_DIR}/debian)
set(ADS_DEB_MAINTAINER "Banner rotation maintainers <maintainers@banner-rotation.invalid>" CACHE STRING
    "The Maintainer field of the Debian package, also its changelog's signature")

install(FILES ${DEB_BUILD_DIR}/${DEB_NAME}.conf DESTINATION etc/apache2/conf-available
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/apache-prefork.conf DESTINATION etc/apache2/conf-available
        RENAME ${DEB_NAME}-prefork.conf COMPONENT deb EXCLUDE_FROM_ALL)
# The wizard's settings (the values it offers, the data directory that
# guards it): a conffile in /etc, which the wizard reads beside the
# programs through a link. The postinst makes it root:www-data, mode 0640,
# before anyone can set a secret in it.
install(FILES ${DEB_DIR}/setup.conf DESTINATION etc/${DEB_NAME} COMPONENT deb EXCLUDE_FROM_ALL)
file(CREATE_LINK /etc/${DEB_NAME}/setup.conf ${DEB_BUILD_DIR}/setup.conf SYMBOLIC)
install(FILES ${DEB_BUILD_DIR}/setup.conf DESTINATION ${DEB_PROGRAM_DIR} COMPONENT deb EXCLUDE_FROM_ALL)
# The images, and the logo and graph bar also under the names the wizard
# asks for.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/deploy/htdocs/images/ DESTINATION usr/share/${DEB_NAME}/images
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/htdocs/images/logo.gif DESTINATION usr/share/${DEB_NAME}/images
        RENAME qbsmall.gif COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/htdocs/images/graph.gif DESTINATION usr/share/${DEB_NAME}/images
        RENAME graphbar.gif COMPONENT deb EXCLUDE_FROM_ALL)
# The resident mode (off unless /etc/default/banner-rotation says RESIDENT=yes):
# its Apache configuration, the service of its pool (resident-pool, from
# resident/CMakeLists.txt) and the setting itself, a conffile.
set(PACKAGE ${DEB_NAME})
set(PROGRAM_DIR /${DEB_PROGRAM_DIR})
configure_file(${DEB_DIR}/resident.conf.in ${DEB_BUILD_DIR}/${DEB_NAME}-resident.conf @ONLY)
configure_file(${DEB_DIR}/resident.service.in ${DEB_BUILD_DIR}/${DEB_NAME}-resident.service @ONLY)
install(FILES ${DEB_BUILD_DIR}/${DEB_NAME}-resident.conf DESTINATION etc/apache2/conf-available
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${DEB_BUILD_DIR}/${DEB_NAME}-resident.service DESTINATION lib/systemd/system
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${DEB_DIR}/default DESTINATION etc/default RENAME ${DEB_NAME} COMPONENT deb EXCLUDE_FROM_ALL)
# The operator's command for a lost verification code, and its manual page.
install(TARGETS new-verification-code RUNTIME DESTINATION usr/sbin COMPONENT deb EXCLUDE_FROM_ALL)

# Files that Debian keeps compressed (gzip -9n: no name, no time stamp, so
# the same tree gives the same package).
function(deb_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${source} failed")
  endif()
endfunction()
configure_file(${DEB_DIR}/changelog ${DEB_BUILD_DIR}/changelog @ONLY)
deb_gzip(${DEB_BUILD_DIR}/changelog ${DEB_BUILD_DIR}/changelog.gz)
deb_gzip(${CMAKE_SOURCE_DIR}/updater/new-verification-code.8 ${DEB_BUILD_DIR}/new-verification-code.8.gz)
install(FILES ${DEB_BUILD_DIR}/new-verification-code.8.gz DESTINATION usr/share/man/man8
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/docs/install.md ${CMAKE_SOURCE_DIR}/docs/setup.md
              ${CMAKE_SOURCE_DIR}/docs/credentials.md ${DEB_DIR}/copyright ${DEB_BUILD_DIR}/changelog.gz
        DESTINATION ${DEB_DOC_DIR} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${DEB_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides RENAME ${DEB_NAME}
        COMPONENT deb EXCLUDE_FROM_ALL)

# The maintainer scripts, each with the shared part written into it.
file(READ ${DEB_DIR}/apache.sh APACHE_SH)
foreach(script postinst postrm)
  configure_file(${DEB_DIR}/${script}.in ${DEB_BUILD_DIR}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${DEB_DIR}/conffiles ${DEB_BUILD_DIR}/conffiles COPYONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DEB_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The first line is the summary; the rest, the long description, is
# wrapped as Debian's tools show it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "banner-ad rotation for web pages, as CGI programs for Apache\n"
    "Pages show a banner through a server-side include, a script or a frame;\n"
    "every page view picks one at random, weighted, from the page's rotation\n"
    "group. Displays and clicks are counted per account and day in plain text\n"
    "files, without a database or a daemon.\n"
    "\n"
    "One administrator manages accounts, banners, schedules, limits and groups\n"
    "in a web administration center; advertisers see their own statistics. The\n"
    "package serves the programs under /banner-rotation/ of Debian's Apache,\n"
    "with a setup wizard that offers this layout's values.")
set(CPACK_PACKAGE_CONTACT "${ADS_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships programs without their symbol tables (strip.cmake).
set(CPACK_STRIP_COMMAND ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${DEB_DIR}/strip.cmake)
# The programs are static: they need no shared library, only Apache and
# the a2enmod tools of its package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "apache2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${DEB_BUILD_DIR}/postinst ${DEB_BUILD_DIR}/postrm ${DEB_BUILD_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
