/*
 * Keeps one state object for the whole plug-in and sends calls to the host through the service
 * slots copied into it. The wrappers read the slots and the application handle afresh at each
 * call, so they follow whatever the state holds at that moment. While the slots are still null,
 * they act as if the services were missing.
 */
#include "plugin/plugin_state.h"

namespace grayscale {

PluginState &State() {
    static PluginState state;
    return state;
}

// Without the zero test, handle 0 would match the cleared codecHandle and pass as registered.
bool IsRegisteredCodec(uint32_t codec) { return codec != 0 && codec == State().codecHandle; }

namespace host {
namespace {
const HostServices &S() { return State().services; }
uint32_t App() { return State().appHandle; }
// Masks off the upper bits, which do not count: 0x100 means no, 0x101 means yes.
bool Yes(uint32_t result) { return (result & 0xFFu) != 0; }
} // namespace

void ReportError(int32_t code, const char *title, const char *message) {
    if (S().ReportError) S().ReportError(App(), code, title, message);
}

uint32_t RegisterCodec(const char *description, const uint32_t *fourCCs) {
    return S().RegisterCodec ? S().RegisterCodec(App(), description, fourCCs, 0) : 0;
}

void UnregisterCodec(uint32_t codec) {
    if (S().UnregisterCodec) S().UnregisterCodec(App(), codec);
}

TextureLevel *GetLevel(TextureSet *set, int32_t level, int32_t face) {
    return S().GetLevel ? S().GetLevel(App(), set, level, face) : nullptr;
}

bool AllocateTextureSet(TextureSet *set, ChannelFormat channelFormat, DataType dataType,
                        int32_t textureType, uint32_t width, uint32_t height, int32_t depth) {
    // The null test short-circuits, so an empty slot gives false without a call.
    return S().AllocateTextureSet &&
           Yes(S().AllocateTextureSet(App(), set, channelFormat, dataType, textureType, width,
                                      height, depth));
}

bool AllocateLevel(TextureLevel *level, uint32_t width, uint32_t height,
                   ChannelFormat channelFormat, DataType dataType) {
    return S().AllocateLevel &&
           Yes(S().AllocateLevel(App(), level, width, height, channelFormat, dataType));
}

bool AllocatePackedLevel(TextureLevel *level, int32_t width, int32_t height, int32_t byteSize) {
    return S().AllocatePackedLevel &&
           Yes(S().AllocatePackedLevel(App(), level, width, height, byteSize));
}

// Lets a caller find out beforehand whether progress reports go anywhere, since ReportProgress
// silently does nothing without the service.
bool HasReportProgress() { return S().ReportProgress != nullptr; }

void ReportProgress(float percent, int32_t level, int32_t levelCount) {
    if (S().ReportProgress) S().ReportProgress(App(), percent, level, levelCount);
}

} // namespace host
} // namespace grayscale
