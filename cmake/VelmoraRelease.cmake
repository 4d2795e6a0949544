# What identifies a build: the version set in project(), the commit when this
# source tree is a git checkout, and the date that every program and package
# carries. Sets
#   VELMORA_COMMIT               12 hex digits of HEAD, or empty outside git
#   VELMORA_VERSION_TEXT         "1.0", or "1.0 (commit 0123456789ab)"
#   VELMORA_SOURCE_DATE_EPOCH    $ENV{SOURCE_DATE_EPOCH} if set, else the
#                                commit's date, else a fixed date
# The commit and its date depend on nothing but the commit, so two checkouts
# of one commit in two folders give the same programs and packages.

set(VELMORA_COMMIT "")
set(_velmora_commit_date "")
find_package(Git QUIET)
if(GIT_EXECUTABLE)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    RESULT_VARIABLE _velmora_git_status
    OUTPUT_VARIABLE _velmora_git_top
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # Only a checkout of this tree itself: a copy inside another project's
  # repository would otherwise take that project's commit.
  if(_velmora_git_status EQUAL 0)
    file(REAL_PATH "${_velmora_git_top}" _velmora_git_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" _velmora_source_top)
  endif()
  if(_velmora_git_status EQUAL 0 AND _velmora_git_top STREQUAL _velmora_source_top)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" log -1 --format=%h%n%ct --abbrev=12
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      RESULT_VARIABLE _velmora_git_status
      OUTPUT_VARIABLE _velmora_git_head
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(_velmora_git_status EQUAL 0 AND _velmora_git_head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
      set(VELMORA_COMMIT "${CMAKE_MATCH_1}")
      set(_velmora_commit_date "${CMAKE_MATCH_2}")
    endif()
    # A new commit or another branch configures again, so that the version
    # text never names a commit that the build is not made from.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-parse --symbolic-full-name HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE _velmora_git_ref
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    foreach(_velmora_git_file HEAD packed-refs ${_velmora_git_ref})
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" rev-parse --git-path "${_velmora_git_file}"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE _velmora_git_path
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(_velmora_git_path)
        get_filename_component(_velmora_git_path "${_velmora_git_path}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
        if(EXISTS "${_velmora_git_path}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_velmora_git_path}")
        endif()
      endif()
    endforeach()
  endif()
endif()

if(VELMORA_COMMIT)
  set(VELMORA_VERSION_TEXT "${PROJECT_VERSION} (commit ${VELMORA_COMMIT})")
else()
  set(VELMORA_VERSION_TEXT "${PROJECT_VERSION}")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(VELMORA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
elseif(_velmora_commit_date)
  set(VELMORA_SOURCE_DATE_EPOCH "${_velmora_commit_date}")
else()
  set(VELMORA_SOURCE_DATE_EPOCH 1704067200) # 2024-01-01 00:00:00 UTC
endif()
