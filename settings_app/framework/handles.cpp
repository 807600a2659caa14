/*
 * Builds the header for a top-down 32-bit DIB, and a back buffer that selects such a section into
 * a memory DC and puts the DC's old bitmap back on destruction or when the bitmap is handed out.
 */
#include "settings_app/framework/handles.h"

namespace fw {

BITMAPINFO TopDownDib(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes row 0 the top row.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

BackBuffer::BackBuffer(HDC reference, int width, int height)
    : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1) {
  BITMAPINFO info = TopDownDib(width_, height_);
  void* bits = nullptr;
  bitmap_.Reset(CreateDIBSection(reference, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  dc_.Reset(CreateCompatibleDC(reference));
  if (bitmap_ && dc_) {
    pixels_ = static_cast<uint32_t*>(bits);
    old_ = SelectObject(dc_.get(), bitmap_.get());
  }
}

BackBuffer::~BackBuffer() {
  if (old_ != nullptr) SelectObject(dc_.get(), old_);
}

void BackBuffer::CopyTo(HDC target, int x, int y) const {
  if (ok()) BitBlt(target, x, y, width_, height_, dc_.get(), 0, 0, SRCCOPY);
}

UniqueBitmap BackBuffer::TakeBitmap() {
  if (old_ != nullptr) SelectObject(dc_.get(), std::exchange(old_, nullptr));
  pixels_ = nullptr;
  return std::move(bitmap_);
}

}  // namespace fw
