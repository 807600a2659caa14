#pragma once
// Dialogs from resource templates: modal (our own loop, so PreTranslateMessage
// sees every key), modeless, or a child page (a template with DS_CONTROL |
// WS_CHILD). IDOK and IDCANCEL reach OnOK / OnCancel, which end a modal
// dialog and destroy a modeless one.

#include "settings_app/framework/dialog_template.h"
#include "settings_app/framework/window.h"

namespace fw {

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId) : templateId_(templateId) {}

  UINT templateId() const { return templateId_; }
  // Runs the dialog until EndDialog; returns its result, -1 when the
  // template cannot be made into a window.
  INT_PTR DoModal(HWND parent);
  // Modeless, or a child page when the template says so.
  bool Create(HWND parent);
  void EndDialog(INT_PTR result);
  bool IsModal() const { return modal_; }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WORD id, WORD code, HWND control) override;

 private:
  friend INT_PTR CALLBACK FrameworkDialogProc(HWND, UINT, WPARAM, LPARAM);
  HWND CreateFromTemplate(HWND parent);

  UINT templateId_;
  bool modal_ = false;
  bool ended_ = false;
  INT_PTR result_ = 0;
};

// Puts a top-level dialog over the middle of its owner (the work area when
// it has none shown), kept whole on the owner's monitor.
void CentreOnOwner(HWND dialog);

// Registers the common controls' classes, once, in their version 6. The
// library is loaded on first use: the opening window has none of them.
void LoadCommonControls();

// MFC's extended dialog adds nothing we use over the plain one.
using CDialogEx = CDialog;

}  // namespace fw
