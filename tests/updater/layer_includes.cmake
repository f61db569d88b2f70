# Fails when a file of the updater includes a header by a path ("../x.h",
# "extract/x.h"): the layers' include directories are what keeps an include
# from running upward, and a path would walk around them.
file(GLOB_RECURSE sources "${UPDATER_DIR}/*.h" "${UPDATER_DIR}/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\\\][^\"]*\"")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH name "${UPDATER_DIR}" "${source}")
    list(APPEND offenders "${name}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listed)
  message(FATAL_ERROR "Includes by path in the updater:\n  ${listed}")
endif()
