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
# raw binary, app.hex Intel HEX; <dir> is the project's folder. The values
# and the inputs' contents are velmora_image's to judge, when the build runs
# it (function_values.cmake).
set(cases
  "${download} APP1 made-by-the-build.bin STATE1 1)|"
  "${download} APP1 app STATE1 1 VERIFY app.hex)|"
  "${wrap} VERIFY raw.bin)|"
  # A file's path that the build cannot be given whole.
  "${download} APP1 \"a\\;b.hex\" STATE1 1)|${d}: APP1 <dir>/a\\;b.hex: CMake cannot pass a path with a semicolon to the build"
  "velmora_download_image(NAME d OUTPUT d.bin BOOT \"old\\;1/boot.bin\" APP1 app STATE1 1)|${d}: BOOT <dir>/old\\;1/boot.bin: CMake cannot pass a path with a semicolon to the build"
  "velmora_boot_image(NAME b OUTPUT \"b\\;c.img\" INPUT app)|${b}: OUTPUT <dir>/build/b\\;c.img: CMake cannot pass a path with a semicolon to the build"
  "${wrap} VERIFY \"released\\;1.img\")|${b}: VERIFY <dir>/released\\;1.img: CMake cannot pass a path with a semicolon to the build"
  "velmora_boot_image(NAME b OUTPUT b.img INPUT $<TARGET_FILE:app>)|${b}: INPUT $<TARGET_FILE:app>: a generator expression is not taken for a file"
  "velmora_boot_image(NAME b OUTPUT $<CONFIG>/b.img INPUT app)|${b}: OUTPUT $<CONFIG>/b.img: a generator expression is not taken for a file"
  "${download} APP1 app STATE1 1 VERIFY $<CONFIG>/released.bin)|${d}: VERIFY $<CONFIG>/released.bin: a generator expression is not taken for a file"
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
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  math(EXPR index "${index} + 1")
  string(FIND "${case}" "|" bar)
  string(SUBSTRING "${case}" 0 ${bar} call)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${case}" ${bar} -1 expected)
  string(REPLACE "<dir>" "${WORK_DIR}/${index}" expected "${expected}")
  set(project "${WORK_DIR}/${index}")
  file(WRITE "${project}/raw.bin" "raw bytes")
  file(WRITE "${project}/app.hex" ":0400000001020304F2\n:00000001FF\n")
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
