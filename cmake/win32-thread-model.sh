#!/bin/sh
# Compiler and linker launcher for the plug-in's own code (src/): runs the
# Win32-thread-model twin of the mingw-w64 compiler that CMake chose, so the
# DLL links no POSIX threads runtime. Programs that use std::thread keep the
# POSIX-model compiler.
compiler=$1
shift
exec "${compiler%-posix}-win32" "$@"
