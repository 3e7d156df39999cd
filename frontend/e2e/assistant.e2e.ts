// The assistant through the window: the program (built with the test hooks) runs its real bridge
// and worker against a chat-completions server that this test serves on 127.0.0.1. The server
// plays a scripted turn chosen by the text after "scenario:" in the last user message.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { callService, openBrowser, screenshotBothThemes, startProgram, type Browser, type RunningProgram } from './harness';

// --- the language model ---------------------------------------------------------------------

interface ChatMessage {
  role?: string;
  content?: unknown;
}

function event(chunk: unknown): string {
  return `data: ${JSON.stringify(chunk)}\n\n`;
}

function delta(piece: Record<string, unknown>, finish: string | null = null): string {
  return event({ choices: [{ index: 0, delta: piece, finish_reason: finish }] });
}

function usage(total: number): string {
  return event({ choices: [], usage: { prompt_tokens: total - 10, completion_tokens: 10, total_tokens: total } });
}

function toolCall(piece: Record<string, unknown>): string {
  return delta({ tool_calls: [{ index: 0, ...piece }] });
}

function scenarioOf(messages: ChatMessage[]): string {
  let scenario = '';
  for (const message of messages) {
    if (message.role === 'user' && typeof message.content === 'string' && message.content.startsWith('scenario:')) {
      scenario = message.content.slice('scenario:'.length);
    }
  }
  return scenario;
}

class ModelServer {
  /** Streams held open by the "hold" scenario, closed when the test ends. */
  private readonly held = new Set<ServerResponse>();
  private readonly server: Server;

  constructor() {
    this.server = createServer((request, response) => void this.answer(request, response));
  }

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/api/v1`;
  }

  async stop(): Promise<void> {
    for (const response of this.held) response.destroy();
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  private async answer(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let body = '';
    for await (const chunk of request) body += String(chunk);
    if (request.method !== 'POST' || request.url !== '/api/v1/chat/completions') {
      response.writeHead(404).end();
      return;
    }
    const messages = (JSON.parse(body) as { messages?: ChatMessage[] }).messages ?? [];
    const scenario = scenarioOf(messages);
    response.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const last = messages[messages.length - 1] ?? {};
    if (scenario === 'text') {
      response.end(delta({ role: 'assistant', content: 'Hello' }) + delta({ content: ', world.' }) + delta({}, 'stop') + usage(500) + 'data: [DONE]\n\n');
    } else if (scenario === 'tool' && last.role === 'tool') {
      response.end(delta({ content: `Tool said: ${String(last.content)}` }) + delta({}, 'stop') + usage(900) + 'data: [DONE]\n\n');
    } else if (scenario === 'tool') {
      response.end(
        toolCall({ id: `call-${messages.length}`, type: 'function', function: { name: 'save_script', arguments: '' } }) +
          toolCall({ function: { arguments: '{"name":"Hello World",' } }) +
          toolCall({ function: { arguments: `"scriptContent":"Write-Host 'hello'"}` } }) +
          delta({}, 'tool_calls') +
          usage(700) +
          'data: [DONE]\n\n',
      );
    } else if (scenario === 'hold') {
      // One piece, then nothing until the worker gives up the request.
      this.held.add(response);
      response.on('close', () => this.held.delete(response));
      response.write(delta({ role: 'assistant', content: 'Working on it' }));
    } else if (scenario === 'error') {
      response.end(delta({ content: 'Partial' }) + event({ error: { code: 502, message: 'Provider returned error' } }));
    } else {
      response.end(delta({ content: 'unknown scenario' }) + delta({}, 'stop'));
    }
  }
}

// --- the screen ------------------------------------------------------------------------------

async function send(page: Page, text: string): Promise<void> {
  const box = page.getByRole('textbox', { name: 'Message' });
  await expect.poll(() => box.isEnabled()).toBe(true);
  await box.fill(text);
  await box.press('Enter');
}

/** The last answer's text, once it shows `text`. */
async function waitForText(page: Page, text: string): Promise<void> {
  await page.getByText(text, { exact: false }).last().waitFor({ timeout: 20_000 });
}

async function scriptNames(page: Page): Promise<string[]> {
  const answer = await callService(page, 'ListScripts');
  const scripts = (answer.result ?? []) as { name: string }[];
  return scripts.map((script) => script.name);
}

describe('the assistant screen', () => {
  const model = new ModelServer();
  let program: RunningProgram;
  let browser: Browser;

  beforeAll(async () => {
    const modelUrl = await model.start();
    program = await startProgram({ args: ['--test-model-url', modelUrl] });
    browser = await openBrowser(program);
  }, 60_000);

  afterAll(async () => {
    await browser?.close();
    await program?.stop();
    await model.stop();
  });

  it('asks for the API key first, and takes it in Settings', async () => {
    const { page } = browser;
    await page.goto(`${program.origin}/olviagent`);
    await page.getByText('Add your OpenRouter API key in Settings to chat with Olvi Agent.').waitFor();
    await page.getByRole('button', { name: 'Open Settings' }).click();
    const keyField = page.getByLabel('API Key', { exact: true });
    await keyField.fill('sk-or-test-key');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await page.getByText('Olvi Agent API key saved.').waitFor();
    await page.getByText('API Key Saved', { exact: true }).waitFor();
    expect(await keyField.getAttribute('placeholder')).toBe('Saved — paste a new key to replace it');
  });

  it('streams an answer into a new chat and shows the context used', async () => {
    const { page } = browser;
    await page.goto(`${program.origin}/olviagent`);
    await page.getByText('Olvi sets up Brevault so you can deploy machines fast.').waitFor();
    await send(page, 'scenario:text');
    await waitForText(page, 'Hello, world.');
    await page.getByTestId('context-usage').waitFor();
    await screenshotBothThemes(page, 'assistant-answer');
  });

  it('saves a script only once the tool call is approved, and records a denial', async () => {
    const { page } = browser;
    await send(page, 'scenario:tool');
    const approve = page.getByRole('button', { name: 'Approve' });
    await approve.waitFor({ timeout: 20_000 });
    expect(await scriptNames(page)).not.toContain('Hello World');
    await approve.click();
    await waitForText(page, 'Tool said:');
    expect(await scriptNames(page)).toContain('Hello World');

    await send(page, 'scenario:tool');
    const deny = page.getByRole('button', { name: 'Deny' });
    await deny.waitFor({ timeout: 20_000 });
    await deny.click();
    await page.getByText('Denied', { exact: false }).last().waitFor({ timeout: 20_000 });
    const chats = (await callService(page, 'ListAgentChats')).result as { messages: { parts?: { state?: string }[] }[] }[];
    const states = chats.flatMap((chat) => chat.messages.flatMap((message) => (message.parts ?? []).map((part) => part.state)));
    expect(states).toContain('output-denied');
  });

  it('stops a response that is still streaming', async () => {
    const { page } = browser;
    await send(page, 'scenario:hold');
    await waitForText(page, 'Working on it');
    await page.getByRole('button', { name: 'Stop response' }).click();
    await page.getByText('Response stopped.').last().waitFor({ timeout: 20_000 });
    await expect.poll(() => page.getByRole('textbox', { name: 'Message' }).isEnabled()).toBe(true);
  });

  it('shows a model error in the chat', async () => {
    const { page } = browser;
    await send(page, 'scenario:error');
    await waitForText(page, 'Provider returned error');
  });

  it('renames and deletes a chat; deleting the last one opens a fresh chat', async () => {
    const { page } = browser;
    await page.getByRole('button', { name: 'Chat actions for scenario:text' }).click();
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename chat' });
    await dialog.getByLabel('Chat name').fill('  Office   rollout ');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('listitem', { name: 'Office rollout' }).waitFor();

    await page.getByRole('button', { name: 'Chat actions for Office rollout' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete chat?' });
    await confirm.getByText('Permanently delete “Office rollout” and its locally saved conversation history?', { exact: false }).waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('listitem', { name: 'Office rollout' }).waitFor({ state: 'detached' });
    await page.getByText('Olvi sets up Brevault so you can deploy machines fast.').waitFor();
    const chats = (await callService(page, 'ListAgentChats')).result as { title: string }[];
    expect(chats.map((chat) => chat.title)).not.toContain('Office rollout');
    expect(chats).toHaveLength(1);
  });
});
