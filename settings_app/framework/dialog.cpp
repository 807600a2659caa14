#include "settings_app/framework/dialog.h"

#include <commctrl.h>

#include <cstring>
#include <optional>
#include <string>

#include "settings_app/framework/app.h"
#include "settings_app/framework/modal.h"
#include "settings_app/framework/visual_styles.h"

namespace fw {

namespace {

// A template's fields in order, each read only within its bounds.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, size_t size) : begin_(data), at_(data), end_(data + size) {}

  bool Skip(size_t bytes) {
    if (static_cast<size_t>(end_ - at_) < bytes) return false;
    at_ += bytes;
    return true;
  }
  bool Word(WORD* value) {
    if (static_cast<size_t>(end_ - at_) < sizeof *value) return false;
    std::memcpy(value, at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  bool Dword(DWORD* value) {
    if (static_cast<size_t>(end_ - at_) < sizeof *value) return false;
    std::memcpy(value, at_, sizeof *value);
    at_ += sizeof *value;
    return true;
  }
  // Nothing (a zero word), an ordinal (0xFFFF and the number) or a name
  // ended by a zero; whichever it was lands in *name or *ordinal, and the
  // other is left empty.
  bool NameOrOrdinal(std::wstring* name, WORD* ordinal) {
    name->clear();
    *ordinal = 0;
    WORD first = 0;
    if (!Word(&first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(ordinal);
    for (WORD c = first; c != 0;) {
      name->push_back(static_cast<wchar_t>(c));
      if (!Word(&c)) return false;
    }
    return true;
  }
  bool AlignToDword() {
    const size_t offset = static_cast<size_t>(at_ - begin_);
    return Skip((4 - offset % 4) % 4);
  }

 private:
  const BYTE* begin_;
  const BYTE* at_;
  const BYTE* end_;
};

// The system's six classes, by the ordinal a template may give instead of
// the name.
enum : WORD { kButtonOrdinal = 0x80, kStaticOrdinal = 0x82 };

bool IsClassNamed(const std::wstring& name, const wchar_t* own) {
  return CompareStringOrdinal(name.c_str(), -1, own, -1, TRUE) == CSTR_EQUAL;
}

bool IsSystemControlClass(const std::wstring& name) {
  for (const wchar_t* own : {L"Button", L"Edit", L"Static", L"ListBox", L"ScrollBar", L"ComboBox"}) {
    if (IsClassNamed(name, own)) return true;
  }
  return false;
}

}  // namespace

TemplateNeeds ReadTemplateNeeds(const void* data, size_t size) {
  if (data == nullptr) return {};
  TemplateReader reader(static_cast<const BYTE*>(data), size);
  WORD version = 0, signature = 0, count = 0;
  DWORD style = 0, ignored = 0;
  const bool extended = reader.Word(&version) && reader.Word(&signature) && version == 1 && signature == 0xFFFF;
  reader = TemplateReader(static_cast<const BYTE*>(data), size);
  // The header up to the item count, then the four coordinates.
  const bool header = extended ? reader.Skip(2 * sizeof(WORD) + sizeof(DWORD)) && reader.Dword(&ignored) &&
                                     reader.Dword(&style) && reader.Word(&count)
                               : reader.Dword(&style) && reader.Dword(&ignored) && reader.Word(&count);
  WORD ordinal = 0;
  std::wstring name;
  // The menu, the dialog's class and its title.
  if (!header || !reader.Skip(4 * sizeof(short)) || !reader.NameOrOrdinal(&name, &ordinal) ||
      !reader.NameOrOrdinal(&name, &ordinal) || !reader.NameOrOrdinal(&name, &ordinal)) {
    return {};
  }
  if ((style & DS_SETFONT) != 0) {
    const size_t fontFields = extended ? 2 * sizeof(WORD) + 2 : sizeof(WORD);
    if (!reader.Skip(fontFields) || !reader.NameOrOrdinal(&name, &ordinal)) return {};
  }
  // Each item: help id (extended only), styles, coordinates, id, then its
  // class, its text and the bytes of its creation data.
  TemplateNeeds needs;
  for (WORD item = 0; item < count; ++item) {
    DWORD itemStyle = 0;
    WORD classOrdinal = 0, textOrdinal = 0, extra = 0;
    std::wstring className, text;
    const bool fields = extended ? reader.AlignToDword() && reader.Skip(2 * sizeof(DWORD)) &&
                                       reader.Dword(&itemStyle) && reader.Skip(4 * sizeof(short) + sizeof(DWORD))
                                 : reader.AlignToDword() && reader.Dword(&itemStyle) &&
                                       reader.Skip(sizeof(DWORD) + 4 * sizeof(short) + sizeof(WORD));
    if (!fields || !reader.NameOrOrdinal(&className, &classOrdinal) || !reader.NameOrOrdinal(&text, &textOrdinal) ||
        !reader.Word(&extra)) {
      return {};
    }
    // The plain form counts its size word in the size; the extended one
    // counts only what follows it.
    if (!extended && extra >= sizeof(WORD)) extra -= sizeof(WORD);
    if (!reader.Skip(extra)) return {};

    const bool isText = classOrdinal == kStaticOrdinal || IsClassNamed(className, L"Static");
    const bool button = classOrdinal == kButtonOrdinal || IsClassNamed(className, L"Button");
    if (!className.empty() && !IsSystemControlClass(className)) needs.commonControls = true;
    if (!isText && !(button && (itemStyle & BS_TYPEMASK) == BS_OWNERDRAW)) needs.systemDrawn = true;
  }
  return needs;
}

void LoadCommonControls() {
  static const bool loaded = [] {
    // Inside the scope, so that the library is version 6.
    VisualStylesScope styles;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)loaded;
}

INT_PTR CALLBACK FrameworkDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandle(dialog);
  if (object == nullptr) {
    object = CWnd::TakeBeingCreated();
    if (object == nullptr) return FALSE;
    object->Bind(dialog, CWnd::Kind::Dialog);
  }
  bool unhandled = false;
  LRESULT result = object->Route(message, wParam, lParam, &unhandled);
  if (message == WM_NCDESTROY) {
    object->Unbind();
    object->PostNcDestroy();
    return FALSE;
  }
  if (IsCtlColorMessage(message)) return unhandled ? FALSE : static_cast<INT_PTR>(result);
  switch (message) {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return unhandled ? FALSE : static_cast<INT_PTR>(result);
    default:
      if (unhandled) return FALSE;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

HWND CDialog::CreateFromTemplate(HWND parent) {
  const HMODULE module = GetModuleHandleW(nullptr);
  TemplateNeeds needs;
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(templateId_), RT_DIALOG)) {
    if (HGLOBAL loaded = LoadResource(module, found)) {
      needs = ReadTemplateNeeds(LockResource(loaded), SizeofResource(module, found));
    }
  }
  std::optional<VisualStylesScope> styles;
  if (needs.systemDrawn || needs.commonControls) styles.emplace();
  if (needs.commonControls) LoadCommonControls();
  SetBeingCreated(this);
  HWND window = CreateDialogParamW(module, MAKEINTRESOURCEW(templateId_), parent, FrameworkDialogProc, 0);
  TakeBeingCreated();
  return window;
}

bool CDialog::Create(HWND parent) {
  modal_ = false;
  return CreateFromTemplate(parent) != nullptr && m_hWnd != nullptr;
}

INT_PTR CDialog::DoModal(HWND parent) {
  // The owner is the top-level window, as for the system's dialog boxes:
  // a page given as the parent would leave the rest of its window usable
  // while the dialog is up.
  if (parent != nullptr) parent = GetAncestor(parent, GA_ROOT);
  // Reloads wait until the dialog and the handler that opened it are done.
  ModalScope scope;
  modal_ = true;
  ended_ = false;
  result_ = -1;
  if (CreateFromTemplate(parent) == nullptr || m_hWnd == nullptr) {
    modal_ = false;
    return -1;
  }
  bool ownerEnabled = parent != nullptr && IsWindowEnabled(parent);
  if (ownerEnabled) ::EnableWindow(parent, FALSE);
  // A dialog box is always shown once it is initialised.
  if (!ended_ && m_hWnd != nullptr) ::ShowWindow(m_hWnd, SW_SHOW);
  MSG message;
  while (!ended_ && m_hWnd != nullptr) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    PumpMessage(message);
  }
  if (ownerEnabled) ::EnableWindow(parent, TRUE);
  modal_ = false;
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
  return result_;
}

void CDialog::EndDialog(INT_PTR result) {
  result_ = result;
  if (modal_) {
    ended_ = true;
    // Wakes the loop when the end comes from outside a message.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  } else {
    DestroyWindow();
  }
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(message, wParam, lParam);
}

bool CDialog::OnCommand(WORD id, WORD code, HWND) {
  if (code != BN_CLICKED && code != 0) return false;
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

}  // namespace fw
