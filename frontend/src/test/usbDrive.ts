import type { USBDriveInfo } from '../api';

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
