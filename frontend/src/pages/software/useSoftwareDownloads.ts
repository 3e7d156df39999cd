import { useCallback, useEffect, useRef, useState } from 'react';
import { GetDownloadedSoftware, type DownloadedSoftwareRecord } from '../../api';
import { useEvent, useReconnect } from '../../hooks/useEvent';
import { showError } from '../../notify';
import {
  applyProgress,
  downloadRequested,
  type DownloadRequest,
  forgetDownload,
  isFinishedStatus,
  readProgressEvent,
  settleFinished,
  type LiveDownloads,
} from './downloadProgress';

export interface SoftwareDownloads {
  /** The stored records, or null until first read. */
  records: DownloadedSoftwareRecord[] | null;
  live: LiveDownloads;
  reload: () => void;
  /** The service accepted a download of this package, asked for at `sentAt` (ms). */
  requested: (request: DownloadRequest, sentAt: number) => void;
  /** The package was deleted. */
  forget: (packageId: string) => void;
}

/** The download records with the progress of the downloads running now. */
export function useSoftwareDownloads(): SoftwareDownloads {
  const [records, setRecords] = useState<DownloadedSoftwareRecord[] | null>(null);
  const [live, setLive] = useState<LiveDownloads>({});

  const reload = useCallback(() => {
    const readStartedAt = Date.now();
    GetDownloadedSoftware()
      .then((list) => {
        const read = list ?? [];
        setRecords(read);
        setLive((previous) => settleFinished(previous, read, readStartedAt));
      })
      .catch((error: unknown) => {
        showError(error, 'Failed to load the downloaded software.');
        setRecords((previous) => previous ?? []);
      });
  }, []);

  // When each package's download last finished; kept after its entry settles into a record.
  const lastFinished = useRef<Record<string, number>>({});

  useEffect(reload, [reload]);
  useReconnect(reload);
  useEvent('software-download:progress', (payload) => {
    const event = readProgressEvent(payload);
    if (!event) return;
    const now = Date.now();
    setLive((previous) => applyProgress(previous, event, now));
    // The finished download has written its record.
    if (isFinishedStatus(event.status)) {
      lastFinished.current[event.packageId] = now;
      reload();
    }
  });

  const requested = useCallback((request: DownloadRequest, sentAt: number) => {
    const now = Date.now();
    const finishedAt = lastFinished.current[request.packageId];
    setLive((previous) => downloadRequested(previous, request, sentAt, now, finishedAt));
  }, []);
  const forget = useCallback((packageId: string) => setLive((previous) => forgetDownload(previous, packageId)), []);

  return { records, live, reload, requested, forget };
}
