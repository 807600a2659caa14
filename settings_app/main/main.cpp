// Veltrane: the settings application of the tablet driver suite.
#include <windows.h>

#include "settings_app/main/veltrane_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  app::CVeltraneApp application;
  return application.Run();
}
