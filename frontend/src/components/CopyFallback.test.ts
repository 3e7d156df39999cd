import { describe, expect, it } from 'vitest';
import { folderInMessage } from './CopyFallback';

describe('the folder to copy when the desktop cannot open it', () => {
  it.each([
    ['failed to open script folder "/root/.local/share/Brevault/Softwares/custom/Net Tools" in Explorer: no handler', '/root/.local/share/Brevault/Softwares/custom/Net Tools'],
    ['failed to open folder "/data/a \\"quoted\\" name": not a folder', '/data/a "quoted" name'],
    ['failed to open the script folder', null],
  ])('%s', (message, folder) => {
    expect(folderInMessage(message)).toBe(folder);
  });
});
