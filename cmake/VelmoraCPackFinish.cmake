# cpack, after each package is made: the .tar.gz and the zip written again
# with their entries in name order and owned by 0:0 (CPack's TGZ and ZIP
# writers take the order of the file system's directory listing and the
# builder's user), the .deb's member modes made the same whatever the umask,
# then SHA256SUMS beside the packages, which lists every package of this
# build that exists, the Python package's wheel and the npm package's tarball.

find_program(_velmora_tar tar)
find_program(_velmora_gzip gzip)
find_program(_velmora_zip zip)
find_program(_velmora_sh sh)
set(_velmora_stage "${CPACK_TEMPORARY_DIRECTORY}")
foreach(_velmora_package IN LISTS CPACK_PACKAGE_FILES)
  if(_velmora_package MATCHES "\\.tar\\.gz$")
    if(_velmora_tar AND _velmora_gzip AND _velmora_sh)
      execute_process(
        COMMAND "${_velmora_sh}" -c [[
          set -e
          cd "$1"
          "$2" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
               --mtime="@$SOURCE_DATE_EPOCH" -cf - . | "$3" -9 -n > "$4.new"
          mv -f "$4.new" "$4"
        ]] sh "${_velmora_stage}" "${_velmora_tar}" "${_velmora_gzip}" "${_velmora_package}"
        COMMAND_ERROR_IS_FATAL ANY)
    else()
      message(WARNING "GNU tar or gzip not found: ${_velmora_package} keeps CPack's order and owners")
    endif()
  elseif(_velmora_package MATCHES "\\.deb$")
    # CPack writes the .deb's members in order, dated and owned by 0:0, but
    # gives each the permission bits of a file made under the builder's
    # umask: 0644 for all of them, in each member header's mode field.
    if(_velmora_sh)
      execute_process(
        COMMAND "${_velmora_sh}" -c [[
          set -e
          total=$(wc -c < "$1")
          offset=8
          while [ "$offset" -lt "$total" ]; do
              printf '100644  ' | dd of="$1" bs=1 seek=$((offset + 40)) conv=notrunc status=none
              size=$(dd if="$1" bs=1 skip=$((offset + 48)) count=10 status=none | tr -d ' ')
              offset=$((offset + 60 + size + size % 2))
          done
        ]] sh "${_velmora_package}"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
  elseif(_velmora_package MATCHES "\\.zip$")
    if(_velmora_zip AND _velmora_sh)
      # -X: no owners or extra times; the DOS times in UTC.
      execute_process(
        COMMAND "${_velmora_sh}" -c [[
          set -e
          cd "$1"
          rm -f "$3.new"
          find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC "$2" -X -D -9 -q "$3.new" -@
          mv -f "$3.new" "$3"
        ]] sh "${_velmora_stage}" "${_velmora_zip}" "${_velmora_package}"
        COMMAND_ERROR_IS_FATAL ANY)
    else()
      message(WARNING "zip not found: ${_velmora_package} keeps CPack's order and owners")
    endif()
  endif()
endforeach()

# The packages reach the package folder after this script: the staged ones
# are hashed (the same bytes), under their final names, beside the packages of
# this build's other generators that SHA256SUMS already lists.
set(_velmora_sums "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
set(_velmora_names "")
foreach(_velmora_package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(_velmora_name "${_velmora_package}" NAME)
  list(APPEND _velmora_names "${_velmora_name}")
  set(_velmora_path_${_velmora_name} "${_velmora_package}")
endforeach()
# The Python package's wheel and the npm package's tarball, which the build
# made beside them.
foreach(_velmora_name IN LISTS CPACK_VELMORA_RELEASE_FILES)
  if(EXISTS "${CPACK_PACKAGE_DIRECTORY}/${_velmora_name}")
    list(APPEND _velmora_names "${_velmora_name}")
    set(_velmora_path_${_velmora_name} "${CPACK_PACKAGE_DIRECTORY}/${_velmora_name}")
  endif()
endforeach()
if(EXISTS "${_velmora_sums}")
  file(STRINGS "${_velmora_sums}" _velmora_old)
  foreach(_velmora_line IN LISTS _velmora_old)
    string(REGEX REPLACE "^[0-9a-f]+  " "" _velmora_name "${_velmora_line}")
    if(NOT _velmora_name IN_LIST _velmora_names AND EXISTS "${CPACK_PACKAGE_DIRECTORY}/${_velmora_name}")
      list(APPEND _velmora_names "${_velmora_name}")
      set(_velmora_path_${_velmora_name} "${CPACK_PACKAGE_DIRECTORY}/${_velmora_name}")
    endif()
  endforeach()
endif()
list(SORT _velmora_names)
set(_velmora_text "")
foreach(_velmora_name IN LISTS _velmora_names)
  file(SHA256 "${_velmora_path_${_velmora_name}}" _velmora_hash)
  string(APPEND _velmora_text "${_velmora_hash}  ${_velmora_name}\n")
endforeach()
file(WRITE "${_velmora_sums}" "${_velmora_text}")
message(STATUS "Checksums written to ${_velmora_sums}")
