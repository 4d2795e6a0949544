# What `cmake --install` puts beside the programs, and the packages that
# cpack makes from it: the Windows zip (in the MinGW-w64 build), a .tar.gz
# and a .deb elsewhere, and SHA256SUMS beside them. Two builds of one commit
# in two folders give the same bytes (see .ci/reproducible-packages.sh).

include(CMakePackageConfigHelpers)

# Programs at the zip's top on Windows; elsewhere the usual folders.
if(WIN32)
  set(VELMORA_DOC_DIR .)
else()
  include(GNUInstallDirs)
  set(VELMORA_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
  install(FILES man/velmora_image.1 man/velmora_image_info.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES README.md CHANGELOG.md DESTINATION ${VELMORA_DOC_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY docs/ DESTINATION ${VELMORA_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.svg")
endif()

# The CMake package: imported targets for the programs and the image
# functions. Relocatable: the programs are found from the package's own place.
set(VELMORA_PACKAGE_DIR lib/cmake/VelmoraFlashTools)
configure_package_config_file(cmake/VelmoraFlashToolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/VelmoraFlashToolsConfig.cmake
  INSTALL_DESTINATION ${VELMORA_PACKAGE_DIR})
# The programs run on the build machine whatever the consuming project
# compiles for (a 32-bit device, usually): no check of pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/VelmoraFlashToolsConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/package/VelmoraFlashToolsConfig.cmake
              ${PROJECT_BINARY_DIR}/package/VelmoraFlashToolsConfigVersion.cmake
              cmake/VelmoraFlashTools.cmake
        DESTINATION ${VELMORA_PACKAGE_DIR})

set(CPACK_PACKAGE_NAME velmora-flash-tools)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lay out, wrap and check flash images for Velmora microcontrollers")
set(CPACK_PACKAGE_CONTACT "Velmora flash tools maintainers <flash-tools@velmora.invalid>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME "velmora-flash-tools-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.invalid/flash-tools")
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELMORA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

# Read by cpack: the date for every entry of every package, the script that
# sets dates and permissions before packing, and the one that fixes the order,
# owners and modes of entries after and writes SHA256SUMS.
set(CPACK_VELMORA_SOURCE_DATE_EPOCH ${VELMORA_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/VelmoraCPackOptions.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VelmoraCPackStage.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VelmoraCPackFinish.cmake)
include(CPack)

# The man pages as man -l shows them: groff in its strictest warning mode
# must have nothing to say.
if(VELMORA_BUILD_TESTS AND NOT WIN32)
  find_program(VELMORA_GROFF groff)
  if(VELMORA_GROFF)
    add_test(NAME man_pages_lint
             COMMAND ${VELMORA_GROFF} -ww -man -z ${PROJECT_SOURCE_DIR}/man/velmora_image.1
                     ${PROJECT_SOURCE_DIR}/man/velmora_image_info.1)
    set_tests_properties(man_pages_lint PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    add_test(NAME man_pages_lint_needs_groff COMMAND ${CMAKE_COMMAND} -E echo "man page check skipped: groff not found (apt-get install groff-base)")
    set_tests_properties(man_pages_lint_needs_groff PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
  endif()
endif()
