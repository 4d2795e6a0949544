# Functions that turn a firmware project's linked executables into the images
# that a device takes, with velmora_image. Included by the installed package
# (find_package(VelmoraFlashTools)) and by this source tree when another
# project adds it (add_subdirectory, FetchContent); both define the target
# VelmoraFlashTools::velmora_image first.
#
#   velmora_download_image(NAME OUTPUT file BOOT target-or-file
#                          APP1 target-or-file [ADDR1 addr] STATE1 n
#                          [APP2 target-or-file [ADDR2 addr] STATE2 n]
#                          [FORMAT bin|ihex|srec] [BASE addr]
#                          [INPUT_FORMAT auto|raw|elf|ihex|srec] [EXCLUDE_FROM_ALL])
#   velmora_boot_image(NAME OUTPUT file INPUT target-or-file
#                      [PARAMS p1 [p2 [p3 [p4]]]] [NO_SWAP]
#                      [FORMAT bin|ihex|srec] [BASE addr]
#                      [INPUT_FORMAT auto|raw|elf|ihex|srec] [EXCLUDE_FROM_ALL])
#
# Each adds the target NAME, built by `all` unless EXCLUDE_FROM_ALL is given,
# whose one custom command writes OUTPUT (relative to the current binary
# folder). An input is an executable target (its linked file, usually ELF,
# read by its sections at their load addresses, so ADDRn may be left out), a
# target made by one of these functions (its OUTPUT), or a file (relative to
# the current source folder). The command depends on exactly those files and
# on velmora_image, so a relinked application rebuilds the images made from it
# and nothing else. Numbers are written as for velmora_image: addresses as
# 0x..., since two or more bare digits are refused as ambiguous.

include_guard(GLOBAL)

# Sets <prefix>_FILE to the file that ITEM names and <prefix>_DEPENDS to what
# a command that reads it depends on.
function(_velmora_image_input fn name option item prefix)
  if(TARGET "${item}")
    get_target_property(type "${item}" TYPE)
    get_target_property(image "${item}" VELMORA_IMAGE_FILE)
    if(image)
      set(file "${image}")
      set(depends "${item}" "${image}")
    elseif(type STREQUAL "EXECUTABLE")
      set(file "$<TARGET_FILE:${item}>")
      set(depends "${item}" "$<TARGET_FILE:${item}>")
    else()
      message(FATAL_ERROR "${fn}(${name}): ${option} ${item} is a target that links no executable")
    endif()
  else()
    get_filename_component(file "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(depends "${file}")
  endif()
  set(${prefix}_FILE "${file}" PARENT_SCOPE)
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# velmora_image refuses two or more bare digits; saying so at configure time
# names the call instead of failing in the middle of a build.
function(_velmora_image_number fn name option value)
  if(value MATCHES "^[0-9][0-9]+$")
    message(FATAL_ERROR "${fn}(${name}): ${option} ${value} is ambiguous: write it as 0x${value} "
                        "(as velmora_boot2_tool reads it), or in hexadecimal after 0x")
  endif()
endfunction()

# The options that both functions share, as velmora_image's options, the
# output's absolute path, and the ALL keyword or nothing.
macro(_velmora_image_common fn)
  if(NOT arg_NAME)
    message(FATAL_ERROR "${fn}: NAME is required")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "${fn}(${arg_NAME}): OUTPUT is required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${fn}(${arg_NAME}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET VelmoraFlashTools::velmora_image)
    message(FATAL_ERROR "${fn}(${arg_NAME}): VelmoraFlashTools::velmora_image is not defined: "
                        "find_package(VelmoraFlashTools) or add the velmora flash tools' source tree first")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options "")
  if(DEFINED arg_FORMAT)
    list(APPEND options --format "${arg_FORMAT}")
  endif()
  if(DEFINED arg_BASE)
    _velmora_image_number(${fn} "${arg_NAME}" BASE "${arg_BASE}")
    list(APPEND options --base "${arg_BASE}")
  endif()
  if(DEFINED arg_INPUT_FORMAT)
    list(APPEND options --input-format "${arg_INPUT_FORMAT}")
  endif()
  set(all ALL)
  if(arg_EXCLUDE_FROM_ALL)
    set(all "")
  endif()
  set(tool "$<TARGET_FILE:VelmoraFlashTools::velmora_image>")
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
endmacro()

function(_velmora_image_target name output all)
  add_custom_target(${name} ${all} DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES VELMORA_IMAGE_FILE "${output}")
endfunction()

function(velmora_download_image)
  set(fn velmora_download_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL"
                        "NAME;OUTPUT;BOOT;APP1;ADDR1;STATE1;APP2;ADDR2;STATE2;FORMAT;BASE;INPUT_FORMAT" "")
  _velmora_image_common(${fn})
  foreach(required BOOT APP1 STATE1)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "${fn}(${arg_NAME}): ${required} is required")
    endif()
  endforeach()
  if(DEFINED arg_APP2 AND NOT DEFINED arg_STATE2)
    message(FATAL_ERROR "${fn}(${arg_NAME}): APP2 needs STATE2")
  endif()
  if(NOT DEFINED arg_APP2 AND (DEFINED arg_ADDR2 OR DEFINED arg_STATE2))
    message(FATAL_ERROR "${fn}(${arg_NAME}): ADDR2 and STATE2 need APP2")
  endif()

  _velmora_image_input(${fn} "${arg_NAME}" BOOT "${arg_BOOT}" boot)
  set(command "${tool}" build --boot "${boot_FILE}")
  set(depends ${boot_DEPENDS})
  foreach(n 1 2)
    if(NOT DEFINED arg_APP${n})
      continue()
    endif()
    _velmora_image_input(${fn} "${arg_NAME}" APP${n} "${arg_APP${n}}" app)
    list(APPEND command --app${n} "${app_FILE}")
    list(APPEND depends ${app_DEPENDS})
    if(DEFINED arg_ADDR${n})
      _velmora_image_number(${fn} "${arg_NAME}" ADDR${n} "${arg_ADDR${n}}")
      list(APPEND command --addr${n} "${arg_ADDR${n}}")
    endif()
    _velmora_image_number(${fn} "${arg_NAME}" STATE${n} "${arg_STATE${n}}")
    list(APPEND command --state${n} "${arg_STATE${n}}")
  endforeach()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${command} -o "${output}" ${options}
    DEPENDS ${depends} "${tool}"
    COMMENT "Building the download image ${shown}"
    VERBATIM)
  _velmora_image_target(${arg_NAME} "${output}" "${all}")
endfunction()

function(velmora_boot_image)
  set(fn velmora_boot_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL;NO_SWAP" "NAME;OUTPUT;INPUT;FORMAT;BASE;INPUT_FORMAT"
                        "PARAMS")
  _velmora_image_common(${fn})
  if(NOT DEFINED arg_INPUT)
    message(FATAL_ERROR "${fn}(${arg_NAME}): INPUT is required")
  endif()
  list(LENGTH arg_PARAMS count)
  if(count GREATER 4)
    message(FATAL_ERROR "${fn}(${arg_NAME}): PARAMS takes at most four numbers")
  endif()

  _velmora_image_input(${fn} "${arg_NAME}" INPUT "${arg_INPUT}" input)
  set(command "${tool}" wrap "${input_FILE}")
  if(count GREATER 0)
    list(JOIN arg_PARAMS "," params)
    list(APPEND command --params "${params}")
  endif()
  if(arg_NO_SWAP)
    list(APPEND command --no-swap)
  endif()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${command} -o "${output}" ${options}
    DEPENDS ${input_DEPENDS} "${tool}"
    COMMENT "Wrapping the boot image ${shown}"
    VERBATIM)
  _velmora_image_target(${arg_NAME} "${output}" "${all}")
endfunction()
