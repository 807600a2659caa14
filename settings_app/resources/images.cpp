#include "settings_app/resources/images.h"

namespace res {

namespace {

// The resource's bytes in a stream of their own; null stream when missing.
fw::MemoryStream StreamOf(UINT id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  DWORD size = found ? SizeofResource(module, found) : 0;
  HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return fw::MemoryStream(data, data ? size : 0);
}

}  // namespace

int LoadImageFromResource(UINT id, std::unique_ptr<Gdiplus::Bitmap>& image) {
  image.reset();
  fw::MemoryStream stream = StreamOf(id);
  image = fw::DecodeImage(stream.get());
  return image ? 0 : -1;
}

int LoadImageFromResource(fw::CImage& image, UINT id) {
  fw::MemoryStream stream = StreamOf(id);
  if (stream.get() == nullptr || !image.Load(stream.get())) return -1;
  if (image.GetBPP() == 32) image.Premultiply();
  return 0;
}

}  // namespace res
