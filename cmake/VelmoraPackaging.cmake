# What `cmake --install` puts beside the programs, and the packages that
# cpack makes from it: the Windows zip (in the MinGW-w64 build), a .tar.gz
# and a .deb elsewhere, and SHA256SUMS beside them. Two builds of one commit
# in two folders give the same bytes (see .ci/reproducible-packages.sh).

include(CMakePackageConfigHelpers)

set(CPACK_PACKAGE_CONTACT "Velmora flash tools maintainers <flash-tools@velmora.invalid>")

# Programs at the zip's top on Windows; elsewhere the folders of a Debian
# package: documents in share/doc/<package>/ with the copyright file and a
# Debian changelog, man pages compressed (gzip -9n: the same bytes every time).
if(WIN32)
  set(VELMORA_DOC_DIR .)
else()
  include(GNUInstallDirs)
  set(VELMORA_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VELMORA_PACKAGE_NAME})
  set(_velmora_date "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${VELMORA_SOURCE_DATE_EPOCH})
  string(TIMESTAMP VELMORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${_velmora_date}")
  configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)
  set(_velmora_man_pages ${PROJECT_SOURCE_DIR}/man/velmora_image.1 ${PROJECT_SOURCE_DIR}/man/velmora_image_info.1
                         ${PROJECT_SOURCE_DIR}/man/velmora_boot2_tool.1 ${PROJECT_SOURCE_DIR}/man/Velmboot_tool.1)
  find_program(VELMORA_GZIP gzip)
  if(VELMORA_GZIP)
    set(_velmora_compressed "")
    foreach(_velmora_file IN LISTS _velmora_man_pages ITEMS ${PROJECT_BINARY_DIR}/package/changelog)
      get_filename_component(_velmora_name "${_velmora_file}" NAME)
      set(_velmora_gz ${PROJECT_BINARY_DIR}/package/${_velmora_name}.gz)
      add_custom_command(
        OUTPUT ${_velmora_gz}
        COMMAND ${CMAKE_COMMAND} -DGZIP=${VELMORA_GZIP} -DIN=${_velmora_file} -DOUT=${_velmora_gz}
                -P ${PROJECT_SOURCE_DIR}/cmake/VelmoraGzip.cmake
        DEPENDS ${_velmora_file} ${PROJECT_SOURCE_DIR}/cmake/VelmoraGzip.cmake
        VERBATIM)
      list(APPEND _velmora_compressed ${_velmora_gz})
    endforeach()
    add_custom_target(velmora_compressed_documents ALL DEPENDS ${_velmora_compressed})
    list(POP_BACK _velmora_compressed _velmora_changelog)
    install(FILES ${_velmora_compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_velmora_changelog} DESTINATION ${VELMORA_DOC_DIR})
  else()
    message(WARNING "gzip not found: the man pages and the Debian changelog are installed uncompressed")
    install(FILES ${_velmora_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/package/changelog DESTINATION ${VELMORA_DOC_DIR})
  endif()
  install(FILES cmake/copyright DESTINATION ${VELMORA_DOC_DIR})
endif()
install(FILES README.md CHANGELOG.md DESTINATION ${VELMORA_DOC_DIR})
if(EXISTS ${PROJECT_SOURCE_DIR}/docs)
  # The pictures too, which the README and the docs show.
  install(DIRECTORY docs/ DESTINATION ${VELMORA_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.svg"
                                                                            PATTERN "*.png")
endif()

# What `cmake --install` needs built, but for the browser page (installed
# when it was built): the programs and the compressed documents. The quick
# start builds it, so that the tools it built install.
add_custom_target(velmora_installed_files)
add_dependencies(velmora_installed_files velmora_image velmora_image_info velmora_boot2_tool Velmboot_tool)
if(TARGET velmora_compressed_documents)
  add_dependencies(velmora_installed_files velmora_compressed_documents)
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

set(CPACK_PACKAGE_NAME ${VELMORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lay out, wrap and check flash images for Velmora microcontrollers")
set(CPACK_PACKAGE_DESCRIPTION [[
Command-line tools that lay out the flash images of a microcontroller that
starts through a second-stage bootloader, and read them back:
velmora_image builds download images and wrapped boot images from the ELF,
Intel HEX, S-record or raw files of a firmware build, writes them as binary,
Intel HEX or S-record, checks, compares, takes apart and draws them;
velmora_boot2_tool and Velmboot_tool are the original builder and wrapper;
velmora_image_info checks images. Also a CMake package for firmware
projects and a page that does the same in a web browser.]])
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

# Read by cpack: the date for every entry of every package, the wheel, the
# script that sets dates and permissions before packing, and the one that
# fixes the order, owners and modes of entries after and writes SHA256SUMS.
set(CPACK_VELMORA_SOURCE_DATE_EPOCH ${VELMORA_SOURCE_DATE_EPOCH})
# The release files that the build makes beside the packages, for
# SHA256SUMS: the Python package's wheel (python/CMakeLists.txt) and the npm
# package's tarball (npm/CMakeLists.txt), where they are built.
get_property(CPACK_VELMORA_RELEASE_FILES GLOBAL PROPERTY VELMORA_RELEASE_FILES)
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
             COMMAND ${VELMORA_GROFF} -ww -man -z ${_velmora_man_pages})
    set_tests_properties(man_pages_lint PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  else()
    add_test(NAME man_pages_lint_needs_groff COMMAND ${CMAKE_COMMAND} -E echo "man page check skipped: groff not found (apt-get install groff-base)")
    set_tests_properties(man_pages_lint_needs_groff PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
  endif()
endif()
