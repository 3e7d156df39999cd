#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file_system.h"
#include "platform/linux/desktop_proxy.h"

namespace brevault::platform {
namespace {

// Reads GNOME settings from a key file instead of the user's dconf database. Run with
//   GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME=<empty folder> unit_tests
//     --gtest_filter=PlatformDesktopProxy*
// The backend reads the file once per process, so the whole test is one configuration.
TEST(PlatformDesktopProxy, ManualModeGivesTheProxyAndIgnoreLists) {
  const char* backend = std::getenv("GSETTINGS_BACKEND");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (backend == nullptr || std::string(backend) != "keyfile" || config == nullptr) {
    GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile and XDG_CONFIG_HOME";
  }
  std::filesystem::path folder = std::filesystem::path(config) / "glib-2.0" / "settings";
  ASSERT_TRUE(MakeDirs(folder));
  ASSERT_TRUE(WriteFile(folder / "keyfile",
                        "[system/proxy]\n"
                        "mode='manual'\n"
                        "ignore-hosts=['localhost', '*.corp', '10.0.0.0/8']\n"
                        "[system/proxy/http]\n"
                        "host='proxy.corp'\n"
                        "port=3128\n"
                        "[system/proxy/https]\n"
                        "host='fd00::1'\n"
                        "port=8443\n"
                        "[system/proxy/socks]\n"
                        "host='socks.corp'\n"
                        "port=0\n"));
  std::optional<UserProxyConfig> read = ReadGnomeProxyConfig();
  if (!read) GTEST_SKIP() << "the GNOME proxy schema is not installed";
  EXPECT_FALSE(read->autoDetect);
  EXPECT_EQ(read->autoConfigUrl, "");
  EXPECT_EQ(read->proxy, "http=proxy.corp:3128;https=[fd00::1]:8443");
  EXPECT_EQ(read->proxyBypass, "localhost;*.corp;10.0.0.0/8");
}

}  // namespace
}  // namespace brevault::platform
