// Seed records for the pipe-record target, made by the encoders every end of
// the pipe uses: fuzz_seeds FOLDER writes one file per record, its first
// byte choosing the decoder as fuzz_pipe_records reads it.
#include <cstdio>
#include <string>
#include <vector>

#include "common/pipe_lists.h"

namespace {

bool Write(const std::string& path, uint8_t kind, const std::vector<uint8_t>& record) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fputc(kind, file);
  const bool ok = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<corvex::WireAssignment> keys = {
      {1, L"", L"", L""},
      {12, L"Ctrl+Z", L"", L""},
      {30, L"", L"C:\\Program Files\\Paint\\paint.exe", L""},
      {5, L"Shift+Alt+\u00C9", L"", L""},
  };
  std::vector<corvex::WireAssignment> touch = keys;
  touch[0].gestureName = L"two-finger tap";
  touch[1].gestureName = L"\u7E2E\u653E";
  const std::vector<corvex::WireProfile> apps = {
      {L"All", L""}, {L"Paint", L"C:\\Program Files\\Paint\\paint.exe"}, {L"\U0001F58C brush", L"D:\\b.exe"}};
  bool ok = Write(folder + "/plain", 0, corvex::EncodeListRecord(0x1234, 0, corvex::ListShape::kPlain, keys)) &&
            Write(folder + "/dial", 1, corvex::EncodeListRecord(0x1234, 2, corvex::ListShape::kDial, keys)) &&
            Write(folder + "/touch", 2, corvex::EncodeListRecord(7, 1, corvex::ListShape::kTouch, touch)) &&
            Write(folder + "/apps", 3, corvex::EncodeAppListRecord(7, apps)) &&
            Write(folder + "/empty", 0, corvex::EncodeListRecord(1, 0, corvex::ListShape::kPlain, {}));
  return ok ? 0 : 1;
}
