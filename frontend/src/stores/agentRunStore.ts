// This window's one assistant response, kept outside the assistant screen: leaving the screen
// and coming back shows the answer still streaming, with its Stop button and open approvals.
// The store listens to the run's events only while it has a run. When events went missing (a
// reloaded page, a dropped event stream, a gap that is not filled) it asks the service for the
// running response and carries on from there.
import {
  GetActiveAgentRun,
  onReconnect,
  RespondAgentToolApproval,
  StartAgentRun,
  StopAgentRun,
  subscribe,
  type AgentRunStatus,
} from '../api';
import { showError } from '../notify';
import {
  markApprovalAnswered,
  receiveRunEvent,
  releaseHeldBack,
  resumeRunView,
  runEntry,
  startRunView,
  type ChatEntry,
  type RunEvent,
  type RunView,
} from '../agent/runView';
import { createStore, useStore } from './createStore';

export interface AgentRunSnapshot {
  run: RunView | null;
  stopPending: boolean;
  /** Approvals whose answer is on its way to the service. */
  answering: ReadonlySet<string>;
}

/** Where a finished run's message goes: the open assistant screen's chat list. */
export type FinishedRunSink = (chatId: string, entry: ChatEntry) => void;
/** A run that ended while its end was lost: the screen reads the chat again from the service. */
export type LostRunSink = (chatId: string) => void;

/** How long a gap in a run's events may stay open before the service is asked. */
export const gapWaitMs = 3000;

const idle: AgentRunSnapshot = { run: null, stopPending: false, answering: new Set() };
const store = createStore(idle);
let finishedSink: FinishedRunSink | null = null;
let lostSink: LostRunSink | null = null;
let stopListening: (() => void) | null = null;
/** The run whose StartAgentRun call has not answered yet: the service may not know it so far. */
let starting: string | null = null;
let gapTimer: ReturnType<typeof setTimeout> | null = null;
let resyncing: Promise<string | null> | null = null;

export const agentRunSnapshot = (): AgentRunSnapshot => store.get();

export const useAgentRunSnapshot = (): AgentRunSnapshot => useStore(store);

/** The open screen takes finished runs; with no screen open the chat reloads them from the service. */
export function setFinishedRunSink(sink: FinishedRunSink | null): void {
  finishedSink = sink;
}

export function setLostRunSink(sink: LostRunSink | null): void {
  lostSink = sink;
}

function clearGapTimer(): void {
  if (gapTimer) clearTimeout(gapTimer);
  gapTimer = null;
}

/** Events held back behind a gap that stays open mean the missing ones were dropped. */
function watchForGaps(): void {
  if (!store.get().run?.heldBack.length) return clearGapTimer();
  gapTimer ??= setTimeout(() => {
    gapTimer = null;
    void resyncAgentRun();
  }, gapWaitMs);
}

function endRun(): void {
  stopListening?.();
  stopListening = null;
  clearGapTimer();
  store.set(idle);
}

function settle(next: RunView): void {
  if (next === store.get().run) return;
  if (next.phase === 'running') {
    store.update({ run: next });
    return watchForGaps();
  }
  const entry = runEntry(next, new Date().toISOString());
  if (entry) finishedSink?.(next.chatId, entry);
  endRun();
}

function take(event: RunEvent): void {
  const { run } = store.get();
  if (run) settle(receiveRunEvent(run, event));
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
    onReconnect(() => void resyncAgentRun()),
  ];
  return () => offs.forEach((off) => off());
}

function listen(): void {
  stopListening ??= listenToRunEvents();
}

/** Takes the service's word on the running response: the chat of the response now shown, or null. */
function applyStatus(status: AgentRunStatus | null | undefined): string | null {
  if (!status || typeof status !== 'object' || typeof status.active !== 'boolean') return null;
  const run = store.get().run;
  const known = run !== null && status.active && run.runId === status.runId;
  if (run && !known && run.runId !== starting) {
    // This window's run ended and its end never arrived: the chat shows what the service kept.
    const chatId = run.chatId;
    endRun();
    lostSink?.(chatId);
  }
  if (!status.active || (store.get().run && !known)) return null;
  listen();
  if (status.stopRequested) store.update({ stopPending: true });
  settle(resumeRunView(status, store.get().run));
  return status.chatId;
}

/**
 * Asks the service for the running response and re-attaches to it: on a screen's start, after
 * the event stream came back, and when a gap in a run's events stays open. Resolves to the chat
 * of the response now shown, or null.
 */
export function resyncAgentRun(): Promise<string | null> {
  resyncing ??= (async () => {
    try {
      return applyStatus(await GetActiveAgentRun());
    } catch {
      // Without the service's word, what arrived is shown as far as it goes.
      const { run } = store.get();
      if (run) settle(releaseHeldBack(run));
      return null;
    } finally {
      resyncing = null;
    }
  })();
  return resyncing;
}

/**
 * Starts response `runId` in `chatId`. Events may come before the call answers, so the view
 * listens for the run from the start. Resolves false when the service refused (nothing stays).
 */
export async function startAgentRun(chatId: string, runId: string, message: string): Promise<boolean> {
  stopListening?.();
  stopListening = listenToRunEvents();
  clearGapTimer();
  store.update({ ...idle, run: startRunView(runId, chatId) });
  starting = runId;
  try {
    await StartAgentRun(chatId, runId, message);
    return true;
  } catch (error) {
    if (store.get().run?.runId === runId) endRun();
    showError(error, 'Failed to start Olvi Agent response.');
    // Refused because another response runs (one this page lost track of): show that one.
    void resyncAgentRun();
    return false;
  } finally {
    if (starting === runId) starting = null;
  }
}

export async function stopAgentRun(): Promise<void> {
  store.update({ stopPending: true });
  try {
    await StopAgentRun();
  } catch (error) {
    store.update({ stopPending: false });
    showError(error, 'Failed to stop the response.');
  }
}

export async function respondToApproval(approvalId: string, approved: boolean): Promise<void> {
  store.update({ answering: new Set(store.get().answering).add(approvalId) });
  try {
    await RespondAgentToolApproval(approvalId, approved, '');
    const { run } = store.get();
    if (run) store.update({ run: markApprovalAnswered(run, approvalId, approved) });
  } catch (error) {
    showError(error, 'Failed to answer the tool approval.');
  } finally {
    const answering = new Set(store.get().answering);
    answering.delete(approvalId);
    store.update({ answering });
  }
}

export function resetAgentRunForTesting(): void {
  finishedSink = null;
  lostSink = null;
  starting = null;
  resyncing = null;
  endRun();
}
