#include "codec/catalogue.h"
#include "codec/codec.h"
#include "codec/kernels.h"
#include "codec/sizes.h"
#include "codec/walk.h"

namespace grayscale::codec {
namespace {

class DecodeFace {
public:
    DecodeFace(const HostCalls &host, const FormatInfo &format, const TextureSet &source)
        : host_(host), format_(format), unpack_(UnpackerFor(format)), width_(source.width),
          height_(source.height) {}

    bool Allocate(const TextureLevel &source, TextureLevel &destination) {
        // A face without data keeps the running size.
        if (source.data) {
            width_ = source.width;
            height_ = source.height;
        }
        data_ = static_cast<const uint8_t *>(source.data);
        sizes_ = DecodeSizesFor(width_, height_, format_.BitsPerPixel(),
                                format_.DecodedBytesPerPixel());
        if (!sizes_) return false;
        if (!host_.AllocateLevel(&destination, width_, height_, format_.DecodedChannelFormat(),
                                 format_.DecodedDataType()))
            return false;
        return destination.data || sizes_->destinationBytes == 0;
    }

    bool Convert(int32_t, const TextureLevel &, TextureLevel &destination) {
        if (sizes_->destinationBytes == 0) return true;
        if (!data_) return false; // nothing to decode from, and no earlier data is reused
        auto *out = static_cast<uint8_t *>(destination.data);
        const uint8_t *in = data_;
        // A small level whose rows follow one another in the source, as they
        // do in the destination, decodes as one row, which fills whole
        // vectors. Small: under the size of a row that goes past the cache,
        // so that no row of it would have.
        if (uint64_t(sizes_->sourceStride) * 8 == uint64_t(width_) * format_.BitsPerPixel() &&
            sizes_->destinationBytes < kStreamedRowBytes) {
            unpack_(in, out, width_ * height_);
            return true;
        }
        for (uint32_t row = 0; row < height_; ++row) {
            unpack_(in, out, width_);
            in += sizes_->sourceStride;
            out += sizes_->destinationStride;
        }
        return true;
    }

    void EndLevel() {
        width_ = HalveRunning(width_);
        height_ = HalveRunning(height_);
    }

private:
    const HostCalls &host_;
    const FormatInfo &format_;
    UnpackRowFn unpack_;
    uint32_t width_, height_; // the running size
    const uint8_t *data_ = nullptr;
    std::optional<DecodeSizes> sizes_;
};

} // namespace

int32_t DecompressTexture(const HostCalls &host, const TextureSet &source,
                          TextureSet &destination) {
    if (!host.AllocateTextureSet(&destination, Channel8, Opaque, source.textureType, source.width,
                                 source.height, source.depth))
        return ResultFailed;
    destination.maskByte = source.maskByte;
    const FormatInfo *format = FindFormat(source.fourCC);
    if (!format) return ResultFailed;

    destination.channelFormat = format->DecodedChannelFormat();
    destination.dataType = format->DecodedDataType();
    destination.fourCC = 0;
    destination.auxCode = 0;
    DecodeFace face(host, *format, source);
    return WalkLevels(host, source, destination, face);
}

} // namespace grayscale::codec
