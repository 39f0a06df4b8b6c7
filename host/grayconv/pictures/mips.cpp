/*
 * Builds a texture's smaller levels one from another and resizes single levels. The chain's length
 * is settled and its total size checked before any level is dropped or built. Each level then
 * yields bytes for the image and, while more levels follow, float planes that feed the next one.
 * Those planes may already be narrowed to the next level's width, and a flag carried between
 * rounds records which kind they are.
 */
#include "pictures/mips.h"

#include <algorithm>

namespace grayconv {

int32_t ChainLength(int32_t textureType, uint32_t width, uint32_t height, int32_t depth, int32_t levels) {
    const int32_t full = FullChainLength(textureType, width, height, depth);
    return levels <= 0 ? full : std::min(levels, full);
}

namespace {
std::optional<uint64_t> ChainBytes(int32_t textureType, uint32_t width, uint32_t height, int32_t depth, int32_t count) {
    std::optional<uint64_t> total = 0;
    // Four bytes per pixel, summed over the levels: a 4 x 4 2D texture with 3 levels takes 64 + 16
    // + 4 = 84 bytes. An overflow at one level leaves the total empty from there on.
    for (int32_t level = 0; level < count; ++level)
        total = CheckedAdd(total, CheckedMul(CheckedMul(MipSize(width, level), MipSize(height, level)),
                                             uint64_t(FacesAt(textureType, depth, level)) * 4));
    return total;
}
} // namespace

void CheckChainSize(int32_t textureType, uint32_t width, uint32_t height, int32_t depth, int32_t count) {
    const std::optional<uint64_t> total = ChainBytes(textureType, width, height, depth, count);
    if (total && *total <= kMaxPixelBytes) return;
    // Tries ever shorter chains until one fits. It ends at 0 when not even level 0 fits, and the
    // message then leaves out the -m hint.
    int32_t fits = count - 1;
    for (std::optional<uint64_t> bytes; fits > 0; --fits)
        if ((bytes = ChainBytes(textureType, width, height, depth, fits)) && *bytes <= kMaxPixelBytes) break;
    throw Failure("the chain of " + std::to_string(count) + " levels needs " +
                  (total ? ByteCountText(*total) : std::string("more than 64 bits of bytes")) +
                  ", more than the pixel memory limit of " + ByteCountText(kMaxPixelBytes) +
                  (fits > 0 ? "; -m " + std::to_string(fits) + " fits" : ""));
}

int32_t BuildMipChain(Image &image, int32_t levels, const FilterOptions &options) {
    const bool volume = image.textureType == kTextureVolume;
    const bool shapeOk = image.textureType == kTexture2D ? image.depth == 1
                         : image.textureType == kTextureCube ? image.depth == 6
                                                             : volume && image.depth >= 1;
    if (image.channelFormat != Channel8 || !shapeOk || image.levels.empty() ||
        int32_t(image.levels[0].size()) != image.depth)
        throw Failure("a mip chain is built only for 8-bit 2D textures, cube maps of six faces and volumes");
    const int32_t count = ChainLength(image.textureType, image.width, image.height, image.depth, levels);
    if (count == 1) {
        image.levels.resize(1);
        return 1;
    }
    // Must come before the resize below, so that a refused chain leaves the image's existing
    // levels untouched.
    CheckChainSize(image.textureType, image.width, image.height, image.depth, count);
    // From here levels.back() is the level above the one being built, starting with level 0.
    image.levels.resize(1);
    // The level above in the filter's working space, so that no level is rounded
    // twice; filtered across to this level's width already unless a volume's
    // depth made it.
    std::vector<Plane> above;
    bool aboveAcross = false;
    for (int32_t level = 1; level < count; ++level) {
        const uint32_t w = MipSize(image.width, level), h = MipSize(image.height, level);
        // Refers into image.levels, so it must not be used after the push_back below, which may
        // move the elements.
        const std::vector<Surface> &bytesAbove = image.levels.back();
        const int32_t faces = FacesAt(image.textureType, image.depth, level);
        std::vector<Plane> next(bytesAbove.size());
        std::vector<Surface> surfaces;
        // Taken only while the slice count still shrinks. A volume of 4 slices has 4, 2, 1, 1:
        // levels 1 and 2 come here, while level 3 is filtered slice by slice like a 2D texture.
        if (volume && size_t(faces) != bytesAbove.size()) {
            for (size_t k = 0; k < bytesAbove.size(); ++k)
                next[k] = above.empty() ? Resample(bytesAbove[k], w, h, options) : Resample(above[k], w, h, options);
            // Every slice has this level's width and height by now, so the depth pass can combine
            // them value by value.
            next = ResampleDepth(next, uint32_t(faces), options);
            for (const Plane &plane : next) surfaces.push_back(ToSurface(plane, options));
            // These planes have this level's width, so the next level still has to be filtered
            // across.
            aboveAcross = false;
        } else {
            // The last level is needed as bytes only.
            const bool last = level + 1 == count;
            // Kept planes have this level's height but the next one's width. From a width of 8,
            // level 1 is 4 wide and keeps planes 2 wide, which level 2 only has to filter down.
            const uint32_t nextWidth = MipSize(image.width, level + 1);
            for (size_t k = 0; k < bytesAbove.size(); ++k) {
                Plane *keep = last ? nullptr : &next[k];
                // Nothing is kept from above at level 1 alone, which therefore reads level 0's
                // bytes; later levels read floats.
                surfaces.push_back(above.empty()  ? ResampleToBytes(bytesAbove[k], w, h, options, keep, nextWidth)
                                   : aboveAcross ? DownToBytes(above[k], h, options, keep, nextWidth)
                                                 : ResampleToBytes(above[k], w, h, options, keep, nextWidth));
            }
            aboveAcross = true;
        }
        image.levels.push_back(std::move(surfaces));
        above = std::move(next);
    }
    return count;
}

Surface ResizeBgra8(const Surface &source, uint32_t width, uint32_t height, const FilterOptions &options) {
    CheckReadSize(width, height, 4);
    return ResampleToBytes(source, width, height, options);
}

} // namespace grayconv
