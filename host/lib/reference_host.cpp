/*
 * Plays the host application for a plug-in: it hands over a table of C callbacks, then answers and
 * logs what the plug-in calls back. Each callback enters through a trampoline, which forwards to
 * the one live host in g_host, whose handler logs the call through Record. Decompress and Compress
 * go through Convert, which notes the source's level count so that OnAllocateTextureSet, reached
 * from inside the export, can shape the destination. mutex_ guards the log, the texture list and
 * the pending counts, and is not held while plug-in code, failure predicates or the progress
 * callback run.
 */
#include "reference_host.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace refhost {

// ---- ReferenceHost --------------------------------------------------------

namespace {
// Set by the constructor and cleared by the destructor. The trampolines use it without a test, so
// the host must outlive the plug-in's last callback.
ReferenceHost *g_host = nullptr;

// Keeps the low 32 bits only: on a 64-bit build 0x123456789 is logged as 0x23456789, so a logged
// word can be compared but not turned back into a pointer.
uint32_t Word(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
// Logs the exact bits, not a rounded number: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Set when a service on this thread answered as failed because it ran out of memory.
thread_local bool t_outOfMemory = false;

// The trampolines are the host's side of the C interface: nothing may unwind
// through the plug-in's frames, so a service that throws (out of memory, say)
// answers as a failed call.
template <typename R, typename F> R Answer(R onFailure, F &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        // Remembered apart from the answer, since the plug-in sees the same failure value for
        // every exception. TakeOutOfMemory must run on this same thread to see it.
        t_outOfMemory = true;
        return onFailure;
    } catch (...) {
        return onFailure;
    }
}

void KX_CDECL TReportError(uint32_t app, int32_t code, const char *title, const char *message) {
    // The comma expression gives a void service a dummy 0, so that Answer has a value to return.
    Answer(0, [&] { return g_host->OnReportError(app, code, title, message), 0; });
}
uint32_t KX_CDECL TRegisterCodec(uint32_t app, const char *description, const uint32_t *fourCCs,
                                 uint32_t reserved) {
    return Answer(0u, [&] { return g_host->OnRegisterCodec(app, description, fourCCs, reserved); });
}
void KX_CDECL TUnregisterCodec(uint32_t app, uint32_t codec) {
    Answer(0, [&] { return g_host->OnUnregisterCodec(app, codec), 0; });
}
TextureLevel *KX_CDECL TGetLevel(uint32_t app, TextureSet *set, int32_t level, int32_t face) {
    return Answer<TextureLevel *>(nullptr, [&] { return g_host->OnGetLevel(app, set, level, face); });
}
uint32_t KX_CDECL TAllocateTextureSet(uint32_t app, TextureSet *set, ChannelFormat cf, DataType dt,
                                      int32_t tt, uint32_t w, uint32_t h, int32_t d) {
    return Answer(0u, [&] { return g_host->OnAllocateTextureSet(app, set, cf, dt, tt, w, h, d); });
}
uint32_t KX_CDECL TAllocateLevel(uint32_t app, TextureLevel *level, uint32_t w, uint32_t h,
                                 ChannelFormat cf, DataType dt) {
    return Answer(0u, [&] { return g_host->OnAllocateLevel(app, level, w, h, cf, dt); });
}
uint32_t KX_CDECL TAllocatePackedLevel(uint32_t app, TextureLevel *level, int32_t w, int32_t h,
                                       int32_t size) {
    return Answer(0u, [&] { return g_host->OnAllocatePackedLevel(app, level, w, h, size); });
}
void KX_CDECL TReportProgress(uint32_t app, float percent, int32_t level, int32_t count) {
    Answer(0, [&] { return g_host->OnReportProgress(app, percent, level, count), 0; });
}
void KX_CDECL TNeverCalled() {}

// Leaves result at its default, which is what a refused allocation later returns and logs.
Call NewCall(Service service, uint32_t app, std::vector<uint32_t> args) {
    Call c;
    c.service = service;
    c.app = app;
    c.args = std::move(args);
    return c;
}
} // namespace

const char *ServiceName(Service service) {
    // Indexed by the enum value without a range check, so the order here must follow Service.
    static const char *const names[] = {"ReportError",        "RegisterCodec",
                                        "UnregisterCodec",    "GetLevel",
                                        "AllocateTextureSet", "AllocateLevel",
                                        "AllocatePackedLevel", "ReportProgress"};
    return names[int(service)];
}

// failWhen_ holds one predicate per service and is indexed by the enum value, so a new service
// needs a ninth entry. A second host throws before touching g_host, and the first one carries on
// undisturbed.
ReferenceHost::ReferenceHost(uint32_t appHandle) : app_(appHandle), failWhen_(8) {
    if (g_host) throw std::logic_error("only one ReferenceHost at a time");
    g_host = this;
    services_.hostWord0 = 0x484F5354; // arbitrary host words: the plug-in must not need them
    services_.hostWord1 = 84;
    services_.ReportError = TReportError;
    services_.RegisterCodec = TRegisterCodec;
    services_.UnregisterCodec = TUnregisterCodec;
    services_.GetLevel = TGetLevel;
    services_.AllocateTextureSet = TAllocateTextureSet;
    services_.AllocateLevel = TAllocateLevel;
    services_.AllocatePackedLevel = TAllocatePackedLevel;
    services_.ReportProgress = TReportProgress;
    // Unused slots get a function that does nothing, so a stray call through one returns quietly
    // and leaves no trace in the log.
    for (KX_UnusedHostFn *slot : {&services_.slot1, &services_.slot2, &services_.slot5,
                                  &services_.slot6, &services_.slot7, &services_.slot8,
                                  &services_.slot13, &services_.slot15, &services_.slot16,
                                  &services_.slot17, &services_.slot18})
        *slot = TNeverCalled;
}

ReferenceHost::~ReferenceHost() { g_host = nullptr; }

bool ReferenceHost::TakeOutOfMemory() { return std::exchange(t_outOfMemory, false); }

// Edits the table that InitialiseAndLoad passes by address. Call it before that, or a plug-in that
// has already read the slot may keep the old pointer. Nothing here puts a removed slot back.
void ReferenceHost::RemoveSlot(Service service) {
    switch (service) {
    case Service::ReportError: services_.ReportError = nullptr; break;
    case Service::RegisterCodec: services_.RegisterCodec = nullptr; break;
    case Service::UnregisterCodec: services_.UnregisterCodec = nullptr; break;
    case Service::GetLevel: services_.GetLevel = nullptr; break;
    case Service::AllocateTextureSet: services_.AllocateTextureSet = nullptr; break;
    case Service::AllocateLevel: services_.AllocateLevel = nullptr; break;
    case Service::AllocatePackedLevel: services_.AllocatePackedLevel = nullptr; break;
    case Service::ReportProgress: services_.ReportProgress = nullptr; break;
    }
}

// An empty function removes the predicate. Only codec registration, GetLevel and the three
// allocation services consult it; for the others it has no effect.
void ReferenceHost::FailWhen(Service service, std::function<bool(const Call &)> predicate) {
    failWhen_[size_t(service)] = std::move(predicate);
}

// Returns copies, so the result stays good after ClearCalls. Calls made while recordCalls is off
// are not among them.
std::vector<Call> ReferenceHost::CallsTo(Service service) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> out;
    for (const Call &c : calls_)
        if (c.service == service) out.push_back(c);
    return out;
}

void ReferenceHost::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// The predicate sees the call before its result is set and before it is logged. As no lock is
// held, it may itself use CallsTo, for instance to fail the third call by testing for two earlier
// ones.
bool ReferenceHost::ShouldFail(const Call &call) const {
    const auto &predicate = failWhen_[size_t(call.service)];
    return predicate && predicate(call);
}

uint32_t ReferenceHost::Record(Call call) {
    // Read first, because the call is moved away below.
    const uint32_t result = call.result;
    std::lock_guard<std::mutex> lock(mutex_);
    if (recordCalls)
        calls_.push_back(std::move(call));
    else
        lastCall_ = std::move(call);
    return result;
}

Texture &ReferenceHost::NewTexture() { return AddSource(std::make_unique<Texture>()); }

// The list holds pointers, so the returned reference survives later additions and ends only with
// Release or the host.
Texture &ReferenceHost::AddSource(std::unique_ptr<Texture> texture) {
    std::lock_guard<std::mutex> lock(mutex_);
    textures_.push_back(std::move(texture));
    return *textures_.back();
}

bool ReferenceHost::GuardsIntact() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &t : textures_)
        if (!t->GuardsIntact()) return false;
    return true;
}

// Matches by address: the plug-in must pass the very set it was given, as a copy of it is not
// found. The lock ends on return, so the texture must not be released while the result is in use.
Texture *ReferenceHost::FindSet(const TextureSet *set) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &t : textures_)
        if (&t->set == set) return t.get();
    return nullptr;
}

// Searches every level record of every texture. A null level matches none, since stored records
// are never null.
Texture *ReferenceHost::FindLevel(const TextureLevel *level) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &t : textures_)
        if (t->Owns(level)) return t.get();
    return nullptr;
}

int32_t ReferenceHost::InitialiseAndLoad(PluginExports &plugin) {
    int32_t result = plugin.Initialise(&services_, app_);
    // Load is skipped when Initialise fails. Both results come back the same way, so the caller
    // cannot tell which step failed.
    if (result != ResultOk) return result;
    return plugin.Load();
}

int32_t ReferenceHost::Convert(const TextureSet &source, TextureSet &destination,
                               const std::function<int32_t()> &call) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keyed by the destination's address, which is what the plug-in passes back to
        // AllocateTextureSet. Two conversions into one destination at the same time would share
        // this entry.
        pending_[&destination] = source.levelCount;
    }
    // Must run unlocked: the export calls back into services that take mutex_, perhaps from other
    // threads.
    const int32_t result = call();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(&destination);
    return result;
}

int32_t ReferenceHost::Decompress(PluginExports &plugin, uint32_t codec, Texture &source,
                                  Texture &destination) {
    // This export is optional in the table, so a null slot is reported before any conversion is
    // set up.
    if (!plugin.CodecDecompressTexture) throw std::runtime_error("no decompression export");
    return Convert(source.set, destination.set, [&] {
        return plugin.CodecDecompressTexture(codec, &source.set, &destination.set);
    });
}

int32_t ReferenceHost::Compress(PluginExports &plugin, uint32_t codec, Texture &source,
                                Texture &destination, const CompressOptions *options) {
    if (!plugin.CodecCompressTexture) throw std::runtime_error("no compression export");
    return Convert(source.set, destination.set, [&] {
        return plugin.CodecCompressTexture(codec, &source.set, &destination.set, options);
    });
}

void ReferenceHost::OnReportError(uint32_t app, int32_t code, const char *title,
                                  const char *message) {
    Call c = NewCall(Service::ReportError, app, {uint32_t(code), Word(title), Word(message)});
    // The texts are copied because the logged words cannot be followed back to the strings. Null
    // becomes an empty string.
    c.texts = {title ? title : "", message ? message : ""};
    Record(std::move(c));
}

uint32_t ReferenceHost::OnRegisterCodec(uint32_t app, const char *description,
                                        const uint32_t *fourCCs, uint32_t reserved) {
    Call c = NewCall(Service::RegisterCodec, app, {Word(description), Word(fourCCs), reserved});
    c.texts = {description ? description : ""};
    // The list ends at a zero code: {a, b, 0} logs two. The cap of 64 stops the walk if no zero
    // comes, and a null list logs none.
    for (const uint32_t *p = fourCCs; p && *p && c.fourCCs.size() < 64; ++p) c.fourCCs.push_back(*p);
    c.result = ShouldFail(c) ? 0 : registerResult_;
    return Record(std::move(c));
}

void ReferenceHost::OnUnregisterCodec(uint32_t app, uint32_t codec) {
    Record(NewCall(Service::UnregisterCodec, app, {codec}));
}

TextureLevel *ReferenceHost::OnGetLevel(uint32_t app, TextureSet *set, int32_t level,
                                        int32_t face) {
    Call c = NewCall(Service::GetLevel, app, {Word(set), uint32_t(level), uint32_t(face)});
    c.level = level;
    c.face = face;
    Texture *t = FindSet(set);
    // The predicate is not asked about an unknown set, so one that counts its calls skips those.
    TextureLevel *record = t && !ShouldFail(c) ? t->Level(level, face) : nullptr;
    c.result = Word(record);
    Record(std::move(c));
    return record;
}

uint32_t ReferenceHost::OnAllocateTextureSet(uint32_t app, TextureSet *set,
                                             ChannelFormat channelFormat, DataType dataType,
                                             int32_t textureType, uint32_t width,
                                             uint32_t height, int32_t depth) {
    Call c = NewCall(Service::AllocateTextureSet, app,
           {Word(set), uint32_t(channelFormat), uint32_t(dataType), uint32_t(textureType), width,
            height, uint32_t(depth)});
    Texture *t = FindSet(set);
    if (!t || ShouldFail(c)) return Record(std::move(c));
    // The destination gets the shape of the conversion's source; outside a
    // conversion, the full mip chain.
    int32_t levels = FullChainLength(width, height);
    {
        // Under the lock: FindLevel on other threads reads every texture's level records.
        std::lock_guard<std::mutex> lock(mutex_);
        // A source with 3 levels gives the destination 3, whatever its size. The count is capped
        // at 64.
        auto pending = pending_.find(set);
        if (pending != pending_.end() && pending->second >= 0) levels = pending->second;
        // Shape drops the old level records and buffers, so level pointers obtained earlier for
        // this set are dead from here on.
        t->Shape(textureType, width, height, depth, std::min(levels, 64));
    }
    t->set.channelFormat = channelFormat;
    t->set.dataType = dataType;
    // The level records exist now, but the set still reports 0 levels; this service does not raise
    // the count.
    t->set.levelCount = 0;
    // The answer is looked up apart from the work, so the shape is made whatever value is
    // returned.
    c.result = allocationAnswer_[size_t(Service::AllocateTextureSet)];
    return Record(std::move(c));
}

uint32_t ReferenceHost::OnAllocateLevel(uint32_t app, TextureLevel *level, uint32_t width,
                                        uint32_t height, ChannelFormat channelFormat,
                                        DataType dataType) {
    Call c = NewCall(Service::AllocateLevel, app,
           {Word(level), width, height, uint32_t(channelFormat), uint32_t(dataType)});
    Texture *t = FindLevel(level);
    // Computed in 64 bits, as 65536 x 65536 pixels would wrap to 0 in 32.
    uint64_t bytes = uint64_t(width) * height * BytesPerPixel(channelFormat);
    // The limit is 1 GiB inclusive: 16384 x 16384 passes at 4 bytes a pixel and is refused at 8. A
    // refused level keeps its former size and buffer.
    if (!t || ShouldFail(c) || bytes > (uint64_t(1) << 30)) return Record(std::move(c));
    level->width = width;
    level->height = height;
    t->Allocate(level, size_t(bytes));
    c.result = allocationAnswer_[size_t(Service::AllocateLevel)];
    return Record(std::move(c));
}

uint32_t ReferenceHost::OnAllocatePackedLevel(uint32_t app, TextureLevel *level, int32_t width,
                                              int32_t height, int32_t byteSize) {
    Call c = NewCall(Service::AllocatePackedLevel, app,
           {Word(level), uint32_t(width), uint32_t(height), uint32_t(byteSize)});
    Texture *t = FindLevel(level);
    // Negative values are refused before the casts below could turn them into huge unsigned sizes.
    if (!t || ShouldFail(c) || width < 0 || height < 0 || byteSize < 0 || byteSize > (1 << 30))
        return Record(std::move(c));
    level->width = uint32_t(width);
    level->height = uint32_t(height);
    // The plug-in's byte count is taken as given and not compared with the width and height. Zero
    // still gives a non-null pointer, between the guards. An earlier buffer of this level is
    // freed.
    t->Allocate(level, size_t(byteSize));
    c.result = allocationAnswer_[size_t(Service::AllocatePackedLevel)];
    return Record(std::move(c));
}

void ReferenceHost::OnReportProgress(uint32_t app, float percent, int32_t level,
                                     int32_t levelCount) {
    Call c = NewCall(Service::ReportProgress, app, {FloatBits(percent), uint32_t(level), uint32_t(levelCount)});
    c.percent = percent;
    c.level = level;
    Record(std::move(c));
    // Called after logging and without the lock, on the plug-in's calling thread, so the callback
    // may query the host. If it throws, the trampoline swallows the exception.
    if (onProgress) onProgress(percent, level, levelCount);
}

// Destroys the texture with its level records and buffers, so the reference passed in is dead
// afterwards. Its guards no longer count in GuardsIntact, so check them first. A texture not in
// the list is left alone.
void ReferenceHost::Release(Texture &texture) {
    std::lock_guard<std::mutex> lock(mutex_);
    textures_.erase(std::remove_if(textures_.begin(), textures_.end(),
                                   [&](const std::unique_ptr<Texture> &t) { return t.get() == &texture; }),
                    textures_.end());
}

} // namespace refhost
