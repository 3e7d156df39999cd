// The typed client and the program must agree on every method name: a misspelt name in
// src/api.ts would otherwise only show as "unknown method" when a user reaches that button.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import * as api from '../src/api';
import { startProgram, type RunningProgram } from './harness';

let program: RunningProgram;

beforeAll(async () => {
  program = await startProgram();
});

afterAll(async () => {
  vi.unstubAllGlobals();
  await program?.stop();
});

async function served(path: string): Promise<string[]> {
  const token = new URL(program.tokenUrl).searchParams.get('token') ?? '';
  const response = await fetch(`${program.origin}${path}`, { headers: { Authorization: `Bearer ${token}` } });
  expect(response.status).toBe(200);
  return (await response.json()) as string[];
}

/** Runs every call of the client with a recording fetch: the paths it posts to, by kind. */
async function clientCalls(): Promise<{ service: Set<string>; shell: Set<string> }> {
  const service = new Set<string>();
  const shell = new Set<string>();
  vi.stubGlobal('fetch', async (path: string) => {
    const match = /^\/api\/(call|shell)\/(\w+)$/.exec(path);
    if (match) (match[1] === 'call' ? service : shell).add(match[2]);
    // Dialogs ask the shell first whether it has native ones; say yes so they call them.
    const result = match?.[2] === 'GetShellInfo' ? { nativeDialogs: true, version: 'test' } : null;
    return new Response(JSON.stringify({ result }), { headers: { 'Content-Type': 'application/json' } });
  });
  for (const [name, value] of Object.entries(api)) {
    if (typeof value !== 'function' || !/^[A-Z]/.test(name) || name === 'ApiError') continue;
    await Promise.resolve()
      .then(() => (value as (...args: unknown[]) => unknown)('', ''))
      .catch(() => {});
  }
  return { service, shell };
}

describe('method names', () => {
  it('every method the client calls is served', async () => {
    const serviceMethods = await served('/api/methods');
    const shellCalls = await served('/api/shell-calls');
    const client = await clientCalls();
    expect(client.service.size).toBeGreaterThan(30);

    const unknownService = [...client.service].filter((name) => !serviceMethods.includes(name));
    const unknownShell = [...client.shell].filter((name) => !shellCalls.includes(name));
    expect(unknownService).toEqual([]);
    expect(unknownShell).toEqual([]);
  });
});
