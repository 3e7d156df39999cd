// The typed client of the Brevault service. Screens call these functions and subscribe to
// events here; they never build URLs or read the event stream themselves.

import { EventHub, type EventPayload } from './client/eventHub';
import type { EventPayloads } from './client/eventTypes';
import { endSession, onSessionEnded, refusedStatus } from './client/session';
import { postCall } from './client/transport';
import type {
  Account,
  AgentApiKeyStatus,
  AgentChat,
  AgentRunStatus,
  DownloadedSoftwareRecord,
  DropTargetId,
  EditionSelectionStatus,
  ExtractIsoStatus,
  FlashRequest,
  FlashStatus,
  FlashWarning,
  FolderListing,
  IsoImportStatus,
  IsoInfo,
  MsuInjectionStatus,
  PEDriverNode,
  PendingScriptAsset,
  Script,
  ScriptAssetNode,
  SoftwareSearchResult,
  Template,
  TemplateInfo,
  TemplateTask,
  UpdateStatus,
  USBDriveInfo,
  VerifyResult,
  WimImageInfo,
} from './client/types';

export * from './client/types';
export type {
  EventName,
  EventPayloads,
  FilesDropped,
  FlashProgress,
  SoftwareDownloadProgress,
  SoftwareDownloadStatus,
  UpdaterNotice,
  VerifyProgress,
} from './client/eventTypes';
export { ApiError, errorText } from './client/transport';
export {
  GetShellInfo,
  OpenFileDialog,
  OpenFolderDialog,
  OpenMultipleFilesDialog,
  SaveFileDialog,
  setInPageFileBrowser,
} from './client/fileDialogs';
export type { FileBrowserMode, FileBrowserPresenter, FileBrowserRequest } from './client/fileDialogs';

function call<T = void>(method: string, ...args: unknown[]): Promise<T> {
  return postCall<T>(`/api/call/${method}`, args);
}

function shell<T = void>(name: string, ...args: unknown[]): Promise<T> {
  return postCall<T>(`/api/shell/${name}`, args);
}

// Events.

/** Asks whether the program still accepts this page's token (a refused stream says no more). */
async function sessionRefused(): Promise<boolean> {
  const response = await fetch('/api/methods', { credentials: 'same-origin' });
  if (response.status !== refusedStatus) return false;
  endSession();
  return true;
}

const hub = new EventHub('/api/events', (url) => new EventSource(url), 2000, sessionRefused);
onSessionEnded(() => hub.stop());

export { isSessionEnded, onSessionEnded } from './client/session';

export function subscribe<K extends keyof EventPayloads>(
  name: K,
  handler: (payload: EventPayloads[K]) => void,
): () => void;
export function subscribe(name: string, handler: (payload: EventPayload) => void): () => void;
export function subscribe(name: string, handler: (payload: never) => void): () => void {
  return hub.subscribe(name, handler as (payload: EventPayload) => void);
}

/** True once the event stream has been greeted; a screen opened later missed that "hello". */
export function isEventStreamGreeted(): boolean {
  return hub.greeted;
}

/** Runs `hook` each time the event stream comes back after a lost connection. */
export function onReconnect(hook: () => void): () => void {
  return hub.onReconnect(hook);
}

// Shell calls.

export const ListFolder = (path: string) => shell<FolderListing>('ListFolder', path);
export const OpenURL = (url: string) => shell('OpenURL', url);
export const OpenFolder = (path: string) => shell('OpenFolder', path);
export const RouteDrop = (paths: string[], targetId: DropTargetId) => shell('RouteDrop', paths, targetId);

// Application core.

export const IsRunningAsAdmin = () => call<boolean>('IsRunningAsAdmin');

// ISO workspace and editions.

export const ImportIso = (sourcePath: string) => call<string>('ImportIso', sourcePath);
export const GetIsoImportStatus = () => call<IsoImportStatus>('GetIsoImportStatus');
export const ExtractIso = (isoFileName: string) => call('ExtractIso', isoFileName);
export const GetExtractIsoStatus = () => call<ExtractIsoStatus>('GetExtractIsoStatus');
/** Ask the running import or extraction to stop; false when there is nothing (left) to stop. */
export const CancelImportIso = () => call<boolean>('CancelImportIso');
export const CancelExtractIso = () => call<boolean>('CancelExtractIso');
export const GetImportedIso = () => call<string>('GetImportedIso');
export const DeleteIso = (isoFileName: string) => call('DeleteIso', isoFileName);
export const GetIsoInfo = () => call<IsoInfo>('GetIsoInfo');
export const GetWimImages = () => call<WimImageInfo[]>('GetWimImages');
export const SelectWimImage = (index: number) => call('SelectWimImage', index);
export const GetSelectedWimIndex = () => call<number>('GetSelectedWimIndex');
export const GetEditionSelectionStatus = () => call<EditionSelectionStatus>('GetEditionSelectionStatus');
export const InjectMsu = (packagePath: string) => call('InjectMsu', packagePath);
export const GetMsuInjectStatus = () => call<MsuInjectionStatus>('GetMsuInjectStatus');

// USB.

export const ListUsbDrives = () => call<USBDriveInfo[]>('ListUsbDrives');
export const FlashUSB = (drive: USBDriveInfo, templateNames: string[], request: FlashRequest = { verify: false }) =>
  call('FlashUSB', drive, templateNames, request);
export const VerifyUSB = (drive: USBDriveInfo, templateNames: string[]) =>
  call<VerifyResult>('VerifyUSB', drive, templateNames);
export const GetFlashStatus = () => call<FlashStatus>('GetFlashStatus');
export const GetFlashWarnings = (templateNames: string[]) => call<FlashWarning[]>('GetFlashWarnings', templateNames);

// Templates.

export const ListTemplates = () => call<TemplateInfo[]>('ListTemplates');
export const GetTemplate = (name: string) => call<Template>('GetTemplate', name);
export const CreateTemplate = (
  name: string,
  accounts: Account[] | null,
  taskSequence: TemplateTask[],
  autoDownloadDrivers: boolean,
) => call('CreateTemplate', name, accounts, taskSequence, autoDownloadDrivers);
export const UpdateTemplate = (
  currentName: string,
  name: string,
  accounts: Account[] | null,
  taskSequence: TemplateTask[],
  autoDownloadDrivers: boolean,
) => call('UpdateTemplate', currentName, name, accounts, taskSequence, autoDownloadDrivers);
export const DeleteTemplate = (name: string) => call('DeleteTemplate', name);
export const DeleteAllTemplates = () => call('DeleteAllTemplates');

// WinPE drivers.

export const GetPEDriverTree = () => call<PEDriverNode[]>('GetPEDriverTree');
export const ImportPEDrivers = (paths: string[]) => call('ImportPEDrivers', paths);
export const DeletePEDriver = (relativePath: string) => call('DeletePEDriver', relativePath);

// Scripts.

export const ListScripts = () => call<Script[]>('ListScripts');
export const GetScript = (name: string) => call<Script>('GetScript', name);
export const SaveScript = (
  currentName: string,
  name: string,
  autoSoftwareInstall: boolean,
  scriptContent: string,
  assets: PendingScriptAsset[],
) => call<Script>('SaveScript', currentName, name, autoSoftwareInstall, scriptContent, assets);
export const DeleteScript = (name: string) => call('DeleteScript', name);
export const OpenScriptFolder = (name: string) => call('OpenScriptFolder', name);
export const DescribeAssetPaths = (paths: string[]) => call<ScriptAssetNode[]>('DescribeAssetPaths', paths);

// Software.

export const IsWingetInstalled = () => call<boolean>('IsWingetInstalled');
export const SearchSoftware = (query: string) => call<SoftwareSearchResult[]>('SearchSoftware', query);
export const GetSoftwareDetails = (packageId: string) => call<SoftwareSearchResult>('GetSoftwareDetails', packageId);
export const DownloadSoftware = (packageId: string, name: string, version: string) =>
  call('DownloadSoftware', packageId, name, version);
export const GetDownloadedSoftware = () => call<DownloadedSoftwareRecord[]>('GetDownloadedSoftware');
export const DeleteDownloadedSoftware = (packageId: string) => call('DeleteDownloadedSoftware', packageId);
export const OpenDownloadedSoftwareLocation = (packageId: string) => call('OpenDownloadedSoftwareLocation', packageId);
export const GetAppIcon = (packageId: string, siteUrl: string) => call<string>('GetAppIcon', packageId, siteUrl);
export const ClearAppIconCache = () => call('ClearAppIconCache');

// Olvi Agent.

export const ListAgentChats = () => call<AgentChat[]>('ListAgentChats');
export const CreateAgentChat = (title: string) => call<AgentChat>('CreateAgentChat', title);
export const RenameAgentChat = (chatId: string, title: string) => call<AgentChat>('RenameAgentChat', chatId, title);
export const DeleteAgentChat = (chatId: string) => call('DeleteAgentChat', chatId);
export const DeleteAllAgentChats = () => call('DeleteAllAgentChats');
export const GetDefaultAgentModel = () => call<string>('GetDefaultAgentModel');
export const StartAgentRun = (chatId: string, runId: string, message: string) =>
  call<string>('StartAgentRun', chatId, runId, message);
export const RespondAgentToolApproval = (approvalId: string, approved: boolean, reason: string) =>
  call('RespondAgentToolApproval', approvalId, approved, reason);
export const StopAgentRun = () => call('StopAgentRun');
export const GetActiveAgentRun = () => call<AgentRunStatus>('GetActiveAgentRun');
export const ShutdownAgent = () => call('ShutdownAgent');
export const SaveAgentApiKey = (key: string) => call('SaveAgentApiKey', key);
/** The user's explicit choice where the keyring cannot keep the key: a file only they can read. */
export const SaveAgentApiKeyToFile = (key: string) => call('SaveAgentApiKeyToFile', key);
export const HasAgentApiKey = () => call<boolean>('HasAgentApiKey');
export const GetAgentApiKeyStatus = () => call<AgentApiKeyStatus>('GetAgentApiKeyStatus');
export const ClearAgentApiKey = () => call('ClearAgentApiKey');
/**
 * Without a window there is no native dialog: pass the path the page's own dialog chose, and
 * `overwrite` only when that dialog had the user confirm replacing an existing file.
 */
export const ExportAgentChatAsMarkdown = (chatId: string, destination?: string, overwrite = false) =>
  destination === undefined
    ? call('ExportAgentChatAsMarkdown', chatId)
    : call('ExportAgentChatAsMarkdown', chatId, destination, overwrite);

// Self-update.

export const CheckForUpdates = () => call('CheckForUpdates');
export const DownloadUpdate = () => call('DownloadUpdate');
export const RestartUpdate = () => call('RestartUpdate');
export const GetUpdateStatus = () => call<UpdateStatus>('GetUpdateStatus');
export const GetChangelogUrl = () => call<string>('GetChangelogUrl');
