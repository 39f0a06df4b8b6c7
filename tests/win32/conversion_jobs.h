// Conversions as a host makes them all day: one job is one decode or encode of
// a texture made from a seed, through the reference host and the DLL's
// exports, and its output is everything the plug-in produced. The same job
// gives the same output every time it runs.
#pragma once

#include "codec/catalogue.h"
#include "dll_plugin.h"
#include "reference_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace conversion_jobs {

struct Job {
    bool encode = false;
    const grayscale::codec::FormatInfo *format = nullptr;
    int32_t textureType = 0; // 0 2D, 1 cube, 2 volume
    uint32_t width = 1, height = 1;
    int32_t depth = 1, levels = 1;
    uint32_t seed = 1;
    // Encoding: option text on the job's own record (the format always comes from it),
    // or the plug-in's defaults (params null) with "+FourCC <name>" as the text.
    bool ownRecord = true;
    const char *optionText = nullptr;
};

struct Output {
    int32_t result = ResultFailed;
    TextureSet set{}; // the destination record; hostWord and hostBytes are the host's
    std::vector<std::vector<uint8_t>> bytes; // every level and face, level by level
    bool guardsIntact = false;               // no byte written outside the buffers
    bool operator==(const Output &o) const {
        return result == o.result && set.channelFormat == o.set.channelFormat &&
               set.dataType == o.set.dataType && set.textureType == o.set.textureType &&
               set.flags == o.set.flags && set.maskByte == o.set.maskByte &&
               set.fourCC == o.set.fourCC && set.width == o.set.width &&
               set.height == o.set.height && set.depth == o.set.depth && bytes == o.bytes;
    }
    bool operator!=(const Output &o) const { return !(*this == o); }
};

inline std::string Describe(const Job &j) {
    return std::string(j.encode ? "encode " : "decode ") + j.format->name + " type " +
           std::to_string(j.textureType) + " " + std::to_string(j.width) + "x" +
           std::to_string(j.height) + "x" + std::to_string(j.depth) + ", " +
           std::to_string(j.levels) + " levels, seed " + std::to_string(j.seed);
}

// Runs the job on its own source and destination and frees both afterwards.
inline Output Run(refhost::ReferenceHost &host, refhost::Plugin &plugin, uint32_t codec,
                  const Job &job) {
    const int bits = job.format->BitsPerPixel();
    refhost::Texture &source = host.AddSource(refhost::Texture::MakeSource(
        job.encode ? Channel8 : ChannelPacked, job.encode ? WithAlpha : Opaque, job.textureType,
        job.width, job.height, job.depth, job.levels, job.encode ? 0 : job.format->fourCC,
        [&](const TextureLevel &l) {
            return job.encode ? refhost::Bgra8Bytes(l) : refhost::PackedBytes(l, bits);
        }));
    uint32_t state = job.seed;
    for (int32_t i = 0; i < job.levels; ++i)
        for (int32_t j = 0; j < source.FacesAt(i); ++j) {
            TextureLevel *level = source.Level(i, j);
            auto *p = static_cast<uint8_t *>(level->data);
            for (size_t k = 0, n = source.ByteSize(level); k < n; ++k)
                p[k] = uint8_t((state = state * 1103515245u + 12345u) >> 16);
        }
    refhost::Texture &destination = host.NewTexture();

    Output out;
    if (job.encode) {
        CompressParams params = {CompressParamsSize, job.format->fourCC, 0.25f, 0.5f, 0.125f};
        const std::string defaultsText = std::string("+FourCC ") + job.format->name;
        const CompressOptions options = job.ownRecord
                                            ? CompressOptions{&params, job.optionText}
                                            : CompressOptions{nullptr, defaultsText.c_str()};
        out.result = host.Compress(plugin, codec, source, destination, &options);
    } else {
        out.result = host.Decompress(plugin, codec, source, destination);
    }
    out.set = destination.set;
    out.guardsIntact = source.GuardsIntact() && destination.GuardsIntact();
    for (int32_t i = 0; i < job.levels; ++i)
        for (int32_t j = 0; j < destination.FacesAt(i); ++j)
            out.bytes.push_back(destination.Bytes(i, j));
    host.Release(destination);
    host.Release(source);
    return out;
}

// Every format decoded and every encodable one encoded, in shapes of odd
// sizes with mip chains: 2D, a cube and a volume, with and without option text.
inline std::vector<Job> EveryFormat(uint32_t seed) {
    struct Shape {
        int32_t textureType;
        uint32_t width, height;
        int32_t depth, levels;
    };
    static const Shape kShapes[] = {
        {0, 13, 7, 1, 4}, {1, 5, 5, 6, 3}, {2, 9, 3, 5, 3}, {0, 1, 17, 1, 5}, {0, 31, 2, 1, 1},
    };
    static const char *const kOptionTexts[] = {nullptr, "+red 0.5 +green 0.25", "+z 2 +x 0"};
    std::vector<Job> jobs;
    size_t n = 0;
    for (const grayscale::codec::FormatInfo &f : grayscale::codec::kCatalogue)
        for (bool encode : {false, true}) {
            if (encode && !f.encodable) continue;
            const Shape &s = kShapes[n % std::size(kShapes)];
            Job j;
            j.encode = encode;
            j.format = &f;
            j.textureType = s.textureType;
            j.width = s.width;
            j.height = s.height;
            j.depth = s.depth;
            j.levels = s.levels;
            j.seed = seed + uint32_t(n);
            j.ownRecord = n % 4 != 3;
            j.optionText = kOptionTexts[n % std::size(kOptionTexts)];
            jobs.push_back(j);
            ++n;
        }
    return jobs;
}

} // namespace conversion_jobs
