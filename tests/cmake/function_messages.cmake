# The image functions' refusals when a project is configured: each case is a
# scratch project that makes one call, and configuring it must fail with
# exactly the message given, or succeed where none is given.
#   cmake -DSOURCE_DIR=<the tools' source tree> -DWORK_DIR=<scratch folder>
#         [-DGENERATOR=<generator>] -P function_messages.cmake

set(d "velmora_download_image(d)")
set(b "velmora_boot_image(b)")
set(download "velmora_download_image(NAME d OUTPUT d.bin BOOT boot")
set(wrap "velmora_boot_image(NAME b OUTPUT b.img INPUT app")
# "call|message"; `app` and `boot` are executables, `lib` a library, raw.bin a
# raw binary, app.hex Intel HEX, bom.srec S-record after a byte order mark.
set(cases
  "${download} APP1 app STATE1 1 APP2 app.hex STATE2 0xFF FORMAT hex BASE 0x08000000)|"
  "${download} APP1 raw.bin ADDR1 0x10000000 STATE1 9 APP2 bom.srec STATE2 0)|"
  "${download} APP1 made-by-the-build.bin STATE1 1)|"
  "${wrap} PARAMS 0x10 255 007 0 NO_SWAP INPUT_FORMAT elf FORMAT srec)|"
  "${download} APP1 app STATE1 1 VERIFY app.hex)|"
  "${wrap} VERIFY raw.bin)|"
  # Two or more bare digits: both readings, the decimal one only when in range.
  "${download} APP1 app ADDR1 10000000 STATE1 1)|${d}: ADDR1 10000000 is ambiguous: write 0x10000000 (as velmora_boot2_tool reads it) or 0x989680"
  "${download} APP1 app ADDR1 123456789012 STATE1 1)|${d}: ADDR1 123456789012 is ambiguous: write 0x56789012 (as velmora_boot2_tool reads it)"
  "${download} APP1 app STATE1 10)|${d}: STATE1 10 is ambiguous: write 0x10 (as velmora_boot2_tool reads it) or 0xa"
  "${download} APP1 app STATE1 1 APP2 app STATE2 300)|${d}: STATE2 300 is ambiguous: write 0x0 (as velmora_boot2_tool reads it)"
  "${wrap} BASE 08000000)|${b}: BASE 08000000 is ambiguous: write 0x8000000 (as velmora_boot2_tool reads it) or 0x7a1200"
  # Numbers out of range or malformed.
  "${download} APP1 app ADDR1 0x100000000 STATE1 1)|${d}: ADDR1 takes an address from 0 to 0xFFFFFFFF, not 0x100000000"
  "${download} APP1 app ADDR1 0x STATE1 1)|${d}: ADDR1 takes an address from 0 to 0xFFFFFFFF, not 0x"
  "${download} APP1 app STATE1 0x100)|${d}: STATE1 takes a number from 0 to 255, not 0x100"
  "${download} APP1 app STATE1 -1)|${d}: STATE1 takes a number from 0 to 255, not -1"
  "${wrap} PARAMS 1 2 3 256)|${b}: PARAMS takes up to four numbers from 0 to 255, not 1 2 3 256"
  "${wrap} PARAMS 1 2 3 4 5)|${b}: PARAMS takes up to four numbers from 0 to 255, not 1 2 3 4 5"
  # A raw binary without its load address.
  "${download} APP1 raw.bin STATE1 1)|${d}: APP1 raw.bin: a raw binary needs ADDR1 for its load address"
  "${download} APP1 app ADDR1 0x10000000 STATE1 1 APP2 app.hex STATE2 2 INPUT_FORMAT raw)|${d}: APP2 app.hex: a raw binary needs ADDR2 for its load address"
  # Format names.
  "${download} APP1 app STATE1 1 FORMAT elf)|${d}: FORMAT takes bin, ihex or srec, not elf"
  "${wrap} INPUT_FORMAT bin)|${b}: INPUT_FORMAT takes auto, raw, elf, ihex or srec, not bin"
  # Arguments missing, unknown, or not what they must be.
  "velmora_download_image(OUTPUT d.bin)|velmora_download_image: NAME is required"
  "velmora_boot_image(NAME b INPUT app)|${b}: OUTPUT is required"
  "velmora_boot_image(NAME b OUTPUT b.img)|${b}: INPUT is required"
  "velmora_download_image(NAME d OUTPUT d.bin APP1 app STATE1 1)|${d}: BOOT is required"
  "${download} STATE1 1)|${d}: APP1 is required"
  "${download} APP1 app)|${d}: STATE1 is required"
  "${download} APP1 app STATE1 1 APP2 app)|${d}: APP2 needs STATE2"
  "${download} APP1 app STATE1 1 STATE2 1)|${d}: ADDR2 and STATE2 need APP2"
  "${download} APP1 app STATE1 1 SPEED 3)|${d}: unknown arguments: SPEED 3"
  "${download} APP1 lib STATE1 1)|${d}: APP1 lib is a target that links no executable"
  # The released image to verify: given, existing, and not the build's own output.
  "${wrap} VERIFY)|${b}: VERIFY needs the released image to compare with"
  "${download} APP1 app STATE1 1 VERIFY released.bin)|${d}: VERIFY released.bin: no such file"
  "${wrap} VERIFY build/b.img)|${b}: VERIFY build/b.img is OUTPUT, the image that the build writes: give a released image"
)

if(NOT GENERATOR)
  set(GENERATOR "Unix Makefiles")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
string(ASCII 239 187 191 bom)
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} call)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  set(project "${WORK_DIR}/${index}")
  file(WRITE "${project}/raw.bin" "raw bytes")
  file(WRITE "${project}/app.hex" ":0400000001020304F2\n:00000001FF\n")
  file(WRITE "${project}/bom.srec" "${bom}S1070000010203046E\nS9030000FC\n")
  file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.20)
project(scratch LANGUAGES NONE)
enable_testing()
foreach(program VelmoraFlashTools::velmora_image boot app)
  add_executable(\${program} IMPORTED)
  set_target_properties(\${program} PROPERTIES IMPORTED_LOCATION \"\${CMAKE_CURRENT_SOURCE_DIR}/program\")
endforeach()
add_library(lib INTERFACE)
include(\"${SOURCE_DIR}/cmake/VelmoraFlashTools.cmake\")
${call}
")
  execute_process(COMMAND "${CMAKE_COMMAND}" -G "${GENERATOR}" -S "${project}" -B "${project}/build"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake indents a message's lines by two spaces and wraps it at blanks.
  set(message "")
  if(output MATCHES "\\(message\\):\n((  [^\n]*\n)+)")
    string(STRIP "${CMAKE_MATCH_1}" message)
    string(REPLACE "\n  " " " message "${message}")
  endif()
  if(expected STREQUAL "" AND NOT status EQUAL 0)
    message(SEND_ERROR "${call}\nmust configure, but:\n${output}")
    math(EXPR failures "${failures} + 1")
  elseif(NOT expected STREQUAL "" AND (status EQUAL 0 OR NOT message STREQUAL expected))
    message(SEND_ERROR "${call}\nmust fail with:\n  ${expected}\nbut gave:\n${output}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH cases count)
if(failures)
  message(FATAL_ERROR "${failures} of ${count} calls not as expected")
endif()
message(STATUS "${count} calls configured or refused as expected")
