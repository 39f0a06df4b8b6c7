#include "base/host_calls.h"

#include "base/fp_environment.h"

namespace grayscale {
namespace {
// A service may change MXCSR (a progress bar's window code, say); the
// plug-in's own value comes back after it.
template <typename Service, typename... Args>
auto CallHost(Service service, Args... args) {
    KeepMxcsrScope pluginEnvironment;
    return service(args...);
}
} // namespace

HostCalls::HostCalls(const HostServices &services, uint32_t app) : services_(services), app_(app) {
    services_.hostWord0 = services_.hostWord1 = 0;
}

void HostCalls::ReportError(int32_t code, const char *title, const char *message) const {
    if (services_.ReportError) CallHost(services_.ReportError, app_, code, title, message);
}

uint32_t HostCalls::RegisterCodec(const char *description, const uint32_t *fourCCs) const {
    return services_.RegisterCodec
               ? CallHost(services_.RegisterCodec, app_, description, fourCCs, uint32_t(0))
               : 0;
}

void HostCalls::UnregisterCodec(uint32_t codec) const {
    if (services_.UnregisterCodec) CallHost(services_.UnregisterCodec, app_, codec);
}

} // namespace grayscale
