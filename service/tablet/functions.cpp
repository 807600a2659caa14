/*
 * Turns one change of a button, key, dial entry or touch area into its effect. ExecuteFunction
 * builds a temporary Executor for each call. The Executor switches on the assignment's function
 * code and sends mouse events through the inject primitives, keys through its KeySender, and
 * starts, messages and settings posts through the desktop shell. Any state that must last from a
 * press to its release or to the next press is kept outside the Executor, which ends with the
 * call: the held chord and toggleState in the assignment, the eraser and pan state in the tablet's
 * run state, the dial index in the profile. WebAddress is the filter the open-URL function applies
 * before anything reaches the shell.
 */
#include "service/tablet/functions.h"

#include <atomic>
#include <cstring>
#include <cwctype>

#include "common/diag.h"
#include "common/function_codes.h"
#include "common/key_names.h"
#include "common/messages.h"
#include "service/tablet/keystroke.h"

namespace functions {
namespace {

using namespace corvex;
using keys::KeyScope;
using keys::KeySender;
using keys::KeySequence;

constexpr uint16_t kProductMomentaryEraser = 0x1008;
constexpr int32_t kWheelNotch = 120;

// Both ends are included: InRange(19, 10, 19) is true.
bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// The profile whose list holds the assignment.
AppProfile* OwnerOf(TabletSettings& settings, AssignmentKind kind, uint32_t index,
                    const ButtonAssignment& assignment) {
  // Matches by address, not by content, so of two profiles holding equal assignments only the one
  // whose slot index is this very object is returned. An index past a list's end skips that
  // profile, and nullptr comes back when no profile matches.
  for (auto& profile : settings.apps) {
    AssignmentList& list = AssignmentsOf(*profile, kind);
    if (index < list.size() && list[index].get() == &assignment) return profile.get();
  }
  return nullptr;
}

// Holds references only and lives for one call. pressed_ is simply argument != 0, so for dial
// entries it means direction 1 rather than a press.
class Executor {
 public:
  Executor(TabletView& tablet, FunctionEnv& env, ButtonAssignment& assignment, uint8_t argument)
      : tablet_(tablet),
        env_(env),
        injection_(env.injection),
        input_(env.injection.input),
        clock_(env.injection.clock),
        keys_(env.injection.input, env.injection.clock),
        assignment_(assignment),
        argument_(argument),
        pressed_(argument != 0),
        appClass_(tablet.state.appClass) {}

  void Run(AssignmentKind kind, uint32_t index);

 private:
  void Show(const std::wstring& text) {
    if (env_.displayMessagesEnabled == 1) env_.shell.ShowMessage(text);
  }
  uint8_t Layout(wchar_t c) { return keys::LayoutVirtualKey(input_, c); }
  void Chord(uint8_t virtualKey, uint8_t shift, bool extended = false) {
    // A press records its chord, and the release sends the recorded chord rather than the one
    // computed now. The keys lifted are then those that went down, even if the foreground program,
    // and with it the layout or the modifiers, changed in between. A release with nothing recorded
    // uses the fresh chord, and a key of 0 (a character the layout lacks) sends nothing.
    ButtonAssignment::HeldChord& held = assignment_.heldChord;
    if (!pressed_ && held.virtualKey != 0) {
      virtualKey = held.virtualKey;
      shift = held.shift;
      extended = held.extended;
    }
    held = pressed_ ? ButtonAssignment::HeldChord{virtualKey, shift, extended}
                    : ButtonAssignment::HeldChord{};
    if (virtualKey == 0) return;
    keys_.SendChord(virtualKey, shift, pressed_, KeySender::Kind(extended, pressed_));
  }

  void MiddleOrPan();
  void DoubleClick();
  void WheelAfterPosition(int32_t delta);
  void Keystroke();
  void ToggleKeystroke();
  void DialKeystroke();
  void Undo();
  void Redo();
  void ZoomIn();
  void ZoomOut();
  void FineMode();
  void PenEraser();
  void NextDialFunction(AssignmentKind kind, uint32_t index);
  void OpenUrl();
  void SelectAllCopy();
  void DialZoom();
  void DialBrushSize();

  TabletView& tablet_;
  FunctionEnv& env_;
  inject::InjectionEnv& injection_;
  input::IInputSystem& input_;
  svc::IClock& clock_;
  KeySender keys_;
  ButtonAssignment& assignment_;
  const uint8_t argument_;
  const bool pressed_;
  const AppClass appClass_;
};

void Executor::Run(AssignmentKind kind, uint32_t index) {
  const int32_t code = assignment_.function;
  // Cases guarded by pressed_ act on the press alone and ignore the release. The others see both
  // edges, and the dial codes read their direction from argument_.
  switch (code) {
    case kFunctionLeftButton: inject::LeftButton(tablet_, injection_, pressed_); break;
    case kFunctionRightButton: inject::RightButton(tablet_, injection_, pressed_); break;
    case kFunctionMiddleButton: MiddleOrPan(); break;
    case kFunctionDoubleClick: if (pressed_) DoubleClick(); break;
    case kFunctionWheelUp: if (pressed_) WheelAfterPosition(kWheelNotch); break;
    case kFunctionWheelDown: if (pressed_) WheelAfterPosition(-kWheelNotch); break;
    case kFunctionKeystroke:
    case kFunctionKeystrokeToo: Keystroke(); break;
    case kFunctionUndo: Undo(); break;
    case kFunctionRedo: Redo(); break;
    case kFunctionFineMode: if (pressed_) FineMode(); break;
    case kFunctionPenEraser: PenEraser(); break;
    case kFunctionDisplaySwitch:
      if (pressed_) {
        env_.shell.PostSettingsEvent(kEventDisplaySwitch,
                                     static_cast<intptr_t>(tablet_.settings.screenId));
      }
      break;
    case kFunctionNextDialFunction: if (pressed_) NextDialFunction(kind, index); break;
    case kFunctionBack: Chord(VK_LEFT, keys::kAlt, true); break;
    case kFunctionForward: Chord(VK_RIGHT, keys::kAlt, true); break;
    case kFunctionZoomIn: ZoomIn(); break;
    case kFunctionZoomOut: ZoomOut(); break;
    case kFunctionRun:
    case kFunctionRunToo:
      // An empty path would open the service's own folder.
      if (pressed_ && !assignment_.appPath.empty()) env_.shell.Open(assignment_.appPath);
      break;
    case kFunctionOpenUrl: if (pressed_) OpenUrl(); break;
    case kFunctionSelectAllCopy: if (pressed_) SelectAllCopy(); break;
    case kFunctionSettingsRequest:
      if (pressed_) env_.shell.PostSettingsEvent(kEventSettingsRequest, 0);
      break;
    case kFunctionDialKeystroke: DialKeystroke(); break;
    // Direction 0 turns one notch up (+120); any other direction turns one notch down (-120).
    case kFunctionDialWheel: inject::Wheel(injection_, argument_ == 0 ? kWheelNotch : -kWheelNotch); break;
    case kFunctionDialZoom: DialZoom(); break;
    case kFunctionDialBrushSize: DialBrushSize(); break;
    case kFunctionToggleKeystroke: ToggleKeystroke(); break;
    case kFunctionOpenSettings: env_.shell.OpenSettings(); break;
    case kFunctionNone: break;
    default:
      // Codes 10–19, 24–29 and 34–39 are passed over silently. Any other unknown code prints one
      // diagnostic line each time it runs.
      if (InRange(code, 10, 19) || InRange(code, 24, 29) || InRange(code, 34, 39)) break;
      diag::Print("unknown function %d\n", static_cast<int>(code));
      break;
  }
}

// In Krita the pan is Space held with the left button; the pan state keeps
// the pen's own mouse reports out of it while it lasts, and ends with it.
void Executor::MiddleOrPan() {
  // For the Krita class, a press sends Space down and then the left button down. A release sends
  // Space up before the left button up. While panState is non-zero, MouseMode and PenMode in
  // injection.cpp send no mouse event of their own.
  if (appClass_ != AppClass::Krita) {
    inject::MiddleButton(tablet_, injection_, pressed_);
    return;
  }
  keys_.SendKey(VK_SPACE, pressed_ ? KeySender::kDown : KeySender::kUp);
  inject::LeftButton(tablet_, injection_, pressed_);
  InjectionState& injection = tablet_.state.injection;
  injection.panState = pressed_ ? 1 : 0;
  injection.panTick = clock_.TickCount();
}

void Executor::DoubleClick() {
  // Two full left clicks 20 ms apart, so the tablet thread sleeps about 60 ms in all.
  inject::LeftButton(tablet_, injection_, true);
  clock_.Sleep(20);
  inject::LeftButton(tablet_, injection_, false);
  clock_.Sleep(20);
  inject::LeftButton(tablet_, injection_, true);
  clock_.Sleep(20);
  inject::LeftButton(tablet_, injection_, false);
}

// The cursor is put where the pen is first, so the wheel turns what lies
// under the pen.
void Executor::WheelAfterPosition(int32_t delta) {
  // Two positioning passes 4 ms apart come before the wheel event.
  for (int i = 0; i < 2; ++i) {
    inject::InjectMouse(tablet_, injection_);
    clock_.Sleep(4);
  }
  inject::Wheel(injection_, delta);
}

// Codes 7 and 41. "X&Y": a press presses X, the release that follows
// releases Y. A toggle string "X&*&Y" alternates its halves as code 55 does,
// each released with the button: pressing the halves and never releasing
// them would leave keys down after the button is let go.
void Executor::Keystroke() {
  const std::wstring_view text = assignment_.keyStroke;
  // A toggle string is handed whole to ToggleKeystroke and is never split here at a part
  // separator.
  if (text.find(keys::kToggleSeparator) != std::wstring_view::npos) {
    ToggleKeystroke();
    return;
  }
  KeySequence sequence;
  const size_t split = text.find(keys::kPartSeparator);
  if (split == std::wstring_view::npos) {
    keys::ParseKeys(text, KeyScope::Keystroke, input_, sequence);
    keys_.PressOrRelease(sequence, pressed_);
    return;
  }
  // toggleState pairs each press with one release. For "X&Y" a press presses X and sets the state
  // to 1, and the following release releases Y and sets it back to 0. A second press without a
  // release, or a release without a press, does nothing.
  if (pressed_ && assignment_.toggleState == 0) {
    keys::ParseKeys(text.substr(0, split), KeyScope::Keystroke, input_, sequence);
    keys_.PressOrRelease(sequence, true);
    assignment_.toggleState = 1;
  } else if (!pressed_ && assignment_.toggleState == 1) {
    keys::ParseKeys(text.substr(split + 1), KeyScope::Keystroke, input_, sequence);
    keys_.PressOrRelease(sequence, false);
    assignment_.toggleState = 0;
  }
}

// Code 55: "X&*&Y" uses X, then Y, then X..., each pressed and released with
// the button; the release moves on to the other half.
void Executor::ToggleKeystroke() {
  const std::wstring_view text = assignment_.keyStroke;
  // toggleState 0 picks the half before the separator and 1 picks the half after it; without a
  // separator the whole text is used. The state flips only on release, so the press and release of
  // one click use the same half.
  const size_t split = text.find(keys::kToggleSeparator);
  std::wstring_view part = text;
  if (split != std::wstring_view::npos) {
    part = assignment_.toggleState == 0 ? text.substr(0, split)
                                        : text.substr(split + keys::kToggleSeparator.size());
  }
  // Code 55 parses with KeyScope::Other, while codes 7 and 41, routed here by Keystroke, keep the
  // Keystroke scope.
  const KeyScope scope = assignment_.function == kFunctionToggleKeystroke ? KeyScope::Other
                                                                          : KeyScope::Keystroke;
  KeySequence sequence;
  keys::ParseKeys(part, scope, input_, sequence);
  keys_.PressOrRelease(sequence, pressed_);
  if (!pressed_) assignment_.toggleState = assignment_.toggleState == 0 ? 1 : 0;
}

// Code 50: "X&Y", X for direction 0 and Y for direction 1, each turn one tap.
void Executor::DialKeystroke() {
  const std::wstring_view text = assignment_.keyStroke;
  const size_t split = text.find(keys::kPartSeparator);
  std::wstring_view part;
  // Without a separator, direction 0 does nothing and any other direction taps the whole text. Tap
  // presses and releases in one call, so nothing is held afterwards.
  if (split == std::wstring_view::npos) {
    if (argument_ == 0) return;
    part = text;
  } else {
    part = argument_ == 0 ? text.substr(0, split) : text.substr(split + 1);
  }
  KeySequence sequence;
  keys::ParseKeys(part, KeyScope::DialKeystroke, input_, sequence);
  keys_.Tap(sequence);
}

void Executor::Undo() {
  // For the Photoshop class, undo is Ctrl+Alt+Z unless photoshopModern is set; everything else
  // uses Ctrl+Z. The flag is a lone 32-bit value, so a relaxed load is enough.
  const bool photoshop = appclass::IsPhotoshop(appClass_);
  const bool modern = env_.photoshopModern.load(std::memory_order_relaxed) != 0;
  Chord(Layout(L'z'), photoshop && !modern ? keys::kCtrl | keys::kAlt : keys::kCtrl);
}

void Executor::Redo() {
  // The Photoshop class redoes with Ctrl+Shift+Z and all others with Ctrl+Y. Layout maps each
  // character to its key in the current keyboard layout.
  if (appclass::IsPhotoshop(appClass_)) {
    Chord(Layout(L'z'), keys::kCtrl | keys::kShift);
  } else {
    Chord(Layout(L'y'), keys::kCtrl);
  }
}

void Executor::ZoomIn() {
  // The keypad add key is used everywhere except the AdobeAnimate class, which gets the layout's
  // '=' key.
  Chord(appClass_ == AppClass::AdobeAnimate ? Layout(L'=') : VK_ADD, keys::kCtrl);
}

void Executor::ZoomOut() {
  // The Sfl classes get the layout's '-' key; all others get the keypad subtract key.
  Chord(appclass::IsSfl(appClass_) ? Layout(L'-') : VK_SUBTRACT, keys::kCtrl);
}

void Executor::FineMode() {
  // The flag is flipped through atomic_ref as whole 32-bit stores, and the new value, 1 or 0, is
  // posted to the settings window with kEventFineMode.
  std::atomic_ref<int32_t> on(env_.fineMode.on);
  const int32_t now = on.load() == 0 ? 1 : 0;
  on.store(now);
  env_.shell.PostSettingsEvent(kEventFineMode, now);
}

struct Shortcut {
  wchar_t key;       // 0: none
  uint8_t modifier;  // virtual key held around it, 0 none
};

// The eraser and pen shortcuts of the foreground program.
void ShortcutsFor(AppClass appClass, Shortcut& eraser, Shortcut& pen) {
  // The defaults are 'e' for the eraser and 'b' for the pen. A key of 0 means the program has no
  // shortcut. A non-zero modifier is a virtual key held down around the tap.
  eraser = {L'e', 0};
  pen = {L'b', 0};
  switch (appClass) {
    case AppClass::SflWindow:
    case AppClass::SflRoot: pen = {L'v', 0}; break;
    case AppClass::Krita: pen = {L'e', 0}; break;
    case AppClass::GuidAppUpTo110:
    case AppClass::CoreRetas:
    case AppClass::PaintMan:
    case AppClass::IllustMaster: pen = {L'p', 0}; break;
    case AppClass::StoreAppFrame:
    case AppClass::WinFormsB:
    case AppClass::Word:
    case AppClass::Excel:
    case AppClass::WpfOrPowerPoint:
    case AppClass::PowerPointShow: eraser = pen = {0, 0}; break;
    case AppClass::Stylos: pen = {L'x', 0}; break;
    case AppClass::HarmonyPremium: eraser = {L'e', VK_MENU}; pen = {L'/', VK_MENU}; break;
    case AppClass::WpsOffice: eraser = {L'e', VK_CONTROL}; pen = {L'p', VK_CONTROL}; break;
    case AppClass::PainterEssentials: eraser = {L'n', 0}; pen = {L'b', 0}; break;
    case AppClass::Gtk: eraser = {L'e', VK_SHIFT}; pen = {L'n', 0}; break;
    case AppClass::Illustrator: eraser = {L'e', VK_SHIFT}; pen = {L'b', 0}; break;
    default: break;
  }
}

void Executor::PenEraser() {
  InjectionState& injection = tablet_.state.injection;
  const DeviceInfo& info = tablet_.info;
  // strncmp is bounded by the size of modelName, so a name without a terminating zero still
  // compares within the field.
  const bool momentary =
      info.productId == kProductMomentaryEraser &&
      std::strncmp(info.modelName, kToggleEraserModel, sizeof info.modelName) != 0;
  uint8_t mode;
  // A momentary device follows the button: pressed means eraser, released means pen. Any other
  // device ignores releases and flips the mode on each press.
  if (momentary) {
    mode = pressed_ ? 1 : 0;
  } else {
    if (!pressed_) return;
    mode = injection.eraserMode == 0 ? 1 : 0;
  }
  // Nothing happens when the mode is unchanged. For example, a momentary release while already in
  // pen mode shows no message and sends no key.
  if (mode == injection.eraserMode) return;
  injection.eraserMode = mode;

  Show(mode != 0 ? L"erasemode" : L"penmode");
  Shortcut eraser, pen;
  ShortcutsFor(appClass_, eraser, pen);
  const Shortcut& shortcut = mode != 0 ? eraser : pen;
  if (shortcut.key == 0) return;
  const uint8_t key = Layout(shortcut.key);
  if (key == 0) return;
  // The order is modifier down, 5 ms, tap, 5 ms, modifier up, so the program sees the modifier
  // held throughout the tap.
  if (shortcut.modifier != 0) {
    keys_.SendKey(shortcut.modifier, KeySender::kDown);
    clock_.Sleep(5);
  }
  keys_.TapKey(key);
  if (shortcut.modifier != 0) {
    clock_.Sleep(5);
    keys_.SendKey(shortcut.modifier, KeySender::kUp);
  }
}

// Code 23: the next dial function of the current half that does something.
void Executor::NextDialFunction(AssignmentKind kind, uint32_t index) {
  // ringMode picks the half, and half h of the profile's dial list occupies slots
  // h*kDialEntriesPerGroup onward. A stored index out of range restarts at 0.
  AppProfile* profile = OwnerOf(tablet_.settings, kind, index, assignment_);
  if (profile == nullptr) return;
  const int half = tablet_.state.ringMode == 0 ? 0 : 1;
  std::atomic_ref<int32_t> current(profile->currentDialIndex[half]);
  int32_t at = current.load(std::memory_order_relaxed);
  if (at < 0 || at >= kDialEntriesPerGroup) at = 0;
  const AssignmentList& dial = profile->dial;
  auto entry = [&](int32_t i) -> const ButtonAssignment* {
    const size_t slot = static_cast<size_t>(half * kDialEntriesPerGroup + i);
    return slot < dial.size() ? dial[slot].get() : nullptr;
  };
  // The search starts at the entry after the current one and wraps round, for at most one full
  // group. With four entries per group, current 3, entry 0 empty and entry 1 the wheel, it steps
  // to 0, then to 1, and stores 1. If no entry has a function, the index comes back to where it
  // began.
  for (int32_t step = 0; step < kDialEntriesPerGroup; ++step) {
    at = (at + 1) % kDialEntriesPerGroup;
    const ButtonAssignment* candidate = entry(at);
    if (candidate != nullptr && candidate->function != kFunctionNone) break;
  }
  current.store(at, std::memory_order_relaxed);

  // The chosen entry may still be kFunctionNone when the whole half is empty; no message is shown
  // then.
  const ButtonAssignment* chosen = entry(at);
  if (chosen == nullptr) return;
  switch (chosen->function) {
    case kFunctionDialWheel: Show(L"wheel"); break;
    case kFunctionDialZoom: Show(L"zoom"); break;
    case kFunctionDialBrushSize: Show(L"brushzoom"); break;
    case kFunctionDialKeystroke: Show(KeystrokeText(chosen->keyStroke)); break;
    default: break;
  }
}

void Executor::OpenUrl() {
  // Anything WebAddress empties is refused with one printed line and never reaches the shell.
  const std::wstring address = WebAddress(assignment_.appPath);
  if (address.empty()) {
    diag::Print("open URL refused: not a web address\n");
    return;
  }
  env_.shell.Open(address);
}

void Executor::SelectAllCopy() {
  // Successive presses alternate: the first sends Ctrl+A and sets the state to 1, the next sends
  // Ctrl+C and sets it back to 0.
  const bool selectAll = assignment_.toggleState == 0;
  keys_.CtrlTap(Layout(selectAll ? L'a' : L'c'));
  assignment_.toggleState = selectAll ? 1 : 0;
}

// Direction 1 zooms in, 0 out, as one tap with Ctrl held.
void Executor::DialZoom() {
  const bool in = argument_ != 0;
  uint8_t key = in ? VK_ADD : VK_SUBTRACT;
  // The Sfl classes use the layout's '+' and '-' keys, and the AdobeAnimate class zooms in with
  // '='. A key of 0 from the layout sends nothing.
  if (appclass::IsSfl(appClass_)) key = Layout(in ? L'+' : L'-');
  if (appClass_ == AppClass::AdobeAnimate && in) key = Layout(L'=');
  if (key != 0) keys_.CtrlTap(key);
}

void Executor::DialBrushSize() {
  // Direction 0 taps '[' and any other direction taps ']', after a 5 ms pause.
  const uint8_t key = Layout(argument_ != 0 ? L']' : L'[');
  if (key == 0) return;
  clock_.Sleep(5);
  keys_.TapKey(key);
}

bool IsSchemeCharacter(wchar_t c) {
  // Only ASCII letters, digits, '+', '-' and '.' count, so any other character before the colon
  // means there is no scheme.
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'+' || c == L'-' || c == L'.';
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::wstring WebAddress(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  if (text.empty()) return {};
  // Control characters, DEL, backslash and the double quote are refused anywhere in the text,
  // after spaces and tabs are trimmed from both ends.
  for (wchar_t c : text) {
    if (c < 0x20 || c == 0x7F || c == L'\\' || c == L'"') return {};
  }
  for (std::wstring_view web : {std::wstring_view(L"http://"), std::wstring_view(L"https://")}) {
    if (StartsWithNoCase(text, web)) {
      return text.size() > web.size() ? std::wstring(text) : std::wstring();
    }
  }
  // Any other scheme (file:, a drive letter, mailto:, javascript:, ...) names
  // something that is not a web page. A host with a dot before its colon is
  // a host and port, not a scheme.
  const size_t colon = text.find(L':');
  if (colon != std::wstring_view::npos) {
    const std::wstring_view before = text.substr(0, colon);
    bool scheme = !before.empty();
    for (wchar_t c : before) scheme = scheme && IsSchemeCharacter(c);
    if (scheme && before.find(L'.') == std::wstring_view::npos) return {};
  }
  // Text starting with '/' or '.' looks like a path and is refused.
  if (text.front() == L'/' || text.front() == L'.') return {};
  return L"http://" + std::wstring(text);
}

void ExecuteFunction(TabletView& tablet, FunctionEnv& env, AssignmentKind kind, uint32_t index,
                     ButtonAssignment& assignment, uint8_t argument) {
  // The Executor is a temporary, so tablet, env and assignment need only outlive this call.
  Executor(tablet, env, assignment, argument).Run(kind, index);
}

}  // namespace functions
