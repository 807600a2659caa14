// Choice of the language file, text look-up, and the shipped language files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_app/resources/language.h"
#include "tests/veltrane/unit/test_support.h"

namespace {

// Each language identifier is matched whole, not only by its low byte: 0x0407 and 0x1407 give
// German.ini while 0x1807, with the same low byte, gives English.ini. Any identifier not in the
// table, including 0x0000 and 0xFFFF, also gives English.ini.
TEST(LanguageChoice, EachIdentifierSelectsItsFile) {
  struct Case {
    LANGID id;
    const wchar_t* file;
  };
  const Case cases[] = {
      {0x0804, L"Chinesesimplified.ini"},
      {0x0404, L"ChineseTranditional.ini"}, {0x0C04, L"ChineseTranditional.ini"},
      {0x1004, L"ChineseTranditional.ini"}, {0x1404, L"ChineseTranditional.ini"},
      {0x0409, L"English.ini"}, {0x0809, L"English.ini"}, {0x3009, L"English.ini"},
      {0x0411, L"Japanese.ini"},
      {0x0407, L"German.ini"}, {0x1407, L"German.ini"}, {0x1807, L"English.ini"},
      {0x040C, L"French.ini"}, {0x180C, L"French.ini"}, {0x1C0C, L"English.ini"},
      {0x0412, L"Korean.ini"},
      {0x0419, L"Russian.ini"},
      {0x040A, L"Spanish.ini"}, {0x0C0A, L"Spanish.ini"}, {0x500A, L"Spanish.ini"},
      {0x540A, L"English.ini"},
      {0x0410, L"Italian.ini"}, {0x0810, L"Italian.ini"},
      {0x0416, L"English.ini"}, {0x0000, L"English.ini"}, {0xFFFF, L"English.ini"},
      // Traditional Chinese of another region and Chinese without a region
      // are not in the table.
      {0x0004, L"English.ini"}, {0x7C04, L"English.ini"},
  };
  // The identifier is printed in hex on a failure, so it can be read against the table above.
  for (const Case& c : cases) {
    EXPECT_STREQ(res::LanguageFileName(c.id), c.file) << std::hex << c.id;
  }
}

// The path is the program folder, then "\language\", then the chosen file name, with no separator
// doubled.
TEST(LanguageChoice, PathIsBuiltInTheProgramFolderAndBounded) {
  EXPECT_EQ(res::LanguageFilePath(L"C:\\Program Files\\Corvex", 0x0804),
            L"C:\\Program Files\\Corvex\\language\\Chinesesimplified.ini");
  // A 300-character folder is already longer than MAX_PATH (260), so the result must be cut to
  // MAX_PATH - 1 = 259 characters, leaving room for a terminator, rather than growing or coming
  // back empty.
  std::wstring longFolder(300, L'a');
  EXPECT_EQ(res::LanguageFilePath(longFolder, 0x0409).size(), static_cast<size_t>(MAX_PATH - 1));
}

// The file is written as UTF-16 so the Chinese title must come back unchanged. Lookups read the
// process-wide language file, so it is switched here and put back at the end.
TEST(TextLookup, ReadsUnicodeCutsAt99AndFallsBack) {
  const std::wstring long120(120, L'x');
  vtest::TempFile file(L"texts.ini", vtest::Utf16File(L"[main_window]\r\ntitle=数位板设置\r\nlong=" + long120 +
                                                        L"\r\nempty=\r\n"));
  // The current language file is saved and restored below so that later tests still read the same
  // texts.
  const std::wstring previous = res::LanguageFile();
  res::SetLanguageFile(file.path());
  EXPECT_EQ(res::LoadText(L"main_window", L"title"), L"数位板设置");
  // A 120-character value comes back as its first 99 characters.
  EXPECT_EQ(res::LoadText(L"main_window", L"long"), std::wstring(99, L'x'));
  EXPECT_EQ(res::LoadText(L"main_window", L"missing"), L"");
  EXPECT_EQ(res::LoadText(L"map_window", L"Display", L"Display"), L"Display");
  // A key that is present with an empty value answers empty; the fallback is used only for a key
  // that is missing.
  EXPECT_EQ(res::LoadText(L"main_window", L"empty", L"fallback"), L"");
  // A file that does not exist behaves as one with no keys: every lookup gives its fallback, or
  // empty without one.
  res::SetLanguageFile(file.path() + L".absent");
  EXPECT_EQ(res::LoadText(L"main_window", L"title"), L"");
  EXPECT_EQ(res::LoadText(L"map_window", L"tabletOrientation", L"Tablet Orientation"), L"Tablet Orientation");
  res::SetLanguageFile(previous);
}

// The language file is read once and answered from memory: every answer is
// the one the system's profile functions give for the same file.
std::wstring SystemText(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                        const wchar_t* fallback) {
  // GetPrivateProfileStringW copies at most size - 1 characters plus a terminator and returns the
  // count copied, so the buffer holds kTextChars characters. Building the string from that count
  // keeps trailing blanks and embedded characters exactly as the system gave them.
  wchar_t buffer[res::kTextChars + 1] = {};
  const DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer, res::kTextChars + 1, file.c_str());
  return std::wstring(buffer, length);
}

// The system's own reading is the expected answer for every case, so any divergence, whether in
// trimming, case, quotes, repeats or encoding, shows as a mismatch naming the file and key.
TEST(TextLookup, AnswersAsTheSystemReadsTheSameFile) {
  const std::wstring long120(120, L'y');
  struct File {
    const char* what;
    std::string bytes;
  };
  // The first file mixes blanks around headers, keys and values, differing case, paired and
  // unpaired quotes, a repeated key, a line with no "=", a value containing "=", an over-long
  // value, LF-only lines, a section that appears twice and a header with no closing bracket. The
  // others are UTF-8 with a byte-order mark, a file with no mark, and an empty file.
  const File files[] = {
      {"blanks, case, quotes, repeats",
       vtest::Utf16File(L"  [Main_Window]  \r\n"
                        L"  Title  =   Tablet settings   \r\n"
                        L"quoted=\"  kept blanks  \"\r\n"
                        L"single='x'\r\n"
                        L"half=\"open\r\n"
                        L"lone=\"\r\n"
                        L"mixed=\"a'\r\n"
                        L"title=second of a repeated key\r\n"
                        L"novalue\r\n"
                        L"equals=a=b\r\n"
                        L"long=" + long120 + L"\r\n"
                        L"\r\n"
                        L"[other]\n"
                        L"title=other section\n"
                        L"[main_window]\r\n"
                        L"late=in a repeated section\r\n"
                        L"[broken\r\n"
                        L"after=after a broken header\r\n")},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[main_window]\r\ntitle=\xE6\x95\xB0\xE4\xBD\x8D\r\n"},
      {"no mark", "[main_window]\ntitle=plain\n"},
      {"empty", ""},
  };
  struct Ask {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* fallback;
  };
  // The "x" fallbacks tell a missing key from an empty one, and "fb  " checks whether trailing
  // blanks in a fallback are kept as the system keeps them.
  const Ask asks[] = {
      {L"main_window", L"title", L""},     {L"MAIN_WINDOW", L"TITLE", L""},   {L"main_window", L"quoted", L""},
      {L"main_window", L"single", L""},    {L"main_window", L"half", L""},    {L"main_window", L"lone", L""},
      {L"main_window", L"mixed", L""},     {L"main_window", L"novalue", L"x"}, {L"main_window", L"equals", L""},
      {L"main_window", L"long", L""},      {L"other", L"title", L""},         {L"main_window", L"late", L"x"},
      {L"main_window", L"after", L"x"},    {L"broken", L"after", L"x"},       {L"main_window", L"missing", L"fb  "},
      {L"absent", L"title", L"fallback"},  {L"main_window", L"missing", L""},
  };
  const std::wstring previous = res::LanguageFile();
  for (const File& file : files) {
    // Each file gets its own temporary copy, which becomes the language file for every ask against
    // it.
    vtest::TempFile temp(L"lookup.ini", file.bytes);
    res::SetLanguageFile(temp.path());
    for (const Ask& ask : asks) {
      EXPECT_EQ(res::LoadText(ask.section, ask.key, ask.fallback), SystemText(temp.path(), ask.section, ask.key, ask.fallback))
          << file.what << ": " << ask.section << "/" << ask.key;
    }
  }
  res::SetLanguageFile(previous);
}

// Every shipped .ini file is read with the system's profile functions, and each key's text must
// match LoadText exactly.
TEST(LanguageFiles, EveryTextIsTheOneTheSystemReads) {
  const std::wstring previous = res::LanguageFile();
  WIN32_FIND_DATAW found = {};
  const std::wstring folder = vtest::BinFolder() + L"\\language\\";
  HANDLE search = FindFirstFileW((folder + L"*.ini").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    const std::wstring file = folder + found.cFileName;
    res::SetLanguageFile(file);
    ++files;
    // Section names come back as null-separated strings ending in an empty one, so the walk steps
    // by wcslen + 1 and stops at the first empty name. The 64K-character buffers bound how many
    // names can be listed.
    std::vector<wchar_t> sections(1 << 16);
    GetPrivateProfileSectionNamesW(sections.data(), static_cast<DWORD>(sections.size()), file.c_str());
    int keys = 0;
    for (const wchar_t* section = sections.data(); *section != 0; section += wcslen(section) + 1) {
      std::vector<wchar_t> names(1 << 16);
      // A null key asks for every key name of the section, in the same null-separated form.
      GetPrivateProfileStringW(section, nullptr, L"", names.data(), static_cast<DWORD>(names.size()), file.c_str());
      for (const wchar_t* key = names.data(); *key != 0; key += wcslen(key) + 1, ++keys) {
        // "\x1F" is the fallback on both sides, so a key that one reader finds and the other does
        // not shows as a mismatch even when the found text is empty.
        EXPECT_EQ(res::LoadText(section, key, L"\x1F"), SystemText(file, section, key, L"\x1F"))
            << found.cFileName << ": " << section << "/" << key;
      }
    }
    // More than 100 keys per file guards against a file that lists little or nothing and would
    // pass the comparison trivially.
    EXPECT_GT(keys, 100) << found.cFileName;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Exactly 10 files must be found; adding or removing a language file changes this count.
  EXPECT_EQ(files, 10);
  res::SetLanguageFile(previous);
}

// Every section and key the settings application reads.
const std::vector<std::pair<const wchar_t*, std::vector<const wchar_t*>>>& AllKeys() {
  // The table is built once, on the first call, and kept for the rest of the run. Names such as
  // "keyboard...", "top:" and "current_pressue" are looked up literally, punctuation and spelling
  // included.
  static const std::vector<std::pair<const wchar_t*, std::vector<const wchar_t*>>> keys = {
      {L"main_window", {L"title", L"pen_label", L"map_label", L"function_label", L"about_label", L"ok",
                        L"cancel", L"setdefault"}},
      {L"MENU", {L"displaywindow", L"exit", L"click", L"lclick", L"rclick", L"mclick", L"dclick",
                 L"rforward", L"rbackward", L"wheel", L"zoom", L"brushzoom", L"keyboard", L"keyboard...",
                 L"undo", L"redo", L"tablet", L"finemode", L"modeswitch", L"displayswitch",
                 L"dialswitch", L"navigation", L"back", L"forward", L"zoomin", L"zoomout",
                 L"application", L"run", L"noaction", L"default_value", L"addspecialkeys",
                 L"selectrotate", L"all", L"part...", L"penmode", L"erasemode"}},
      {L"pen_window", {L"current_pressue", L"tip_pressure", L"input", L"output"}},
      {L"map_window", {L"tablet_mode", L"pen", L"mouse", L"mouse_rate", L"slow", L"fast", L"screen_map",
                       L"workarea_set", L"right_hand", L"left_hand", L"enable_tabletpc", L"rotate",
                       L"Calibrated", L"StartCalibrate", L"monitorSetting", L"setting", L"error",
                       L"calibration_error", L"monitorsetting_error", L"tabletOrientation", L"Display"}},
      {L"screenmap", {L"toptips", L"set_screenarea", L"top:", L"bottom:", L"left:", L"right:"}},
      {L"workarea", {L"toptips", L"set_workarea", L"top:", L"bottom:", L"left:", L"right:",
                     L"left_top_area", L"right_bottom_area", L"error_info"}},
      {L"function_window", {L"tab_hotkey", L"tab_softkey", L"tab_dial", L"tab_touch", L"allapp",
                            L"others", L"noShortcutKey", L"touchgesture"}},
      {L"application_setting", {L"application", L"name:", L"browser..."}},
      {L"select_application", {L"toptips", L"browser..."}},
      {L"keyboard_setting", {L"tipsinfo", L"keyboard", L"clear", L"delete"}},
      {L"dialkeyboard_setting", {L"tipsinfo", L"keyboard", L"decrease:", L"increase:", L"clear", L"delete"}},
      {L"about_window", {L"versioninfo", L"checkupdate", L"diagnosetool", L"copyright"}},
      {L"soft_update", {L"versioninfo", L"update", L"versiondetail", L"foundnewversion", L"lastestversion"}},
      {L"diagnosetool_window", {L"diagnoseinfo", L"repair", L"repairing", L"usersetting_exist",
                                L"usersetting_notexist", L"defaultsetting_exist",
                                L"defaultsetting_notexist", L"wintab_exist", L"wintab_notexist",
                                L"wintab_right", L"wintab_notright"}},
      {L"monitor_setting", {L"Options", L"param", L"custom_param", L"red:", L"green:", L"blue:",
                            L"brightness:", L"constrast:", L"save", L"adjusting"}},
  };
  return keys;
}

// Each listed file must hold every key of AllKeys, and each text must be non-empty. The "\x1F"
// fallback tells a missing key from an empty one.
TEST(LanguageFiles, EveryFileHasEveryKeyWithAText) {
  const wchar_t* files[] = {L"English.ini", L"Chinesesimplified.ini", L"ChineseTranditional.ini",
                            L"Japanese.ini", L"German.ini", L"French.ini", L"Korean.ini",
                            L"Russian.ini", L"Spanish.ini", L"Italian.ini"};
  const std::wstring previous = res::LanguageFile();
  for (const wchar_t* file : files) {
    res::SetLanguageFile(vtest::BinFolder() + L"\\language\\" + file);
    for (const auto& [section, keys] : AllKeys()) {
      for (const wchar_t* key : keys) {
        const std::wstring text = res::LoadText(section, key, L"\x1F");
        EXPECT_NE(text, L"\x1F") << "missing " << section << "/" << key << " in " << file;
        EXPECT_FALSE(text.empty()) << "empty " << section << "/" << key << " in " << file;
      }
    }
  }
  res::SetLanguageFile(previous);
}

// Takes its argument by value, so the lowering happens on a copy and the caller's text is left
// unchanged.
std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Function 21 switches between pen and eraser, and the on-screen display
// says "penmode" or "erasemode" as it does: its name in the function menu
// uses those words, in every language, and not the mouse's.
TEST(LanguageFiles, ThePenEraserFunctionIsNamedByWhatItSwitches) {
  const wchar_t* files[] = {L"English.ini", L"Chinesesimplified.ini", L"ChineseTranditional.ini",
                            L"Japanese.ini", L"German.ini", L"French.ini", L"Korean.ini",
                            L"Russian.ini", L"Spanish.ini", L"Italian.ini"};
  const std::wstring previous = res::LanguageFile();
  for (const wchar_t* file : files) {
    SCOPED_TRACE(testing::Message() << file);
    res::SetLanguageFile(vtest::BinFolder() + L"\\language\\" + file);
    // Both names are lowered first, so a mode word may start with a capital in the menu name and
    // not in the display text, or the other way round.
    const std::wstring name = Lower(res::LoadText(L"MENU", L"modeswitch"));
    for (const wchar_t* mode : {L"penmode", L"erasemode"}) {
      const std::wstring shown = Lower(res::LoadText(L"MENU", mode));
      EXPECT_NE(name.find(shown), std::wstring::npos) << "\"" << name << "\" lacks \"" << shown << "\"";
    }
    const std::wstring mouse = Lower(res::LoadText(L"map_window", L"mouse"));
    // An empty mouse text would be found at position 0 and fail this check;
    // EveryFileHasEveryKeyWithAText keeps that case from arising.
    EXPECT_EQ(name.find(mouse), std::wstring::npos) << "\"" << name << "\" names \"" << mouse << "\"";
  }
  res::SetLanguageFile(previous);
}

// Fixed texts in the shipped English and Simplified Chinese files, read through the same
// process-wide file setting as the other tests.
TEST(LanguageFiles, EnglishAndChineseSayWhatTheWindowShows) {
  const std::wstring previous = res::LanguageFile();
  res::SetLanguageFile(vtest::BinFolder() + L"\\language\\English.ini");
  EXPECT_EQ(res::LoadText(L"main_window", L"pen_label"), L"Pen");
  EXPECT_EQ(res::LoadText(L"MENU", L"exit"), L"Exit");
  res::SetLanguageFile(vtest::BinFolder() + L"\\language\\Chinesesimplified.ini");
  EXPECT_EQ(res::LoadText(L"main_window", L"pen_label"), L"笔");
  EXPECT_EQ(res::LoadText(L"MENU", L"exit"), L"退出");
  EXPECT_EQ(res::LoadText(L"dialkeyboard_setting", L"decrease:"), L"逆时针方向:");
  res::SetLanguageFile(previous);
}

}  // namespace
