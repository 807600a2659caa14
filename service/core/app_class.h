#pragma once
// The class of the foreground program as the detection finds it. The pen
// path, the mapping, injection and the button functions work around the
// input quirks of particular drawing and office programs by class. The
// numbers are the classes' own and stay as they are: the trace prints them.

#include <cstdint>

enum class AppClass : int32_t {
  None = 0,             // no rule matched
  SflWindow = 1,        // window class "sfl_window_class"
  SflRoot = 2,          // window class "sflRootWindow"
  Krita = 3,
  Paintstorm = 4,
  GuidAppUpTo110 = 5,   // window class "742DEA58-...", product version up to 1.10
  StoreAppFrame = 6,    // "ApplicationFrameWindow", or OneNote
  WinFormsA = 7,        // two Windows Forms window classes
  WinFormsB = 8,
  WpfDomain = 9,        // a WPF class with a fixed domain suffix, or Microsoft Whiteboard
  Word = 10,
  Excel = 11,
  WpfOrPowerPoint = 12, // "HwndWrapper", or PowerPoint's editing frame
  Photoshop = 13,       // of a version not recognised
  PhotoshopCc = 14,
  PhotoshopCs6 = 15,
  Photoshop2020 = 16,
  Photoshop2021 = 17,
  Photoshop2022 = 18,
  Photoshop2023 = 19,
  Photoshop2024 = 20,
  FoxitReader = 21,
  AutoDraw = 22,        // a window class containing "autodraw"
  PowerPointShow = 23,  // a slide show
  FireAlpaca = 24,
  CoreRetas = 25,       // "coreretas" in the program's path
  PaintMan = 26,        // "paintman" in the path
  Stylos = 27,          // "stylos" in the path
  HarmonyPremium = 28,
  WpsOffice = 31,
  PainterEssentials = 32,
  IllustMaster = 33,
  GuidAppAbove110 = 34, // window class "742DEA58-...", product version above 1.10
  AdobeAnimate = 35,
  IStylePdf = 36,       // a window class containing "istylepdf"
  NuiDialog = 37,       // a window class containing "nuidialog", or PowerPoint under the cursor
  Gtk = 38,             // a GTK window, or GIMP under the cursor
  Illustrator = 39,
};

namespace appclass {

constexpr int32_t Number(AppClass c) { return static_cast<int32_t>(c); }

constexpr bool Between(AppClass c, AppClass low, AppClass high) {
  return Number(c) >= Number(low) && Number(c) <= Number(high);
}

// The two window classes of one program family, which zooms with the
// layout's "+" and "-" and scales its WinTab positions up, not down.
constexpr bool IsSfl(AppClass c) { return c == AppClass::SflWindow || c == AppClass::SflRoot; }

// Every Photoshop: undo and redo take other chords.
constexpr bool IsPhotoshop(AppClass c) { return Between(c, AppClass::Photoshop, AppClass::Photoshop2024); }

// Photoshop 2020 to 2023 take the eraser from the pen's own status rather
// than from the eraser bits of the report.
constexpr bool HasOwnEraser(AppClass c) { return Between(c, AppClass::Photoshop2020, AppClass::Photoshop2023); }

// Programs whose WinTab positions are computed over the physical monitor.
constexpr bool MapsPhysically(AppClass c) {
  return c == AppClass::CoreRetas || c == AppClass::PaintMan || c == AppClass::Gtk;
}

// Programs that draw from Windows Ink and take the pen as pen input even
// when the user chose the mouse path.
constexpr bool WantsInk(AppClass c) {
  return c == AppClass::StoreAppFrame || c == AppClass::WinFormsA || c == AppClass::WinFormsB ||
         Between(c, AppClass::Photoshop2020, AppClass::Photoshop2024);
}

// Programs that take the pen only as a mouse.
constexpr bool WantsMouse(AppClass c) {
  return c == AppClass::SflWindow || c == AppClass::CoreRetas || c == AppClass::PaintMan ||
         c == AppClass::Stylos;
}

}  // namespace appclass
