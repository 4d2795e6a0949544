# For a project that cross-compiles (a firmware project) and adds this source
# tree with add_subdirectory or FetchContent: its compiler makes programs for
# the device, so the tools are built for the machine that runs the build, by a
# build of this tree of their own with the host's compiler, and given to the
# project as the same imported targets that the installed package defines.

include(ExternalProject)

set(_velmora_host_dir "${CMAKE_CURRENT_BINARY_DIR}/host-tools")
if(CMAKE_HOST_WIN32)
  set(_velmora_host_suffix .exe)
else()
  set(_velmora_host_suffix "")
endif()
set(_velmora_host_programs
    velmora_image velmora_image/velmora_image
    velmora_image_info image_info/velmora_image_info
    velmora_boot2_tool boot2_tools/velmora_boot2_tool
    Velmboot_tool boot_wrapper/Velmboot_tool)
set(_velmora_host_files "")
set(_velmora_host_names "")
list(LENGTH _velmora_host_programs _velmora_count)
math(EXPR _velmora_last "${_velmora_count} - 1")
foreach(_velmora_i RANGE 0 ${_velmora_last} 2)
  math(EXPR _velmora_j "${_velmora_i} + 1")
  list(GET _velmora_host_programs ${_velmora_i} _velmora_name)
  list(GET _velmora_host_programs ${_velmora_j} _velmora_path)
  set(_velmora_file "${_velmora_host_dir}/${_velmora_path}${_velmora_host_suffix}")
  list(APPEND _velmora_host_names ${_velmora_name})
  list(APPEND _velmora_host_files "${_velmora_file}")
  set(_velmora_file_${_velmora_name} "${_velmora_file}")
endforeach()

# BUILD_ALWAYS: the inner build notices changes to these sources itself and
# leaves the programs untouched when there are none, so images are not made
# again for nothing.
ExternalProject_Add(velmora_host_tools
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${_velmora_host_dir}"
  CMAKE_ARGS -DVELMORA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_velmora_host_files}
  USES_TERMINAL_BUILD ON)

foreach(_velmora_name IN LISTS _velmora_host_names)
  add_executable(VelmoraFlashTools::${_velmora_name} IMPORTED GLOBAL)
  set_target_properties(VelmoraFlashTools::${_velmora_name} PROPERTIES
    IMPORTED_LOCATION "${_velmora_file_${_velmora_name}}")
  add_dependencies(VelmoraFlashTools::${_velmora_name} velmora_host_tools)
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/VelmoraFlashTools.cmake")
