#include "settings_app/framework/visual_styles.h"

#include "settings_app/framework/modal.h"

namespace fw {

namespace {

// The context of the manifest in the program's resource 2, made once and
// kept for the run; INVALID_HANDLE_VALUE when it cannot be had.
HANDLE StylesContext() {
  static const HANDLE context = [] {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
    ACTCTXW request = {sizeof request};
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.hModule = GetModuleHandleW(nullptr);
    request.lpResourceName = MAKEINTRESOURCEW(2);
    return CreateActCtxW(&request);
  }();
  return context;
}

}  // namespace

VisualStylesScope::VisualStylesScope() {
  const HANDLE context = StylesContext();
  active_ = context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie_) != FALSE;
  if (!active_) return;
  // Windows loads the library of a class the context names when a window
  // of it is first made; Wine makes the system's plain one instead. Loaded
  // here, inside the context, once and for the rest of the run.
  static const HMODULE library = LoadLibraryW(L"comctl32.dll");
  (void)library;
}

VisualStylesScope::~VisualStylesScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

int StyledMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  VisualStylesScope styles;
  ModalScope modal;
  return MessageBoxW(owner, text, caption, type);
}

}  // namespace fw
