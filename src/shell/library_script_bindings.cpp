/*
 * Publishes the script library functions and the downloaded-software records as service methods,
 * each handed to Bind under the name the front end calls.
 */
#include "shell/library_script_bindings.h"

#include "library/scripts.h"
#include "shell/binding.h"
#include "software/downloaded_records.h"

namespace brevault {

void RegisterScriptMethods(MethodRegistry& registry) {
  Bind(registry, "ListScripts", &ListScripts);
  Bind(registry, "GetScript", &GetScript);
  Bind(registry, "SaveScript", &SaveScript);
  Bind(registry, "DeleteScript", &DeleteScript);
  Bind(registry, "OpenScriptFolder", &OpenScriptFolder);
  Bind(registry, "DescribeAssetPaths", &DescribeAssetPaths);
  Bind(registry, "GetDownloadedSoftware", &GetDownloadedSoftware);
}

}  // namespace brevault
