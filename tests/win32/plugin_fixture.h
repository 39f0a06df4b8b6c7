// A fresh plug-in and reference host per test: the DLL is loaded by the
// fixture and freed after it, so every test starts from the library's
// start-up state.
#pragma once

#include "dll_plugin.h"
#include "reference_host.h"

#include <gtest/gtest.h>

class PluginTest : public ::testing::Test {
protected:
    refhost::ReferenceHost host;
    refhost::Plugin plugin;

    // Initialise with the host's table and handle, then load; asserts both succeed.
    uint32_t Register() {
        EXPECT_EQ(plugin.Initialise(&host.Services(), host.AppHandle()), ResultOk);
        EXPECT_EQ(plugin.Load(), ResultOk);
        auto calls = host.CallsTo(refhost::Service::RegisterCodec);
        return calls.empty() ? 0 : calls.back().result;
    }
};
