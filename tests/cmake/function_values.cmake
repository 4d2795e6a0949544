# The image functions' values and inputs, each judged two ways that must
# agree: by a scratch project that makes one image with the function
# (configured, then built), and by velmora_image run with the same values as
# its options. Both make the same bytes, or both fail with the same message
# of velmora_image's, which holds the text that the case gives.
#   cmake -DIMAGE=<velmora_image> -DSOURCE_DIR=<the tools' source tree>
#         -DWORK_DIR=<scratch folder> [-DGENERATOR=<generator>] -P function_values.cmake
cmake_minimum_required(VERSION 3.20)

# "arguments|a part of the message", none where the image is made. A call
# whose arguments begin with INPUT is velmora_boot_image's (wrap), any other
# velmora_download_image's (build) with BOOT boot.bin. On the command line
# each keyword is its option (INPUT_FORMAT: --input-format), INPUT's file is
# the one argument, PARAMS's values are joined by commas, and every file is
# in the project's folder. raw.bin is raw; app.hex Intel HEX at 0, also after
# a blank line (blank.hex) or a UTF-8 byte order mark (bom.hex); bom.srec an
# S-record after a byte order mark and blank lines; comment.hex and
# garbage.txt are text that is no record.
set(cases
  # Numbers: 0x or 0X and hex digits, or decimal; two or more bare digits are ambiguous.
  "APP1 raw.bin ADDR1 0x10000000 STATE1 0X7f|"
  "APP1 app.hex STATE1 9 APP2 raw.bin ADDR2 0x11000000 STATE2 0xFF|"
  "APP1 app.hex STATE1 10|--state1 10 is ambiguous: write 0x10 (as velmora_boot2_tool reads it) or 0xa"
  "APP1 raw.bin ADDR1 10000000 STATE1 1|--addr1 10000000 is ambiguous: write 0x10000000"
  "APP1 raw.bin ADDR1 123456789012 STATE1 1|--addr1 123456789012 is ambiguous: write 0x56789012 (as velmora_boot2_tool reads it)"
  "APP1 app.hex STATE1 1 APP2 app.hex STATE2 300|--state2 300 is ambiguous: write 0x0 (as velmora_boot2_tool reads it)"
  "INPUT app.hex BASE 08000000|--base 08000000 is ambiguous"
  "APP1 app.hex STATE1 0x100|--state1 takes a number from 0 to 255, not 0x100"
  "APP1 raw.bin ADDR1 0x100000000 STATE1 1|--addr1 takes an address from 0 to 0xFFFFFFFF, not 0x100000000"
  "APP1 app.hex STATE1 -1|--state1 takes a number from 0 to 255, not -1"
  "APP1 app.hex STATE1 0x|--state1 takes a number from 0 to 255, not 0x"
  "INPUT app.hex FORMAT srec BASE 0xFFFFFF00|does not fit 32-bit addresses"
  # A list as one value reaches velmora_image whole.
  "APP1 raw.bin ADDR1 \"0x1\\;0x2\" STATE1 1|--addr1 takes an address from 0 to 0xFFFFFFFF, not 0x1\\;0x2"
  # Format names.
  "APP1 app.hex STATE1 1 FORMAT hex BASE 0x08000000|"
  "APP1 app.hex STATE1 1 FORMAT elf|--format takes bin, ihex or srec, not elf"
  "INPUT app.hex INPUT_FORMAT bin|--input-format takes auto, raw, elf, ihex or srec, not bin"
  "APP1 app.hex STATE1 1 INPUT_FORMAT IHEX|not IHEX"
  "INPUT raw.bin INPUT_FORMAT raw FORMAT srec NO_SWAP|"
  # PARAMS: up to four numbers, decimal or 0x.
  "INPUT app.hex PARAMS 0x10 255 007 0|"
  "INPUT app.hex PARAMS 1,2|"
  "INPUT app.hex PARAMS 1 2 3 256|--params takes up to four numbers from 0 to 255, not 1,2,3,256"
  "INPUT app.hex PARAMS 1 2 3 4 5|not 1,2,3,4,5"
  "INPUT app.hex PARAMS \"1\\;2\" 3|not 1\\;2,3"
  # Inputs told by content, and their load addresses.
  "APP1 blank.hex STATE1 1|"
  "APP1 bom.hex STATE1 1 APP2 bom.srec STATE2 2|"
  "APP1 comment.hex STATE1 1|comment.hex: its name says Intel HEX, but line 1 is not an Intel HEX record"
  "APP1 garbage.txt STATE1 1|garbage.txt: a raw binary needs --addr1 for its load address"
  "APP1 raw.bin STATE1 1|raw.bin: a raw binary needs --addr1 for its load address"
  "APP1 app.hex ADDR1 0x10000000 STATE1 1|--addr1 0x10000000 is not the file's lowest address 0x00000000"
  "APP1 app.hex ADDR1 0x10000000 STATE1 1 APP2 app.hex STATE2 2 INPUT_FORMAT raw|app.hex: a raw binary needs --addr2"
)
set(keywords BOOT APP1 ADDR1 STATE1 APP2 ADDR2 STATE2 FORMAT BASE INPUT_FORMAT INPUT PARAMS NO_SWAP)

if(NOT GENERATOR)
  set(GENERATOR "Unix Makefiles")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
string(ASCII 239 187 191 bom)
set(hex ":0400000001020304F2\n:00000001FF\n")
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} args)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  set(function velmora_boot_image)
  if(NOT args MATCHES "^INPUT ")
    set(function velmora_download_image)
    set(args "BOOT boot.bin ${args}")
  endif()
  set(project "${WORK_DIR}/${index}")
  file(WRITE "${project}/boot.bin" "boot")
  file(WRITE "${project}/raw.bin" "raw bytes")
  file(WRITE "${project}/app.hex" "${hex}")
  file(WRITE "${project}/blank.hex" "\n${hex}")
  file(WRITE "${project}/bom.hex" "${bom}${hex}")
  file(WRITE "${project}/bom.srec" "${bom}\r\n\nS107000001020304EE\nS9030000FC\n")
  file(WRITE "${project}/comment.hex" "# an application\n${hex}")
  file(WRITE "${project}/garbage.txt" "garbage\n")
  file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.20)
project(scratch LANGUAGES NONE)
add_executable(VelmoraFlashTools::velmora_image IMPORTED)
set_target_properties(VelmoraFlashTools::velmora_image PROPERTIES IMPORTED_LOCATION \"${IMAGE}\")
include(\"${SOURCE_DIR}/cmake/VelmoraFlashTools.cmake\")
${function}(NAME image OUTPUT out.bin ${args})
")

  # The command line: a value with a semicolon stays one argument.
  separate_arguments(words UNIX_COMMAND "${args}")
  set(command build)
  if(function STREQUAL "velmora_boot_image")
    set(command wrap)
  endif()
  set(keyword "")
  set(params "")
  foreach(word IN LISTS words)
    string(REPLACE ";" "\\;" word "${word}")
    if(word IN_LIST keywords)
      set(keyword ${word})
      string(TOLOWER "--${word}" option)
      string(REPLACE "_" "-" option "${option}")
      if(NOT word MATCHES "^(INPUT|PARAMS)$")
        list(APPEND command ${option})
      endif()
    elseif(keyword STREQUAL "PARAMS")
      string(APPEND params ",${word}")
    elseif(keyword MATCHES "^(BOOT|APP[12]|INPUT)$")
      list(APPEND command "${project}/${word}")
    else()
      list(APPEND command "${word}")
    endif()
  endforeach()
  if(NOT params STREQUAL "")
    string(SUBSTRING "${params}" 1 -1 params)
    list(APPEND command --params "${params}")
  endif()

  # The function's build, then velmora_image writing the same output.
  set(output "${project}/build/out.bin")
  execute_process(COMMAND "${CMAKE_COMMAND}" -G "${GENERATOR}" -S "${project}" -B "${project}/build"
                  RESULT_VARIABLE configured OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT configured EQUAL 0)
    message(SEND_ERROR "${function}(${args})\nmust configure, but:\n${log}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/build"
                  RESULT_VARIABLE built OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(EXISTS "${output}")
    file(RENAME "${output}" "${project}/built.bin")
  endif()
  execute_process(COMMAND "${IMAGE}" ${command} -o "${output}"
                  RESULT_VARIABLE ran OUTPUT_QUIET ERROR_VARIABLE error)
  string(REGEX MATCH "^[^\n]+" message "${error}")

  set(problem "")
  if(expected STREQUAL "")
    if(NOT built EQUAL 0 OR NOT ran EQUAL 0)
      set(problem "must make the image both ways")
    else()
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${project}/built.bin" "${output}"
                      RESULT_VARIABLE differ)
      if(NOT differ EQUAL 0)
        set(problem "made different images")
      endif()
    endif()
  elseif(built EQUAL 0 OR ran EQUAL 0)
    set(problem "must fail both ways with: ${expected}")
  elseif(NOT message MATCHES "^velmora_image: .")
    set(problem "velmora_image gave no message")
  else()
    string(FIND "${message}" "${expected}" at)
    string(FIND "${log}" "${message}" in_log)
    if(at EQUAL -1)
      set(problem "must fail with: ${expected}")
    elseif(in_log EQUAL -1)
      set(problem "the build must fail with velmora_image's message")
    endif()
  endif()
  if(problem)
    list(JOIN command " " shown)
    message(SEND_ERROR "${function}(${args}) ${problem}\n"
                       "the build (status ${built}):\n${log}\n"
                       "velmora_image ${shown} (status ${ran}):\n${error}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases count)
if(failures)
  message(FATAL_ERROR "${failures} of ${count} cases not as expected")
endif()
message(STATUS "${count} cases: the functions and velmora_image agree")
