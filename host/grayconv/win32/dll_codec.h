// grayconv's Codec on Grayscale.dll, loaded from the folder of the executable,
// with the parameters page in the reference host's settings window.
#pragma once

#include "services/codec.h"

#include <memory>

namespace grayconv {

// Throws std::runtime_error when the DLL cannot be loaded or refuses to register.
std::unique_ptr<Codec> OpenDllCodec();

} // namespace grayconv
