#pragma once
// The application object: InitInstance / ExitInstance / Run, and the message
// pump every loop of the program uses (PreTranslateMessage up the parent
// chain, then IsDialogMessage for the top-level dialog).

#include <windows.h>

namespace fw {

class CWnd;

// Offers a queued message to PreTranslateMessage and IsDialogMessage, then
// translates and dispatches it.
void PumpMessage(MSG& message);

// Runs every message waiting now; returns when the queue is empty.
void PumpWaitingMessages();

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // InitInstance; when it returns FALSE the program ends through
  // ExitInstance at once, else a message loop runs until WM_QUIT.
  int Run();
  static CWinApp* Current();

  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd = nullptr;
  const wchar_t* m_lpCmdLine = L"";

 protected:
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return exitCode_; }
  int exitCode_ = 0;
};

// Holds a COM apartment for its lifetime (single-threaded, the GUI's).
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace fw
