/*
 * Turns a tablet model file into a TabletModel, and supplies the number and hex helpers that the
 * record and command parsers reuse. LoadModel checks the key, maps it to a file under the models
 * folder and reads at most 1 MiB. It hands the text to ParseModel, which feeds each line to a
 * ModelParser and keeps the result only if Finish succeeds. ModelParser remembers the keys it has
 * seen, so each key except 'endpoint' may appear once, and Finish fills the defaults that depend
 * on other keys. Every failure leaves a message in the caller's error string and returns false.
 */
#include "tools/simulator/model.h"

#include <cctype>
#include <cstdio>
#include <set>

namespace sim {
namespace {

// Interface paths and hardware IDs are far shorter in practice; the bound
// keeps them within what the device pipe's records can carry.
constexpr size_t kMaxNameChars = 4096;

// Strips leading and trailing whitespace, including a '\r' left by CRLF line ends, because lines
// are split on '\n' alone.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Gives the value of one hex digit in either case, or -1 for any other character; ParseNumber also
// uses it for decimal by rejecting digits at or above the base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::wstring Widen(std::string_view text) {
  // Model files are ASCII in practice; anything else is carried byte for byte.
  std::wstring wide;
  // Each byte becomes the code unit of the same value, 0 to 255.
  for (char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Splits on runs of whitespace, so leading, trailing and repeated blanks give no empty words: '  a
// b ' yields 'a' and 'b'.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// "MI_02" in a hardware ID or path gives the interface number.
uint8_t InterfaceNumberOf(const std::wstring& text) {
  // Tries each 'MI_' in turn and takes the first one followed by two hex digits: 'MI_02' gives 2
  // and 'MI_1A' gives 26. If none qualifies, the result is 0.
  for (size_t at = text.find(L"MI_"); at != std::wstring::npos; at = text.find(L"MI_", at + 1)) {
    // Stops once fewer than two characters follow the 'MI_', since no later match can have them
    // either.
    if (at + 5 > text.size()) break;
    int high = HexDigit(static_cast<char>(text[at + 3]));
    int low = HexDigit(static_cast<char>(text[at + 4]));
    if (high >= 0 && low >= 0) return static_cast<uint8_t>(high * 16 + low);
  }
  return 0;
}

// The position in the list is the value stored: control 0, isochronous 1, bulk 2, interrupt 3, as
// in Endpoint::pipeType. Names must match exactly in lower case, and type is left alone on
// failure.
bool ParsePipeType(std::string_view text, uint8_t& type) {
  static const char* const kNames[] = {"control", "isochronous", "bulk", "interrupt"};
  for (uint8_t i = 0; i < 4; ++i) {
    if (text == kNames[i]) {
      type = i;
      return true;
    }
  }
  return false;
}

class ModelParser {
 public:
  ModelParser(TabletModel& model, std::string& error) : model_(model), error_(error) {}

  // Blank lines and '#' comments pass. Otherwise the text before the first '=' is the key and the
  // trimmed rest is the value, so a value may itself contain '='.
  bool Line(int number, std::string_view line) {
    line_ = number;
    line = Trim(line);
    if (line.empty() || line.front() == '#') return true;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Fail("expected 'key = value'");
    std::string key(Trim(line.substr(0, eq)));
    std::string_view value = Trim(line.substr(eq + 1));
    if (key.empty()) return Fail("missing key before '='");
    // Duplicates are caught by key text, so 'string.1' and 'string.01' both pass and the later one
    // wins in the map. 'endpoint' is exempt because each of its lines adds one endpoint.
    if (key != "endpoint" && !seen_.insert(key).second) return Fail("duplicate key '" + key + "'");
    return Assign(key, value);
  }

  // Runs after the last line. It checks the required keys, then fills values that depend on other
  // keys, since lines may come in any order.
  bool Finish() {
    // Clearing the line number makes Fail report these errors without a line prefix.
    line_ = 0;
    for (const char* required : {"name", "vendor", "product", "mode", "hardware_id", "path",
                                 "report_length"}) {
      if (!seen_.count(required)) return Fail(std::string("missing key '") + required + "'");
    }
    // Unless the file says otherwise, the layout follows what the tablet
    // itself publishes in its extension string.
    auto extension = model_.hidStrings.find(22);
    // A byte of the string at index 22 decides the layout only when the file has no explicit key:
    // byte 2 nonzero means wide coordinates, byte 3 nonzero means tilt.
    if (!seen_.count("coordinates") && extension != model_.hidStrings.end() &&
        extension->second.size() > 2) {
      model_.wideCoordinates = extension->second[2] != 0;
    }
    if (!seen_.count("tilt") && extension != model_.hidStrings.end() &&
        extension->second.size() > 3) {
      model_.tilt = extension->second[3] != 0;
    }
    // HID mode defaults to 0xA0 and 0xC0. WinUSB defaults to 0x80 and 0xC0, or to 0xC0 and 0x80
    // for product 0x004D. A status given in the file keeps its value.
    if (!seen_.count("pen_in_range") || !seen_.count("pen_leaving")) {
      uint8_t in = 0xA0, leaving = 0xC0;
      if (model_.mode == DeviceMode::WinUsb) {
        in = model_.productId == 0x004D ? 0xC0 : 0x80;
        leaving = model_.productId == 0x004D ? 0x80 : 0xC0;
      }
      if (!seen_.count("pen_in_range")) model_.penInRange = in;
      if (!seen_.count("pen_leaving")) model_.penLeaving = leaving;
    }
    // Searches the hardware ID when present, otherwise the path; an unreadable path is empty and
    // so gives interface 0.
    model_.interfaceNumber = InterfaceNumberOf(model_.hardwareId ? *model_.hardwareId : model_.path);
    return true;
  }

 private:
  // Dispatches on the key. Every branch returns, and a key with no branch fails.
  bool Assign(const std::string& key, std::string_view value) {
    if (key == "name") {
      if (value.empty()) return Fail("'name' is empty");
      model_.name = std::string(value);
      return true;
    }
    if (key == "vendor") return Number16(key, value, model_.vendorId);
    if (key == "product") return Number16(key, value, model_.productId);
    if (key == "mode") {
      if (value == "hid") model_.mode = DeviceMode::Hid;
      else if (value == "winusb") model_.mode = DeviceMode::WinUsb;
      else return Fail("'mode' is 'hid' or 'winusb'");
      return true;
    }
    if (key == "hardware_id") {
      // 'unreadable' empties the optional so the device plays a failed property read; any other
      // non-empty value is stored widened.
      if (value == "unreadable") model_.hardwareId.reset();
      else if (value.empty()) return Fail("'hardware_id' is empty");
      else if (value.size() > kMaxNameChars) return Fail("'hardware_id' is too long");
      else model_.hardwareId = Widen(value);
      return true;
    }
    if (key == "path") return Path(value);
    if (key == "open_error") {
      uint64_t code = 0;
      // Any 32-bit code is accepted, 0 included.
      if (!ParseNumber(value, code) || code > 0xFFFFFFFFu) return Fail("'open_error' expects an error code");
      model_.openError = static_cast<uint32_t>(code);
      return true;
    }
    if (key == "report_length") {
      // 'none' empties the optional; otherwise a 16-bit length is stored.
      if (value == "none") {
        model_.reportLength.reset();
        return true;
      }
      uint16_t length = 0;
      if (!Number16(key, value, length)) return false;
      model_.reportLength = length;
      return true;
    }
    // rfind at position 0 is a prefix test, so 'string.22' and 'descriptor.3' both go to Indexed.
    if (key.rfind("string.", 0) == 0) return Indexed(key, value, model_.hidStrings);
    if (key.rfind("descriptor.", 0) == 0) return Indexed(key, value, model_.usbDescriptors);
    if (key == "endpoint") return EndpointLine(value);
    if (key == "coordinates") {
      if (value == "narrow") model_.wideCoordinates = false;
      else if (value == "wide") model_.wideCoordinates = true;
      else return Fail("'coordinates' is 'narrow' or 'wide'");
      return true;
    }
    if (key == "tilt") {
      if (value == "0") model_.tilt = false;
      else if (value == "1") model_.tilt = true;
      else return Fail("'tilt' is 0 or 1");
      return true;
    }
    if (key == "pen_in_range") return Number8(key, value, model_.penInRange);
    if (key == "pen_leaving") return Number8(key, value, model_.penLeaving);
    return Fail("unknown key '" + key + "'");
  }

  // 'unreadable <code>' plays a failed detail read. The code must be nonzero and fit 32 bits, and
  // the path is left empty. Any other value is taken as a literal path.
  bool Path(std::string_view value) {
    auto words = Words(value);
    if (!words.empty() && words[0] == "unreadable") {
      uint64_t code = 0;
      if (words.size() != 2 || !ParseNumber(words[1], code) || code == 0 || code > 0xFFFFFFFFu) {
        return Fail("'path = unreadable' needs the error code of the failed read");
      }
      model_.hasPath = false;
      model_.pathError = static_cast<uint32_t>(code);
      model_.path.clear();
      return true;
    }
    if (value.empty()) return Fail("'path' is empty");
    if (value.size() > kMaxNameChars) return Fail("'path' is too long");
    model_.hasPath = true;
    model_.pathError = 0;
    model_.path = Widen(value);
    return true;
  }

  bool Indexed(const std::string& key, std::string_view value, std::map<uint32_t, Bytes>& into) {
    uint64_t index = 0;
    // The index is the text after the first '.': 'string.22 = 09 41' stores {0x09, 0x41} at 22. An
    // empty value stores an empty entry, which still counts as present.
    std::string_view suffix = std::string_view(key).substr(key.find('.') + 1);
    if (!ParseNumber(suffix, index) || index > 255) return Fail("'" + key + "': the index is 0 to 255");
    Bytes bytes;
    if (!ParseHexBytes(value, bytes)) return Fail("'" + key + "' expects hex bytes");
    into[static_cast<uint32_t>(index)] = std::move(bytes);
    return true;
  }

  // Needs exactly four words: '0x81 interrupt 64 1' gives pipe 0x81, type 3, max packet 64 and
  // interval 1. Endpoints keep the order of their lines.
  bool EndpointLine(std::string_view value) {
    auto words = Words(value);
    Endpoint endpoint;
    uint64_t id = 0, size = 0, interval = 0;
    if (words.size() != 4 || !ParseNumber(words[0], id) || id > 0xFF ||
        !ParsePipeType(words[1], endpoint.pipeType) || !ParseNumber(words[2], size) ||
        size > 0xFFFF || !ParseNumber(words[3], interval) || interval > 0xFF) {
      return Fail("'endpoint' is '<pipe id> <control|isochronous|bulk|interrupt> <max packet> <interval>'");
    }
    endpoint.pipeId = static_cast<uint8_t>(id);
    endpoint.maxPacketSize = static_cast<uint16_t>(size);
    endpoint.interval = static_cast<uint8_t>(interval);
    model_.endpoints.push_back(endpoint);
    return true;
  }

  // The range is checked on the 64-bit value before narrowing, so 0x10000 fails instead of
  // wrapping to 0.
  bool Number16(const std::string& key, std::string_view value, uint16_t& out) {
    uint64_t n = 0;
    if (!ParseNumber(value, n) || n > 0xFFFF) return Fail("'" + key + "' expects a number from 0 to 0xFFFF");
    out = static_cast<uint16_t>(n);
    return true;
  }

  // Same as Number16, with an 8-bit limit.
  bool Number8(const std::string& key, std::string_view value, uint8_t& out) {
    uint64_t n = 0;
    if (!ParseNumber(value, n) || n > 0xFF) return Fail("'" + key + "' expects a number from 0 to 0xFF");
    out = static_cast<uint8_t>(n);
    return true;
  }

  // Returns false so a caller can write 'return Fail(...)'. Lines count from 1, so line_ 0 marks
  // errors found by Finish.
  bool Fail(const std::string& what) {
    error_ = line_ > 0 ? "line " + std::to_string(line_) + ": " + what : what;
    return false;
  }

  TabletModel& model_;
  std::string& error_;
  // Key texts already assigned; Finish reads them to tell explicit values from ones it should
  // default.
  std::set<std::string> seen_;
  int line_ = 0;
};

// Accepts letters, digits, '_', '-' and '/', with no leading, trailing or doubled '/' and no '..'.
// 'test/no_product' passes, while '../x' and '/x' fail; the key later becomes part of a file path.
bool ValidModelKey(const std::string& key) {
  if (key.empty() || key.front() == '/' || key.back() == '/') return false;
  if (key.find("..") != std::string::npos || key.find("//") != std::string::npos) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '/') return false;
  }
  return true;
}

}  // namespace

bool ParseNumber(std::string_view text, uint64_t& value) {
  int base = 10;
  // A '0x' or '0X' prefix switches to base 16 only when digits follow; '0x' alone stays decimal
  // and fails on the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // More than 16 digits fail whatever the base. On any failure, value is left untouched.
  if (text.empty() || text.size() > 16) return false;
  uint64_t result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return false;
    // Checks that result * base + digit stays within UINT64_MAX before computing it; '0x1F' gives
    // 31.
    if (result > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
    result = result * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  value = result;
  return true;
}

// Takes an optional leading '-' and passes the rest to ParseNumber, so '-0x10' gives -16.
// Magnitudes above INT64_MAX fail, so results range from -INT64_MAX to INT64_MAX.
bool ParseSignedNumber(std::string_view text, int64_t& value) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  if (!ParseNumber(text, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// Same splitting as Words, made available to the command and record parsers.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Each blank-separated word must hold an even number of hex digits and is read two at a time: '09
// 41' and '0941' both give {0x09, 0x41}, while '094' fails. Blank text succeeds with no bytes.
// bytes is written only on success.
bool ParseHexBytes(std::string_view text, Bytes& bytes) {
  Bytes result;
  for (std::string_view word : Words(text)) {
    if (word.size() % 2 != 0) return false;
    for (size_t i = 0; i < word.size(); i += 2) {
      int high = HexDigit(word[i]);
      int low = HexDigit(word[i + 1]);
      if (high < 0 || low < 0) return false;
      result.push_back(static_cast<uint8_t>(high * 16 + low));
    }
  }
  bytes = std::move(result);
  return true;
}

// Writes upper-case pairs separated by single spaces, the form ParseHexBytes reads back: {0x09,
// 0xA1} gives '09 A1'.
std::string FormatHexBytes(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) text.push_back(' ');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// Lines are split on '\n' and numbered from 1; a final newline adds no empty line.
bool ParseModel(std::string_view text, const std::string& key, TabletModel& model,
                std::string& error) {
  // Parsing into a local keeps model unchanged when any line or Finish fails.
  TabletModel parsed;
  parsed.key = key;
  ModelParser parser(parsed, error);
  int number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!parser.Line(++number, line)) return false;
  }
  if (!parser.Finish()) return false;
  model = std::move(parsed);
  return true;
}

bool LoadModel(const std::wstring& dir, const std::string& key, TabletModel& model,
               std::string& error) {
  if (!ValidModelKey(key)) {
    error = "'" + key + "' is not a model name (letters, digits, '_', '-' and '/' only)";
    return false;
  }
  std::wstring file = dir;
  // Adds a separator unless dir already ends with one; an empty dir leaves the path relative, as
  // '<key>.model'.
  if (!file.empty() && file.back() != L'\\' && file.back() != L'/') file += L'\\';
  // Each '/' becomes a backslash, so 'test/no_product' opens test\no_product.model under dir.
  for (char c : key) file += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  file += L".model";

  // Binary mode keeps '\r' bytes; Trim removes them from each line.
  FILE* f = _wfopen(file.c_str(), L"rb");
  if (f == nullptr) {
    error = "no model '" + key + "'";
    return false;
  }
  std::string text;
  char chunk[4096];
  size_t n = 0;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.append(chunk, n);
    // Reading stops once the text passes 1 MiB, and the check below then rejects the file instead
    // of parsing a cut-off copy.
    if (text.size() > (1u << 20)) break;
  }
  fclose(f);
  if (text.size() > (1u << 20)) {
    error = "model '" + key + "' is too large";
    return false;
  }
  std::string why;
  // The parser's message, which already carries its line number, is prefixed with the model key.
  if (!ParseModel(text, key, model, why)) {
    error = "model '" + key + "': " + why;
    return false;
  }
  return true;
}

}  // namespace sim
