// One assistant response as this window sees it: the run's events applied strictly in seq order
// (early arrivals wait for the ones before them), other runs' events ignored, and the result
// turned into the chat message the service records.
import type { AgentChatMessage, AgentChatMessagePart, AgentRunStatus, EventPayloads } from '../api';

export type RunEvent =
  | ({ kind: 'text' } & EventPayloads['agent:text-delta'])
  | ({ kind: 'thinking' } & EventPayloads['agent:thinking-delta'])
  | ({ kind: 'tool-input' } & EventPayloads['agent:tool-input-available'])
  | ({ kind: 'tool-approval' } & EventPayloads['agent:tool-approval-request'])
  | ({ kind: 'tool-output' } & EventPayloads['agent:tool-output'])
  | ({ kind: 'done' } & EventPayloads['agent:done'])
  | ({ kind: 'error' } & EventPayloads['agent:error']);

/** A message part while the run streams; an approval still waiting for the user has its id. */
export interface LivePart extends AgentChatMessagePart {
  approvalId?: string;
}

export type RunPhase = 'running' | 'finished' | 'stopped' | 'failed';

export interface RunView {
  runId: string;
  chatId: string;
  /** The seq number the next applied event must carry. */
  nextSeq: number;
  /** Events that arrived before their turn, in seq order. */
  heldBack: RunEvent[];
  parts: LivePart[];
  /** The answer's text: every text delta, with a blank line where reasoning or a tool came between. */
  text: string;
  phase: RunPhase;
  error: string;
}

/** A message shown in the chat: a stored one, or the end of a run this window watched. */
export interface ChatEntry extends AgentChatMessage {
  parts?: LivePart[];
  /** Why the response failed (never stored by the service). */
  error?: string;
}

export const responseFailedFallback = 'OpenRouter request failed.';

export function newRunId(): string {
  const random =
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
      ? crypto.randomUUID()
      : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;
  return `ui-run-${random}`;
}

export function startRunView(runId: string, chatId: string): RunView {
  return { runId, chatId, nextSeq: 1, heldBack: [], parts: [], text: '', phase: 'running', error: '' };
}

/** Takes one event of any run; only this run's events that are not yet applied change the view. */
export function receiveRunEvent(run: RunView, event: RunEvent): RunView {
  if (event.runId !== run.runId || run.phase !== 'running') return run;
  const seq = event.seq;
  if (!Number.isInteger(seq) || seq < run.nextSeq || run.heldBack.some((held) => held.seq === seq)) return run;
  const heldBack = [...run.heldBack, event].sort((a, b) => a.seq - b.seq);
  return drain({ ...run, heldBack }, false);
}

/**
 * After the event stream was lost, the missing events will not come: apply what is held back in
 * order, skipping the gaps, so a run whose end already arrived does not wait forever.
 */
export function releaseHeldBack(run: RunView): RunView {
  return drain(run, true);
}

/**
 * The running response as the service reports it, for a view that lost some of its events (or
 * never saw them: a reloaded page). A view of the same run that is already further along stays
 * as it is; otherwise the service's state replaces it, and the events held back that come after
 * that state still apply.
 */
export function resumeRunView(status: AgentRunStatus, current: RunView | null): RunView {
  const same = current !== null && current.runId === status.runId && current.phase === 'running';
  if (same && current.nextSeq - 1 > status.seq) return current;
  const waiting = new Map(status.pendingApprovals.map((approval) => [approval.toolCallId, approval.approvalId]));
  const parts: LivePart[] = status.parts.map((part) => {
    const approvalId = part.type === 'tool' && part.toolCallId ? waiting.get(part.toolCallId) : undefined;
    return approvalId ? { ...part, approvalId } : { ...part };
  });
  const resumed: RunView = {
    ...startRunView(status.runId, status.chatId),
    nextSeq: status.seq + 1,
    heldBack: same ? current.heldBack.filter((event) => event.seq > status.seq) : [],
    parts,
    text: status.text,
  };
  return drain(resumed, false);
}

function drain(run: RunView, skipGaps: boolean): RunView {
  let next = run;
  while (next.phase === 'running' && next.heldBack.length > 0) {
    const [first, ...rest] = next.heldBack;
    if (first.seq !== next.nextSeq && !skipGaps) break;
    next = applyEvent({ ...next, heldBack: rest, nextSeq: first.seq + 1 }, first);
  }
  return next.phase === 'running' ? next : { ...next, heldBack: [] };
}

function applyEvent(run: RunView, event: RunEvent): RunView {
  switch (event.kind) {
    case 'text':
      return appendText(run, event.delta);
    case 'thinking':
      return appendReasoning(run, event.delta);
    case 'tool-input':
      return upsertTool(run, event.toolCallId, { toolName: event.toolName, state: 'input-available', input: event.input });
    case 'tool-approval':
      return upsertTool(run, event.toolCallId, {
        toolName: event.toolName,
        state: 'approval-requested',
        input: event.input,
        approvalId: event.approvalId,
      });
    case 'tool-output':
      return finishTool(run, event);
    case 'done':
      return { ...run, phase: event.stopped ? 'stopped' : 'finished' };
    case 'error':
      return { ...run, phase: 'failed', error: (event.error ?? '').trim() || responseFailedFallback };
  }
}

function appendText(run: RunView, delta: string): RunView {
  if (!delta) return run;
  const last = run.parts.at(-1);
  if (last?.type === 'text') {
    return { ...run, parts: [...run.parts.slice(0, -1), { ...last, text: (last.text ?? '') + delta }], text: run.text + delta };
  }
  const separator = run.text && !run.text.endsWith('\n') ? '\n\n' : '';
  return { ...run, parts: [...run.parts, { type: 'text', text: delta }], text: run.text + separator + delta };
}

function appendReasoning(run: RunView, delta: string): RunView {
  if (!delta) return run;
  const last = run.parts.at(-1);
  if (last?.type === 'reasoning') {
    return { ...run, parts: [...run.parts.slice(0, -1), { ...last, text: (last.text ?? '') + delta }] };
  }
  return { ...run, parts: [...run.parts, { type: 'reasoning', text: delta }] };
}

interface ToolChange {
  toolName: string;
  state: string;
  input: Record<string, unknown> | null;
  approvalId?: string;
}

function replaceTool(run: RunView, toolCallId: string, change: (part: LivePart) => LivePart): RunView {
  const index = run.parts.findIndex((part) => part.type === 'tool' && part.toolCallId === toolCallId);
  if (index < 0) return { ...run, parts: [...run.parts, change({ type: 'tool', toolCallId })] };
  const parts = [...run.parts];
  parts[index] = change(parts[index]);
  return { ...run, parts };
}

function upsertTool(run: RunView, toolCallId: string, { toolName, state, input, approvalId }: ToolChange): RunView {
  return replaceTool(run, toolCallId, (part) => ({
    ...part,
    state,
    toolName: toolName || part.toolName,
    input: input ?? part.input,
    approvalId: approvalId ?? part.approvalId,
  }));
}

function withoutApprovalId(part: LivePart): LivePart {
  const copy = { ...part };
  delete copy.approvalId;
  return copy;
}

function finishTool(run: RunView, event: EventPayloads['agent:tool-output']): RunView {
  return replaceTool(run, event.toolCallId, (part) => {
    const rest = withoutApprovalId(part);
    if (event.denied) return { ...rest, state: 'output-denied', approval: { approved: false, reason: event.reason } };
    if (typeof event.error === 'string') return { ...rest, state: 'output-error', errorText: event.error };
    return { ...rest, state: 'output-available', output: event.output ?? '' };
  });
}

/** The user answered an approval: its buttons go away while the tool's end is awaited. */
export function markApprovalAnswered(run: RunView, approvalId: string, approved: boolean): RunView {
  const index = run.parts.findIndex((part) => part.approvalId === approvalId);
  if (index < 0) return run;
  const parts = [...run.parts];
  parts[index] = { ...withoutApprovalId(parts[index]), approval: { approved } };
  return { ...run, parts };
}

/** The chat message a run leaves behind once it ended, or null while it runs. */
export function runEntry(run: RunView, createdAt: string): ChatEntry | null {
  if (run.phase === 'running') return null;
  const parts = run.parts.map(withoutApprovalId);
  const base = { id: `${run.runId}-assistant`, role: 'assistant' as const, text: run.text, parts, createdAt };
  if (run.phase === 'failed') return { ...base, error: run.error };
  if (run.phase === 'stopped') return { ...base, status: 'cancelled' };
  return { ...base, status: 'sent' };
}
