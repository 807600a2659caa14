#pragma once
// Images compiled into the program as resources of type "PNG".

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "settings_app/framework/image.h"

namespace res {

// The pixels of image resource id (skins, page backgrounds, tablet
// pictures, drawn resampled); empty when it is missing or does not decode.
std::optional<fw::Pixels> LoadPixels(UINT id);

// The same resampled to width x height, for skins drawn stretched over a
// whole window.
std::optional<fw::Pixels> LoadResampled(UINT id, int width, int height);

// A picture to decode ahead of its first use; a width and height of 0 keep
// its own size (LoadPixels), any other size resamples it (LoadResampled).
struct PictureRequest {
  UINT id = 0;
  int width = 0;
  int height = 0;
};

// Decodes the pictures on a worker thread of their own, in the order given,
// while the window is being made: the first LoadPixels or LoadResampled of
// each takes it from there, waiting if the worker has not reached it yet
// (later calls decode again). Only PNGs of the form our decoder reads are
// prefetched; any other picture is left to its first use. One prefetch at a
// time: a call while one runs is ignored.
void PrefetchPictures(std::vector<PictureRequest> requests);
// Stops the worker after the picture in hand, waits for it and drops what
// was not taken: those pictures are decoded at their first use.
void EndPrefetch();

// Decodes image resource id into a GDI+ image (skins and tablet pictures,
// drawn stretched); 0, or -1 with no image when anything fails.
int LoadImageFromResource(UINT id, std::unique_ptr<Gdiplus::Bitmap>& image);

// Loads image resource id into a CImage (buttons, drawn with AlphaBlend);
// a 32-bit image gets premultiplied alpha. 0, or -1 with no image.
int LoadImageFromResource(fw::CImage& image, UINT id);

}  // namespace res
