#include "settings_app/resources/language.h"

namespace res {

namespace {

std::wstring languageFile;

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

void SetLanguageFile(const std::wstring& path) { languageFile = path; }
const std::wstring& LanguageFile() { return languageFile; }

std::wstring LoadText(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) {
  wchar_t buffer[kTextChars + 1] = {};
  DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, kTextChars + 1,
                                          languageFile.c_str());
  return std::wstring(buffer, length);
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

}  // namespace res
