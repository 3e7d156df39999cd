// A data home ready for a flash up to the wipe, for the tests of what a flash does before it:
// a prepared image (the contents do not matter before the wipe), two templates without accounts,
// and one virtual stick.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "library/templates.h"
#include "platform/process_lock.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"

namespace brevault::testing {

struct FlashSetting {
  FlashSetting() {
    for (const char* file :
         {"sources/install.wim", "sources/boot.wim", "bootmgr", "boot/bcd", "efi/boot/x.efi"}) {
      WriteText(home.root() / "iso" / file, "x");
    }
    EXPECT_TRUE(CreateTemplate(app, "Office", std::nullopt, {}, true));
    EXPECT_TRUE(CreateTemplate(app, "Lab", std::nullopt, {}, true));
    app.usb.virtualUsbDir = usbDir();
    image = AddVirtualStick(usbDir(), VirtualStick{});
  }
  std::filesystem::path usbDir() const { return usb.path() / "usb"; }

  ScopedDataHome home;
  TempDir usb;
  App app;
  std::filesystem::path image;
  std::shared_ptr<platform::ByteLock> softwareWriter;  // a download or removal running
  std::shared_ptr<Operation::Run> editionExport;       // an edition being applied in Setup
};

}  // namespace brevault::testing
