// Plug-in-wide state and the one way the plug-in calls its host.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>

namespace grayscale {

struct PluginState {
    uint32_t appHandle = 0;   // set once by KX_PluginInitialise, never cleared
    HostServices services{};  // our copy of the host's 19 slots; hostWord0 and hostWord1 stay zero
    uint32_t codecHandle = 0; // from RegisterCodec; 0 means not registered
};

PluginState &State();

// True for the handle RegisterCodec gave this run. 0 means refused, so it never
// counts as registered, not even before the first load.
bool IsRegisteredCodec(uint32_t codec);

// Host service calls. Each tests its slot first and passes the application
// handle; a missing service behaves as a failed call (false, null, 0).
// Yes-or-no results are judged by their low 8 bits.
namespace host {
void ReportError(int32_t code, const char *title, const char *message);
uint32_t RegisterCodec(const char *description, const uint32_t *fourCCs);
void UnregisterCodec(uint32_t codec);
TextureLevel *GetLevel(TextureSet *set, int32_t level, int32_t face);
bool AllocateTextureSet(TextureSet *set, ChannelFormat channelFormat, DataType dataType,
                        int32_t textureType, uint32_t width, uint32_t height, int32_t depth);
bool AllocateLevel(TextureLevel *level, uint32_t width, uint32_t height,
                   ChannelFormat channelFormat, DataType dataType);
bool AllocatePackedLevel(TextureLevel *level, int32_t width, int32_t height, int32_t byteSize);
bool HasReportProgress();
void ReportProgress(float percent, int32_t level, int32_t levelCount);
} // namespace host

} // namespace grayscale
