// The current parameter record, kept in the user's registry between runs.
#pragma once

namespace grayscale {

// Fills CurrentParams() with the defaults, then with what the stored settings hold.
void LoadSettings();
// Writes CurrentParams() back, but only when LoadSettings filled it in this run.
void SaveSettings();

} // namespace grayscale
