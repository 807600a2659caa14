/*
 * Each method is one SendMessage to the attached control, with the reply cast to int where a
 * count, index or state comes back; a string argument goes as a pointer to the wstring's
 * characters for the length of the call.
 */
#pragma once
// Thin wrappers over the standard controls. A dialog attaches one to the
// control with a given id in OnInitDialog (SubclassDlgItem); the calls are
// plain SendMessage.

#include <windows.h>

#include <string>

#include "settings_app/framework/window.h"

namespace fw {

class CButton : public CWnd {
 public:
  // The reply is BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE (0, 1, 2).
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int state) const { SendMessage(BM_SETCHECK, static_cast<WPARAM>(state)); }
};

class CStatic : public CWnd {};

class CEdit : public CWnd {
 public:
  void SetSel(int start, int end) const { SendMessage(EM_SETSEL, start, end); }
};

class CComboBox : public CWnd {
 public:
  int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
  // Index -1 clears the selection; that, like an index out of range, returns CB_ERR.
  int SetCurSel(int index) const { return static_cast<int>(SendMessage(CB_SETCURSEL, index)); }
  void ResetContent() const { SendMessage(CB_RESETCONTENT); }
  // Index -1 appends at the end; no sorting happens, even in a sorted combo box.
  int InsertString(int index, const std::wstring& text) const {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text.c_str())));
  }
  int AddString(const std::wstring& text) const {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
  }
  std::wstring GetLBText(int index) const;
};

class CListBox : public CWnd {
 public:
  int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
  int InsertString(int index, const std::wstring& text) const {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(text.c_str())));
  }
  void ResetContent() const { SendMessage(LB_RESETCONTENT); }
  // A bad index returns LB_ERR, which cannot be told apart from stored data equal to it.
  LRESULT GetItemData(int index) const { return SendMessage(LB_GETITEMDATA, index); }
  void SetItemData(int index, LPARAM data) const { SendMessage(LB_SETITEMDATA, index, data); }
  std::wstring GetText(int index) const;
};

}  // namespace fw
