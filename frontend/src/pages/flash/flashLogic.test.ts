import { describe, expect, it } from 'vitest';
import { usbDrive } from '../../test/usbDrive';
import { driveOptions, flashReadiness, keepExistingTemplates, reconcileDrive, scanFailureText, texts } from './flashLogic';

const weak = usbDrive({ id: 'physicaldrive2', device: '/dev/sdc', name: 'Generic', serial: '', identityStrength: 'weak' });

describe('readiness', () => {
  const ready = { prepared: true, drive: usbDrive(), templateNames: ['Office'], msuRunning: false };
  it.each([
    ['a running injection before anything else', { ...ready, prepared: false, drive: null, msuRunning: true }, texts.msuRunning],
    ['an edition export before anything but an injection', { ...ready, selecting: true }, texts.selecting],
    ['no prepared image before no drive', { ...ready, prepared: false, drive: null, templateNames: [] }, texts.noImage],
    ['an image not read yet as not prepared', { ...ready, prepared: null }, texts.noImage],
    ['no drive before no template', { ...ready, drive: null, templateNames: [] }, texts.noDrive],
    ['a weak drive before no template', { ...ready, drive: weak, templateNames: [] }, texts.weakDrive],
    ['no template', { ...ready, templateNames: [] }, texts.noTemplate],
    ['everything in place', ready, 'Ready'],
  ])('%s', (_case, input, expected) => {
    expect(flashReadiness(input)).toBe(expected);
  });
});

describe('drive choice', () => {
  it('lists weak drives with a mark and keeps them from being chosen', () => {
    expect(driveOptions([usbDrive(), weak])).toEqual([
      { value: 'physicaldrive1', label: 'SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001', disabled: false },
      { value: 'physicaldrive2', label: 'Generic (29 GB) — /dev/sdc, no serial (no stable identity)', disabled: true },
    ]);
  });

  it('tells sticks of one model apart, naming the disk id when the service names no device', () => {
    const twin = usbDrive({ id: 'physicaldrive3', device: '/dev/sdd', serial: '4C530002' });
    const image = usbDrive({ id: 'physicaldrive4', device: '/tmp/usb/stick.img', serial: 'BV-1' });
    const unnamed = usbDrive({ id: 'physicaldrive5', device: '', serial: '4C530003' });
    expect(driveOptions([usbDrive(), twin, image, unnamed]).map((option) => option.label)).toEqual([
      'SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001',
      'SanDisk Ultra (29 GB) — /dev/sdd, serial 4C530002',
      'SanDisk Ultra (29 GB) — /tmp/usb/stick.img, serial BV-1',
      'SanDisk Ultra (29 GB) — physicaldrive5, serial 4C530003',
    ]);
  });

  it.each([
    ['the same drive listed again', [weak, usbDrive()], usbDrive()],
    ['the drive gone', [weak], null],
    ['the drive turned weak', [usbDrive({ serial: '', identityStrength: 'weak' })], null],
    ['another stick under the same number', [usbDrive({ serial: '4C530002' })], null],
    ['a stick of another size under the same number', [usbDrive({ sizeBytes: 8e9 })], null],
    ['an empty list', [], null],
  ])('after a refresh with %s', (_case, drives, expected) => {
    expect(reconcileDrive(usbDrive(), drives)).toEqual(expected);
  });

  it.each([
    ['administrator privileges required to scan for USB drives', 'administrator privileges required to scan for USB drives'],
    ['unknown method "ListUsbDrives"', texts.scanFailed],
    ['', texts.scanFailed],
  ])('a failed scan saying %j shows the right text', (serviceText, shown) => {
    expect(scanFailureText(serviceText)).toBe(shown);
  });
});

describe('template choice', () => {
  it('drops the names that no longer exist and keeps the chosen order', () => {
    expect(keepExistingTemplates(['Office', 'Lab', 'Kiosk'], ['Kiosk', 'Office'])).toEqual(['Office', 'Kiosk']);
  });
});
