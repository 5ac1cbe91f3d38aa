# Helpers shared by every folder.
#
#  zq_fw_library(NAME SOURCES... [DEPS libs...])
#     A firmware library: built for the host and, in the target build, compiled for the ARM11.
#     Firmware libraries are named fw_<name>; the host link places their data and zero-initialised
#     data in the firmware image region (see fw-image.ld).
#  zq_fw_executable(NAME SOURCES... [DEPS libs...])
#     A host program that runs firmware: linked non-PIE with its image at 0xc0100000.
#  zq_test(NAME SOURCES... [DEPS libs...])
#     A GoogleTest program; each test runs as its own process under CTest.

set(ZQ4_FW_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers)

# Every host executable is linked at a fixed address (the firmware programs must be, so that the
# image lies where the target's does): position-independent code would only add the
# __x86.get_pc_thunk calls of i386 PIC to every function that reaches a global.
if(NOT ZQ4_TARGET)
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
  # Debug sections compressed (objects and programs) and thin archives (the libraries name their
  # objects instead of copying them): the three builds with every test program stay within the disk
  # of a build machine; debuggers and the sanitizers' symbolizer read compressed sections.
  add_compile_options(-gz=zlib)
  add_link_options(-gz=zlib)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

if(ZQ4_SANITIZE AND NOT ZQ4_TARGET)
  # gcc's undefined set leaves float-to-integer conversions unchecked: they are asked for apart.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
  # line tables only: the sanitizers' reports keep file and line, and the instrumented build with
  # every test program stays well within a build machine's disk
  add_compile_options(-g1)
endif()

function(zq_fw_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(fw_${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(fw_${name} PRIVATE ${ZQ4_FW_WARNINGS})
  target_include_directories(fw_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(fw_${name} PUBLIC zq_platform PRIVATE ${A_DEPS})
  if(ZQ4_TARGET)
    target_compile_definitions(fw_${name} PUBLIC ZQ4_TARGET=1)
  endif()
endfunction()

set(ZQ4_IMAGE_BASE 0xc0100000)
set(ZQ4_FW_LDSCRIPT ${CMAKE_CURRENT_LIST_DIR}/fw-image.ld)

function(zq_fw_link_options tgt)
  set_target_properties(${tgt} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_link_options(${tgt} PRIVATE -no-pie -Wl,-Ttext-segment=${ZQ4_IMAGE_BASE}
    -Wl,-T,${ZQ4_FW_LDSCRIPT})
  if(ZQ4_SANITIZE)
    # the instrumented image's writable part above the boot chain's DRAM (see fw-image.ld)
    target_link_options(${tgt} PRIVATE -Wl,--defsym=__zq4_chain_dram_gap=1)
  endif()
  set_property(TARGET ${tgt} APPEND PROPERTY LINK_DEPENDS ${ZQ4_FW_LDSCRIPT})
endfunction()

function(zq_fw_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  zq_fw_link_options(${name})
endfunction()

# zq_test(NAME SOURCES... [DEPS libs...] [TIMEOUT seconds]): each test's time-out is 120 s unless
# the program's tests are long runs on virtual time that need more under the sanitizers.
function(zq_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  # Tests build with the firmware's warning set, as errors: an assertion under an unbraced if or
  # a mis-bracketed mask quietly tests something else.
  target_compile_options(${name} PRIVATE ${ZQ4_FW_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main)
  zq_fw_link_options(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "ZQ4_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zq_warnings_everywhere(DIR): every target of this project under DIR (host tools, benches and
# test helpers too) that sets no -Werror of its own gets the firmware's warning set, as errors.
# Called once every folder is added; sources outside the project (GoogleTest) are left alone.
function(zq_warnings_everywhere dir)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    zq_warnings_everywhere(${sub})
  endforeach()
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE ours)
  if(NOT ours)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(opts ${t} COMPILE_OPTIONS)
    if(NOT "${opts}" MATCHES "-Werror")
      target_compile_options(${t} PRIVATE ${ZQ4_FW_WARNINGS})
    endif()
  endforeach()
endfunction()

# zq_platform: the platform as firmware code sees it, the headers of platform/include and nothing
# else. On the host the services behind them are the kernel stand-in and the board: a program
# that links firmware gets them at the end of its link line, without their include folders
# (firmware code never sees soc/ or the stand-ins' own headers).
if(NOT TARGET zq_platform_headers)
  add_library(zq_platform_headers INTERFACE)
  target_include_directories(zq_platform_headers INTERFACE ${PROJECT_SOURCE_DIR}/platform/include)
  add_library(zq_platform INTERFACE)
  target_link_libraries(zq_platform INTERFACE zq_platform_headers)
  if(NOT ZQ4_TARGET)
    target_link_libraries(zq_platform INTERFACE $<LINK_ONLY:zq_kernel> $<LINK_ONLY:zq_soc>)
  endif()
endif()
