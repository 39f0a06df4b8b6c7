# Compiler flags in one place.
set(GS_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
# Bit-exact floating point: never fuse multiply and add.
add_compile_options(-ffp-contract=off)

if(WIN32)
  # True double arithmetic in SSE2 registers, never x87 extended precision; and
  # assume only the 4-byte stack alignment a host built by another compiler gives.
  add_compile_options(-msse2 -mfpmath=sse -mincoming-stack-boundary=2)
  # The C and C++ runtimes (and, for what the posix-model compilers build, winpthread)
  # linked in, so nothing but system DLLs is imported.
  add_link_options(-static -static-libgcc -static-libstdc++)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

option(GS_SANITIZE "Build the native tests with AddressSanitizer and UBSan" OFF)
option(GS_FUZZ "Build the libFuzzer targets (clang): all code instrumented, sanitizers on" OFF)
if((GS_SANITIZE OR GS_FUZZ) AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(GS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "GS_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage feedback from the library code too, not only from the fuzz entry points.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Reproducible binaries: no source folder in the code, and on Win32 no link time stamp.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
