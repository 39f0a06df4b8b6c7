/*
 * Runs conversions by calling the plug-in's exports and answering as its host. The constructor
 * loads the plug-in, keeps the codec handle and FourCCs it registered, and installs hooks for
 * progress and the memory limit. Encode and Decode each open a Conversion, copy the image into a
 * host texture with ToHost, call the export, check the buffers' guards, free the source and copy
 * the result out with FromHost. The hooks are shared by all threads and reach the right conversion
 * through a thread-local pointer, so a thread can run one conversion at a time.
 */
#include "services/plugin_codec.h"

#include "services/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace grayconv {

using refhost::Call;
using refhost::Service;
using refhost::Texture;

// One conversion under way on this thread: its textures, memory handed out and
// progress. The host's services find it through t_conversion, since the
// plug-in calls them on the thread that called the export.
class PluginCodec::Conversion {
public:
    // Weighs each level by its rows times its faces, as a share of the total: heights 256 and 128
    // with one face each get 2/3 and 1/3. The progress function is kept by pointer and must
    // outlive the conversion; Decode passes null.
    Conversion(PluginCodec &codec, const Image &shape, const ProgressFn *progress) : codec_(codec), progress_(progress) {
        double total = 0;
        for (int32_t i = 0; i < shape.LevelCount(); ++i) {
            const int32_t faces = FacesAt(shape.textureType, shape.depth, i);
            levelFaces_.push_back(faces);
            levelWeights_.push_back(double(MipSize(shape.height, i)) * faces);
            total += levelWeights_.back();
        }
        for (double &w : levelWeights_) w = total > 0 ? w / total : 0;
        refhost::ReferenceHost::TakeOutOfMemory(); // what an earlier conversion on this thread left
        // One slot per thread, and the destructor sets it to null instead of restoring an earlier
        // value, so conversions must not nest.
        t_conversion = this;
    }
    // Runs on a thrown Failure too, so whatever is still listed in textures goes back to the host
    // on every way out.
    ~Conversion() {
        t_conversion = nullptr;
        for (Texture *t : textures) codec_.host_.Release(*t);
    }
    // A copy would release the same textures a second time.
    Conversion(const Conversion &) = delete;
    Conversion &operator=(const Conversion &) = delete;

    // The host's memory limit: an allocation beyond it is refused, which ends the conversion.
    bool OverLimitAfter(uint64_t bytes) {
        // The sum grows with every request and is not lowered when memory is freed. Once the limit
        // is passed overLimit stays set, so later requests are refused too, and Encode and Decode
        // use it to name the reason.
        allocated_ += bytes;
        if (allocated_ > kMaxPixelBytes) overLimit = true;
        return overLimit;
    }
    void Progress(float percent, int32_t level);
    // This conversion's textures only: other threads' are still being written.
    bool GuardsIntact() const {
        return std::all_of(textures.begin(), textures.end(), [](const Texture *t) { return t->GuardsIntact(); });
    }

    // Frees one texture before the others: a source once the plug-in is done with it.
    void Release(Texture &texture) {
        // Taken off the list first, so the destructor does not release it again. The texture must
        // be on the list: erasing at end() is undefined.
        textures.erase(std::find(textures.begin(), textures.end(), &texture));
        codec_.host_.Release(texture);
    }

    static thread_local Conversion *t_conversion;
    std::vector<Texture *> textures;
    bool overLimit = false;

private:
    PluginCodec &codec_;
    const ProgressFn *progress_;
    uint64_t allocated_ = 0;
    std::vector<double> levelWeights_; // rows of all faces of each level, as a share of the whole
    std::vector<int32_t> levelFaces_;
    // Level -1 matches no real level, so the first report starts one.
    int32_t progressLevel_ = -1, progressFace_ = 0;
    float lastPercent_ = 0;
};

thread_local PluginCodec::Conversion *PluginCodec::Conversion::t_conversion = nullptr;

// Turns the plug-in's percentage for one face into a fraction of the whole conversion. Reports for
// unknown levels, or without a listener, are dropped.
void PluginCodec::Conversion::Progress(float percent, int32_t level) {
    if (!progress_ || !*progress_ || level < 0 || size_t(level) >= levelWeights_.size()) return;
    // Every face reports its rows from 0 %; a drop means the next face began.
    if (level != progressLevel_) {
        progressLevel_ = level;
        progressFace_ = 0;
    } else if (percent <= lastPercent_) {
        // An equal percentage counts as a new face as well, so faces that each report just 100 %
        // still move on.
        ++progressFace_;
    }
    lastPercent_ = percent;
    // Earlier levels count as finished, which relies on the plug-in working through the levels in
    // ascending order.
    double done = 0;
    for (int32_t i = 0; i < level; ++i) done += levelWeights_[size_t(i)];
    const int32_t faces = std::max(1, levelFaces_[size_t(level)]);
    // The third of six faces at 50 % gives (2 + 0.5) / 6, about 0.42 of the level's share. The cap
    // keeps repeated percentages, counted as extra faces, from passing that share.
    done += levelWeights_[size_t(level)] * std::min(1.0, (progressFace_ + percent / 100.0) / faces);
    (*progress_)(done);
}

PluginCodec::PluginCodec(std::unique_ptr<refhost::PluginExports> plugin, SettingsWindow settingsWindow)
    : plugin_(std::move(plugin)), settingsWindow_(std::move(settingsWindow)) {
    const int32_t result = host_.InitialiseAndLoad(*plugin_);
    // The host records the plug-in's calls during loading, and this record is how the registration
    // is learnt. A good result without a registration still counts as a failure, since there would
    // be no codec to call.
    const auto registrations = host_.CallsTo(Service::RegisterCodec);
    if (result != ResultOk || registrations.empty()) {
        std::string why = "the plug-in did not load (result " + std::to_string(result) + ")";
        for (const Call &c : host_.CallsTo(Service::ReportError))
            if (c.texts.size() == 2) why += "; it reports: " + c.texts[0] + ": " + c.texts[1];
        plugin_->Unload(); // a host unloads a refused plug-in too; it then stores nothing
        // The destructor does not run when a constructor throws, hence the explicit Unload above.
        throw std::runtime_error(why);
    }
    // If the plug-in registered more than once, the last registration is used, for the handle and
    // the FourCCs alike.
    codec_ = registrations.back().result;
    formats_ = registrations.back().fourCCs;
    if (plugin_->CodecGetCompressParametersDialog) {
        int32_t templateId = 0;
        KX_ParametersDialogProcFn proc = nullptr;
        CompressParams *params = nullptr;
        // Just the low byte of the answer is tested, so 0x100 counts as no. The record stays the
        // plug-in's own; current_ merely points at it.
        if ((plugin_->CodecGetCompressParametersDialog(codec_, &templateId, &proc, &params) & 0xFF) && params)
            current_ = params;
    }
    // The record of calls has served its purpose once the handle and formats are copied, and
    // conversions need none.
    host_.recordCalls = false;
    host_.ClearCalls();
    host_.onProgress = [](float percent, int32_t level, int32_t) {
        // Outside a conversion the pointer is null and the report is ignored.
        if (Conversion *c = Conversion::t_conversion) c->Progress(percent, level);
    };
    // True makes the host refuse the allocation. Calls made while this thread has no conversion
    // are not counted.
    auto limit = [](uint64_t bytes) {
        Conversion *c = Conversion::t_conversion;
        return c && c->OverLimitAfter(bytes);
    };
    // The first factor is widened before multiplying: 65536 by 65536 at 4 bytes is 2^34, too much
    // for 32 bits.
    host_.FailWhen(Service::AllocateLevel, [limit](const Call &c) {
        return limit(uint64_t(c.args[1]) * c.args[2] * refhost::BytesPerPixel(int32_t(c.args[3])));
    });
    host_.FailWhen(Service::AllocatePackedLevel, [limit](const Call &c) { return limit(c.args[3]); });
}

PluginCodec::~PluginCodec() {
    plugin_->Unload();
}

// The question is put with a texture set that carries nothing but the packed format and the
// FourCC, so no image is needed.
std::optional<float> PluginCodec::BitsPerPixel(uint32_t fourCC) {
    if (!plugin_->GetFloatProperty) return std::nullopt;
    TextureSet set{};
    set.channelFormat = ChannelPacked;
    set.fourCC = fourCC;
    float value = 0;
    if (plugin_->GetFloatProperty("BitsPerPixel", &set, &value) != ResultOk) return std::nullopt;
    return value;
}

bool PluginCodec::CanEncodeFrom(const Image &source) {
    if (!plugin_->CodecSupportsFormat) return true; // the encoder itself will say
    TextureSet set{};
    set.channelFormat = source.channelFormat;
    set.dataType = source.dataType;
    // An answer other than exactly 1 counts as a refusal.
    return plugin_->CodecSupportsFormat(codec_, &set) == 1;
}

namespace {
// Copies a level that is freed next, giving its pages back as they are copied:
// the source and its host copy of a large level never take their memory twice.
void CopyGivingBack(uint8_t *to, uint8_t *from, size_t size) {
    // Stripes of 4 MiB: at most about one stripe is held twice at a time. A level no larger than
    // that is copied whole, and its pages are left for the caller to free.
    constexpr size_t kStripe = size_t(4) << 20;
    if (size <= kStripe) {
        std::memcpy(to, from, size);
        return;
    }
    for (size_t at = 0; at < size; at += kStripe) {
        const size_t part = std::min(kStripe, size - at);
        std::memcpy(to + at, from + at, part);
        // Must follow the copy, as the bytes in `from` can no longer be relied on afterwards.
        DiscardPages(from + at, part); // a page across a stripe's end stays: one in a thousand
    }
}
} // namespace

// Copies the image into a texture that the host then owns. With consumed null the image is left
// alone; otherwise consumed points at the image's own levels, and each surface is emptied once it
// is copied. The caller must list the returned texture in its Conversion to have it released.
Texture &PluginCodec::ToHost(const Image &image, std::vector<std::vector<Surface>> *consumed) {
    auto texture = Texture::MakeSource(image.channelFormat, image.dataType, image.textureType, image.width,
                                       image.height, image.depth, image.LevelCount(), image.fourCC,
                                       [](const TextureLevel &) { return size_t(0); });
    for (int32_t i = 0; i < image.LevelCount(); ++i)
        for (int32_t j = 0; j < texture->FacesAt(i) && size_t(j) < image.levels[size_t(i)].size(); ++j) {
            const Surface &s = image.levels[size_t(i)][size_t(j)];
            TextureLevel *level = texture->Level(i, j);
            // The level takes its size from the surface itself, and its memory from the surface's
            // actual byte count below.
            level->width = s.width;
            level->height = s.height;
            if (!consumed) {
                texture->Allocate(level, s.bytes.size(), [&](uint8_t *pixels) {
                    if (!s.bytes.empty()) std::memcpy(pixels, s.bytes.data(), s.bytes.size());
                });
                continue;
            }
            std::vector<uint8_t> &bytes = (*consumed)[size_t(i)][size_t(j)].bytes;
            texture->Allocate(level, bytes.size(), [&](uint8_t *pixels) { CopyGivingBack(pixels, bytes.data(), bytes.size()); });
            // Swapping with an empty vector frees the memory at once; clear() would keep the
            // capacity.
            std::vector<uint8_t>().swap(bytes);
        }
    return host_.AddSource(std::move(texture));
}

// Copies the pixels out, since the texture is released when the Conversion ends. The shape comes
// from what the plug-in left in the texture set, and a level or face without data is a Failure,
// not an empty surface.
Image PluginCodec::FromHost(Texture &texture) {
    const TextureSet &set = texture.set;
    Image image;
    image.channelFormat = set.channelFormat;
    image.dataType = set.dataType;
    image.fourCC = set.fourCC;
    image.textureType = set.textureType;
    image.width = set.width;
    image.height = set.height;
    image.depth = set.depth;
    for (int32_t i = 0; i < set.levelCount; ++i) {
        image.levels.emplace_back();
        for (int32_t j = 0; j < FacesAt(set.textureType, set.depth, i); ++j) {
            TextureLevel *level = texture.Level(i, j);
            if (!level || !level->data)
                throw Failure("the plug-in left level " + std::to_string(i) + ", face " + std::to_string(j) + " empty");
            const auto *bytes = static_cast<const uint8_t *>(level->data);
            image.levels.back().push_back(
                Surface{level->width, level->height, std::vector<uint8_t>(bytes, bytes + texture.ByteSize(level))});
        }
    }
    return image;
}

namespace {
// The steady clock is unaffected by changes to the system time.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

Converted PluginCodec::Encode(Image source, CompressParams *params, const std::string &optionText,
                           const ProgressFn &progress) {
    if (!plugin_->CodecCompressTexture) throw Failure("the plug-in has no encoder export");
    // Opened before the export is called, so that the limit and progress hooks find it from the
    // first callback.
    Conversion conversion(*this, source, &progress);
    Texture &src = ToHost(source, &source.levels);
    // Listed at once, so that a later throw still releases it.
    conversion.textures.push_back(&src);
    Texture &dst = host_.NewTexture();
    conversion.textures.push_back(&dst);
    // Empty option text is passed as null. The pointer borrows from optionText, which outlives the
    // call.
    const CompressOptions options{params, optionText.empty() ? nullptr : optionText.c_str()};
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = host_.Compress(*plugin_, codec_, src, dst, &options);
    const double seconds = Seconds(start);
    // Checked before the result is looked at, and before the source is released, so that its
    // guards are covered too.
    if (!conversion.GuardsIntact()) throw Failure("the plug-in wrote outside the host's buffers");
    conversion.Release(src); // before the result is copied out, so that the two never meet
    if (result != ResultOk) {
        // The order matters: an allocation refused by the limit or for lack of memory also makes
        // the plug-in fail, and those causes say more than a bare refusal.
        if (conversion.overLimit) throw Failure("the result would need more than the pixel memory limit of " + ByteCountText(kMaxPixelBytes));
        if (refhost::ReferenceHost::TakeOutOfMemory()) throw std::bad_alloc();
        // Without params the format is whatever the plug-in set on the destination; 0 means it
        // chose none, so there is no name to report.
        const uint32_t code = params ? params->dwFourCC : dst.set.fourCC;
        if (code == 0) throw Failure("the plug-in refused to encode this source");
        bool known = false;
        for (uint32_t f : formats_) known |= f == code;
        const std::string name = FourCCText(code);
        throw Failure("the plug-in refused to encode as " + (name.empty() ? "four spaces" : "'" + name + "'") +
                      (known ? " (grayconv formats lists what it can encode)" : ": not one of its formats"));
    }
    return Converted{FromHost(dst), seconds};
}

// The packed image is const and is copied whole, so the caller keeps it, at the price of holding
// it twice until the source texture is released.
Converted PluginCodec::Decode(const Image &packed) {
    if (!plugin_->CodecDecompressTexture) throw Failure("the plug-in has no decoder export");
    Conversion conversion(*this, packed, nullptr);
    Texture &src = ToHost(packed);
    conversion.textures.push_back(&src);
    Texture &dst = host_.NewTexture();
    conversion.textures.push_back(&dst);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = host_.Decompress(*plugin_, codec_, src, dst);
    const double seconds = Seconds(start);
    if (!conversion.GuardsIntact()) throw Failure("the plug-in wrote outside the host's buffers");
    conversion.Release(src);
    if (result != ResultOk) {
        if (conversion.overLimit) throw Failure("the decoded texture would need more than the pixel memory limit of " +
                                      ByteCountText(kMaxPixelBytes));
        if (refhost::ReferenceHost::TakeOutOfMemory()) throw std::bad_alloc();
        throw Failure("the plug-in refused to decode '" + FourCCText(packed.fourCC) + "'");
    }
    return Converted{FromHost(dst), seconds};
}

std::string PluginCodec::VersionText() {
    PluginVersionInfo v{};
    if (plugin_->GetVersion(&v) != ResultOk) return "the plug-in gives no version";
    // The first three groups of the id are stored low byte first and printed reversed, so leading
    // bytes 00 11 22 33 read 33221100; the last eight are printed as they stand.
    const uint8_t *id = v.pluginId;
    char text[200];
    std::snprintf(text, sizeof text,
                  "plug-in version %u.%u (first version %u.%u), id "
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  v.pluginMajor, v.pluginMinor, v.firstMajor, v.firstMinor, id[3], id[2], id[1], id[0], id[5], id[4],
                  id[7], id[6], id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
    return text;
}

std::string PluginCodec::AboutText() {
    const char *text = plugin_->GetAboutInfo();
    // A null answer becomes an empty string, as constructing std::string from null is undefined.
    return text ? text : "";
}

std::string PluginCodec::HelpText() {
    const char *text = plugin_->GetHelpInfo();
    return text ? text : "";
}

Codec::WindowResult PluginCodec::RunSettingsWindow(std::string &why) {
    // All three are needed: the export that describes the page, the dialog procedure, and the
    // record the page edits, which is null when the constructor was given none.
    if (!plugin_->CodecGetCompressParametersDialog || !plugin_->DialogProc || !current_) {
        why = "the plug-in offers no parameters page";
        return WindowResult::Unavailable;
    }
    return settingsWindow_(codec_, why);
}

} // namespace grayconv
