#pragma once
// Images compiled into the program as resources of type "PNG".

#include <windows.h>

#include <memory>
#include <optional>

#include "settings_app/framework/image.h"

namespace res {

// The pixels of image resource id (skins, page backgrounds, tablet
// pictures, drawn resampled); empty when it is missing or does not decode.
std::optional<fw::Pixels> LoadPixels(UINT id);

// Decodes image resource id into a GDI+ image (skins and tablet pictures,
// drawn stretched); 0, or -1 with no image when anything fails.
int LoadImageFromResource(UINT id, std::unique_ptr<Gdiplus::Bitmap>& image);

// Loads image resource id into a CImage (buttons, drawn with AlphaBlend);
// a 32-bit image gets premultiplied alpha. 0, or -1 with no image.
int LoadImageFromResource(fw::CImage& image, UINT id);

}  // namespace res
