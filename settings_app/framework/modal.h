#pragma once
// The user's nested loops: a modal dialog, a pop-up menu, a file dialog, a
// message box or a mouse drag each run while a handler of the window is
// still on the stack. Whatever would rebuild the window's records or
// controls waits until the last of them has closed, so no handler finds
// its object freed underneath it.

#include <functional>

namespace fw {

class ModalScope {
 public:
  ModalScope();
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;
};

// How many scopes are open on this (the window's) thread. The settings
// window itself runs in one (its DoModal): it compares with the depth it
// was made at.
int ModalDepth();
bool InModalLoop();
// Called whenever a scope closes, with the depth left (still inside the
// handler that opened it: the callee posts what it has to do, it does not
// do it).
void SetModalEndedHandler(std::function<void(int depth)> handler);

}  // namespace fw
