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
#                          [INPUT_FORMAT auto|raw|elf|ihex|srec] [EXCLUDE_FROM_ALL]
#                          [VERIFY file])
#   velmora_boot_image(NAME OUTPUT file INPUT target-or-file
#                      [PARAMS p1 [p2 [p3 [p4]]]] [NO_SWAP]
#                      [FORMAT bin|ihex|srec] [BASE addr]
#                      [INPUT_FORMAT auto|raw|elf|ihex|srec] [EXCLUDE_FROM_ALL]
#                      [VERIFY file])
#
# Each adds the target NAME, built by `all` unless EXCLUDE_FROM_ALL is given,
# whose one custom command writes OUTPUT (relative to the current binary
# folder). An input is an executable target (its linked file, usually ELF,
# read by its sections at their load addresses, so ADDRn may be left out), a
# target made by one of these functions (its OUTPUT), or a file (relative to
# the current source folder). The command depends on exactly those files and
# on velmora_image, so a relinked application rebuilds the images made from it
# and nothing else. VERIFY adds the test NAME_verify (add_test: the project
# calls enable_testing()), which runs the same command with --verify file in
# place of -o: ctest then fails unless the file (a released image, binary,
# Intel HEX or S-record, relative to the current source folder) holds the
# bytes that the build makes. Numbers are written as for velmora_image:
# addresses as 0x..., since two or more bare digits are refused as ambiguous.
# Every argument is checked when the project is configured, and a refusal
# names the function, NAME and the argument
# (tests/cmake/function_messages.cmake).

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

# Numbers are checked as velmora_image reads them, with its messages, when
# the project is configured, so that a refusal names the call and its
# argument instead of failing in the middle of a build: 0x and hex digits, or
# decimal digits, from 0 to MAX (255 or 4294967295). Two or more bare digits
# are ambiguous, since velmora_boot2_tool reads them as hex (its last eight
# digits): the message gives both readings, as the command line does.
function(_velmora_image_number fn name option value max)
  if(max EQUAL 255)
    set(range "a number from 0 to 255")
  else()
    set(range "an address from 0 to 0xFFFFFFFF")
  endif()
  set(refusal "${fn}(${name}): ${option}")
  if(value MATCHES "^[0-9][0-9]+$")
    string(LENGTH "${value}" length)
    set(last "${value}")
    if(length GREATER 8)
      math(EXPR skip "${length} - 8")
      string(SUBSTRING "${value}" ${skip} 8 last)
    endif()
    math(EXPR as_hex "0x${last} & ${max}" OUTPUT_FORMAT HEXADECIMAL)
    set(message "${refusal} ${value} is ambiguous: write ${as_hex} (as velmora_boot2_tool reads it)")
    string(REGEX MATCH "[1-9][0-9]*" digits "${value}") # without leading zeros
    string(LENGTH "${digits}" length)
    if(length LESS_EQUAL 10)
      math(EXPR decimal "0${digits}")
      if(decimal LESS_EQUAL max)
        math(EXPR decimal "${decimal}" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND message " or ${decimal}")
      endif()
    endif()
    message(FATAL_ERROR "${message}")
  endif()
  set(valid OFF)
  if(value MATCHES "^[0-9]$")
    set(valid ON)
  elseif(value MATCHES "^0[xX][0-9a-fA-F]+$")
    string(REGEX MATCH "[1-9a-fA-F][0-9a-fA-F]*" digits "${value}") # without 0x and leading zeros
    string(LENGTH "${digits}" length)
    if(length LESS_EQUAL 8)
      math(EXPR number "0x0${digits}")
      if(number LESS_EQUAL max)
        set(valid ON)
      endif()
    endif()
  endif()
  if(NOT valid)
    message(FATAL_ERROR "${refusal} takes ${range}, not ${value}")
  endif()
endfunction()

# A name that velmora_image takes for an option: one of NAMES, which TEXT
# lists as its message does.
function(_velmora_image_name fn name option value names text)
  if(NOT value IN_LIST names)
    message(FATAL_ERROR "${fn}(${name}): ${option} takes ${text}, not ${value}")
  endif()
endfunction()

# True in VAR when the file that ITEM names is read as a raw binary: given as
# raw, or told by content (neither the ELF magic nor the start of an Intel HEX
# or S-record line, after a UTF-8 byte order mark) when it exists already. A
# file made during the build is told when velmora_image reads it.
function(_velmora_image_is_raw var item file input_format)
  set(raw OFF)
  if(input_format STREQUAL "raw")
    set(raw ON)
  elseif(input_format STREQUAL "auto" AND NOT TARGET "${item}" AND EXISTS "${file}")
    file(READ "${file}" head LIMIT 7 HEX)
    string(REGEX REPLACE "^efbbbf" "" head "${head}")
    set(hex_digit "(3[0-9]|4[1-6]|6[1-6])")
    if(NOT head MATCHES "^7f454c46" AND NOT head MATCHES "^3a${hex_digit}"
       AND NOT head MATCHES "^533[0-9]${hex_digit}")
      set(raw ON)
    endif()
  endif()
  set(${var} ${raw} PARENT_SCOPE)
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
  if("VERIFY" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${fn}(${arg_NAME}): VERIFY needs the released image to compare with")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    list(JOIN arg_UNPARSED_ARGUMENTS " " unknown)
    message(FATAL_ERROR "${fn}(${arg_NAME}): unknown arguments: ${unknown}")
  endif()
  if(NOT TARGET VelmoraFlashTools::velmora_image)
    message(FATAL_ERROR "${fn}(${arg_NAME}): VelmoraFlashTools::velmora_image is not defined: "
                        "find_package(VelmoraFlashTools) or add the velmora flash tools' source tree first")
  endif()
  get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options "")
  if(DEFINED arg_FORMAT)
    _velmora_image_name(${fn} "${arg_NAME}" FORMAT "${arg_FORMAT}" "bin;ihex;hex;srec" "bin, ihex or srec")
    list(APPEND options --format "${arg_FORMAT}")
  endif()
  if(DEFINED arg_BASE)
    _velmora_image_number(${fn} "${arg_NAME}" BASE "${arg_BASE}" 4294967295)
    list(APPEND options --base "${arg_BASE}")
  endif()
  set(input_format auto)
  if(DEFINED arg_INPUT_FORMAT)
    _velmora_image_name(${fn} "${arg_NAME}" INPUT_FORMAT "${arg_INPUT_FORMAT}" "auto;raw;elf;ihex;srec"
                        "auto, raw, elf, ihex or srec")
    set(input_format "${arg_INPUT_FORMAT}")
    list(APPEND options --input-format "${arg_INPUT_FORMAT}")
  endif()
  set(all ALL)
  if(arg_EXCLUDE_FROM_ALL)
    set(all "")
  endif()
  set(tool "$<TARGET_FILE:VelmoraFlashTools::velmora_image>")
  file(RELATIVE_PATH shown "${CMAKE_BINARY_DIR}" "${output}")
  set(verify "")
  if(DEFINED arg_VERIFY)
    _velmora_image_verified(${fn} "${arg_NAME}" "${arg_VERIFY}" "${output}" verify)
  endif()
endmacro()

# The released image that VERIFY names, in VAR as an absolute path: a file
# that exists when the project is configured, and not OUTPUT, which the build
# itself writes.
function(_velmora_image_verified fn name item output var)
  get_filename_component(file "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(file STREQUAL output)
    message(FATAL_ERROR "${fn}(${name}): VERIFY ${item} is OUTPUT, the image that the build writes: "
                        "give a released image")
  endif()
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "${fn}(${name}): VERIFY ${item}: no such file")
  endif()
  set(${var} "${file}" PARENT_SCOPE)
endfunction()

# The target NAME that makes OUTPUT with COMMAND (without -o), and with
# VERIFY, the test NAME_verify that runs COMMAND with --verify instead.
function(_velmora_image_target name output all command comment depends verify)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${command} -o "${output}"
    DEPENDS ${depends}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${name} ${all} DEPENDS "${output}")
  set_target_properties(${name} PROPERTIES VELMORA_IMAGE_FILE "${output}")
  if(NOT verify STREQUAL "")
    add_test(NAME ${name}_verify COMMAND ${command} --verify "${verify}")
  endif()
endfunction()

function(velmora_download_image)
  set(fn velmora_download_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL"
                        "NAME;OUTPUT;BOOT;APP1;ADDR1;STATE1;APP2;ADDR2;STATE2;FORMAT;BASE;INPUT_FORMAT;VERIFY" "")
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
      _velmora_image_number(${fn} "${arg_NAME}" ADDR${n} "${arg_ADDR${n}}" 4294967295)
      list(APPEND command --addr${n} "${arg_ADDR${n}}")
    else()
      _velmora_image_is_raw(raw "${arg_APP${n}}" "${app_FILE}" "${input_format}")
      if(raw)
        message(FATAL_ERROR "${fn}(${arg_NAME}): APP${n} ${arg_APP${n}}: a raw binary needs ADDR${n} "
                            "for its load address")
      endif()
    endif()
    _velmora_image_number(${fn} "${arg_NAME}" STATE${n} "${arg_STATE${n}}" 255)
    list(APPEND command --state${n} "${arg_STATE${n}}")
  endforeach()

  list(APPEND command ${options})
  _velmora_image_target(${arg_NAME} "${output}" "${all}" "${command}"
                        "Building the download image ${shown}" "${depends};${tool}" "${verify}")
endfunction()

function(velmora_boot_image)
  set(fn velmora_boot_image)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL;NO_SWAP" "NAME;OUTPUT;INPUT;FORMAT;BASE;INPUT_FORMAT;VERIFY"
                        "PARAMS")
  _velmora_image_common(${fn})
  if(NOT DEFINED arg_INPUT)
    message(FATAL_ERROR "${fn}(${arg_NAME}): INPUT is required")
  endif()
  # Decimal or 0x, as the original wrapper reads decimal: never ambiguous.
  list(LENGTH arg_PARAMS count)
  set(valid ON)
  foreach(param IN LISTS arg_PARAMS)
    set(value 256)
    if(param MATCHES "^0*([0-9]?[0-9]?[0-9])$")
      math(EXPR value "${CMAKE_MATCH_1}")
    elseif(param MATCHES "^0[xX]0*([0-9a-fA-F]?[0-9a-fA-F])$")
      math(EXPR value "0x${CMAKE_MATCH_1}")
    endif()
    if(value GREATER 255)
      set(valid OFF)
    endif()
  endforeach()
  if(count GREATER 4 OR NOT valid)
    list(JOIN arg_PARAMS " " text)
    message(FATAL_ERROR "${fn}(${arg_NAME}): PARAMS takes up to four numbers from 0 to 255, not ${text}")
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

  list(APPEND command ${options})
  _velmora_image_target(${arg_NAME} "${output}" "${all}" "${command}"
                        "Wrapping the boot image ${shown}" "${input_DEPENDS};${tool}" "${verify}")
endfunction()
