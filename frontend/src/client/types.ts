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
