// The remix's inputs: PNG, JPEG and WebP files decoded to upright RGBA pixels.
#pragma once

#include <optional>
#include <string>

#include "lib/remix/core/remix.h"

namespace tool {

// Reads path, a regular file, and decodes it by what its first bytes say it is: PNG (libpng;
// 16-bit, grey and palette images too; an animation's first frame), JPEG (libjpeg-turbo; grey
// and CMYK too; decoded at the largest of 1/2, 1/4 or 1/8 of its size that still has twice the
// screen's pixels across and down) or WebP (libwebp; an animation's first frame). Turns it as
// its EXIF orientation says (libexif). A size beyond remix::kMaxSide or remix::kMaxPixels is
// refused from the header, before any memory is taken for the pixels. On failure returns
// nothing and sets error, one line that names the file.
std::optional<remix::Picture> ReadPictureFile(const std::string& path, std::string& error);

}  // namespace tool
