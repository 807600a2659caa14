#pragma once
// The four pages of the settings window. Each is created once from its
// template and shown or hidden by the page tabs.

#include "settings_app/pages/about/about_page.h"
#include "settings_app/pages/function/function_page.h"
#include "settings_app/pages/map/map_page.h"
#include "settings_app/pages/pen/pen_page.h"
