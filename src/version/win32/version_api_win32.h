// The version-information services of Windows.
#pragma once

#include "version/file_version_info.h"

namespace grayscale {

VersionApi &SystemVersionApi();

} // namespace grayscale
