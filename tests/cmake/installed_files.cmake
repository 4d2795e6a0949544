# What `cmake --install` puts in a prefix: every program with its man page,
# and no installed document that points at a file that is not installed.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P installed_files.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
set(prefix "${WORK_DIR}/prefix")

set(missing "")
file(GLOB programs RELATIVE "${prefix}/bin" "${prefix}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no program installed in ${prefix}/bin")
endif()
foreach(program IN LISTS programs)
  if(NOT EXISTS "${prefix}/share/man/man1/${program}.1.gz" AND NOT EXISTS "${prefix}/share/man/man1/${program}.1")
    string(APPEND missing "\n  ${program}: no man page in share/man/man1")
  endif()
endforeach()

# Markdown links and pictures, [text](target) and ![text](target), that name
# a file of their own: not a web address, not an anchor of the same file.
file(GLOB_RECURSE documents "${prefix}/*.md")
foreach(document IN LISTS documents)
  file(READ "${document}" text)
  get_filename_component(folder "${document}" DIRECTORY)
  file(RELATIVE_PATH name "${prefix}" "${document}")
  # Square brackets group a CMake list's items: none stays in the text.
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REGEX MATCHALL ">[(][^);]+[)]" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^>[(]([^)#]*).*$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS "${folder}/${target}")
      string(APPEND missing "\n  ${name} points at ${target}, which is not installed")
    endif()
  endforeach()
endforeach()
if(missing)
  message(FATAL_ERROR "installed in ${prefix}:${missing}")
endif()
