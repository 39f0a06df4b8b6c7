// The reference host: drives the plug-in exactly as a texture-conversion
// application drives Grayscale.dll, through its exports only, and owns every texture and
// every byte of pixel memory. Tests use it to record and steer every call the
// plug-in makes; grayconv uses it to convert files.
#pragma once

#include <grayscale/plugin_api.h>

#include "host_texture.h"
#include "plugin_exports.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace refhost {

enum class Service {
    ReportError,
    RegisterCodec,
    UnregisterCodec,
    GetLevel,
    AllocateTextureSet,
    AllocateLevel,
    AllocatePackedLevel,
    ReportProgress,
};
const char *ServiceName(Service service);

// One call the plug-in made into the host, copied at call time.
struct Call {
    Service service{};
    uint32_t app = 0;
    std::vector<uint32_t> args;     // the arguments after the application handle, as 32-bit words
    std::vector<std::string> texts; // NUL-terminated texts among them, in order (title, message, description)
    std::vector<uint32_t> fourCCs;  // RegisterCodec's list without its final 0
    float percent = 0.0f;           // ReportProgress's percentage
    int32_t level = -1, face = -1;  // GetLevel's indices; ReportProgress's level index
    uint32_t result = 0;            // what the host answered (pointers as 32-bit values)
};

// The host application. Only one may exist at a time (the service trampolines
// find it through a process-wide pointer).
//
// Conversions may run on several threads at once (the plug-in allows it, see
// plugin_api.h), each with its own source and destination: the services, the
// call log and the texture list are safe for that. Steering (FailWhen,
// SetRegisterResult, SetAllocationAnswer, onProgress, recordCalls) is set
// while no conversion runs; predicates and onProgress are then called on the
// converting threads.
class ReferenceHost {
public:
    explicit ReferenceHost(uint32_t appHandle = 0x00C0FFEE);
    ~ReferenceHost();
    ReferenceHost(const ReferenceHost &) = delete;
    ReferenceHost &operator=(const ReferenceHost &) = delete;

    uint32_t AppHandle() const { return app_; }
    // The table handed to KX_PluginInitialise; a test may change it before or after.
    HostServices &Services() { return services_; }
    void RemoveSlot(Service service);

    // Steering. A service whose predicate answers true fails: allocations and
    // RegisterCodec answer 0, GetLevel answers null. The call is still recorded.
    void FailWhen(Service service, std::function<bool(const Call &)> predicate);
    void SetRegisterResult(uint32_t codecHandle) { registerResult_ = codecHandle; }
    // The raw answer of an allocation service that succeeds (default 1). The
    // plug-in judges only its low 8 bits: 0x100 reads as a refusal, 0x101 as success.
    void SetAllocationAnswer(Service service, uint32_t answer) {
        allocationAnswer_[size_t(service)] = answer;
    }
    // Called on every ReportProgress (after recording), e.g. to draw a progress bar.
    std::function<void(float percent, int32_t level, int32_t levelCount)> onProgress;
    // When false, calls are not kept (long conversions).
    bool recordCalls = true;

    // Whether a service called on this thread answered as failed because it ran
    // out of memory since the last call: a conversion that failed for that
    // reason was not refused by the plug-in.
    static bool TakeOutOfMemory();

    // Read while no conversion runs.
    const std::vector<Call> &Calls() const { return calls_; }
    std::vector<Call> CallsTo(Service service) const;
    void ClearCalls();

    // Textures: the host creates and owns them; GetLevel and the allocation
    // services work on textures created here.
    Texture &NewTexture();
    Texture &AddSource(std::unique_ptr<Texture> texture);
    // Frees a texture created here, so that a long run over many files stays small.
    void Release(Texture &texture);
    bool GuardsIntact() const;

    // Lifecycle: KX_PluginInitialise with this host's table and handle, then KX_PluginLoad.
    int32_t InitialiseAndLoad(PluginExports &plugin);

    // Conversions through the exports. The destination's shape gets the
    // source's levelCount levels when AllocateTextureSet is called.
    int32_t Decompress(PluginExports &plugin, uint32_t codec, Texture &source, Texture &destination);
    int32_t Compress(PluginExports &plugin, uint32_t codec, Texture &source, Texture &destination,
                     const CompressOptions *options);

    // Service implementations (public for the trampolines).
    void OnReportError(uint32_t app, int32_t code, const char *title, const char *message);
    uint32_t OnRegisterCodec(uint32_t app, const char *description, const uint32_t *fourCCs,
                             uint32_t reserved);
    void OnUnregisterCodec(uint32_t app, uint32_t codec);
    TextureLevel *OnGetLevel(uint32_t app, TextureSet *set, int32_t level, int32_t face);
    uint32_t OnAllocateTextureSet(uint32_t app, TextureSet *set, ChannelFormat channelFormat,
                                  DataType dataType, int32_t textureType, uint32_t width,
                                  uint32_t height, int32_t depth);
    uint32_t OnAllocateLevel(uint32_t app, TextureLevel *level, uint32_t width, uint32_t height,
                             ChannelFormat channelFormat, DataType dataType);
    uint32_t OnAllocatePackedLevel(uint32_t app, TextureLevel *level, int32_t width,
                                   int32_t height, int32_t byteSize);
    void OnReportProgress(uint32_t app, float percent, int32_t level, int32_t levelCount);

private:
    bool ShouldFail(const Call &call) const;
    // Keeps the call (or only the last one) and gives back its result.
    uint32_t Record(Call call);
    Texture *FindSet(const TextureSet *set);
    Texture *FindLevel(const TextureLevel *level);
    int32_t Convert(const TextureSet &source, TextureSet &destination,
                    const std::function<int32_t()> &call);

    uint32_t app_;
    HostServices services_{};
    uint32_t registerResult_ = 0x5EED0001;
    uint32_t allocationAnswer_[8] = {1, 1, 1, 1, 1, 1, 1, 1}; // by Service
    mutable std::mutex mutex_; // guards calls_, lastCall_, textures_ and pending_
    // Source levelCount of each conversion under way, by its destination.
    std::unordered_map<const TextureSet *, int32_t> pending_;
    std::vector<Call> calls_;
    Call lastCall_; // used when recordCalls is false
    std::vector<std::function<bool(const Call &)>> failWhen_;
    std::deque<std::unique_ptr<Texture>> textures_;
};

} // namespace refhost
