// Fixture: a control may use the framework and resources below it, not a
// page above it.
#include "settings_app/framework/window.h"
#include "settings_app/pages/pen/pen_page.h"
#include "settings_app/resources/language.h"
