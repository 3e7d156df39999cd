import { describe, expect, it } from 'vitest';
import { assetCountLabel, multipleInstallersText, scriptSaveRefusal, type ScriptDraft } from './scriptSave';

const good: ScriptDraft = { currentName: '', name: 'Office', autoSoftwareInstall: true, installerCount: 1 };

describe('script save refusals', () => {
  it.each<[string, Partial<ScriptDraft>, boolean, string | null]>([
    ['a valid new script', {}, false, null],
    ['a new script during a flash', {}, true, null],
    [
      'an existing script during a flash',
      { currentName: 'Office', name: '' },
      true,
      'Existing scripts cannot be changed while a USB flash is in progress.',
    ],
    ['an existing script after the flash', { currentName: 'Office' }, false, null],
    ['a blank name', { name: '   ', installerCount: 3 }, false, 'Script name is required.'],
    ['a bad character', { name: 'Office!', installerCount: 3 }, false, 'Fix the script name before saving.'],
    ['an over-long name', { name: 'a'.repeat(201) }, false, 'Fix the script name before saving.'],
    ['two installers', { installerCount: 2 }, false, multipleInstallersText(2)],
    ['two installers without the agent', { autoSoftwareInstall: false, installerCount: 2 }, false, null],
  ])('%s', (_case, change, flash, refusal) => {
    expect(scriptSaveRefusal({ ...good, ...change }, flash)).toBe(refusal);
  });

  it('words the installer warning and the asset count as shown', () => {
    expect(multipleInstallersText(3)).toBe(
      'Automatic custom software install cannot run multiple installers. 3 .exe or .msi assets were added — turn off Automatic Custom Software Install and write a PowerShell script below to install them.',
    );
    expect([0, 1, 2].map(assetCountLabel)).toEqual(['0 assets', '1 asset', '2 assets']);
  });
});
