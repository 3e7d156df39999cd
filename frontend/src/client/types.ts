// Records exchanged with the service, with the service's own JSON key names.

export interface IsoImportStatus {
  inProgress: boolean;
  fileName: string;
  percent: number;
}

export interface ExtractIsoStatus {
  inProgress: boolean;
  percent: number;
}

export interface IsoInfo {
  OS: string;
  Version: string;
  Build: string;
  Architecture: string;
}

export interface WimImageInfo {
  index: number;
  name: string;
  displayName: string;
}

export interface EditionSelectionStatus {
  editionSelected: boolean;
  displayName: string;
}

export interface MsuInjectionStatus {
  inProgress: boolean;
  injectedFileName: string;
  injectedAt: string;
  progress: number;
  currentFileName: string;
  /**
   * False where update injection cannot run at all (no DISM); the reason says so in words. The
   * service always sends both; a record without them (a test's) counts as available.
   */
  injectionAvailable?: boolean;
  injectionUnavailableReason?: string;
}

export type IdentityStrength = 'strong' | 'medium' | 'weak';

export interface USBDriveInfo {
  id: string;
  /** "/dev/sdb" as lsblk shows it; for a virtual stick its image file. */
  device: string;
  name: string;
  size: string;
  sizeBytes: number;
  uniqueId: string;
  serial: string;
  vendor: string;
  product: string;
  identityStrength: IdentityStrength;
}

/** A file of the flash layout that the stick does not hold as written. */
export interface VerifyMismatch {
  /** Path on the stick, forward slashes; or a part of its layout ("partition 1", "partition table"). */
  path: string;
  /** 'missing', 'extra' or 'different'; for a partition, what differs ("not active", 'label "X", expected "Brevault"'). */
  kind: string;
}

/** What reading a flashed stick back found. */
export interface VerifyResult {
  filesChecked: number;
  bytesRead: number;
  mismatches: VerifyMismatch[];
}

export type UsbRunKind = 'flash' | 'verify';
export type UsbRunState = 'running' | 'completed' | 'failed';

/** One flash or read-back of the service's current run, as GetFlashStatus reports it. */
export interface UsbRunReport {
  /** 1 for the first run since the program started, then rising. */
  number: number;
  kind: UsbRunKind;
  state: UsbRunState;
  /** The record the drive list showed when the run started. */
  drive: USBDriveInfo;
  templates: string[];
  /** The latest progress: a flash's percent counts within its stage, a read-back's over all of it. */
  stage: string;
  percent: number;
  message: string;
  /** Why it failed or was refused; "" otherwise. */
  error: string;
  /** What a read-back that ran to its end found. */
  verification: VerifyResult | null;
  /** A flash whose call reads the stick back once it has written it. */
  verifyAfter?: boolean;
}

/** What a flash is asked beyond the drive and the templates. */
export interface FlashRequest {
  /** Read the stick back in the same call, once it is written. */
  verify: boolean;
}

/** The latest flash and read-back since the program started; null until one started. */
export interface FlashStatus {
  flash: UsbRunReport | null;
  verify: UsbRunReport | null;
}

/** Something the deployment engine will not do as the user may expect; the flash may go on. */
export interface FlashWarning {
  kind: 'edition' | 'administrator';
  /** The template an "administrator" warning is about; "" otherwise. */
  template: string;
  message: string;
}

export interface Account {
  username: string;
  password: string;
  accountType: string;
}

export interface TemplateTask {
  type: 'software' | 'script';
  packageId?: string;
  scriptId?: string;
}

export interface Template {
  name: string;
  accounts: Account[] | null;
  taskSequence: TemplateTask[];
  autoDownloadDrivers: boolean;
}

export interface TemplateInfo {
  Name: string;
  AccountCount: number;
}

export interface PEDriverNode {
  name: string;
  isDirectory: boolean;
  relativePath: string;
  children: PEDriverNode[];
}

export interface ScriptAsset {
  fileName: string;
  location: string;
}

export interface Script {
  id: string;
  name: string;
  autoSoftwareInstall: boolean;
  scriptContent?: string;
  assets: ScriptAsset[];
}

export interface PendingScriptAsset {
  fileName: string;
  location: string;
  sourcePath: string;
}

export interface ScriptAssetNode {
  name: string;
  isDirectory: boolean;
  relativePath: string;
  children: ScriptAssetNode[];
}

export interface SoftwareSearchResult {
  id: string;
  name: string;
  version: string;
  publisher: string;
  siteUrl: string;
  licenseUrl: string;
  sourceUrl: string;
}

export interface DownloadedSoftwareRecord {
  packageId: string;
  name: string;
  version: string;
  minimumVersion?: string;
  publisher?: string;
  siteUrl?: string;
  sourceUrl?: string;
  licenseUrl?: string;
  status: 'completed' | 'failed';
  installerHash: string;
  installerPath: string;
  error?: string;
  dependencies?: DownloadedSoftwareRecord[];
}

export interface AgentChatToolApproval {
  approved: boolean;
  reason?: string;
}

export interface AgentChatMessagePart {
  type: 'text' | 'reasoning' | 'tool';
  text?: string;
  toolCallId?: string;
  toolName?: string;
  state?: string;
  input?: Record<string, unknown>;
  output?: string;
  errorText?: string;
  approval?: AgentChatToolApproval;
}

export interface AgentChatMessage {
  id: string;
  role: 'user' | 'assistant';
  text: string;
  parts?: AgentChatMessagePart[];
  createdAt: string;
  status?: string;
}

export interface AgentChatTokenUsage {
  tokensUsed: number;
  contextWindowTokens: number;
  percent: number;
}

/** Whether an assistant API key is stored and where (GetAgentApiKeyStatus); never the key. */
export interface AgentApiKeyStatus {
  saved: boolean;
  /** "keyring", "file", or empty without a key. */
  storage: '' | 'keyring' | 'file';
  /** Where the key file is, or would be, kept. */
  keyFile: string;
}

/** An approval the running response waits for, with what its dialog shows. */
export interface AgentRunApproval {
  approvalId: string;
  toolCallId: string;
  toolName: string;
  input: Record<string, unknown> | null;
}

/** The service's running response (GetActiveAgentRun): what a page needs to re-attach to it. */
export interface AgentRunStatus {
  active: boolean;
  runId: string;
  chatId: string;
  state: 'idle' | 'preparing' | 'streaming';
  /** The run's last event number; the text and parts reflect every event up to it. */
  seq: number;
  stopRequested: boolean;
  text: string;
  parts: AgentChatMessagePart[];
  pendingApprovals: AgentRunApproval[];
}

export interface AgentChat {
  id: string;
  title: string;
  customTitle?: boolean;
  createdAt: string;
  updatedAt: string;
  messages: AgentChatMessage[];
  tokenUsage?: AgentChatTokenUsage;
}

export type UpdateState =
  | 'idle'
  | 'checking'
  | 'up-to-date'
  | 'available'
  | 'downloading'
  | 'verifying'
  | 'installing'
  | 'ready'
  | 'error';

export interface UpdateStatus {
  currentVersion: string;
  state: UpdateState;
  availableVersion?: string;
  releaseName?: string;
  releaseNotes?: string;
  publishedAt?: string;
  downloadedBytes: number;
  totalBytes: number;
  progress: number;
  errorStage?: string;
  error?: string;
  canRestart: boolean;
  busyReason?: string;
  /** False in a build without a release feed; `cannotCheckReason` says so. */
  canCheck: boolean;
  cannotCheckReason?: string;
}

// Shell calls.

export interface FileFilter {
  displayName: string;
  /** One or more glob patterns separated by ";", e.g. "*.iso". */
  pattern: string;
}

export interface FileDialogOptions {
  title?: string;
  filters?: FileFilter[];
  defaultDirectory?: string;
  defaultFilename?: string;
}

export interface ShellInfo {
  nativeDialogs: boolean;
  version: string;
}

export interface FolderEntry {
  name: string;
  isDir: boolean;
  size: number;
}

export interface FolderListing {
  path: string;
  parent: string;
  entries: FolderEntry[];
}

export type DropTargetId = 'script-assets-drop-zone' | 'winpe-drivers-drop-zone';
