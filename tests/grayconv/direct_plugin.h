// The plug-in driven directly, independently of grayconv: what its files must
// match. Shared by the Wine tests (on Grayscale.dll) and the native ones (on the
// linked plug-in).
#pragma once

#include "pictures/image.h"

#include <plugin_exports.h>
#include <reference_host.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace grayconv {

// The build's plug-in: Grayscale.dll loaded, or the one linked in (program_run.cpp).
std::unique_ptr<refhost::PluginExports> OpenPlugin();

// One host and one plug-in for a test. The constructor starts the plug-in and picks up the codec
// it registers; Encode and Decode then copy an Image into a host texture, run that codec and copy
// the result out. host_ is declared before plugin_, so it is built first and destroyed last, and
// the services and handle given to the plug-in outlive it.
class DirectPlugin {
public:
    DirectPlugin() : plugin_(OpenPlugin()) {
        // The linked plug-in stays initialised for the whole process, as a DLL
        // that is never freed: a later driver only loads it again.
        const int32_t initialised = plugin_->Initialise(&host_.Services(), host_.AppHandle());
        EXPECT_TRUE(initialised == ResultOk || initialised == ResultAlreadyInitialised) << initialised;
        EXPECT_EQ(plugin_->Load(), ResultOk);
        // The last recorded registration names the codec and its FourCCs. With none recorded,
        // codec_ stays 0 and formats stays empty, so this read comes after Load and before
        // recording is switched off.
        const auto reg = host_.CallsTo(refhost::Service::RegisterCodec);
        if (!reg.empty()) {
            codec_ = reg.back().result;
            formats = reg.back().fourCCs;
        }
        host_.recordCalls = false;
    }
    ~DirectPlugin() { plugin_->Unload(); }

    // The options carry a null params pointer and the text. A result other than ResultOk fails the
    // test but does not return, so the caller still gets whatever dst holds.
    Image Encode(const Image &source, const std::string &optionText) {
        refhost::Texture &src = ToHost(source), &dst = host_.NewTexture();
        const CompressOptions options{nullptr, optionText.c_str()};
        EXPECT_EQ(host_.Compress(*plugin_, codec_, src, dst, &options), ResultOk) << optionText;
        return FromHost(dst);
    }
    Image Decode(const Image &packed) {
        refhost::Texture &src = ToHost(packed), &dst = host_.NewTexture();
        EXPECT_EQ(host_.Decompress(*plugin_, codec_, src, dst), ResultOk);
        return FromHost(dst);
    }
    std::vector<uint32_t> formats;

private:
    // Copies an Image into a source texture and hands it to host_. The unique_ptr is moved from at
    // the end, so the reference returned has to be the one AddSource gives back.
    refhost::Texture &ToHost(const Image &image) {
        auto t = refhost::Texture::MakeSource(image.channelFormat, image.dataType, image.textureType, image.width, image.height,
                                     image.depth, image.LevelCount(), image.fourCC,
                                     [](const TextureLevel &) { return size_t(0); });
        for (int32_t i = 0; i < image.LevelCount(); ++i)
            for (int32_t j = 0; j < t->FacesAt(i); ++j) {
                // levels is indexed by level, then by face or slice. The byte count is the
                // surface's own, so packed levels copy the same way as 4-byte pixels.
                const Surface &s = image.levels[size_t(i)][size_t(j)];
                std::memcpy(t->Allocate(t->Level(i, j), s.bytes.size()), s.bytes.data(), s.bytes.size());
            }
        return host_.AddSource(std::move(t));
    }
    Image FromHost(refhost::Texture &t) {
        Image image;
        image.channelFormat = t.set.channelFormat;
        image.dataType = t.set.dataType;
        image.fourCC = t.set.fourCC;
        image.textureType = t.set.textureType;
        image.width = t.set.width;
        image.height = t.set.height;
        image.depth = t.set.depth;
        for (int32_t i = 0; i < t.set.levelCount; ++i) {
            image.levels.emplace_back();
            for (int32_t j = 0; j < t.FacesAt(i); ++j) {
                TextureLevel *level = t.Level(i, j);
                const auto *p = static_cast<const uint8_t *>(level->data);
                // The vector copies the bytes, so the Image stays valid after the host's texture
                // is gone.
                image.levels.back().push_back(Surface{level->width, level->height,
                                                      std::vector<uint8_t>(p, p + t.ByteSize(level))});
            }
        }
        return image;
    }

    refhost::ReferenceHost host_;
    std::unique_ptr<refhost::PluginExports> plugin_;
    uint32_t codec_ = 0;
};

// Every level and face of the two textures holds the same bytes.
inline void ExpectSameTexture(const Image &expected, const Image &actual, const std::string &what) {
    EXPECT_EQ(actual.channelFormat, expected.channelFormat) << what;
    EXPECT_EQ(actual.fourCC, expected.fourCC) << what;
    EXPECT_EQ(actual.textureType, expected.textureType) << what;
    EXPECT_EQ(actual.depth, expected.depth) << what;
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
    // ASSERT because the loops index actual by expected's counts; a shorter chain would be read
    // past its end. It returns from this function alone, and the calling test goes on.
    ASSERT_EQ(actual.LevelCount(), expected.LevelCount()) << what;
    for (int32_t i = 0; i < expected.LevelCount(); ++i) {
        ASSERT_EQ(actual.levels[size_t(i)].size(), expected.levels[size_t(i)].size()) << what << " level " << i;
        for (size_t j = 0; j < expected.levels[size_t(i)].size(); ++j)
            EXPECT_TRUE(actual.levels[size_t(i)][j].bytes == expected.levels[size_t(i)][j].bytes)
                << what << " level " << i << " face " << j;
    }
}

} // namespace grayconv
