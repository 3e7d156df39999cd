import { describe, expect, it } from 'vitest';
import type { DownloadedSoftwareRecord, Script } from '../api';
import {
  buildTaskItems,
  moveItem,
  scriptGoneText,
  softwareGoneText,
  taskSources,
  tasksForSave,
  unusedScripts,
  unusedSoftware,
} from './taskSequence';

const script = (id: string, name: string): Script => ({ id, name, autoSoftwareInstall: false, assets: [] });
const record = (packageId: string, status: 'completed' | 'failed', version = '1.0'): DownloadedSoftwareRecord => ({
  packageId,
  name: packageId.split('.')[1] ?? packageId,
  version,
  status,
  installerHash: '',
  installerPath: '',
});

const sources = taskSources(
  [script('script-a', 'Alpha'), script('', 'No Id'), script('script-b', 'Beta')],
  [
    record('Mozilla.Firefox', 'completed', '128.0'),
    record('Google.Chrome', 'failed'),
    record('7zip.7zip', 'completed'),
  ],
);

describe('task sequence', () => {
  it('keeps scripts with an id and completed downloads only', () => {
    expect(sources.scripts.map((item) => item.name)).toEqual(['Alpha', 'Beta']);
    expect(sources.software.map((item) => item.packageId)).toEqual(['Mozilla.Firefox', '7zip.7zip']);
  });

  it('joins stored steps with their targets and flags the ones that are gone', () => {
    const items = buildTaskItems(
      [
        { type: 'software', packageId: ' Mozilla.Firefox ' },
        { type: 'script', scriptId: 'script-b' },
        { type: 'software', packageId: 'Google.Chrome' },
        { type: 'script', scriptId: 'script-deleted' },
        { type: 'Script' as 'script', scriptId: 'script-a' },
      ],
      sources,
    );
    expect(items.map((item) => [item.type, item.targetId, item.title, item.version, item.unavailable])).toEqual([
      ['software', 'Mozilla.Firefox', 'Firefox', '128.0', null],
      ['script', 'script-b', 'Beta', '', null],
      ['software', 'Google.Chrome', 'Google.Chrome', '', softwareGoneText],
      ['script', 'script-deleted', 'script-deleted', '', scriptGoneText],
      ['script', 'script-a', 'script-a', '', scriptGoneText],
    ]);
    expect(new Set(items.map((item) => item.key)).size).toBe(items.length);
  });

  it('reads a missing sequence as empty and offers only unused entries', () => {
    expect(buildTaskItems(null, sources)).toEqual([]);
    const items = buildTaskItems(
      [
        { type: 'script', scriptId: 'script-a' },
        { type: 'software', packageId: '7zip.7zip' },
      ],
      sources,
    );
    expect(unusedScripts(items, sources).map((item) => item.id)).toEqual(['script-b']);
    expect(unusedSoftware(items, sources).map((item) => item.packageId)).toEqual(['Mozilla.Firefox']);
  });

  it('saves the shown order with one id per step', () => {
    const items = buildTaskItems(
      [
        { type: 'script', scriptId: 'script-a' },
        { type: 'software', packageId: '7zip.7zip' },
        { type: 'script', scriptId: 'script-b' },
      ],
      sources,
    );
    expect(tasksForSave(moveItem(items, 2, 0))).toEqual([
      { type: 'script', scriptId: 'script-b' },
      { type: 'script', scriptId: 'script-a' },
      { type: 'software', packageId: '7zip.7zip' },
    ]);
  });

  it.each([
    [0, 2, ['b', 'c', 'a']],
    [2, 0, ['c', 'a', 'b']],
    [1, 1, ['a', 'b', 'c']],
    [0, 3, ['a', 'b', 'c']],
  ])('moves %i to %i', (from, to, expected) => {
    expect(moveItem(['a', 'b', 'c'], from, to)).toEqual(expected);
  });
});
