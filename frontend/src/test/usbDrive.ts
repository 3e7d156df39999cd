import type { USBDriveInfo, UsbRunReport } from '../api';

/** A listed USB stick with a serial; `change` makes another one. */
export function usbDrive(change: Partial<USBDriveInfo> = {}): USBDriveInfo {
  return {
    id: 'physicaldrive1',
    device: '/dev/sdb',
    name: 'SanDisk Ultra',
    size: '29 GB',
    sizeBytes: 31_004_295_168,
    uniqueId: '',
    serial: '4C530001',
    vendor: 'SanDisk ',
    product: 'Ultra',
    identityStrength: 'medium',
    ...change,
  };
}

/** A flash of `usbDrive()` reported mid-copy; `change` makes another report. */
export function usbRunReport(change: Partial<UsbRunReport> = {}): UsbRunReport {
  return {
    number: 1,
    kind: 'flash',
    state: 'running',
    drive: usbDrive(),
    templates: ['Office'],
    stage: 'Copying software',
    percent: 26,
    message: 'Copying software (1 GB of 4 GB, 3 of 9 files)',
    error: '',
    verification: null,
    ...change,
  };
}
