// Every text of every page and dialog in every language, measured where it
// is shown: on the real templates, set up as the program sets them up, each
// shown control's text in the font it is drawn in must fit its box whole
// (on its lines, with no word cut and no character left alone on a line)
// at a readable size. A menu button is measured with every choice its menu
// offers, since any of them may be shown.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/vendor_ids.h"
#include "settings_app/controls/custom_button.h"
#include "settings_app/controls/custom_combo.h"
#include "settings_app/controls/scale.h"
#include "settings_app/controls/text_button.h"
#include "settings_app/controls/text_fit.h"
#include "settings_app/display/display_system.h"
#include "settings_app/framework/handles.h"
#include "settings_app/document/device_entry.h"
#include "settings_app/pages/about/about_page.h"
#include "settings_app/pages/function/application_dialogs.h"
#include "settings_app/pages/function/assignment_page.h"
#include "settings_app/pages/function/function_page.h"
#include "settings_app/pages/function/keystroke_dialog.h"
#include "settings_app/pages/map/area_editors.h"
#include "settings_app/pages/map/map_page.h"
#include "settings_app/pages/map/monitor_dlg.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/resources/resource_ids.h"
#include "settings_app/link/service_link.h"
#include "settings_app/resources/layout.h"
#include "tests/veltrane/support/fake_service.h"
#include "tests/veltrane/unit/test_support.h"
#include <commctrl.h>
#include <objbase.h>

namespace {

// Checks that every shown text on every page and dialog, in every language, fits whole in its
// control at a readable size. MeasureWindow collects all descendants of a window, skips hidden
// ones, sorts each control by its framework object (menu button, tab, text button) or window class
// (list view, Static, Button), and passes its text, font and usable box to one Measurer. Measurer
// draws the text into a memory DC and collects problems rather than failing at once, so each test
// reports every misfit in a single failure. The tests build pages in every language and device
// state, and the function pages against a fake service for several models. Narrow turns UTF-16
// into UTF-8 for the messages.
std::string Narrow(const std::wstring& text) {
  std::string out(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  if (!out.empty()) out.pop_back();
  return out;
}

// One extra character makes room for the terminator, which the resize then drops; a control with
// no text yields an empty string.
std::wstring TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Walks from the control up to the root, requiring WS_VISIBLE at every level below the root; the
// root is not checked, so a dialog that was never shown can still be measured.
bool ShownUnder(HWND window, HWND root) {
  for (HWND w = window; w != nullptr && w != root; w = GetParent(w)) {
    if ((GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) == 0) return false;
  }
  return true;
}

// Holds one memory DC for all measuring, the pixel height of the smallest readable font, and every
// problem found.
class Measurer {
 public:
  Measurer() : dc_(CreateCompatibleDC(nullptr)) {
    fw::UniqueFont readable(ctl::CreateControlFont(ctl::kSmallestReadableSize));
    LOGFONTW font = {};
    GetObjectW(readable.get(), sizeof font, &font);
    // lfHeight may be negative (character height rather than cell height), hence the absolute
    // value.
    readableHeight_ = std::abs(font.lfHeight);
  }

  // The problems of the control's text in the font, in a box of width x
  // height: wrapped at words (or at any character where there are no
  // spaces) when `lines` allows more than one.
  void Check(const std::string& where, const std::wstring& text, HFONT font, int width, int height, bool wraps) {
    // An empty text has nothing to cut.
    if (text.empty()) return;
    LOGFONTW logical = {};
    // A control with no font set is measured in DEFAULT_GUI_FONT, here and in the selection below,
    // so both checks use the same font.
    GetObjectW(font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT), sizeof logical, &logical);
    // One pixel of tolerance: with a readable height of 12, an 11 px font passes and a 10 px font
    // is reported.
    if (std::abs(logical.lfHeight) + 1 < readableHeight_) {
      Problem(where, text, "font too small to read (" + std::to_string(std::abs(logical.lfHeight)) + " px)");
    }
    fw::SelectScope select(dc_.get(), font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    const int n = static_cast<int>(text.size());
    RECT single = {0, 0, 0, 0};
    // DT_CALCRECT on an empty rectangle gives the width and height of one line; DT_NOPREFIX counts
    // '&' as a character rather than a mnemonic marker.
    DrawTextW(dc_.get(), text.c_str(), n, &single, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    if (!wraps) {
      if (single.right > width) Problem(where, text, "cut: " + Sizes(single.right, width));
      if (single.bottom > height) Problem(where, text, "too tall: " + Sizes(single.bottom, height));
      return;
    }
    // With the box width fixed, DT_WORDBREAK wraps inside it and widens the result only when one
    // word cannot be broken.
    RECT wrapped = {0, 0, width, 0};
    DrawTextW(dc_.get(), text.c_str(), n, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (wrapped.right > width) Problem(where, text, "a word is wider than the box: " + Sizes(wrapped.right, width));
    if (wrapped.bottom > height) Problem(where, text, "more lines than the box holds: " + Sizes(wrapped.bottom, height));
    // Two lines, the second a single character: all but the last fit on one.
    if (single.right > width && wrapped.bottom <= 2 * single.bottom && n > 2) {
      RECT most = {0, 0, 0, 0};
      DrawTextW(dc_.get(), text.c_str(), n - 1, &most, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      // Only texts with no spaces are reported, since with spaces the break falls between whole
      // words.
      if (most.right <= width && text.find(L' ') == std::wstring::npos) {
        Problem(where, text, "breaks with one character alone on its line");
      }
    }
  }

  // The text is added in UTF-8 with its place, so the final message names both.
  void Problem(const std::string& where, const std::wstring& text, const std::string& what) {
    problems_.push_back(where + " \"" + Narrow(text) + "\": " + what);
  }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  static std::string Sizes(long need, long have) {
    return std::to_string(need) + " px in " + std::to_string(have);
  }
  fw::UniqueMemoryDC dc_;
  long readableHeight_ = 0;
  std::vector<std::string> problems_;
};

// Every text a menu offers, submenus included.
void MenuTexts(HMENU menu, std::vector<std::wstring>& texts) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      MenuTexts(sub, texts);
      continue;
    }
    wchar_t text[200] = {};
    if (GetMenuStringW(menu, static_cast<UINT>(i), text, 200, MF_BYPOSITION) > 0) texts.push_back(text);
  }
}

// The shown controls of the window and their texts, each measured as it is
// drawn.
void MeasureWindow(HWND root, const std::string& name, Measurer& measurer) {
  std::vector<HWND> children;
  // EnumChildWindows visits all descendants, so controls on nested child dialogs such as tab pages
  // are found too.
  EnumChildWindows(
      root,
      [](HWND child, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  // The check-mark box plus a 6 px gap before the text.
  const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK) + 6;
  for (HWND child : children) {
    if (!ShownUnder(child, root)) continue;
    wchar_t className[40] = {};
    GetClassNameW(child, className, 40);
    const std::wstring kind = className;
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    RECT client{};
    GetClientRect(child, &client);
    // Each problem is located by the control's ID.
    const std::string where = name + " #" + std::to_string(GetDlgCtrlID(child));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    const std::wstring text = TextOf(child);
    fw::CWnd* object = fw::CWnd::FromHandle(child);
    // Custom controls are recognised by their framework object before the class-name rules, since
    // they lay out their own text.
    if (auto* menu = dynamic_cast<ctl::CCustomComboBox*>(object)) {
      std::vector<std::wstring> texts;
      if (menu->popup() != nullptr) MenuTexts(menu->popup(), texts);
      const RECT box = menu->TextBox();
      for (const std::wstring& choice : texts) {
        // A choice that fits at full size is accepted; one that does not is measured in the
        // smaller font the fit chose, wrapped in the button's text box, which reports it if even
        // that font cuts it or is too small to read.
        const ctl::TextFit fit = menu->FitFor(choice);
        if (!fit.fits) {
          fw::UniqueFont smallest(ctl::CreateControlFont(fit.fontSize));
          measurer.Check(where + " (menu button)", choice, smallest.get(), box.right - box.left,
                         box.bottom - box.top, true);
        }
      }
      // The menu button's own window text is not measured separately.
      continue;
    }
    if (kind == WC_LISTVIEWW) {
      // The strip's names under their icons, as the list lays them out.
      const int count = static_cast<int>(SendMessageW(child, LVM_GETITEMCOUNT, 0, 0));
      for (int item = 0; item < count; ++item) {
        wchar_t name[200] = {};
        LVITEMW query = {};
        query.iSubItem = 0;
        query.pszText = name;
        query.cchTextMax = 200;
        SendMessageW(child, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&query));
        // The width a name wraps in: the label of an item without the
        // focus (the focused one shows its whole name over the others).
        LVITEMW unfocus = {};
        // A zero state under the LVIS_FOCUSED mask clears the focus, so the label rectangle is the
        // narrow unfocused one.
        unfocus.stateMask = LVIS_FOCUSED;
        SendMessageW(child, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&unfocus));
        RECT label = {};
        // LVM_GETITEMRECT reads which part to return from the rectangle's left field.
        label.left = LVIR_LABEL;
        SendMessageW(child, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&label));
        // Two lines under the icon at most, as the list shows an item.
        const int lineHeight = [&] {
          fw::UniqueMemoryDC measuring(CreateCompatibleDC(nullptr));
          fw::SelectScope select(measuring.get(), font);
          TEXTMETRICW metrics = {};
          GetTextMetricsW(measuring.get(), &metrics);
          return static_cast<int>(metrics.tmHeight);
        }();
        measurer.Check(where + " (strip)", name, font, label.right - label.left, 2 * lineHeight, true);
      }
      continue;
    }
    // Tested after the list view, whose window text is empty although its items have names.
    if (text.empty()) continue;
    if (auto* tab = dynamic_cast<ctl::CCustomButton*>(object)) {
      // A tab button reports its own fit, so it is not measured again.
      if (!tab->textFit().fits) measurer.Problem(where + " (tab)", text, "does not fit");
      continue;
    }
    if (dynamic_cast<ctl::CTextButton*>(object) != nullptr) {
      // The text button keeps a scaled 4 px inset on each side and draws on one line.
      const int inset = ctl::Scale::Screen().X(4);
      measurer.Check(where + " (button)", text, font, client.right - 2 * inset, client.bottom, false);
      continue;
    }
    if (kind == L"Static") {
      const LONG type = style & SS_TYPEMASK;
      // Only text-bearing static types are measured; icons, bitmaps and frames are skipped.
      if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
        continue;
      // Word-wrapping statics wrap; the no-wrap and simple types, and statics centred vertically,
      // stay on one line.
      const bool wraps = type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE && (style & SS_CENTERIMAGE) == 0;
      measurer.Check(where, text, font, client.right, client.bottom, wraps);
    } else if (kind == L"Button") {
      const LONG type = style & BS_TYPEMASK;
      const bool multiline = (style & BS_MULTILINE) != 0;
      if (type == BS_GROUPBOX) {
        // 16 px are taken for the frame on both sides of the title on the group box's top edge.
        measurer.Check(where + " (group)", text, font, client.right - 16, client.bottom, false);
      } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                 type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
        measurer.Check(where + " (check)", text, font, client.right - checkWidth, client.bottom, multiline);
      } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        // 8 px are taken for the push button's edges.
        measurer.Check(where + " (button)", text, font, client.right - 8, client.bottom, multiline);
      }
    }
  }
}

class NoDisplays final : public display::IDisplaySystem {
 public:
  void Enumerate(app::MonitorTables&) override {}
  bool IsClone() override { return false; }
  LONG Rotate(const wchar_t*, int) override { return DISP_CHANGE_BADMODE; }
};

// One monitor counted, with entries 0 and 1 alike in rectangle; entry 1 also gets an ID and a
// device name.
app::MonitorTables OneMonitor() {
  app::MonitorTables t;
  t.count = 1;
  t.physical[0].rect = t.logical[0].rect = {0, 0, 1920, 1080};
  t.physical[1].rect = t.logical[1].rect = {0, 0, 1920, 1080};
  t.physical[1].monitorId = t.logical[1].monitorId = 101u;
  wcscpy(t.physical[1].deviceName, L"\\\\.\\DISPLAY1");
  wcscpy(t.logical[1].deviceName, L"\\\\.\\DISPLAY1");
  return t;
}

// A pen display gets product 9 with newGeneration set, any other tablet product 5; mouse mode
// clears tabletWorkMode, and the work area covers the whole tablet.
DeviceEntry Tablet(bool penDisplay, bool ink, bool mouseMode) {
  DeviceEntry tablet;
  tablet.info.vendorId = corvex::kTabletVendor;
  tablet.info.productId = penDisplay ? 9 : 5;
  tablet.caps.maxX = 32767;
  tablet.caps.maxY = 20000;
  tablet.caps.newGeneration = penDisplay ? 1 : 0;
  tablet.workMode.tabletWorkMode = mouseMode ? 0 : 1;
  tablet.workMode.windowsInk = ink ? 1 : 0;
  tablet.workMode.mouseRate = 4;
  tablet.workMode.workAreaRight = 32767;
  tablet.workMode.workAreaBottom = 20000;
  return tablet;
}

TEST(PageTexts, EveryPageAndDialogShowsItsTextsWholeInEveryLanguage) {
  const std::vector<std::wstring> files = vtest::LanguageFiles();
  ASSERT_EQ(files.size(), 10u);
  vtest::LanguageScope restore;
  Measurer measurer;
  const app::MonitorTables tables = OneMonitor();
  NoDisplays displays;
  for (const std::wstring& file : files) {
    res::SetLanguageFile(file);
    // The part after the last backslash names the language; with no backslash, npos + 1 wraps to 0
    // and the whole name is used.
    const std::string language = Narrow(file.substr(file.find_last_of(L'\\') + 1));
    vtest::Host host;
    auto measure = [&](fw::CDialog& window, const std::string& name) {
      MeasureWindow(window.hwnd(), language + " " + name, measurer);
    };
    {
      pages::CPenSettingDlg pen;
      ASSERT_TRUE(pen.Create(host.get()));
      measure(pen, "pen page");
      pen.DestroyWindow();
    }
    // The map page shows different controls with ink on, in mouse mode and for a pen display, so
    // each state is measured.
    for (const auto& [name, tablet] : {std::pair<const char*, DeviceEntry>{"map page, ink", Tablet(false, true, false)},
                                       {"map page, mouse", Tablet(false, false, true)},
                                       {"map page, pen display", Tablet(true, false, false)}}) {
      // A copy the page can point to for as long as it shows it.
      DeviceEntry shown = tablet;
      pages::CMapSettingDlg map;
      map.Connect(nullptr, nullptr, &tables, &displays);
      ASSERT_TRUE(map.Create(host.get()));
      map.SetDevice(&shown);
      measure(map, name);
      map.SetDevice(nullptr);
      map.DestroyWindow();
    }
    {
      pages::CAboutSettingDlg about;
      ASSERT_TRUE(about.Create(host.get()));
      measure(about, "about page");
      about.DestroyWindow();
    }
    struct Dialog {
      const char* name;
      std::function<std::unique_ptr<fw::CDialog>()> make;
    };
    // Used by the tablet-area editor; the screen record gives the screen-area editor a 1920x1080
    // map.
    DeviceEntry tablet = Tablet(false, false, false);
    corvex::ScreenMapRecord screen{};
    screen.screenMapRight = 1920;
    screen.screenMapBottom = 1080;
    // Factories, so each dialog is built fresh after its language is set.
    const Dialog dialogs[] = {
        {"screen-area editor",
         [&] {
           auto d = std::make_unique<mapping::CScreenSettingDlg>();
           d->Prepare(screen, tables);
           return std::unique_ptr<fw::CDialog>(std::move(d));
         }},
        {"tablet-area editor",
         [&] {
           auto d = std::make_unique<mapping::CWorkAreaSettingDlg>();
           d->Prepare(tablet, nullptr);
           return std::unique_ptr<fw::CDialog>(std::move(d));
         }},
        {"colour dialog",
         [&] {
           auto d = std::make_unique<mapping::CMonitorSettingDlg>();
           // The colour dialog gets no monitor, so it is measured in its greyed state with the
           // note shown.
           d->Prepare(nullptr, RECT{0, 0, 1920, 1080}, L"\\\\.\\DISPLAY1", nullptr);
           return std::unique_ptr<fw::CDialog>(std::move(d));
         }},
        {"keystroke dialog", [] { return std::unique_ptr<fw::CDialog>(std::make_unique<pages::CKeyboardSettingDlg>(L"")); }},
        {"dial keystroke dialog",
         [] { return std::unique_ptr<fw::CDialog>(std::make_unique<pages::CDialKeyboardSettingDlg>(L"")); }},
        {"application setting",
         [] { return std::unique_ptr<fw::CDialog>(std::make_unique<pages::CApplicationSettingDlg>(L"")); }},
    };
    for (const Dialog& d : dialogs) {
      std::unique_ptr<fw::CDialog> dialog = d.make();
      ASSERT_TRUE(dialog->Create(host.get())) << d.name;
      measure(*dialog, d.name);
      dialog->DestroyWindow();
    }
  }
  // Problems from all languages end up in one failure message, one per line.
  std::ostringstream all;
  for (const std::string& problem : measurer.problems()) all << "\n  " << problem;
  EXPECT_TRUE(measurer.problems().empty()) << measurer.problems().size() << " texts do not fit:" << all.str();
}

// Process ID and counter give every fake service in a run, and every concurrent run, its own pipe.
std::wstring UniquePipe() {
  static int counter = 0;
  return L"\\\\.\\pipe\\VeltraneTextsTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++counter);
}

// The function page of each model the layout file places keys for, on
// each of its tabs, with the strip holding the default profile alone or
// beside one application.
TEST(PageTexts, TheFunctionPagesShowTheirTextsWholeInEveryLanguage) {
  const std::vector<std::wstring> files = vtest::LanguageFiles();
  ASSERT_EQ(files.size(), 10u);
  vtest::LanguageScope restore;
  // COM stays initialised until after the inner scope closes, so the layout document and the link
  // are destroyed first.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    res::LayoutDocument layouts;
    ASSERT_TRUE(layouts.Load(vtest::BinFolder() + L"\\res\\layout_panel.xml"));
    Measurer measurer;
    struct Model {
      uint16_t productId;
      uint8_t hotkeys;
      uint8_t dialGroups;
    };
    // Three models with different numbers of hotkeys and dial groups.
    for (const Model& model : {Model{0x0007, 8, 2}, Model{0x000F, 4, 0}, Model{0x0001, 4, 1}}) {
      const std::wstring pipe = UniquePipe();
      fake::FakeService service(pipe, false);
      fake::Tablet tablet;
      tablet.handle = 0x61;
      tablet.productId = model.productId;
      tablet.hotkeys = model.hotkeys;
      tablet.dialGroups = model.dialGroups;
      // The strip names the default profile "all applications" alone and
      // "other applications" beside a program's.
      tablet.profiles = model.productId == 0x0007 ? 2 : 1;
      service.AddTablet(tablet);
      svclink::LinkOptions options;
      options.pipeName = pipe;
      options.servicePath = L"C:\\nowhere\\Doskary.exe";
      options.exchangeTimeoutMs = 1500;
      options.startWaitMs = 10;
      svclink::CServiceLink link(options);
      // The link must reach the fake service's pipe before any device is loaded.
      ASSERT_TRUE(link.ConnectPipe());
      for (const std::wstring& file : files) {
        res::SetLanguageFile(file);
        const std::string name = Narrow(file.substr(file.find_last_of(L'\\') + 1)) + " model " +
                                 std::to_string(model.productId) + " function page";
        DeviceEntry entry;
        entry.deviceHandle = tablet.handle;
        // The entry is reloaded from the service in each language, starting from a fresh
        // DeviceEntry.
        link.LoadDevice(entry);
        const bool chinese = file.find(L"Chinesesimplified") != std::wstring::npos;
        // Simplified Chinese gets the layout for language 0x0804, every other file the one for
        // 0x0409.
        entry.layout = layouts.Read(corvex::kTabletVendor, model.productId, chinese ? 0x0804 : 0x0409);
        vtest::Host host;
        pages::CFunctionSettingDlg page;
        // The page must have its store before Create.
        page.SetStore(&link);
        ASSERT_TRUE(page.Create(host.get()));
        page.SetDevice(&entry);
        for (size_t tab = 0; tab < page.tabPages().size(); ++tab) {
          // Each tab is selected before measuring, since controls on hidden tabs are skipped as
          // not shown.
          page.SelectTab(static_cast<int>(tab));
          MeasureWindow(page.hwnd(), name + " tab " + std::to_string(tab), measurer);
        }
        page.SetDevice(nullptr);
        page.DestroyWindow();
      }
    }
    std::ostringstream all;
    for (const std::string& problem : measurer.problems()) all << "\n  " << problem;
    EXPECT_TRUE(measurer.problems().empty()) << measurer.problems().size() << " texts do not fit:" << all.str();
  }
  // Pairs with the CoInitializeEx above, after every COM-using object is gone.
  CoUninitialize();
}

}  // namespace
