import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  OpenFileDialog,
  OpenMultipleFilesDialog,
  resetShellInfo,
  SaveFileDialog,
  setInPageFileBrowser,
} from './fileDialogs';

const isoOptions = { title: 'Select Windows 11 ISO', filters: [{ displayName: 'ISO Files', pattern: '*.iso' }] };

function shellAnswering(nativeDialogs: boolean, dialogResult: unknown) {
  return vi.fn(async (url: string) => {
    const result = url.endsWith('/GetShellInfo') ? { nativeDialogs, version: '1.2.0' } : dialogResult;
    return new Response(JSON.stringify({ result }), { status: 200 });
  });
}

beforeEach(() => resetShellInfo());
afterEach(() => {
  vi.unstubAllGlobals();
  setInPageFileBrowser(null);
});

describe('file dialogs', () => {
  it('use the native dialog when the window has one', async () => {
    const fetchMock = shellAnswering(true, '/home/u/Win11.iso');
    vi.stubGlobal('fetch', fetchMock);
    const presenter = vi.fn();
    setInPageFileBrowser(presenter);

    await expect(OpenFileDialog(isoOptions)).resolves.toBe('/home/u/Win11.iso');
    expect(presenter).not.toHaveBeenCalled();
    const [url, init] = fetchMock.mock.calls[1] as unknown as [string, RequestInit];
    expect(url).toBe('/api/shell/OpenFileDialog');
    expect(JSON.parse(init.body as string)).toEqual([isoOptions]);
  });

  it('use the in-page browser without native dialogs, asking the shell only once', async () => {
    const fetchMock = shellAnswering(false, null);
    vi.stubGlobal('fetch', fetchMock);
    const presenter = vi.fn(async () => ['/home/u/a.exe', '/home/u/b.msi']);
    setInPageFileBrowser(presenter);

    await expect(OpenMultipleFilesDialog(isoOptions)).resolves.toEqual(['/home/u/a.exe', '/home/u/b.msi']);
    expect(presenter).toHaveBeenCalledWith({ mode: 'openMultiple', options: isoOptions });

    presenter.mockResolvedValueOnce([]);
    await expect(SaveFileDialog({ title: 'Export chat' })).resolves.toBe('');
    expect(presenter).toHaveBeenLastCalledWith({ mode: 'save', options: { title: 'Export chat' } });
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
