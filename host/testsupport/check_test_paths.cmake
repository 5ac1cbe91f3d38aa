# Run by CTest (cmake -DROOT=<source dir> -P check_test_paths.cmake): fails when a CMake file
# reaches into a tests/ folder by path, or a source includes a header through a tests/ path.
# A fixture another folder's tests need is an INTERFACE library declared by its owner
# (zq_*_testsupport); the tests link it.

# Appends "<file>: <line>" to `bad` for each line matching `regex` in the files of `globs`
# (the build folders left out).
function(find_lines regex)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ARGN})
  foreach(f IN LISTS files)
    if(NOT f MATCHES "^build/")
      file(STRINGS ${ROOT}/${f} hits REGEX "${regex}")
      foreach(h IN LISTS hits)
        string(STRIP "${h}" h)
        list(APPEND bad "${f}: ${h}")
      endforeach()
    endif()
  endforeach()
  set(bad "${bad}" PARENT_SCOPE)
endfunction()

set(bad "")
find_lines("PROJECT_SOURCE_DIR}/[^ )]*tests" ${ROOT}/*CMakeLists.txt ${ROOT}/*.cmake)
find_lines("^#include \"[^\"]*tests/" ${ROOT}/*.cpp ${ROOT}/*.h)
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "a tests/ folder reached by path (link its owner's zq_*_testsupport library instead):\n${text}")
endif()
