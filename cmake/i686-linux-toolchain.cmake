# The 32-bit bench: Linux on i686 with the host's multilib GCC, so that the
# bench's kernel runs zel.sys itself. Position-dependent, because the loader's
# thunks call the bench's routines directly.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(ZELSIM_ARCH_FLAGS -m32)
set(CMAKE_C_FLAGS_INIT "-m32 -march=i686 -fno-pie")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=i686 -fno-pie")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
