#pragma once
// What a dialog template asks of the system, read from the template's bytes
// alone: a plain function, so it can be run on any bytes at all.

#include <windows.h>

#include <cstddef>

namespace fw {

// What a dialog template's controls need of the system, read from the
// template itself (the extended form or the plain one).
struct TemplateNeeds {
  // Any control other than a text or an owner-drawn button: the system
  // draws it, in the desktop's look only inside a VisualStylesScope.
  bool systemDrawn = false;
  // A class named by text other than the system's own six: the common
  // controls, whose library registers them.
  bool commonControls = false;
};
// A template that cannot be read whole needs nothing: making the dialog
// then fails on its own.
TemplateNeeds ReadTemplateNeeds(const void* data, size_t size);

}  // namespace fw
