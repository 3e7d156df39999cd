// The argument lists of the service methods (POST /api/call/<Method>): the first byte picks a
// method, the rest is its JSON argument list, decoded exactly as the method table decodes it
// before a call. Only the decoding runs: the methods themselves touch disks, the network and the
// data root. A decoded argument list is either accepted or refused with a message naming the
// method; it never throws anything else. run.sh checks that this table names every bound method.
#include <tuple>

#include "agent/agent_api_key.h"
#include "agent/agent_chat_store.h"
#include "agent/agent_export.h"
#include "agent/agent_run.h"
#include "agent/agent_run_status.h"
#include "app/app.h"
#include "app/window_guards.h"
#include "fuzz_support.h"
#include "image/editions.h"
#include "image/iso_delete.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "image/iso_workspace.h"
#include "image/msu_injection.h"
#include "library/pe_drivers.h"
#include "library/scripts.h"
#include "library/templates.h"
#include "shell/binding.h"
#include "software/app_icons.h"
#include "software/downloaded_records.h"
#include "software/software_download.h"
#include "software/software_removal.h"
#include "software/winget.h"
#include "update/update_service.h"
#include "update/update_status.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/flash_warnings.h"
#include "usb/run_record.h"
#include "usb/verify.h"

using namespace brevault;

namespace {

using Decoder = void (*)(const std::string& name, const Json& args);

// The decoding half of Bind: the count check, then each argument converted.
template <typename R, typename... Args>
Decoder DecoderOf(R (*)(App&, Args...)) {
  return [](const std::string& name, const Json& args) {
    if (!args.is_array() || args.size() != sizeof...(Args)) return;
    try {
      (void)binding_detail::ConvertArguments<Args...>(name, args,
                                                      std::index_sequence_for<Args...>{});
    } catch (const CallError& error) {
      fuzz::Require(
          error.kind == CallFailure::kBadRequest && error.message.find(name) != std::string::npos,
          "a refused argument names its method", error.message);
    }
  };
}

// Methods bound through a wrapper that decodes its JSON arguments with the template readers.
using TemplateCall = Status (*)(App&, const std::string&, const Json&, const Json&, const Json&);
using TemplateUpdateCall = Status (*)(App&, const std::string&, const std::string&, const Json&,
                                      const Json&, const Json&);
using DriversCall = Status (*)(App&, const Json&);

void DecodeTemplateLists(const Json& args, size_t accounts) {
  if (!args.is_array() || args.size() < accounts + 2) return;
  (void)accountsFromJson(args[accounts]);
  (void)taskSequenceFromJson(args[accounts + 1]);
}

struct Method {
  const char* name;
  Decoder decode;
};

#define BREVAULT_METHOD(name) \
  Method { #name, DecoderOf(static_cast <decltype(&name)>(nullptr)) }

const Method kMethods[] = {
    BREVAULT_METHOD(IsRunningAsAdmin),
    BREVAULT_METHOD(ImportIso),
    BREVAULT_METHOD(GetIsoImportStatus),
    BREVAULT_METHOD(ExtractIso),
    BREVAULT_METHOD(GetExtractIsoStatus),
    BREVAULT_METHOD(CancelImportIso),
    BREVAULT_METHOD(CancelExtractIso),
    BREVAULT_METHOD(GetImportedIso),
    BREVAULT_METHOD(DeleteIso),
    BREVAULT_METHOD(GetIsoInfo),
    BREVAULT_METHOD(GetWimImages),
    BREVAULT_METHOD(SelectWimImage),
    BREVAULT_METHOD(GetSelectedWimIndex),
    BREVAULT_METHOD(GetEditionSelectionStatus),
    BREVAULT_METHOD(InjectMsu),
    BREVAULT_METHOD(GetMsuInjectStatus),
    BREVAULT_METHOD(ListTemplates),
    BREVAULT_METHOD(GetTemplate),
    Method{"CreateTemplate", DecoderOf(static_cast<TemplateCall>(nullptr))},
    Method{"UpdateTemplate", DecoderOf(static_cast<TemplateUpdateCall>(nullptr))},
    BREVAULT_METHOD(DeleteTemplate),
    BREVAULT_METHOD(DeleteAllTemplates),
    BREVAULT_METHOD(GetPEDriverTree),
    Method{"ImportPEDrivers", DecoderOf(static_cast<DriversCall>(nullptr))},
    BREVAULT_METHOD(DeletePEDriver),
    BREVAULT_METHOD(ListScripts),
    BREVAULT_METHOD(GetScript),
    BREVAULT_METHOD(SaveScript),
    BREVAULT_METHOD(DeleteScript),
    BREVAULT_METHOD(OpenScriptFolder),
    BREVAULT_METHOD(DescribeAssetPaths),
    BREVAULT_METHOD(GetDownloadedSoftware),
    BREVAULT_METHOD(ListUsbDrives),
    // Bound with its optional third argument filled in.
    Method{"FlashUSB", DecoderOf(static_cast<decltype(&FlashUSBWith)>(nullptr))},
    BREVAULT_METHOD(VerifyUSB),
    BREVAULT_METHOD(GetFlashStatus),
    BREVAULT_METHOD(GetFlashWarnings),
    BREVAULT_METHOD(IsWingetInstalled),
    BREVAULT_METHOD(SearchSoftware),
    BREVAULT_METHOD(GetSoftwareDetails),
    BREVAULT_METHOD(DownloadSoftware),
    BREVAULT_METHOD(DeleteDownloadedSoftware),
    BREVAULT_METHOD(OpenDownloadedSoftwareLocation),
    BREVAULT_METHOD(CheckForUpdates),
    BREVAULT_METHOD(DownloadUpdate),
    BREVAULT_METHOD(RestartUpdate),
    BREVAULT_METHOD(GetUpdateStatus),
    BREVAULT_METHOD(GetChangelogUrl),
    BREVAULT_METHOD(ListAgentChats),
    BREVAULT_METHOD(CreateAgentChat),
    BREVAULT_METHOD(RenameAgentChat),
    BREVAULT_METHOD(DeleteAgentChat),
    BREVAULT_METHOD(DeleteAllAgentChats),
    BREVAULT_METHOD(GetDefaultAgentModel),
    BREVAULT_METHOD(StartAgentRun),
    BREVAULT_METHOD(RespondAgentToolApproval),
    BREVAULT_METHOD(StopAgentRun),
    BREVAULT_METHOD(GetActiveAgentRun),
    BREVAULT_METHOD(ShutdownAgent),
    BREVAULT_METHOD(GetAppIcon),
    BREVAULT_METHOD(ClearAppIconCache),
    BREVAULT_METHOD(SaveAgentApiKey),
    BREVAULT_METHOD(SaveAgentApiKeyToFile),
    BREVAULT_METHOD(HasAgentApiKey),
    BREVAULT_METHOD(GetAgentApiKeyStatus),
    BREVAULT_METHOD(ClearAgentApiKey),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  const Method& method = kMethods[input.Byte() % std::size(kMethods)];
  Result<Json> args = ParseJson(input.Rest());
  if (!args) return 0;
  method.decode(method.name, *args);
  std::string_view name = method.name;
  if (name == "CreateTemplate") DecodeTemplateLists(*args, 1);
  if (name == "UpdateTemplate") DecodeTemplateLists(*args, 2);
  return 0;
}
