// The picture format's shortest encoding, for the tools that make data sets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Literals for single pixels and pairs, FE n c runs of three or more, FE 01 FE for a lone
// FEh pixel, FFh length bytes for runs of 255 and more. Decodes back through LoadPicture.
std::vector<uint8_t> EncodePicture(std::span<const uint8_t> pixels);
