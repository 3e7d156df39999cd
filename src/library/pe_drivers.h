// The WinPE driver library: extracted driver packages that every flash carries to the USB stick.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "library/pe_drivers_model.h"

namespace brevault {

struct App;

// "WinPE drivers cannot be changed while a USB flash is in progress"
extern const Error ErrPEDriversBusy;
// "WinPE drivers cannot be changed while another WinPE driver import or deletion is in progress"
extern const Error ErrPEDriversChanging;

// Why a driver change found the deployment-data lock (`flashMu`) held: ErrPEDriversChanging when
// another import or deletion of this process holds the driver lock too, else ErrPEDriversBusy
// (a flash here or in another process, or a brief template or script change).
Error PEDriversBusyError(App& app);

// The library's top level with every folder's content. Waits for `peDriversMu` (so it waits for
// an import or deletion in progress) and fails as a whole on the first unreadable entry, link or
// on the 100,001st entry.
Result<std::vector<PEDriverNode>> GetPEDriverTree(App& app);

// Imports the selected files and folders, all or nothing. Tries `flashMu` (refusing with
// PEDriversBusyError), then takes `peDriversMu`; both are held to the end.
Status ImportPEDrivers(App& app, const std::vector<std::string>& paths);

// Deletes one entry at any depth, named by its relative path ("/" or "\" separated).
Status DeletePEDriver(App& app, const std::string& relativePath);

}  // namespace brevault
