import { describe, expect, it } from 'vitest';
import type { UpdateState, UpdateStatus } from '../api';
import { isUpdatePending, noticeVersion, updatesView } from './updateView';

function status(state: UpdateState, extra: Partial<UpdateStatus> = {}): UpdateStatus {
  return { currentVersion: '1.2.0', state, downloadedBytes: 0, totalBytes: 0, progress: 0, canRestart: false, canCheck: true, ...extra };
}

// Which buttons show, and which of those are disabled ("-" hidden, "on" enabled, "off" disabled).
type Buttons = [check: string, download: string, restart: string];
const buttons = (view: ReturnType<typeof updatesView>): Buttons =>
  [view.check, view.download, view.restart].map((b) => (!b.shown ? '-' : b.disabled ? 'off' : 'on')) as Buttons;

describe('update section', () => {
  it.each<[UpdateState, Partial<UpdateStatus>, string, Buttons, boolean]>([
    ['idle', {}, 'Not checked yet', ['on', '-', '-'], false],
    ['checking', {}, 'Checking for updates…', ['off', '-', '-'], false],
    ['up-to-date', {}, 'You are up to date', ['on', '-', '-'], false],
    ['available', { availableVersion: '1.3.0' }, 'Update available: v1.3.0', ['on', 'on', '-'], true],
    ['downloading', { availableVersion: '1.3.0', progress: 51 }, 'Downloading update…: v1.3.0', ['off', '-', '-'], true],
    ['verifying', { availableVersion: '1.3.0' }, 'Verifying update…: v1.3.0', ['off', '-', '-'], true],
    ['installing', { availableVersion: '1.3.0' }, 'Preparing update…: v1.3.0', ['off', '-', '-'], true],
    ['ready', { availableVersion: '1.3.0', canRestart: true }, 'Update ready to apply: v1.3.0', ['on', '-', 'on'], true],
    ['ready', { availableVersion: '1.3.0', canRestart: false }, 'Update ready to apply: v1.3.0', ['on', '-', 'off'], true],
    ['error', {}, 'Update failed', ['on', '-', '-'], false],
    ['error', { availableVersion: '1.3.0' }, 'Update failed: v1.3.0', ['on', '-', '-'], false],
  ])('%s %o reads "%s" with buttons %o', (state, extra, line, expected, pending) => {
    const view = updatesView(status(state, extra), false);
    expect(view.runningVersion).toBe('Brevault 1.2.0');
    expect(view.stateLine).toBe(line);
    expect(buttons(view)).toEqual(expected);
    expect(isUpdatePending(status(state, extra))).toBe(pending);
  });

  it('disables every shown button while one of the actions runs', () => {
    expect(buttons(updatesView(status('available', { availableVersion: '1.3.0' }), true))).toEqual(['off', 'off', '-']);
    expect(buttons(updatesView(status('ready', { availableVersion: '1.3.0', canRestart: true }), true))).toEqual([
      'off',
      '-',
      'off',
    ]);
  });

  it('shows the download percent only while downloading, as a whole number within 0..100', () => {
    expect(updatesView(status('downloading', { progress: 51 }), false).downloadPercent).toBe(51);
    expect(updatesView(status('downloading', { progress: 140 }), false).downloadPercent).toBe(100);
    expect(updatesView(status('downloading', { progress: 0 }), false).downloadPercent).toBe(0);
    expect(updatesView(status('verifying', { progress: 100 }), false).downloadPercent).toBeNull();
    expect(updatesView(status('ready', { progress: 100 }), false).downloadPercent).toBeNull();
  });

  it('disables the check in a build without a feed and says why, whatever the state', () => {
    const reason = 'This build of Brevault has no update feed configured, so it cannot check for updates.';
    const view = updatesView(status('idle', { canCheck: false, cannotCheckReason: reason }), false);
    expect(buttons(view)).toEqual(['off', '-', '-']);
    expect(view.cannotCheck).toBe(reason);
    expect(updatesView(status('error', { canCheck: false }), false).cannotCheck).toBe(
      'This build of Brevault cannot check for updates.',
    );
    expect(updatesView(status('idle'), false).cannotCheck).toBeNull();
  });

  it('warns with the busy reason only when an update is ready', () => {
    const busyReason = 'USB Flash In Progress: USB flashing is still in progress.';
    expect(updatesView(status('ready', { busyReason }), false).busyWarning).toBe(busyReason);
    expect(updatesView(status('available', { busyReason }), false).busyWarning).toBeNull();
    expect(updatesView(status('ready'), false).busyWarning).toBeNull();
  });
});

describe('update notice', () => {
  it.each<[string, UpdateStatus | null, string[], string | null]>([
    ['nothing read yet', null, [], null],
    ['an available version', status('available', { availableVersion: '1.3.0' }), [], '1.3.0'],
    ['that version dismissed', status('available', { availableVersion: '1.3.0' }), ['1.3.0'], null],
    ['a newer version after a dismissal', status('available', { availableVersion: '1.4.0' }), ['1.3.0'], '1.4.0'],
    ['no version given', status('available'), [], null],
    ['an empty version', status('available', { availableVersion: '' }), [], null],
    ['downloading', status('downloading', { availableVersion: '1.3.0' }), [], null],
    ['ready', status('ready', { availableVersion: '1.3.0' }), [], null],
  ])('%s: %s', (_, current, dismissed, shown) => {
    expect(noticeVersion(current, new Set(dismissed))).toBe(shown);
  });
});
