#include "settings_app/resources/images.h"

namespace res {

namespace {

struct ResourceBytes {
  const void* data = nullptr;
  DWORD size = 0;
};

ResourceBytes BytesOf(UINT id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  DWORD size = found ? SizeofResource(module, found) : 0;
  HGLOBAL loaded = size ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  return {data, data ? size : 0};
}

}  // namespace

std::optional<fw::Pixels> LoadPixels(UINT id) {
  const ResourceBytes bytes = BytesOf(id);
  return fw::DecodePicture(bytes.data, bytes.size);
}

int LoadImageFromResource(UINT id, std::unique_ptr<Gdiplus::Bitmap>& image) {
  image.reset();
  const ResourceBytes bytes = BytesOf(id);
  fw::MemoryStream stream(bytes.data, bytes.size);
  image = fw::DecodeImage(stream.get());
  return image ? 0 : -1;
}

int LoadImageFromResource(fw::CImage& image, UINT id) {
  std::optional<fw::Pixels> pixels = LoadPixels(id);
  if (!pixels || !image.Load(*pixels)) return -1;
  if (image.GetBPP() == 32) image.Premultiply();
  return 0;
}

}  // namespace res
