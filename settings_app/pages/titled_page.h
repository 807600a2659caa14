#pragma once
// What every page shows before its own controls are built: its background,
// its title and the model name of the tablet it shows. The template's
// controls stay hidden until the page that owns them is built.

#include <string>

#include "settings_app/controls/caption.h"
#include "settings_app/controls/custom_dialog.h"

namespace pages {

// Control ids of the two captions every page adds.
constexpr int kPageTitleId = 1990;
constexpr int kPageTabletId = 1991;

class CTitledPage : public ctl::CCustomDialogEx {
 public:
  CTitledPage(UINT templateId, UINT backgroundId, const wchar_t* titleKey);
  void SetDevice(DeviceEntry* device) override;
  void OnStaleMenuChoice() override;

 protected:
  BOOL OnInitDialog() override;

 private:
  const wchar_t* titleKey_;
  ctl::CCaption title_;
  ctl::CCaption tablet_;
};

}  // namespace pages
