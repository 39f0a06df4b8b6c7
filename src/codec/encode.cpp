/*
 * Encodes a texture set into a packed gray/alpha format, level by level. CompressTexture allocates
 * and labels the destination, looks up the format and hands an EncodeFace to WalkLevels. For a
 * level, Allocate computes the packed sizes and keeps them in sizes_, which Convert and the
 * progress callback then read, so Allocate must succeed before Convert runs.
 */
#include "codec/catalogue.h"
#include "codec/codec.h"
#include "codec/kernels.h"
#include "codec/luminance.h"
#include "codec/sizes.h"
#include "codec/walk.h"

namespace grayscale::codec {
namespace {

class EncodeFace {
public:
    // Keeps references to host, format and source, which must outlive it. A copy's luminance_
    // could still point into the first object's own_.
    EncodeFace(const HostCalls &host, const FormatInfo &format, const TextureSet &source,
               const CompressParams &params)
        : host_(host), format_(format), path_(BestPath()),
          luminance_(SharedLuminance(params, own_)),
          source_(source) {}

    bool Allocate(const TextureLevel &source, TextureLevel &destination) {
        sizes_ = EncodeSizesFor(source.width, source.height, format_.BitsPerPixel());
        if (!sizes_) return false;
        if (!host_.AllocatePackedLevel(&destination, sizes_->width, sizes_->height,
                                       sizes_->byteSize))
            return false;
        // Null data passes only for a level of zero bytes.
        return destination.data || sizes_->byteSize == 0;
    }

    bool Convert(int32_t level, const TextureLevel &source, TextureLevel &destination) {
        // A level with pixels but no data has nothing to encode from.
        if (!source.data && source.width != 0 && source.height != 0) return false;
        level_ = level;
        // Rows of width 0 pack nothing, yet each is reported.
        const PackLevelJob job{static_cast<const uint8_t *>(source.data),
                               static_cast<uint8_t *>(destination.data),
                               uint32_t(sizes_->width),
                               uint32_t(sizes_->height),
                               size_t(sizes_->stride),
                               &luminance_,
                               host_.HasReportProgress() ? &RowDone : nullptr,
                               this};
        LevelPackerFor(format_, job.width, path_)(job);
        return true;
    }

    void EndLevel() {}

private:
    static void RowDone(void *context, uint32_t row) {
        const auto &self = *static_cast<const EncodeFace *>(context);
        // Rows count from 0, so with 4 rows the reports are 0, 25, 50 and 75, and 100 is not
        // reached here. Division by zero cannot occur, as a finished row implies a height of at
        // least 1.
        self.host_.ReportProgress(float(double(row) * 100.0 / double(self.sizes_->height)),
                                  self.level_, self.source_.levelCount);
    }

    const HostCalls &host_;
    const FormatInfo &format_;
    SimdPath path_;
    std::optional<Luminance> own_; // declared before luminance_, which may refer to it
    const Luminance &luminance_;
    const TextureSet &source_;
    std::optional<EncodeSizes> sizes_;
    int32_t level_ = 0;
};

} // namespace

int32_t CompressTexture(const HostCalls &host, const TextureSet &source, TextureSet &destination,
                        const CompressParams &params) {
    if (!host.AllocateTextureSet(&destination, ChannelPacked, Opaque, source.textureType,
                                 source.width, source.height, source.depth))
        return ResultFailed;
    destination.maskByte = source.maskByte;
    destination.fourCC = params.dwFourCC;
    destination.flags = 0;
    const FormatInfo *format = FindFormat(params.dwFourCC);
    // Formats that are not encodable have null packers, and Convert calls the packer without
    // checking it, so they must be turned away here.
    if (!format || !format->encodable) return ResultFailed;

    EncodeFace face(host, *format, source, params);
    return WalkLevels(host, source, destination, face);
}

} // namespace grayscale::codec
