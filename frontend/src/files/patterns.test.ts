import { describe, expect, it } from 'vitest';
import { defaultExtension, filterMatcher, joinPath } from './patterns';

describe('file filters', () => {
  it.each([
    ['*.iso', 'Win11_24H2.iso', true],
    ['*.iso', 'WIN11.ISO', true],
    ['*.iso', 'Win11.iso.part', false],
    ['*.iso', 'iso', false],
    ['*.exe;*.msi', 'setup.MSI', true],
    ['*.exe;*.msi', 'readme.txt', false],
    ['*', 'anything', true],
    ['*.*', 'no-dot', true],
    ['', 'anything', true],
    ['file?.inf', 'file1.inf', true],
    ['(x)+.txt', '(x)+.txt', true],
  ])('%s matches %s: %s', (pattern, name, expected) => {
    expect(filterMatcher({ displayName: 'Files', pattern })(name)).toBe(expected);
  });

  it('joins folder and name and finds the extension a save adds', () => {
    expect(joinPath('/', 'home')).toBe('/home');
    expect(joinPath('/home/u', 'a.iso')).toBe('/home/u/a.iso');
    expect(defaultExtension({ displayName: 'Markdown', pattern: '*.md' })).toBe('.md');
    expect(defaultExtension({ displayName: 'All', pattern: '*' })).toBe('');
    expect(defaultExtension(undefined)).toBe('');
  });
});
