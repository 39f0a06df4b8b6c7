// Where a batch's outputs go, the checks that keep them from replacing inputs
// or each other, and how they are written.
#pragma once

#include "commands/cli.h"
#include "commands/inputs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace grayconv {

// The output for an input: -o as given, else the input's stem plus
// `extension` in the output folder (-o or --out-dir naming a folder) or
// beside the input. Throws Failure when it would replace the input.
std::string OutputFor(const Input &input, const Arguments &args, const std::string &extension);
// Inputs whose output is also that of an earlier input (a.png and a.dds both
// give a.dds with --out-dir), or another input of the batch (a.png gives a.dds
// beside it), fail instead of racing the conversion that writes or reads it.
std::vector<Input> RefuseSharedOutputs(std::vector<Input> inputs, const Arguments &args, const std::string &extension);
// Whether an output path names a folder: an existing one, or one ending in a separator.
bool NamesFolder(const std::string &path);
// Usage checks shared by the converting commands: -o names a single output file.
void CheckOutputOptions(const Arguments &args, size_t inputCount);
// Writes the output, creating its folder and every missing parent.
void WriteOutput(const std::string &output, const std::vector<uint8_t> &bytes, const Arguments &args);
// Without -y, an existing output fails its file before any work is done.
void RefuseExisting(const std::string &output, const Arguments &args);

} // namespace grayconv
