/*
 * Publishes the ISO workspace and edition functions as service methods: each line hands one
 * service function to Bind under the name the front end calls. Import and extract each come with a
 * status call and a cancel call under their own names, and the WIM edition is chosen and read back
 * through separate methods.
 */
#include "shell/image_bindings.h"

#include "image/editions.h"
#include "image/iso_delete.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "image/iso_workspace.h"
#include "shell/binding.h"

namespace brevault {

void RegisterImageMethods(MethodRegistry& registry) {
  Bind(registry, "ImportIso", &ImportIso);
  Bind(registry, "GetIsoImportStatus", &GetIsoImportStatus);
  Bind(registry, "ExtractIso", &ExtractIso);
  Bind(registry, "GetExtractIsoStatus", &GetExtractIsoStatus);
  Bind(registry, "CancelImportIso", &CancelImportIso);
  Bind(registry, "CancelExtractIso", &CancelExtractIso);
  Bind(registry, "GetImportedIso", &GetImportedIso);
  Bind(registry, "DeleteIso", &DeleteIso);
  Bind(registry, "GetIsoInfo", &GetIsoInfo);
  Bind(registry, "GetWimImages", &GetWimImages);
  Bind(registry, "SelectWimImage", &SelectWimImage);
  Bind(registry, "GetSelectedWimIndex", &GetSelectedWimIndex);
  Bind(registry, "GetEditionSelectionStatus", &GetEditionSelectionStatus);
}

}  // namespace brevault
