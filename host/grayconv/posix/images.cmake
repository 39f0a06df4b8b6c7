# The native imaging codecs (posix/platform_images.cpp, tiff_images.cpp, bitmap_images.cpp) on Debian's image
# libraries, added to grayconv_files: libpng and libtiff as Wine's own codecs
# use them (the same files written, the same pixels read), libjpeg-turbo,
# giflib, stb_image for BMP and libsquish for BC1 to BC3.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GS_STB REQUIRED IMPORTED_TARGET stb)
# Debian's libsquish.pc names a missing include folder: found by hand instead.
find_path(GS_SQUISH_INCLUDE_DIR squish.h REQUIRED)
find_library(GS_SQUISH_LIBRARY squish REQUIRED)
target_sources(grayconv_files PRIVATE ${CMAKE_CURRENT_LIST_DIR}/platform_images.cpp ${CMAKE_CURRENT_LIST_DIR}/tiff_images.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/bitmap_images.cpp)
target_link_libraries(grayconv_files PUBLIC PNG::PNG JPEG::JPEG TIFF::TIFF GIF::GIF PkgConfig::GS_STB ${GS_SQUISH_LIBRARY})
target_include_directories(grayconv_files PRIVATE ${GS_SQUISH_INCLUDE_DIR})
