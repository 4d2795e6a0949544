# cpack, before each package is made from the staged files: the same
# permissions and dates whoever builds it, wherever (CPack keeps the file
# system's, which follow the umask and the time of the build).
find_program(_velmora_find find)
find_program(_velmora_touch touch)
find_program(_velmora_chmod chmod)
if(_velmora_find AND _velmora_touch AND _velmora_chmod)
  execute_process(COMMAND "${_velmora_chmod}" -R u+rwX,go+rX,go-w "${CPACK_TEMPORARY_DIRECTORY}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${_velmora_find}" "${CPACK_TEMPORARY_DIRECTORY}" -exec
                          "${_velmora_touch}" -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
else()
  message(WARNING "find, touch or chmod not found: the packages keep the staged files' dates and permissions")
endif()
