import { describe, expect, it } from 'vitest';
import { formatGigabytes, jobPercent, nextSamples, speedText, stepTitle, timeLeftText } from './isoJob';
import { lacksInfFile } from './setupLogic';

describe('ISO job progress', () => {
  it.each([
    ['import', 0, 0],
    ['import', 100, 50],
    ['extract', 0, 50],
    ['extract', 40, 70],
    ['extract', 150, 100],
  ] as const)('puts %s at %d%% on the job bar at %d', (kind, percent, expected) => {
    expect(jobPercent({ kind, percent })).toBe(expected);
  });

  it('names the step, with the copied size while copying', () => {
    expect(stepTitle({ kind: 'import', fileName: 'w.iso', percent: 0 })).toBe('Step 1 of 2: Copying w.iso');
    expect(stepTitle({ kind: 'import', fileName: 'w.iso', percent: 36, bytesCopied: 2.25e9, totalBytes: 6.2e9 })).toBe(
      'Step 1 of 2: Copying 2.1 of 5.8 GB',
    );
    expect(stepTitle({ kind: 'extract', fileName: 'w.iso', percent: 3 })).toBe('Step 2 of 2: Extracting w.iso');
    expect(formatGigabytes(512 * 1024, 900 * 1024 * 1024)).toBe('0.5 of 900 MB');
  });

  it('tells speed and time left from the first and latest report of a step, and starts afresh per step', () => {
    const first = nextSamples(null, 'import', 0, 0);
    const later = nextSamples({ kind: 'import', ...first }, 'import', 200 * 1024 * 1024, 2000);
    expect(later.first).toEqual(first.first);
    expect(speedText(later.first, later.latest)).toBe('100 MB/s');
    expect(timeLeftText(later.first, later.latest, 800 * 1024 * 1024)).toBe('about 6 s left');
    expect(timeLeftText(later.first, later.latest, 20 * 1024 * 1024 * 1024)).toBe('about 3 min left');
    // Too early to tell, and a new step forgets the old one's pace.
    expect(speedText(first.first, first.latest)).toBe('');
    expect(nextSamples({ kind: 'import', ...later }, 'extract', 1, 3000).first).toEqual({ atMs: 3000, amount: 1 });
  });
});

describe('driver folders', () => {
  interface Node {
    name: string;
    isDirectory: boolean;
    children: Node[];
  }
  const file = (name: string): Node => ({ name, isDirectory: false, children: [] });
  const folder = (name: string, children: Node[]): Node => ({ name, isDirectory: true, children });
  it.each([
    ['an .inf deep inside', folder('Storage', [folder('x64', [file('iaStorVD.INF')])]), false],
    ['only a packed .cab', folder('Packed', [folder('x64', [file('driverpack.cab')])]), true],
    ['an empty folder', folder('Empty', []), true],
    ['a loose file', file('netkvm.sys'), false],
  ])('%s', (_case, node, lacks) => {
    expect(lacksInfFile(node)).toBe(lacks);
  });
});
