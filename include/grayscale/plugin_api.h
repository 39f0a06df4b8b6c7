/*
 * Grayscale texture codec plug-in: the interface between a host application
 * and Grayscale.dll. This is the header a host writer is given; the plug-in
 * and the reference host both include it.
 *
 * Everything here is the host's 32-bit interface: every field is 4 bytes
 * unless stated, little-endian, pointers are 4 bytes. The layout checks at
 * the end hold in the 32-bit build; a native (64-bit) build of the portable
 * core uses the same names with wider pointers.
 */
#ifndef GRAYSCALE_PLUGIN_API_H
#define GRAYSCALE_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KX_CDECL __cdecl
#define KX_CALLBACK __stdcall
#else
#define KX_CDECL
#define KX_CALLBACK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes of the exported functions ---------------------------- */
enum {
    ResultOk = 0,
    ResultAlreadyInitialised = 1, /* only from KX_PluginInitialise */
    ResultFailed = 2
};

/* ---- Texture records --------------------------------------------------- */
typedef int32_t ChannelFormat;
enum {
    Channel8 = 0,      /* Bgra8: bytes blue, green, red, alpha */
    ChannelPacked = 3, /* packed by a codec, laid out as the set's fourCC says */
    Channel16 = 4      /* Bgra16: the same as little-endian 16-bit words */
};

typedef int32_t DataType;
enum {
    Opaque = 0,   /* the alpha channel carries nothing */
    WithAlpha = 1 /* alpha is significant */
};

/* One level of one face or slice. The plug-in never writes these fields. */
typedef struct TextureLevel {
    uint32_t width;
    uint32_t height;
    uint32_t hostWord; /* the host's; never read or written by the plug-in */
    void *data;        /* null while the level holds no data */
} TextureLevel;

/* One texture. The plug-in touches the first 48 bytes only. */
typedef struct TextureSet {
    ChannelFormat channelFormat;
    DataType dataType;
    int32_t textureType; /* 0 2D, 1 cube, others: volume-like */
    uint32_t flags;
    uint8_t maskByte;
    uint8_t hostBytes[3]; /* never touched */
    uint32_t fourCC;
    uint32_t auxCode;
    uint32_t hostWord; /* never read or written */
    int32_t levelCount;
    uint32_t width;
    uint32_t height;
    int32_t depth; /* faces or slices at level 0 */
} TextureSet;

/* ---- Host services ----------------------------------------------------- */
/* Every service uses the C calling convention and 32-bit arguments; the
 * application handle handed to KX_PluginInitialise comes first. Yes-or-no
 * results are judged by their low 8 bits. */
typedef void(KX_CDECL *KX_ReportErrorFn)(uint32_t app, int32_t code, const char *title,
                                         const char *message);
typedef uint32_t(KX_CDECL *KX_RegisterCodecFn)(uint32_t app, const char *description,
                                               const uint32_t *fourCCs, uint32_t reserved);
typedef void(KX_CDECL *KX_UnregisterCodecFn)(uint32_t app, uint32_t codec);
typedef TextureLevel *(KX_CDECL *KX_GetLevelFn)(uint32_t app, TextureSet *set, int32_t level,
                                                int32_t face);
typedef uint32_t(KX_CDECL *KX_AllocateTextureSetFn)(uint32_t app, TextureSet *set,
                                                    ChannelFormat channelFormat, DataType dataType,
                                                    int32_t textureType, uint32_t width,
                                                    uint32_t height, int32_t depth);
typedef uint32_t(KX_CDECL *KX_AllocateLevelFn)(uint32_t app, TextureLevel *level, uint32_t width,
                                               uint32_t height, ChannelFormat channelFormat,
                                               DataType dataType);
typedef uint32_t(KX_CDECL *KX_AllocatePackedLevelFn)(uint32_t app, TextureLevel *level,
                                                     int32_t width, int32_t height,
                                                     int32_t byteSize);
typedef void(KX_CDECL *KX_ReportProgressFn)(uint32_t app, float percent, int32_t level,
                                            int32_t levelCount);
typedef void(KX_CDECL *KX_UnusedHostFn)(void); /* slots the plug-in copies but never calls */

enum { HostServiceSlotCount = 19 };

typedef struct HostServices {
    uint32_t hostWord0; /* the host's; not read */
    uint32_t hostWord1; /* the host's; not read */
    KX_ReportErrorFn ReportError;                 /* slot 0,  offset 8  */
    KX_UnusedHostFn slot1;                        /* slot 1,  offset 12 */
    KX_UnusedHostFn slot2;                        /* slot 2,  offset 16 */
    KX_RegisterCodecFn RegisterCodec;             /* slot 3,  offset 20 */
    KX_UnregisterCodecFn UnregisterCodec;         /* slot 4,  offset 24 */
    KX_UnusedHostFn slot5;                        /* slot 5,  offset 28 */
    KX_UnusedHostFn slot6;                        /* slot 6,  offset 32 */
    KX_UnusedHostFn slot7;                        /* slot 7,  offset 36 */
    KX_UnusedHostFn slot8;                        /* slot 8,  offset 40 */
    KX_GetLevelFn GetLevel;                       /* slot 9,  offset 44 */
    KX_AllocateTextureSetFn AllocateTextureSet;   /* slot 10, offset 48 */
    KX_AllocateLevelFn AllocateLevel;             /* slot 11, offset 52 */
    KX_AllocatePackedLevelFn AllocatePackedLevel; /* slot 12, offset 56 */
    KX_UnusedHostFn slot13;                       /* slot 13, offset 60 */
    KX_ReportProgressFn ReportProgress;           /* slot 14, offset 64 */
    KX_UnusedHostFn slot15;                       /* slot 15, offset 68 */
    KX_UnusedHostFn slot16;                       /* slot 16, offset 72 */
    KX_UnusedHostFn slot17;                       /* slot 17, offset 76 */
    KX_UnusedHostFn slot18;                       /* slot 18, offset 80 */
} HostServices;

/* ---- Version record ---------------------------------------------------- */
typedef struct PluginVersionInfo {
    uint8_t pluginId[16]; /* a GUID in its usual 16-byte layout */
    uint32_t firstMajor;
    uint32_t firstMinor;
    uint32_t pluginMajor;
    uint32_t pluginMinor;
} PluginVersionInfo;

/* ---- Compression parameters -------------------------------------------- */
typedef struct CompressParams {
    uint32_t dwSize; /* must be 20 */
    uint32_t dwFourCC;
    float fWeightingRed;
    float fWeightingGreen;
    float fWeightingBlue;
} CompressParams;

enum { CompressParamsSize = 20 };

typedef struct CompressOptions {
    CompressParams *params;  /* may be null: the defaults are used */
    const char *optionText;  /* may be null: e.g. "+FourCC G4 +red 0.5" */
} CompressOptions;

/* ---- Parameters page --------------------------------------------------- */
enum {
    ParametersDialogTemplateId = 105,
    MsgCreateDialog = 1124,  /* result: the page object, or null */
    MsgDestroyDialog = 1125, /* wParam: the page object */
    MsgLoadParams = 1126,    /* wParam: the page object; lParam: CompressParams ** */
    MsgStoreParams = 1127    /* wParam: the page object; lParam: CompressParams ** */
};

/* The window-callback convention of the platform: the callee pops its four arguments. */
typedef intptr_t(KX_CALLBACK *KX_ParametersDialogProcFn)(void *window, uint32_t message,
                                                         uintptr_t wParam, intptr_t lParam);

/* ---- FourCC codes ------------------------------------------------------ */
/* First character in the lowest byte, padded with spaces. */
#define KX_FOURCC(a, b, c, d)                                                                   \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) |  \
     ((uint32_t)(uint8_t)(d) << 24))

/* ---- Threads ----------------------------------------------------------- */
/* Which exports a host may call from several threads at once, and on what
 * terms. The plug-in takes no lock; it relies on these terms instead.
 *
 * - Lifecycle: KX_PluginInitialise, KX_PluginLoad and KX_PluginUnload run
 *   alone, while no other export runs on any thread (they write the service
 *   copy, the codec handle, the texts and the current parameter record).
 *
 * - Between KX_PluginLoad and KX_PluginUnload, any number of threads may call
 *   at once: KX_PluginCodecDecompressTexture, KX_PluginCodecCompressTexture,
 *   KX_PluginCodecSupportsFormat, KX_PluginGetFloatProperty,
 *   KX_PluginGetDWORDProperty, KX_PluginGetAboutInfo and KX_PluginGetHelpInfo
 *   (their texts stay valid until the next KX_PluginLoad).
 *   KX_PluginGetVersion may be called at any time from any thread.
 *   Terms for the conversions:
 *   - each call has its own destination TextureSet, level records and pixel
 *     memory; a source may be shared, the plug-in only reads it;
 *   - each encode passes its own CompressParams, or none (params null: the
 *     defaults, private to the call). Option text is applied to the record in
 *     place, so a record shared by calls running at once carries no option
 *     text. The record KX_PluginCodecGetCompressParametersDialog hands out is
 *     the page's: take a copy of it on the page's thread and pass the copy;
 *   - the plug-in calls the host's services (GetLevel, the allocations,
 *     ReportProgress) on the thread that made the call, so they are called
 *     at once for calls made at once, always with the same application handle;
 *     the host makes them safe for that;
 *   - each call sets the floating-point state it needs on its own thread and
 *     gives the caller's back on return.
 *
 * - The parameters page: KX_PluginCodecGetCompressParametersDialog and every
 *   message to ParametersDialogProc come from the one thread that owns the
 *   pages' windows (the host's user-interface thread). MsgStoreParams writes
 *   the record it is given while conversions may be running elsewhere: never
 *   a record that one of them uses.
 */

/* ---- Exported functions (undecorated names; see Grayscale.def) --------- */
int32_t KX_CDECL KX_PluginGetVersion(PluginVersionInfo *info);
int32_t KX_CDECL KX_PluginInitialise(const HostServices *services, uint32_t app);
int32_t KX_CDECL KX_PluginLoad(void);
int32_t KX_CDECL KX_PluginUnload(void);
const char *KX_CDECL KX_PluginGetAboutInfo(void);
const char *KX_CDECL KX_PluginGetHelpInfo(void);
int32_t KX_CDECL KX_PluginGetDWORDProperty(const char *name, const TextureSet *texture,
                                                     uint32_t *value);
int32_t KX_CDECL KX_PluginGetFloatProperty(const char *name, const TextureSet *texture,
                                                     float *value);
int32_t KX_CDECL KX_PluginCodecSupportsFormat(uint32_t unused,
                                                        const TextureSet *texture);
int32_t KX_CDECL KX_PluginCodecDecompressTexture(uint32_t codec,
                                                           const TextureSet *source,
                                                           TextureSet *destination);
int32_t KX_CDECL KX_PluginCodecCompressTexture(uint32_t codec, const TextureSet *source,
                                                         TextureSet *destination,
                                                         const CompressOptions *options);
/* One-byte boolean result. */
uint8_t KX_CDECL KX_PluginCodecGetCompressParametersDialog(
    uint32_t codec, int32_t *templateId, KX_ParametersDialogProcFn *dialogProc,
    CompressParams **currentParams);
intptr_t KX_CALLBACK ParametersDialogProc(void *window, uint32_t message,
                                                    uintptr_t wParam, intptr_t lParam);

/* ---- Layout checks for the host's 32-bit interface --------------------- */
#if UINTPTR_MAX == 0xFFFFFFFFu && (defined(__cplusplus) || __STDC_VERSION__ >= 201112L)
#ifdef __cplusplus
#define KX_LAYOUT_CHECK(cond, what) static_assert(cond, what)
#else
#define KX_LAYOUT_CHECK(cond, what) _Static_assert(cond, what)
#endif
KX_LAYOUT_CHECK(sizeof(TextureLevel) == 16, "TextureLevel size");
KX_LAYOUT_CHECK(offsetof(TextureLevel, width) == 0, "TextureLevel.width");
KX_LAYOUT_CHECK(offsetof(TextureLevel, height) == 4, "TextureLevel.height");
KX_LAYOUT_CHECK(offsetof(TextureLevel, hostWord) == 8, "TextureLevel.hostWord");
KX_LAYOUT_CHECK(offsetof(TextureLevel, data) == 12, "TextureLevel.data");
KX_LAYOUT_CHECK(sizeof(TextureSet) == 48, "TextureSet size");
KX_LAYOUT_CHECK(offsetof(TextureSet, channelFormat) == 0, "TextureSet.channelFormat");
KX_LAYOUT_CHECK(offsetof(TextureSet, dataType) == 4, "TextureSet.dataType");
KX_LAYOUT_CHECK(offsetof(TextureSet, textureType) == 8, "TextureSet.textureType");
KX_LAYOUT_CHECK(offsetof(TextureSet, flags) == 12, "TextureSet.flags");
KX_LAYOUT_CHECK(offsetof(TextureSet, maskByte) == 16, "TextureSet.maskByte");
KX_LAYOUT_CHECK(offsetof(TextureSet, fourCC) == 20, "TextureSet.fourCC");
KX_LAYOUT_CHECK(offsetof(TextureSet, auxCode) == 24, "TextureSet.auxCode");
KX_LAYOUT_CHECK(offsetof(TextureSet, hostWord) == 28, "TextureSet.hostWord");
KX_LAYOUT_CHECK(offsetof(TextureSet, levelCount) == 32, "TextureSet.levelCount");
KX_LAYOUT_CHECK(offsetof(TextureSet, width) == 36, "TextureSet.width");
KX_LAYOUT_CHECK(offsetof(TextureSet, height) == 40, "TextureSet.height");
KX_LAYOUT_CHECK(offsetof(TextureSet, depth) == 44, "TextureSet.depth");
KX_LAYOUT_CHECK(sizeof(HostServices) == 84, "HostServices size");
KX_LAYOUT_CHECK(offsetof(HostServices, ReportError) == 8, "HostServices slot 0");
KX_LAYOUT_CHECK(offsetof(HostServices, RegisterCodec) == 20, "HostServices slot 3");
KX_LAYOUT_CHECK(offsetof(HostServices, UnregisterCodec) == 24, "HostServices slot 4");
KX_LAYOUT_CHECK(offsetof(HostServices, GetLevel) == 44, "HostServices slot 9");
KX_LAYOUT_CHECK(offsetof(HostServices, AllocateTextureSet) == 48, "HostServices slot 10");
KX_LAYOUT_CHECK(offsetof(HostServices, AllocateLevel) == 52, "HostServices slot 11");
KX_LAYOUT_CHECK(offsetof(HostServices, AllocatePackedLevel) == 56, "HostServices slot 12");
KX_LAYOUT_CHECK(offsetof(HostServices, ReportProgress) == 64, "HostServices slot 14");
KX_LAYOUT_CHECK(offsetof(HostServices, slot18) == 80, "HostServices slot 18");
KX_LAYOUT_CHECK(sizeof(PluginVersionInfo) == 32, "PluginVersionInfo size");
KX_LAYOUT_CHECK(offsetof(PluginVersionInfo, firstMajor) == 16, "PluginVersionInfo.firstMajor");
KX_LAYOUT_CHECK(offsetof(PluginVersionInfo, pluginMinor) == 28, "PluginVersionInfo.pluginMinor");
KX_LAYOUT_CHECK(sizeof(CompressParams) == 20, "CompressParams size");
KX_LAYOUT_CHECK(offsetof(CompressParams, dwFourCC) == 4, "CompressParams.dwFourCC");
KX_LAYOUT_CHECK(offsetof(CompressParams, fWeightingRed) == 8, "CompressParams.fWeightingRed");
KX_LAYOUT_CHECK(offsetof(CompressParams, fWeightingGreen) == 12, "CompressParams.fWeightingGreen");
KX_LAYOUT_CHECK(offsetof(CompressParams, fWeightingBlue) == 16, "CompressParams.fWeightingBlue");
KX_LAYOUT_CHECK(sizeof(CompressOptions) == 8, "CompressOptions size");
KX_LAYOUT_CHECK(offsetof(CompressOptions, optionText) == 4, "CompressOptions.optionText");
#undef KX_LAYOUT_CHECK
#endif

#ifdef __cplusplus
}
#endif

#endif
