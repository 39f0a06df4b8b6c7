// The imaging codecs of the native build are not in yet: every picture kind but
// DDS and TGA is refused, naming the build.
#include "pictures/image.h"
#include "services/platform.h"

namespace grayconv {

namespace {
[[noreturn]] void NotYet(const char *what) {
    throw Failure(std::string(what) + " is not available in this build yet (the Windows build, grayconv.exe, has it)");
}
} // namespace

Image DecodePicture(const std::vector<uint8_t> &, FileKind) { NotYet("reading this kind of picture"); }

Image DecodeDdsFaces(const std::vector<uint8_t> &, Image) { NotYet("reading block-compressed DDS"); }

std::string DescribePicture(const std::vector<uint8_t> &, PictureSize &) { NotYet("reading this kind of picture"); }

WrittenPicture WritePicture(const Surface &, ChannelFormat, OutputKind) { NotYet("writing PNG, TIFF and BMP"); }

} // namespace grayconv
