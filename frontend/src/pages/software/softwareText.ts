// The words of the Software screen for download states, dependencies and installers.
import type { SoftwareDownloadStatus } from '../../api';
import { formatTimeLeft } from '../../files/transferText';
import { secondsLeft, type LiveDownload } from './downloadProgress';

const statusTexts: Record<SoftwareDownloadStatus, string> = {
  'fetching-manifest': 'Fetching manifests…',
  downloading: 'Downloading…',
  'verifying-hash': 'Verifying hash…',
  completed: 'Downloaded',
  failed: 'Download failed',
};

export function statusText(status: SoftwareDownloadStatus): string {
  return statusTexts[status] ?? status;
}

/** The failure text when the service gave none. */
export const failedFallback = 'The download failed.';

/** "Downloading… · about 2 min left": the state, and the time left once a pace is known. */
export function progressLabel(download: LiveDownload): string {
  const left = download.status === 'downloading' ? secondsLeft(download) : null;
  return left === null ? statusText(download.status) : `${statusText(download.status)} · ${formatTimeLeft(left)}`;
}

/** "Also downloaded: A 1.0, B 2.0", or "" without dependencies. */
export function dependenciesText(packages: readonly { name: string; version: string }[]): string {
  if (packages.length === 0) return '';
  return `Also downloaded: ${packages.map((item) => (item.version ? `${item.name} ${item.version}` : item.name)).join(', ')}`;
}

/** The installer's file name from its path under "Softwares" ("a/b/1.0/setup.exe" gives "setup.exe"). */
export function installerFileName(installerPath: string): string {
  const parts = installerPath.split(/[\\/]/).filter((part) => part !== '');
  return parts[parts.length - 1] ?? '';
}

/** The folder quoted in a failure to open a download's location: the user can open it by hand. */
export function locationToCopy(message: string): string | null {
  const match = /^failed to open downloaded software location "((?:[^"\\]|\\.)*)"/.exec(message);
  return match ? match[1].replace(/\\(.)/g, '$1') : null;
}
