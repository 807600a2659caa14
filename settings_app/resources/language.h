#pragma once
// The language file: chosen once at start from the user's interface
// language, then read by section and key for every visible text.

#include <windows.h>

#include <string>
#include <unordered_map>

namespace res {

// Longest text a look-up returns (a 100-character buffer with its zero).
constexpr size_t kTextChars = 99;

// The file name for an interface language, e.g. L"German.ini".
const wchar_t* LanguageFileName(LANGID language);

// "<folder>\language\<file>", cut to 259 characters like the path buffer.
std::wstring LanguageFilePath(const std::wstring& programFolder, LANGID language);

// Sets the process-wide language file from GetUserDefaultUILanguage.
void ChooseLanguageFile(const std::wstring& programFolder);
void SetLanguageFile(const std::wstring& path);
const std::wstring& LanguageFile();

// The text of key in section, or fallback when the file or key is missing;
// at most 99 characters.
std::wstring LoadText(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"");

// The texts of a language file, read once. The window asks for a hundred
// texts before it shows, and the system reads the file anew for each one;
// this answers as GetPrivateProfileStringW does: sections and keys without
// regard to case, the first of a repeated section or key, blanks around
// keys and values dropped, one pair of enclosing quotes taken off.
class TextTable {
 public:
  // The file's bytes: UTF-16 or UTF-8 after a byte-order mark, the ANSI
  // code page without one (every language file carries a mark).
  static TextTable Parse(const std::string& bytes);
  // Null when the section or key is missing.
  const std::wstring* Find(const wchar_t* section, const wchar_t* key) const;

 private:
  // "section\nkey", folded to lower case.
  std::unordered_map<std::wstring, std::wstring> values_;
};

// The folder of the program's own executable, without the trailing backslash.
std::wstring ProgramFolder();

}  // namespace res
