import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as api from '../../api';
import { isFlashInProgress } from '../../stores/flashInProgress';
import { resetFlashRun } from '../../stores/flashRun';
import { resetFlashStatusWatch, useFlashStatusWatch } from '../../flash/flashStatusWatch';
import { NavDrawer } from '../../shell/NavDrawer';
import { NavigationProvider } from '../../shell/navigation';
import { emit as emitEvent, reconnect } from '../../test/apiMock';
import { renderWithMantine } from '../../test/render';
import { usbDrive, usbRunReport } from '../../test/usbDrive';
import { FlashUsbPage } from './FlashUsbPage';

vi.mock('../../api', async (original) => (await import('../../test/apiMock')).mockApi(original));
vi.mock('../../notify', () => ({ showError: vi.fn(), showSuccess: vi.fn() }));

const win11 = { OS: 'Windows 11', Version: '10.0.22631.2861', Build: '22631', Architecture: 'x64' };
const idleMsu = { inProgress: false, injectedFileName: '', injectedAt: '', progress: 0, currentFileName: '' };
const stick = usbDrive();
const weakStick = usbDrive({ id: 'physicaldrive2', device: '/dev/sdc', name: 'Generic Flash Disk', size: '8 GB', serial: '', identityStrength: 'weak' });

const emit = (name: string, payload: unknown = {}) => act(() => emitEvent(name, payload));
const drivesAre = (drives: api.USBDriveInfo[]) => vi.mocked(api.ListUsbDrives).mockResolvedValue(drives);
const templatesAre = (names: string[]) =>
  vi.mocked(api.ListTemplates).mockResolvedValue(names.map((Name) => ({ Name, AccountCount: 1 })));
const readiness = () => screen.getByTestId('flash-readiness').textContent;
const startButton = () => screen.getByRole('button', { name: /^(Start|Flashing…)$/ }) as HTMLButtonElement;
const driveBox = () => screen.getByRole('textbox', { name: 'USB drive' }) as HTMLInputElement;

function renderFlash() {
  return renderWithMantine(
    <NavigationProvider>
      <NavDrawer />
      <FlashUsbPage />
    </NavigationProvider>,
  );
}

/** The shell keeps the run in step with the service. */
function WatchedFlash() {
  useFlashStatusWatch();
  return (
    <>
      <NavDrawer />
      <FlashUsbPage />
    </>
  );
}

const badge = () => screen.queryByTestId('flash-nav-badge')?.textContent ?? null;
const report = (change: Partial<api.UsbRunReport> = {}): api.UsbRunReport =>
  usbRunReport({ drive: stick, templates: ['Office', 'Lab'], ...change });

async function chooseDrive(label: string) {
  await waitFor(() => expect(driveBox().disabled).toBe(false));
  fireEvent.click(driveBox());
  fireEvent.click(await screen.findByRole('option', { name: label }));
}

async function chooseTemplate(name: string) {
  const box = screen.getByRole('textbox', { name: 'Deployment templates' });
  await waitFor(() => expect((box as HTMLInputElement).disabled).toBe(false));
  fireEvent.click(box);
  fireEvent.click(await screen.findByRole('option', { name }));
}

/** Opens the screen with a prepared image, the stick chosen and one template. */
async function readyToFlash() {
  const view = renderFlash();
  await chooseDrive('SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001');
  await chooseTemplate('Office');
  await waitFor(() => expect(readiness()).toBe('Ready'));
  return view;
}

beforeEach(() => {
  vi.mocked(api.GetImportedIso).mockResolvedValue('extracted');
  vi.mocked(api.GetIsoInfo).mockResolvedValue(win11);
  vi.mocked(api.GetMsuInjectStatus).mockResolvedValue(idleMsu);
  drivesAre([stick, weakStick]);
  templatesAre(['Office', 'Lab']);
});

afterEach(() => {
  resetFlashRun();
  resetFlashStatusWatch();
  vi.resetAllMocks();
});

describe('Flash USB screen', { timeout: 30_000 }, () => {
  it('lists a weak drive as unchoosable with the warning', async () => {
    renderFlash();
    await screen.findByTestId('weak-drives');
    expect(screen.getByTestId('weak-drives').textContent).toBe(
      'One or more listed drives cannot be safely wiped because Windows did not provide a unique hardware identifier or serial number. Use a different USB drive.',
    );
    fireEvent.click(driveBox());
    const weakOption = await screen.findByRole('option', { name: 'Generic Flash Disk (8 GB) — /dev/sdc, no serial (no stable identity)' });
    expect(weakOption.hasAttribute('data-combobox-disabled')).toBe(true);
    fireEvent.click(weakOption);
    expect(driveBox().value).toBe('');
    expect(readiness()).toBe('Select a USB drive.');
  });

  it('tells two sticks of one model apart by device and serial, and asks about the one chosen', async () => {
    const twin = usbDrive({ id: 'physicaldrive3', device: '/dev/sdd', serial: '4C530002' });
    drivesAre([stick, twin]);
    renderFlash();
    await waitFor(() => expect(driveBox().disabled).toBe(false));
    fireEvent.click(driveBox());
    const options = await screen.findAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual([
      'SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001',
      'SanDisk Ultra (29 GB) — /dev/sdd, serial 4C530002',
    ]);
    fireEvent.click(options[1]);
    await chooseTemplate('Office');
    await waitFor(() => expect(readiness()).toBe('Ready'));

    fireEvent.click(startButton());
    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    expect(within(dialog).getByTestId('wipe-drive').textContent).toBe(
      'Drive to wipe: SanDisk Ultra (29 GB)Device: /dev/sddSerial number: 4C530002',
    );
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Wipe and Prepare' }));
    expect(api.FlashUSB).toHaveBeenCalledWith(twin, ['Office'], { verify: true });
  });

  it.each([
    ['is gone', [weakStick], 'Select a USB drive.'],
    ['has turned weak', [usbDrive({ serial: '', identityStrength: 'weak' })], 'Select a USB drive.'],
    ['is still there', [stick], 'Select at least one deployment template.'],
  ])('keeps a chosen drive across a refresh only while it is the same safe drive: it %s', async (_case, after, line) => {
    renderFlash();
    await chooseDrive('SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001');
    expect(readiness()).toBe('Select at least one deployment template.');

    drivesAre(after);
    const refresh = screen.getByRole('button', { name: 'Refresh USB drives' });
    refresh.focus();
    expect(document.activeElement).toBe(refresh);
    fireEvent.click(refresh);
    await screen.findByText('Scanning for drives…');
    await waitFor(() => expect(screen.queryByText('Scanning for drives…')).toBeNull());
    expect(readiness()).toBe(line);
    expect(api.ListUsbDrives).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['an empty list', async () => [], 'No USB drives found. Connect a drive and click the refresh icon.'],
    [
      'a refusal about rights',
      async () => Promise.reject(new api.ApiError('administrator privileges required to scan for USB drives')),
      'administrator privileges required to scan for USB drives',
    ],
    [
      'another failure',
      async () => Promise.reject(new api.ApiError('unknown method')),
      'Failed to scan for USB drives. Try running the application as administrator.',
    ],
  ])('says so after %s', async (_case, answer, text) => {
    vi.mocked(api.ListUsbDrives).mockImplementation(answer);
    renderFlash();
    await screen.findByText(text);
    expect(driveBox().disabled).toBe(true);
  });

  it.each([
    ['an empty list', async () => [], 'No templates found'],
    ['a failed read', async () => Promise.reject(new api.ApiError('')), 'Unable to load templates'],
  ])('says so when the templates are %s', async (_case, answer, text) => {
    vi.mocked(api.ListTemplates).mockImplementation(answer);
    renderFlash();
    await screen.findByText(text);
  });

  it('drops a chosen template that is gone after a reload', async () => {
    renderFlash();
    await chooseTemplate('Office');
    await chooseTemplate('Lab');
    templatesAre(['Lab', 'Kiosk']);
    act(() => reconnect());
    const box = screen.getByRole('textbox', { name: 'Deployment templates' });
    const field = box.closest('.mantine-MultiSelect-root') as HTMLElement;
    await waitFor(() => expect(within(field).queryByText('Office')).toBeNull());
    expect(within(field).getByText('Lab')).toBeTruthy();
  });

  it('says the image must be prepared first', async () => {
    vi.mocked(api.GetIsoInfo).mockResolvedValue({ ...win11, Build: 'Unknown' });
    renderFlash();
    await chooseDrive('SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001');
    await chooseTemplate('Office');
    expect(readiness()).toBe('Import and extract a Windows ISO in Setup.');
    expect(startButton().disabled).toBe(true);
  });

  it('asks before wiping, unlocks only once ticked, and withdraws the question when an injection starts', async () => {
    await readyToFlash();
    expect(startButton().disabled).toBe(false);
    fireEvent.click(startButton());

    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    expect(within(dialog).getByText('This action will permanently erase ALL data on the selected drive.')).toBeTruthy();
    expect(within(dialog).getByTestId('wipe-drive').textContent).toBe(
      'Drive to wipe: SanDisk Ultra (29 GB)Device: /dev/sdbSerial number: 4C530001',
    );
    const wipe = within(dialog).getByRole('button', { name: 'Wipe and Prepare' }) as HTMLButtonElement;
    expect(wipe.disabled).toBe(true);
    const consent = within(dialog).getByRole('checkbox', {
      name: 'I understand that all data on this drive will be permanently erased and this action cannot be reversed.',
    });
    fireEvent.click(consent);
    expect(wipe.disabled).toBe(false);

    emit('msu-inject:started', { filename: 'kb.msu' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Wipe USB Drive?' })).toBeNull());
    expect(readiness()).toBe("MSU injection is in progress. USB flashing can't start until it completes.");
    expect(startButton().disabled).toBe(true);
    expect(api.FlashUSB).not.toHaveBeenCalled();

    emit('msu-inject:finished', { filename: 'kb.msu' });
    expect(readiness()).toBe('Ready');
    expect(screen.queryByRole('dialog')).toBeNull();
    // Asked again, the box starts unticked.
    fireEvent.click(startButton());
    const again = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    expect((within(again).getByRole('button', { name: 'Wipe and Prepare' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('flashes the listed drive record with the chosen templates and follows it, also after leaving the screen', async () => {
    let finish!: () => void;
    vi.mocked(api.FlashUSB).mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
    const view = await readyToFlash();
    await chooseTemplate('Lab');
    fireEvent.click(startButton());
    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Wipe and Prepare' }));

    // "Verify after writing" is on: the service reads the stick back in the same call.
    expect(api.FlashUSB).toHaveBeenCalledWith(stick, ['Office', 'Lab'], { verify: true });
    expect(screen.getByTestId('flash-read-back-follows').textContent).toBe('The USB drive will be read back once it is written.');
    await waitFor(() => expect(screen.getByTestId('flash-stage').textContent).toBe('Preparing USB…'));
    expect(startButton().textContent).toBe('Flashing…');
    expect(startButton().disabled).toBe(true);
    expect(screen.getByText('Making a bootable Brevault USB')).toBeTruthy();
    expect(screen.getByTestId('flash-nav-badge')).toBeTruthy();
    expect(isFlashInProgress()).toBe(true);
    expect(driveBox().disabled).toBe(true);

    emit('flash-progress', {
      stage: 'Copying software',
      progress: 42,
      message: 'Copying software (120 MB of 300 MB, 3 of 9 files)',
      bytesPerSecond: 40_055_603,
      etaSeconds: 130,
    });
    expect(screen.getByTestId('flash-stage').textContent).toBe('Copying software');
    expect(screen.getByText('Copying software (120 MB of 300 MB, 3 of 9 files)')).toBeTruthy();
    expect(screen.getByText('42%')).toBeTruthy();
    expect(screen.getByTestId('flash-transfer').textContent).toBe('38.2 MB/s · about 2 min left');

    // Away and back: the running flash is still there.
    view.unmount();
    renderFlash();
    expect(screen.getByTestId('flash-stage').textContent).toBe('Copying software');
    expect(startButton().textContent).toBe('Flashing…');
    emit('flash-progress', { stage: 'Copying boot files', progress: 250, message: 'Copying bootmgr to boot partition...' });
    expect(screen.getByText('100%')).toBeTruthy();
    expect(screen.getByTestId('flash-transfer').textContent).toBe('');

    emit('verify-progress', { stage: 'Comparing files', percent: 30, bytesPerSecond: 40_055_603, etaSeconds: 130 });
    expect(screen.getByText('Reading the USB drive back')).toBeTruthy();
    expect(screen.getByTestId('flash-stage').textContent).toBe('Comparing files');
    expect(screen.getByTestId('flash-transfer').textContent).toBe('38.2 MB/s · about 2 min left');
    vi.mocked(api.GetFlashStatus).mockResolvedValue({
      flash: report({ state: 'completed', verifyAfter: true }),
      verify: report({ number: 2, kind: 'verify', state: 'completed', verification: { filesChecked: 9, bytesRead: 2048, mismatches: [] } }),
    });
    await act(async () => finish());
    expect(api.VerifyUSB).not.toHaveBeenCalled();
    await waitFor(() => expect(screen.getByTestId('flash-complete').textContent).toContain('Flash Complete'));
    expect(screen.getByTestId('verify-result').textContent).toContain('Verification Passed');
    expect(isFlashInProgress()).toBe(false);
    expect(screen.queryByTestId('flash-nav-badge')).toBeNull();
    expect(startButton().textContent).toBe('Start');
  });

  it('reads back a stick flashed earlier with Verify, writing nothing, and lists what differs', async () => {
    vi.mocked(api.VerifyUSB).mockResolvedValue({
      filesChecked: 3,
      bytesRead: 4096,
      mismatches: [
        { path: 'BV/install.wim', kind: 'different' },
        { path: 'templates/Lab.json', kind: 'missing' },
      ],
    });
    await readyToFlash();
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await screen.findByText('Verification Found Differences');
    expect(api.VerifyUSB).toHaveBeenCalledWith(stick, ['Office']);
    expect(api.FlashUSB).not.toHaveBeenCalled();
    expect(screen.getByTestId('verify-mismatches').textContent).toBe(
      'Different from its source: BV/install.wimMissing: templates/Lab.json',
    );
    expect(screen.queryByTestId('flash-complete')).toBeNull();
  });

  it('ends a failed flash with the service text', async () => {
    vi.mocked(api.FlashUSB).mockRejectedValue(
      new api.ApiError('failed to refresh USB drive identities before flashing: administrator privileges required'),
    );
    await readyToFlash();
    fireEvent.click(startButton());
    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Wipe and Prepare' }));
    await screen.findByText('Flash Failed');
    expect(screen.getByTestId('flash-error').textContent).toBe(
      'failed to refresh USB drive identities before flashing: administrator privileges required',
    );
    expect(isFlashInProgress()).toBe(false);
    // "Ready" under it would read as the stick's state; the button says a flash may start again.
    expect(screen.queryByTestId('flash-readiness')).toBeNull();
    expect(startButton().disabled).toBe(false);
  });

  it.each([
    [
      'finds differences',
      {
        state: 'completed' as const,
        verification: {
          filesChecked: 4,
          bytesRead: 4096,
          mismatches: [
            { path: 'partition 1', kind: 'not active' },
            { path: 'Logs', kind: 'missing' },
          ],
        },
      },
      'Reading the USB drive back found it different from what was written. Flash it again or use another drive.',
      ['verify-mismatches', 'partition 1: not activeMissing: Logs'],
    ],
    [
      'stops',
      { state: 'failed' as const, error: 'failed to check the partitions: failed to read the partition table' },
      'The USB drive was written but could not be read back to check it.',
      ['verify-error', 'failed to check the partitions: failed to read the partition table'],
    ],
  ])('shows a flash whose read-back %s as failed, not complete', async (_case, readBack, failure, [testId, shown]) => {
    vi.mocked(api.FlashUSB).mockResolvedValue(undefined);
    vi.mocked(api.GetFlashStatus).mockResolvedValue({
      flash: report({ state: 'completed', verifyAfter: true }),
      verify: report({ number: 2, kind: 'verify', ...readBack }),
    });
    await readyToFlash();
    fireEvent.click(startButton());
    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Wipe and Prepare' }));

    await screen.findByText('Flash Failed');
    expect(api.FlashUSB).toHaveBeenCalledWith(stick, ['Office'], { verify: true });
    expect(screen.getByTestId('flash-error').textContent).toBe(failure);
    expect(screen.getByTestId(testId).textContent).toBe(shown);
    expect(screen.queryByText('Flash Complete')).toBeNull();
    expect(screen.getByRole('region', { name: 'Flash USB Drive' }).hasAttribute('data-done')).toBe(false);
    expect(screen.queryByTestId('flash-readiness')).toBeNull();
    expect(startButton().disabled).toBe(false);
  });

  it('says "Verifying" in the navigation while a read-back runs, and no "Ready" under what it found', async () => {
    let answer!: (result: api.VerifyResult) => void;
    vi.mocked(api.VerifyUSB).mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await readyToFlash();
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await waitFor(() => expect(badge()).toBe('Verifying'));
    await act(async () => answer({ filesChecked: 3, bytesRead: 4096, mismatches: [{ path: 'Logs', kind: 'missing' }] }));
    expect(screen.getByText('Verification Found Differences')).toBeTruthy();
    expect(badge()).toBeNull();
    expect(screen.queryByTestId('flash-readiness')).toBeNull();
  });

  it('warns before the wipe in the service words, pointing to where it is put right, and still flashes', async () => {
    const warnings: api.FlashWarning[] = [
      { kind: 'edition', template: '', message: 'No Windows edition was chosen in Setup, so the USB drive carries all 3 editions.' },
      { kind: 'administrator', template: 'Lab', message: 'Template "Lab" has no Administrator account.' },
    ];
    vi.mocked(api.GetFlashWarnings).mockImplementation(async (names) => (names.includes('Lab') ? warnings : warnings.slice(0, 1)));
    await readyToFlash();
    expect(api.GetFlashWarnings).toHaveBeenLastCalledWith(['Office']);
    await waitFor(() => expect(screen.getAllByTestId('flash-warning')).toHaveLength(1));
    await chooseTemplate('Lab');
    await waitFor(() => expect(screen.getAllByTestId('flash-warning')).toHaveLength(2));
    expect(screen.getAllByTestId('flash-warning').map((line) => line.textContent)).toEqual(warnings.map((w) => w.message));
    // Warnings, not refusals.
    expect(readiness()).toBe('Ready');
    expect(startButton().disabled).toBe(false);

    fireEvent.click(startButton());
    const dialog = await screen.findByRole('dialog', { name: 'Wipe USB Drive?' });
    expect(within(dialog).getAllByTestId('flash-warning').map((line) => line.textContent)).toEqual(warnings.map((w) => w.message));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Open template Lab' }));
    expect(window.location.pathname).toBe('/templatecreate');
    expect(window.location.search).toBe('?name=Lab');
    window.history.replaceState(null, '', '/');
  });

  it('shows a flash that runs after a reload, with the badge and its choices, then how it ended', async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report(), verify: null });
    renderWithMantine(
      <NavigationProvider>
        <WatchedFlash />
      </NavigationProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('flash-stage').textContent).toBe('Copying software'));
    expect(screen.getByText('26%')).toBeTruthy();
    expect(badge()).toBe('Flashing');
    expect(startButton().textContent).toBe('Flashing…');
    expect(driveBox().value).toBe('SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001');
    expect(driveBox().disabled).toBe(true);
    expect(isFlashInProgress()).toBe(true);

    emit('flash:finished', report({ state: 'failed', error: 'failed to copy install.wim: no space left on device' }));
    await screen.findByText('Flash Failed');
    expect(screen.getByTestId('flash-error').textContent).toBe('failed to copy install.wim: no space left on device');
    expect(badge()).toBeNull();
    expect(screen.queryByTestId('flash-readiness')).toBeNull();
    // The run's drive and templates stay chosen for the next try.
    await waitFor(() => expect(startButton().disabled).toBe(false));
    expect(driveBox().value).toBe('SanDisk Ultra (29 GB) — /dev/sdb, serial 4C530001');

    // Another choice is not what failed: its readiness shows instead.
    const box = screen.getByRole('textbox', { name: 'Deployment templates' });
    fireEvent.keyDown(box, { key: 'Backspace' });
    await waitFor(() => expect(readiness()).toBe('Ready'));
    expect(screen.queryByText('Flash Failed')).toBeNull();
  });

  it('shows, after a reload, that a read-back follows the flash, then the read-back and what it found', async () => {
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: report({ verifyAfter: true }), verify: null });
    renderWithMantine(
      <NavigationProvider>
        <WatchedFlash />
      </NavigationProvider>,
    );
    await waitFor(() => expect(screen.getByTestId('flash-stage').textContent).toBe('Copying software'));
    expect(screen.getByTestId('flash-read-back-follows').textContent).toBe('The USB drive will be read back once it is written.');

    const written = report({ state: 'completed', verifyAfter: true, stage: 'Complete', percent: 100, message: 'USB partitioned and deployment files staged' });
    emit('flash:finished', written);
    expect(screen.getByTestId('flash-read-back-follows').textContent).toBe('Reading the USB drive back…');
    expect(screen.getByRole('region', { name: 'Flash USB Drive' }).hasAttribute('data-done')).toBe(false);

    const reading = report({ number: 2, kind: 'verify', stage: 'Comparing files', percent: 20, message: '' });
    vi.mocked(api.GetFlashStatus).mockResolvedValue({ flash: written, verify: reading });
    emit('verify-progress', { stage: 'Comparing files', percent: 20, bytesPerSecond: 40_055_603 });
    await waitFor(() => expect(badge()).toBe('Verifying'));
    emit('verify-progress', { stage: 'Comparing files', percent: 50, bytesPerSecond: 40_055_603, etaSeconds: 130 });
    expect(screen.getByTestId('flash-transfer').textContent).toBe('38.2 MB/s · about 2 min left');

    emit('verify:finished', { ...reading, state: 'completed', stage: 'Complete', percent: 100, verification: { filesChecked: 9, bytesRead: 2048, mismatches: [] } });
    await screen.findByText('Verification Passed');
    expect(screen.getByTestId('flash-complete').textContent).toContain('Flash Complete');
    expect(badge()).toBeNull();
    expect(screen.queryByTestId('flash-read-back-follows')).toBeNull();
  });
});
