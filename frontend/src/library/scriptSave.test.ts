import { describe, expect, it } from 'vitest';
import {
  assetCountLabel,
  multipleInstallersText,
  scriptFlashText,
  scriptSaveRefusals,
  type ScriptDraft,
  type ScriptSaveRefusals,
} from './scriptSave';

const good: ScriptDraft = { currentName: '', name: 'Office', autoSoftwareInstall: true, installerCount: 1 };

describe('script save refusals', () => {
  const none: ScriptSaveRefusals = { name: null, form: null };
  it.each<[string, Partial<ScriptDraft>, boolean, ScriptSaveRefusals]>([
    ['a valid new script', {}, false, none],
    ['a new script during a flash', {}, true, none],
    ['an existing script during a flash', { currentName: 'Office', name: '' }, true, { ...none, form: scriptFlashText }],
    ['an existing script after the flash', { currentName: 'Office' }, false, none],
    ['a blank name', { name: '   ' }, false, { ...none, name: 'Script name is required.' }],
    ['a bad character', { name: 'Office!' }, false, { ...none, name: 'Fix the script name before saving.' }],
    ['an over-long name', { name: 'a'.repeat(201) }, false, { ...none, name: 'Fix the script name before saving.' }],
    ['two installers', { installerCount: 2 }, false, { ...none, form: multipleInstallersText(2) }],
    ['two installers without the agent', { autoSoftwareInstall: false, installerCount: 2 }, false, none],
    // Both problems in one round, not one per attempt.
    [
      'a bad name and three installers',
      { name: 'Office!', installerCount: 3 },
      false,
      { name: 'Fix the script name before saving.', form: multipleInstallersText(3) },
    ],
  ])('%s', (_case, change, flash, refusals) => {
    expect(scriptSaveRefusals({ ...good, ...change }, flash)).toEqual(refusals);
  });

  it('words the installer warning and the asset count as shown', () => {
    expect(multipleInstallersText(3)).toBe(
      'Automatic custom software install cannot run multiple installers. 3 .exe or .msi assets were added — turn off Automatic Custom Software Install and write a PowerShell script below to install them.',
    );
    expect([0, 1, 2].map(assetCountLabel)).toEqual(['0 assets', '1 asset', '2 assets']);
  });
});
