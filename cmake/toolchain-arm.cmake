# Target build: compile the firmware for the ARM1136JF-S against newlib. Nothing is linked.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm1136jf-s")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm1136jf-s -fno-exceptions -fno-rtti")
set(ZQ4_TARGET ON CACHE BOOL "" FORCE)
