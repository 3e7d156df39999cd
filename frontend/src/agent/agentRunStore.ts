// This window's one assistant response, kept outside the assistant screen: leaving the screen
// and coming back shows the answer still streaming, with its Stop button and open approvals.
// The store listens to the run's events only while it has a run.
import { onReconnect, RespondAgentToolApproval, StartAgentRun, StopAgentRun, subscribe } from '../api';
import { showError } from '../notify';
import {
  markApprovalAnswered,
  receiveRunEvent,
  releaseHeldBack,
  runEntry,
  startRunView,
  type ChatEntry,
  type RunEvent,
  type RunView,
} from './runView';

export interface AgentRunSnapshot {
  run: RunView | null;
  stopPending: boolean;
  /** Approvals whose answer is on its way to the service. */
  answering: ReadonlySet<string>;
}

/** Where a finished run's message goes: the open assistant screen's chat list. */
export type FinishedRunSink = (chatId: string, entry: ChatEntry) => void;

const idle: AgentRunSnapshot = { run: null, stopPending: false, answering: new Set() };
let snapshot = idle;
const listeners = new Set<() => void>();
let finishedSink: FinishedRunSink | null = null;
let stopListening: (() => void) | null = null;

function update(next: Partial<AgentRunSnapshot>): void {
  snapshot = { ...snapshot, ...next };
  listeners.forEach((listener) => listener());
}

export function subscribeAgentRun(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function agentRunSnapshot(): AgentRunSnapshot {
  return snapshot;
}

/** The open screen takes finished runs; with no screen open the chat reloads them from the service. */
export function setFinishedRunSink(sink: FinishedRunSink | null): void {
  finishedSink = sink;
}

function endRun(): void {
  stopListening?.();
  stopListening = null;
  update(idle);
}

function settle(next: RunView): void {
  if (next === snapshot.run) return;
  if (next.phase === 'running') return update({ run: next });
  const entry = runEntry(next, new Date().toISOString());
  if (entry) finishedSink?.(next.chatId, entry);
  endRun();
}

function take(event: RunEvent): void {
  if (snapshot.run) settle(receiveRunEvent(snapshot.run, event));
}

function listenToRunEvents(): () => void {
  const offs = [
    subscribe('agent:text-delta', (payload) => take({ kind: 'text', ...payload })),
    subscribe('agent:thinking-delta', (payload) => take({ kind: 'thinking', ...payload })),
    subscribe('agent:tool-input-available', (payload) => take({ kind: 'tool-input', ...payload })),
    subscribe('agent:tool-approval-request', (payload) => take({ kind: 'tool-approval', ...payload })),
    subscribe('agent:tool-output', (payload) => take({ kind: 'tool-output', ...payload })),
    subscribe('agent:done', (payload) => take({ kind: 'done', ...payload })),
    subscribe('agent:error', (payload) => take({ kind: 'error', ...payload })),
    onReconnect(() => snapshot.run && settle(releaseHeldBack(snapshot.run))),
  ];
  return () => offs.forEach((off) => off());
}

/**
 * Starts response `runId` in `chatId`. Events may come before the call answers, so the view
 * listens for the run from the start. Resolves false when the service refused (nothing stays).
 */
export async function startAgentRun(chatId: string, runId: string, message: string): Promise<boolean> {
  stopListening?.();
  stopListening = listenToRunEvents();
  update({ ...idle, run: startRunView(runId, chatId) });
  try {
    await StartAgentRun(chatId, runId, message);
    return true;
  } catch (error) {
    if (snapshot.run?.runId === runId) endRun();
    showError(error, 'Failed to start Olvi Agent response.');
    return false;
  }
}

export async function stopAgentRun(): Promise<void> {
  update({ stopPending: true });
  try {
    await StopAgentRun();
  } catch (error) {
    update({ stopPending: false });
    showError(error, 'Failed to stop the response.');
  }
}

export async function respondToApproval(approvalId: string, approved: boolean): Promise<void> {
  update({ answering: new Set(snapshot.answering).add(approvalId) });
  try {
    await RespondAgentToolApproval(approvalId, approved, '');
    if (snapshot.run) update({ run: markApprovalAnswered(snapshot.run, approvalId, approved) });
  } catch (error) {
    showError(error, 'Failed to answer the tool approval.');
  } finally {
    const answering = new Set(snapshot.answering);
    answering.delete(approvalId);
    update({ answering });
  }
}

export function resetAgentRunForTesting(): void {
  finishedSink = null;
  endRun();
}
