// The drive list of the Flash screen and the drive chosen from it. Every scan reads the hardware
// again; a chosen drive that the new list no longer shows as the same, safe drive is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ListUsbDrives, errorText, type USBDriveInfo } from '../../api';
import { reconcileDrive, scanFailureText } from './flashLogic';

export interface UsbDrives {
  drives: USBDriveInfo[];
  scanning: boolean;
  /** The text of the last failed scan, null after a good one. */
  error: string | null;
  chosen: USBDriveInfo | null;
  choose: (id: string | null) => void;
  /** Takes `drive` as the choice when none was made, if the list still shows it as the same safe drive. */
  adopt: (drive: USBDriveInfo) => void;
  refresh: () => void;
}

export function useUsbDrives(initialChoice: USBDriveInfo | null): UsbDrives {
  const [drives, setDrives] = useState<USBDriveInfo[]>([]);
  const [scanning, setScanning] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<USBDriveInfo | null>(initialChoice);
  const scan = useRef(0);

  const runScan = useCallback(() => {
    const current = ++scan.current;
    ListUsbDrives()
      .then((list) => {
        if (current !== scan.current) return;
        const listed = list ?? [];
        setDrives(listed);
        setError(null);
        setChosen((previous) => reconcileDrive(previous, listed));
      })
      .catch((failure: unknown) => {
        if (current !== scan.current) return;
        setDrives([]);
        setError(scanFailureText(errorText(failure, '')));
        setChosen(null);
      })
      .finally(() => {
        if (current === scan.current) setScanning(false);
      });
  }, []);

  const refresh = useCallback(() => {
    setScanning(true);
    runScan();
  }, [runScan]);

  // The first scan: "scanning" starts true.
  useEffect(() => {
    runScan();
    // A scan answered after the screen closed changes nothing.
    return () => {
      scan.current += 1;
    };
  }, [runScan]);

  const choose = useCallback(
    (id: string | null) => setChosen(drives.find((drive) => drive.id === id && drive.identityStrength !== 'weak') ?? null),
    [drives],
  );

  // While a scan runs, its answer reconciles the choice.
  const adopt = useCallback(
    (drive: USBDriveInfo) => setChosen((previous) => previous ?? (scanning ? drive : reconcileDrive(drive, drives))),
    [drives, scanning],
  );

  return { drives, scanning, error, chosen, choose, adopt, refresh };
}
