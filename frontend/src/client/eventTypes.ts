// Payloads of the events the service emits, by event name.

import type { UsbRunReport } from './types';

export interface FilesDropped {
  files: string[];
}

export interface AgentEventBase {
  runId: string;
  seq: number;
}

/** One step of a USB flash; speed and time left come with copies, once they are known. */
export interface FlashProgress {
  stage: string;
  /** Percent within the stage, 0..100. */
  progress: number;
  message: string;
  bytesPerSecond?: number;
  etaSeconds?: number;
  /** A copy's counts, which the message also shows; files only for a folder tree. */
  bytesDone?: number;
  bytesTotal?: number;
  filesDone?: number;
  filesTotal?: number;
}

/** One step of reading a flashed stick back. */
export interface VerifyProgress {
  stage: string;
  /** Percent of the whole read-back, 0..100. */
  percent: number;
  bytesPerSecond: number;
  /** Time left while the files are compared, once it is known. */
  etaSeconds?: number;
}

/** What the self-updater's notifications carry; each part only when the step has it. */
export interface UpdaterNotice {
  release?: { version: string; name: string; notes: string; publishedAt: string; size: number };
  progress?: { written: number; total: number };
  error?: { stage: string; message: string };
}

export type SoftwareDownloadStatus = 'fetching-manifest' | 'downloading' | 'verifying-hash' | 'completed' | 'failed';

/** One step of a software download, always named by the requested package (also for its dependencies). */
export interface SoftwareDownloadProgress {
  packageId: string;
  status: SoftwareDownloadStatus;
  /** Overall percent of the whole download, 0..100. */
  progress: number;
  /** The failure text for "failed", else "". */
  error: string;
}

export interface EventPayloads {
  hello: Record<string, never>;
  'script-assets:dropped': FilesDropped;
  'winpe-drivers:dropped': FilesDropped;
  'import-iso:progress': { filename: string; percent: number; bytesCopied: number; totalBytes: number };
  'import-iso:finished': { filename: string };
  'extract-iso:progress': { percent: number };
  'extract-iso:finished': { filename: string };
  'delete-iso:log': { line: string };
  'wim-image:selected': { index: number };
  'wim-image:progress': { index: number; percent: number };
  'msu-inject:started': { filename: string };
  'msu-inject:log': { line: string };
  'msu-inject:progress': { percent: number };
  'msu-inject:finished': { filename: string };
  'flash-progress': FlashProgress;
  'verify-progress': VerifyProgress;
  'flash:finished': UsbRunReport;
  'verify:finished': UsbRunReport;
  'software-download:progress': SoftwareDownloadProgress;
  'agent:text-delta': AgentEventBase & { delta: string };
  'agent:thinking-delta': AgentEventBase & { delta: string };
  'agent:tool-input-available': AgentEventBase & {
    toolCallId: string;
    toolName: string;
    input: Record<string, unknown> | null;
  };
  'agent:tool-approval-request': AgentEventBase & {
    approvalId: string;
    toolCallId: string;
    toolName: string;
    input: Record<string, unknown> | null;
  };
  'agent:tool-output': AgentEventBase & {
    toolCallId: string;
    output?: string;
    error?: string;
    denied?: boolean;
    reason?: string;
  };
  'agent:usage': { chatId: string; tokensUsed: number; contextWindowTokens: number; percent: number };
  'agent:error': AgentEventBase & { error: string };
  'agent:done': AgentEventBase & { stopped: boolean };
  'scripts:changed': Record<string, unknown>;
  'updater:check-started': UpdaterNotice;
  'updater:no-update': UpdaterNotice;
  'updater:update-available': UpdaterNotice;
  'updater:download-started': UpdaterNotice;
  'updater:download-progress': UpdaterNotice;
  'updater:verifying': UpdaterNotice;
  'updater:installing': UpdaterNotice;
  'updater:update-ready': UpdaterNotice;
  'updater:error': UpdaterNotice;
}

export type EventName = keyof EventPayloads;
