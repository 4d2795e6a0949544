# Read by cpack before each generator runs.

# CPack's archive writers take their dates from SOURCE_DATE_EPOCH.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VELMORA_SOURCE_DATE_EPOCH}")
endif()
