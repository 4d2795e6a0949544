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
# bytes that the build makes.
#
# The values (ADDRn, STATEn, PARAMS joined by commas, FORMAT, BASE,
# INPUT_FORMAT) go to velmora_image as they are given, each as one argument,
# and it judges them and the inputs' contents when the build runs it: a
# refusal is its own message, after the command's comment that names the
# image (tests/cmake/function_values.cmake runs each value both ways).
# Numbers are written as for velmora_image: addresses as 0x..., since it
# refuses two or more bare digits as ambiguous. When the project is
# configured, the functions refuse only what velmora_image never sees,
# naming the function, NAME and the argument: an argument missing or
# unknown, an input target that links no executable, a VERIFY file missing
# or OUTPUT itself, and a file named by a path with a semicolon, which CMake
# would split in two, or by a generator expression, which is not resolved
# here (tests/cmake/function_messages.cmake).

include_guard(GLOBAL)

# Sets VAR to the absolute path of the file ITEM, relative to BASE. Refused:
# a generator expression, which is not resolved to a path here (made absolute,
# compared with OUTPUT, looked for), and a path with a semicolon, which the
# command's dependencies would split in two.
function(_velmora_image_file fn name option item base var)
  if(item MATCHES "\\$<")
    message(FATAL_ERROR "${fn}(${name}): ${option} ${item}: a generator expression is not taken for a file")
  endif()
  get_filename_component(file "${item}" ABSOLUTE BASE_DIR "${base}")
  if(file MATCHES ";")
    message(FATAL_ERROR "${fn}(${name}): ${option} ${file}: CMake cannot pass a path with a semicolon to the build")
  endif()
  set(${var} "${file}" PARENT_SCOPE)
endfunction()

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
    _velmora_image_file(${fn} "${name}" ${option} "${item}" "${CMAKE_CURRENT_SOURCE_DIR}" file)
    set(depends "${file}")
  endif()
  set(${prefix}_FILE "${file}" PARENT_SCOPE)
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# Appends OPTION and the value of the variable VALUE to the list LIST when
# VALUE is defined; velmora_image judges the value when the build runs it. A
# semicolon goes to it as $<SEMICOLON>, so that a list given as one value
# reaches it whole, as one argument, and is refused there.
function(_velmora_image_pass list option value)
  if(DEFINED ${value})
    string(REPLACE ";" "$<SEMICOLON>" text "${${value}}")
    list(APPEND ${list} ${option} "${text}")
    set(${list} "${${list}}" PARENT_SCOPE)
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
  _velmora_image_file(${fn} "${arg_NAME}" OUTPUT "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}" output)
  set(options "")
  _velmora_image_pass(options --format arg_FORMAT)
  _velmora_image_pass(options --base arg_BASE)
  _velmora_image_pass(options --input-format arg_INPUT_FORMAT)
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
  _velmora_image_file(${fn} "${name}" VERIFY "${item}" "${CMAKE_CURRENT_SOURCE_DIR}" file)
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
    _velmora_image_pass(command --addr${n} arg_ADDR${n})
    _velmora_image_pass(command --state${n} arg_STATE${n})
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

  _velmora_image_input(${fn} "${arg_NAME}" INPUT "${arg_INPUT}" input)
  set(command "${tool}" wrap "${input_FILE}")
  # The values as one --params, by commas; no values, none.
  list(JOIN arg_PARAMS "," params)
  if(NOT params STREQUAL "")
    _velmora_image_pass(command --params params)
  endif()
  if(arg_NO_SWAP)
    list(APPEND command --no-swap)
  endif()

  list(APPEND command ${options})
  _velmora_image_target(${arg_NAME} "${output}" "${all}" "${command}"
                        "Wrapping the boot image ${shown}" "${input_DEPENDS};${tool}" "${verify}")
endfunction()
