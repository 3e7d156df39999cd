// "Choose a file" for every screen: the window's native dialogs when the shell has them,
// otherwise the in-page file browser that the shell UI registers here.

import { ApiError, postCall } from './transport';
import type { FileDialogOptions, ShellInfo } from './types';

export type FileBrowserMode = 'open' | 'openMultiple' | 'folder' | 'save';

export interface FileBrowserRequest {
  mode: FileBrowserMode;
  options: FileDialogOptions;
}

/** Shows the in-page browser; resolves with the chosen paths, [] when cancelled. */
export type FileBrowserPresenter = (request: FileBrowserRequest) => Promise<string[]>;

let presenter: FileBrowserPresenter | null = null;
let shellInfo: Promise<ShellInfo> | null = null;

export function setInPageFileBrowser(next: FileBrowserPresenter | null): void {
  presenter = next;
}

export function GetShellInfo(): Promise<ShellInfo> {
  if (!shellInfo) {
    shellInfo = postCall<ShellInfo>('/api/shell/GetShellInfo', []);
    // A failed read is not remembered, so the next dialog asks again.
    shellInfo.catch(() => {
      shellInfo = null;
    });
  }
  return shellInfo;
}

/** Forgets the cached shell information (tests). */
export function resetShellInfo(): void {
  shellInfo = null;
}

const nativeCalls: Record<FileBrowserMode, string> = {
  open: 'OpenFileDialog',
  openMultiple: 'OpenMultipleFilesDialog',
  folder: 'OpenFolderDialog',
  save: 'SaveFileDialog',
};

async function choose(mode: FileBrowserMode, options: FileDialogOptions): Promise<string[]> {
  const info = await GetShellInfo();
  if (info.nativeDialogs) {
    const chosen = await postCall<string | string[] | null>(`/api/shell/${nativeCalls[mode]}`, [options]);
    if (Array.isArray(chosen)) return chosen;
    return chosen ? [chosen] : [];
  }
  if (!presenter) throw new ApiError('no file browser is available');
  return presenter({ mode, options });
}

/** The chosen file's path, or "" when the user cancelled. */
export async function OpenFileDialog(options: FileDialogOptions): Promise<string> {
  return (await choose('open', options))[0] ?? '';
}

/** The chosen files' paths, [] when the user cancelled. */
export function OpenMultipleFilesDialog(options: FileDialogOptions): Promise<string[]> {
  return choose('openMultiple', options);
}

/** The chosen folder's path, or "" when the user cancelled. */
export async function OpenFolderDialog(options: FileDialogOptions): Promise<string> {
  return (await choose('folder', options))[0] ?? '';
}

/** The path to save to, or "" when the user cancelled. */
export async function SaveFileDialog(options: FileDialogOptions): Promise<string> {
  return (await choose('save', options))[0] ?? '';
}
