import { afterEach, describe, expect, it, vi } from 'vitest';
import * as api from '../api';
import { ApiError, errorText } from './transport';

function answer(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status, headers: { 'Content-Type': 'application/json' } }));
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('service calls', () => {
  it('posts the arguments as a JSON array to the method and returns the result', async () => {
    const fetchMock = answer(200, '{"result":"Win11.iso"}');
    vi.stubGlobal('fetch', fetchMock);

    await expect(api.ImportIso('/home/u/Win11.iso')).resolves.toBe('Win11.iso');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/call/ImportIso');
    expect(init.method).toBe('POST');
    expect(JSON.parse(init.body as string)).toEqual(['/home/u/Win11.iso']);
  });

  it('sends several arguments in order and maps a null result', async () => {
    const fetchMock = answer(200, '{"result":null}');
    vi.stubGlobal('fetch', fetchMock);
    const drive = { id: 'physicaldrive2' } as api.USBDriveInfo;

    await expect(api.FlashUSB(drive, ['Office'], { verify: true })).resolves.toBeNull();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/call/FlashUSB');
    expect(JSON.parse(init.body as string)).toEqual([{ id: 'physicaldrive2' }, ['Office'], { verify: true }]);
  });

  it.each([
    ['a service error', 200, '{"error":"failed to import ISO: disk full"}', 'failed to import ISO: disk full'],
    ['an unknown method', 404, '{"error":"unknown method \\"InjectMsu\\""}', 'unknown method "InjectMsu"'],
    ['a refused request', 401, '{"error":"missing or wrong token"}', 'missing or wrong token'],
    ['an answer without JSON', 500, 'Internal Server Error', ''],
    ['an answer without result or error on a failure', 400, '{}', ''],
  ])('rejects %s with the service text', async (_case, status, body, message) => {
    vi.stubGlobal('fetch', answer(status, body));
    const failure = await api.InjectMsu('/x.msu').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).message).toBe(message);
    expect((failure as ApiError).status).toBe(status);
  });

  it('rejects with no text when the service cannot be reached', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    const failure = await api.GetIsoInfo().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).message).toBe('');
  });

  it('uses the shell path for shell calls', async () => {
    const fetchMock = answer(200, '{"result":null}');
    vi.stubGlobal('fetch', fetchMock);
    await api.RouteDrop(['/a', '/b'], 'winpe-drivers-drop-zone');
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/shell/RouteDrop');
    expect(JSON.parse(init.body as string)).toEqual([['/a', '/b'], 'winpe-drivers-drop-zone']);
  });
});

describe('errorText', () => {
  it.each([
    [new ApiError('failed to delete ISO: busy'), 'failed to delete ISO: busy'],
    [new ApiError(''), 'Failed to delete ISO. Please try again.'],
    [new ApiError('   '), 'Failed to delete ISO. Please try again.'],
    [undefined, 'Failed to delete ISO. Please try again.'],
    ['plain text', 'plain text'],
  ])('shows %o as %s', (error, expected) => {
    expect(errorText(error, 'Failed to delete ISO. Please try again.')).toBe(expected);
  });
});
