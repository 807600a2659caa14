#include "settings_app/framework/modal.h"

#include <utility>

namespace fw {

namespace {

// The window's thread only: each thread has loops of its own.
thread_local int t_depth = 0;
thread_local std::function<void(int)> t_ended;

}  // namespace

ModalScope::ModalScope() { ++t_depth; }

ModalScope::~ModalScope() {
  --t_depth;
  if (t_ended) t_ended(t_depth);
}

int ModalDepth() { return t_depth; }

bool InModalLoop() { return t_depth > 0; }

void SetModalEndedHandler(std::function<void(int)> handler) { t_ended = std::move(handler); }

}  // namespace fw
