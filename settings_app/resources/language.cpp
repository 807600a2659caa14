/*
 * Picks a language file by interface language, reads it once into a TextTable and answers text
 * look-ups from that table. SetLanguageFile, called directly or through ChooseLanguageFile,
 * replaces the process-wide file name and table together. LoadText reads only that table, so texts
 * looked up before any file is set come from their fallbacks. Parse decodes the bytes to UTF-16,
 * splits them into lines and keys each value by section and key through Folded. Find folds its
 * arguments the same way, so look-ups ignore case.
 */
#include "settings_app/resources/language.h"

#include <string_view>
#include <unordered_set>

namespace res {

namespace {

// Written only by SetLanguageFile; read by LanguageFile and LoadText.
std::wstring languageFile;
TextTable languageTexts;

// The characters Trim drops from both ends of lines, keys and values.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' || c == 0x1A; }

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The newline joining section and key cannot occur inside a line, since Parse splits on it, so no
// two pairs fold to the same name. For example, section "Main" with key "Title" gives
// "main\ntitle".
std::wstring Folded(std::wstring_view section, std::wstring_view key) {
  std::wstring name;
  name.reserve(section.size() + 1 + key.size());
  name.append(section).append(1, L'\n').append(key);
  if (!name.empty()) CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

std::wstring Decode(const std::string& bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  std::wstring text;
  // A UTF-16 byte-order mark in either order: FF FE 41 00 gives L"A" read little-endian, and FE FF
  // 00 41 gives the same read big-endian. The loop needs two bytes, so an odd last byte is
  // dropped.
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool big = data[0] == 0xFE;
    text.reserve(size / 2);
    for (size_t i = 2; i + 1 < size; i += 2) {
      text.push_back(static_cast<wchar_t>(big ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8)));
    }
    return text;
  }
  // Without a UTF-8 mark the bytes are read in the ANSI code page. The first call only counts
  // characters and the second converts into a buffer of that size. A count of 0, from failure or
  // empty input, gives empty text.
  UINT codePage = CP_ACP;
  size_t start = 0;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    codePage = CP_UTF8;
    start = 3;
  }
  const int chars = size > start ? MultiByteToWideChar(codePage, 0, bytes.data() + start,
                                                        static_cast<int>(size - start), nullptr, 0)
                                 : 0;
  if (chars <= 0) return text;
  text.resize(static_cast<size_t>(chars));
  MultiByteToWideChar(codePage, 0, bytes.data() + start, static_cast<int>(size - start), text.data(), chars);
  return text;
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size = {};
  // A language file is a few dozen kilobytes; anything past a few
  // megabytes is not one.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (8 << 20)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    bytes.resize(read);
  }
  CloseHandle(file);
  return bytes;
}

bool IsAnyOf(LANGID language, std::initializer_list<LANGID> ids) {
  for (LANGID id : ids) {
    if (id == language) return true;
  }
  return false;
}

}  // namespace

const wchar_t* LanguageFileName(LANGID language) {
  // In the order the choice is made: the English identifiers are named before
  // the others only so that none of them is ever taken for another language.
  if (language == 0x0804) return L"Chinesesimplified.ini";
  if (IsAnyOf(language, {0x0404, 0x0C04, 0x1004, 0x1404})) return L"ChineseTranditional.ini";
  if (IsAnyOf(language, {0x0C09, 0x2809, 0x1009, 0x2409, 0x1809, 0x2009, 0x1409, 0x3409, 0x1C09,
                         0x2C09, 0x0409, 0x3009})) {
    return L"English.ini";
  }
  if (language == 0x0411) return L"Japanese.ini";
  // The remaining languages match by primary language and a range of sublanguages; anything
  // unmatched falls through to English.
  const unsigned primary = PRIMARYLANGID(language);
  const unsigned sub = SUBLANGID(language);
  if (primary == LANG_GERMAN && sub >= 1 && sub <= 5) return L"German.ini";
  if (primary == LANG_FRENCH && sub >= 1 && sub <= 6) return L"French.ini";
  if (language == 0x0412) return L"Korean.ini";
  if (language == 0x0419) return L"Russian.ini";
  if (primary == LANG_SPANISH && sub >= 1 && sub <= 20) return L"Spanish.ini";
  if (IsAnyOf(language, {0x0410, 0x0810})) return L"Italian.ini";
  return L"English.ini";
}

std::wstring LanguageFilePath(const std::wstring& programFolder, LANGID language) {
  std::wstring path = programFolder + L"\\language\\" + LanguageFileName(language);
  if (path.size() > MAX_PATH - 1) path.resize(MAX_PATH - 1);
  return path;
}

void ChooseLanguageFile(const std::wstring& programFolder) {
  SetLanguageFile(LanguageFilePath(programFolder, GetUserDefaultUILanguage()));
}

void SetLanguageFile(const std::wstring& path) {
  languageFile = path;
  // An empty path clears the table, so every look-up returns its fallback. A missing or unreadable
  // file parses as zero bytes and gives the same result.
  languageTexts = path.empty() ? TextTable() : TextTable::Parse(ReadWholeFile(path));
}

const std::wstring& LanguageFile() { return languageFile; }

TextTable TextTable::Parse(const std::string& bytes) {
  TextTable table;
  const std::wstring text = Decode(bytes);
  std::wstring_view rest(text);
  std::wstring section;
  // The system finds the first section of a name; the keys of a later one
  // of the same name are never seen.
  std::unordered_set<std::wstring> sections = {Folded(section, L"")};
  bool repeated = false;
  while (!rest.empty()) {
    // Splitting on either CR or LF turns a CRLF into an empty line between the two, and that line
    // is skipped.
    const size_t end = rest.find_first_of(L"\r\n");
    std::wstring_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::wstring_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    if (line.front() == L'[') {
      // The last "]" closes the name, so "[a]b]" names section "a]b". A line that starts with "["
      // but has no "]" is read as a key line.
      const size_t close = line.rfind(L']');
      if (close != std::wstring_view::npos) {
        section.assign(line.substr(1, close - 1));
        repeated = !sections.insert(Folded(section, L"")).second;
        continue;
      }
    }
    // A line without "=" names a key without a value: the system answers
    // with the fallback for it, as for a missing key.
    const size_t equals = line.find(L'=');
    // Every line of a repeated section is ignored. emplace never overwrites an existing entry,
    // which is how the first key wins.
    if (repeated || equals == std::wstring_view::npos) continue;
    // The first of a repeated key is the one the system finds.
    table.values_.emplace(Folded(section, Trim(line.substr(0, equals))), std::wstring(Trim(line.substr(equals + 1))));
  }
  return table;
}

const std::wstring* TextTable::Find(const wchar_t* section, const wchar_t* key) const {
  const auto found = values_.find(Folded(section, key));
  return found == values_.end() ? nullptr : &found->second;
}

std::wstring LoadText(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) {
  std::wstring_view text;
  if (const std::wstring* found = languageTexts.Find(section, key)) {
    text = *found;
    // Only a matching pair is removed: "\"ab\"" gives ab, while "\"ab'" stays as it is.
    if (text.size() >= 2 && (text.front() == L'"' || text.front() == L'\'') && text.back() == text.front()) {
      text = text.substr(1, text.size() - 2);
    }
  } else {
    // As the system does, without the fallback's trailing blanks.
    text = fallback != nullptr ? fallback : L"";
    while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
  }
  // Found texts and fallbacks alike are cut to kTextChars characters.
  return std::wstring(text.substr(0, kTextChars));
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  // The returned length bounds the string. A path with no backslash gives an empty folder.
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

}  // namespace res
