#include "plugin/app.h"

#include "base/win32/module.h"

// libstdc++'s release of its emergency exception buffer, made for leak checkers.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace grayscale {
namespace {

// Built before and destroyed after every other static object of the DLL. The
// C++ runtime linked into it takes an emergency exception buffer (about 19 KB)
// at every load and never frees it: given back here, at unload.
struct RuntimeBuffers {
    ~RuntimeBuffers() { __gnu_cxx::__freeres(); }
};
__attribute__((init_priority(101))) RuntimeBuffers runtimeBuffers;

} // namespace

CGrayscaleApp::CGrayscaleApp() : module_(OwnModule()) {}
CGrayscaleApp::~CGrayscaleApp() = default;

} // namespace grayscale

// The unwinder linked into the DLL (libgcc, Win32 thread model) creates a
// semaphore for the lock on its list of registered frames while the DLL
// registers them at load, and never closes it. The link (src/CMakeLists.txt)
// routes registration, deregistration and the DLL's CreateSemaphoreW through
// the wrappers below, which keep the semaphore created during registration and
// close it once the frames are deregistered at unload: the lock's last use,
// with the DLL running alone. The lock touches its semaphore only when contended.
extern "C" {
struct object;
void __real___register_frame_info(const void *frames, object *record);
void *__real___deregister_frame_info(const void *frames);
extern decltype(&CreateSemaphoreW) realCreateSemaphoreW asm("___real__imp__CreateSemaphoreW@16");
}

namespace {

bool registeringFrames = false;
HANDLE frameLockSemaphore = nullptr;

HANDLE WINAPI CreateSemaphoreKeepingFrameLock(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                              LPCWSTR name) {
    const HANDLE semaphore = realCreateSemaphoreW(attributes, initial, maximum, name);
    if (registeringFrames) frameLockSemaphore = semaphore;
    return semaphore;
}

} // namespace

extern "C" {
decltype(&CreateSemaphoreW) wrappedCreateSemaphoreW asm("___wrap__imp__CreateSemaphoreW@16") =
    CreateSemaphoreKeepingFrameLock;

void __wrap___register_frame_info(const void *frames, object *record) {
    registeringFrames = true;
    __real___register_frame_info(frames, record);
    registeringFrames = false;
}

void *__wrap___deregister_frame_info(const void *frames) {
    void *record = __real___deregister_frame_info(frames);
    if (frameLockSemaphore) CloseHandle(frameLockSemaphore);
    frameLockSemaphore = nullptr;
    return record;
}
}
