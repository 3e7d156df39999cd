// Installer manifests (YAML) from the manifest repository: reading one, choosing its installer and
// its dependencies end on any text, and a chosen installer comes from the manifest.
#include "fuzz_support.h"
#include "software/winget_installer_manifest.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<wingetInstallerManifest> manifest = parseWingetInstallerManifest(fuzz::AsText(data, size));
  if (!manifest) return 0;
  Result<wingetInstallerEntry> installer = selectBestInstaller(*manifest);
  if (!installer) return 0;
  fuzz::Require(!installer->InstallerUrl.empty(), "the chosen installer has an address");
  (void)dependenciesForSelectedInstaller(*manifest, *installer);
  return 0;
}
