#include "settings_app/resources/images.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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

// The worker's pictures. The list is fixed before the worker starts, so
// only the flags and results need the lock.
struct Prefetched {
  PictureRequest request;
  bool done = false;
  bool taken = false;
  std::optional<fw::Pixels> pixels;
};

struct PrefetchState {
  std::mutex lock;
  std::condition_variable decoded;
  std::vector<Prefetched> pictures;
  std::thread worker;
  bool stop = false;
};

// Never destroyed: a joinable thread in a static destroyed at exit would
// end the process through std::terminate.
PrefetchState& Prefetch() {
  static PrefetchState* state = new PrefetchState;
  return *state;
}

bool Same(const PictureRequest& a, const PictureRequest& b) {
  return a.id == b.id && a.width == b.width && a.height == b.height;
}

// Our decoder only: GDI+ wants a session the window's thread starts.
std::optional<fw::Pixels> DecodeAhead(const PictureRequest& request) {
  const ResourceBytes bytes = BytesOf(request.id);
  if (bytes.data == nullptr) return std::nullopt;
  std::optional<fw::Pixels> pixels = fw::DecodePng(static_cast<const uint8_t*>(bytes.data), bytes.size);
  if (pixels && request.width > 0 && request.height > 0) {
    pixels = fw::Resample(*pixels, request.width, request.height);
  }
  return pixels;
}

void RunPrefetch(PrefetchState& state) {
  for (Prefetched& picture : state.pictures) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      if (state.stop) return;
    }
    std::optional<fw::Pixels> pixels = DecodeAhead(picture.request);
    {
      std::lock_guard<std::mutex> hold(state.lock);
      // A picture our decoder refused is left to its first use, which
      // may still read it through GDI+.
      picture.pixels = std::move(pixels);
      picture.done = true;
    }
    state.decoded.notify_all();
  }
}

// The prefetched pixels of the request, once; nothing when the request was
// not prefetched, was taken already, failed, or the worker stopped first.
std::optional<fw::Pixels> TakePrefetched(const PictureRequest& request) {
  PrefetchState& state = Prefetch();
  std::unique_lock<std::mutex> hold(state.lock);
  for (Prefetched& picture : state.pictures) {
    if (picture.taken || !Same(picture.request, request)) continue;
    state.decoded.wait(hold, [&] { return picture.done || state.stop; });
    if (!picture.done) return std::nullopt;
    picture.taken = true;
    return std::move(picture.pixels);
  }
  return std::nullopt;
}

}  // namespace

void PrefetchPictures(std::vector<PictureRequest> requests) {
  PrefetchState& state = Prefetch();
  if (state.worker.joinable()) return;
  state.pictures.clear();
  state.stop = false;
  for (const PictureRequest& request : requests) state.pictures.push_back({request});
  try {
    state.worker = std::thread([&state] { RunPrefetch(state); });
  } catch (const std::system_error&) {
    state.pictures.clear();  // each picture is decoded at its first use
  }
}

void EndPrefetch() {
  PrefetchState& state = Prefetch();
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.stop = true;
  }
  state.decoded.notify_all();
  if (state.worker.joinable()) state.worker.join();
  std::lock_guard<std::mutex> hold(state.lock);
  state.pictures.clear();
}

std::optional<fw::Pixels> LoadPixels(UINT id) {
  if (std::optional<fw::Pixels> ready = TakePrefetched({id, 0, 0})) return ready;
  const ResourceBytes bytes = BytesOf(id);
  return fw::DecodePicture(bytes.data, bytes.size);
}

std::optional<fw::Pixels> LoadResampled(UINT id, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  if (std::optional<fw::Pixels> ready = TakePrefetched({id, width, height})) return ready;
  std::optional<fw::Pixels> pixels = LoadPixels(id);
  if (!pixels) return std::nullopt;
  return fw::Resample(*pixels, width, height);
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
