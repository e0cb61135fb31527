# Cross build for the vehicle's computer: 32-bit ARM Linux, ARMv7 with hardware
# floating point, Debian's arm-linux-gnueabihf tool chain (g++-arm-linux-gnueabihf).
# Test programs built with it run under qemu-arm-static (qemu-user-static): ctest
# starts them through the emulator, so nothing needs binfmt_misc on the machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(triple arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: a dynamically linked helper still finds the ARM loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L /usr/${triple})
