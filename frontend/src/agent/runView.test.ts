import { describe, expect, it } from 'vitest';
import type { AgentRunStatus } from '../api';
import {
  markApprovalAnswered,
  receiveRunEvent,
  releaseHeldBack,
  resumeRunView,
  runEntry,
  startRunView,
  type RunEvent,
  type RunView,
} from './runView';

const run = 'run-1';
const text = (seq: number, delta: string, runId = run): RunEvent => ({ kind: 'text', runId, seq, delta });
const thinking = (seq: number, delta: string): RunEvent => ({ kind: 'thinking', runId: run, seq, delta });
const toolInput = (seq: number, input: Record<string, unknown> | null = { command: 'Get-Disk' }): RunEvent => ({
  kind: 'tool-input',
  runId: run,
  seq,
  toolCallId: 'call-1',
  toolName: 'bash',
  input,
});
const approval = (seq: number): RunEvent => ({
  kind: 'tool-approval',
  runId: run,
  seq,
  approvalId: 'approval-1',
  toolCallId: 'call-1',
  toolName: '',
  input: null,
});
const output = (seq: number, result: { output?: string; error?: string; denied?: boolean; reason?: string }): RunEvent => ({
  kind: 'tool-output',
  runId: run,
  seq,
  toolCallId: 'call-1',
  ...result,
});
const done = (seq: number, stopped = false): RunEvent => ({ kind: 'done', runId: run, seq, stopped });
const failed = (seq: number, error: string): RunEvent => ({ kind: 'error', runId: run, seq, error });

function feed(events: RunEvent[], start: RunView = startRunView(run, 'chat-1')): RunView {
  return events.reduce(receiveRunEvent, start);
}

describe('run view ordering', () => {
  it.each<[string, RunEvent[], string]>([
    ['in order', [text(1, 'a'), text(2, 'b'), text(3, 'c')], 'abc'],
    ['early arrivals wait for their turn', [text(3, 'c'), text(1, 'a'), text(2, 'b')], 'abc'],
    ['a gap holds everything after it', [text(1, 'a'), text(3, 'c')], 'a'],
    ['a repeated seq is applied once', [text(1, 'a'), text(1, 'a'), text(2, 'b'), text(2, 'x')], 'ab'],
    ['a held-back seq is not replaced', [text(2, 'b'), text(2, 'x'), text(1, 'a')], 'ab'],
    ['another run is ignored', [text(1, 'a', 'run-0'), text(1, 'b'), text(2, 'c', 'run-0')], 'b'],
    ['nothing after the end', [text(1, 'a'), done(2), text(3, 'late')], 'a'],
    ['a seq that is not a number is ignored', [text(Number.NaN, 'x'), text(1, 'a')], 'a'],
  ])('%s', (_name, events, expected) => {
    expect(feed(events).text).toBe(expected);
  });

  it('does not end before the events that come before the end', () => {
    const waiting = feed([done(3), text(1, 'a')]);
    expect([waiting.phase, waiting.text, waiting.heldBack.length]).toEqual(['running', 'a', 1]);
    const ended = receiveRunEvent(waiting, text(2, 'b'));
    expect([ended.phase, ended.text, ended.heldBack]).toEqual(['finished', 'ab', []]);
  });

  it('after a lost connection applies what is held back, skipping the gap', () => {
    const stuck = feed([text(1, 'a'), text(3, 'c'), done(5, true)]);
    const released = releaseHeldBack(stuck);
    expect([released.phase, released.text, released.nextSeq]).toEqual(['stopped', 'ac', 6]);
  });
});

describe('run view content', () => {
  it('joins deltas into parts the way the service records them', () => {
    const view = feed([thinking(1, 'Let me '), thinking(2, 'look.'), text(3, 'Disk 0'), toolInput(4), output(5, { output: 'ok' }), text(6, 'Done.'), done(7)]);
    expect(view.parts).toEqual([
      { type: 'reasoning', text: 'Let me look.' },
      { type: 'text', text: 'Disk 0' },
      { type: 'tool', toolCallId: 'call-1', toolName: 'bash', state: 'output-available', input: { command: 'Get-Disk' }, output: 'ok' },
      { type: 'text', text: 'Done.' },
    ]);
    expect(view.text).toBe('Disk 0\n\nDone.');
  });

  it.each<[string, RunEvent[], Record<string, unknown>]>([
    ['approval asked', [toolInput(1), approval(2)], { state: 'approval-requested', approvalId: 'approval-1', toolName: 'bash', input: { command: 'Get-Disk' } }],
    ['approval without a start', [approval(1)], { state: 'approval-requested', approvalId: 'approval-1', toolCallId: 'call-1' }],
    ['denied', [toolInput(1), approval(2), output(3, { denied: true, reason: 'Denied by user' })], { state: 'output-denied', approval: { approved: false, reason: 'Denied by user' } }],
    ['failed', [toolInput(1), output(2, { error: 'Command failed.' })], { state: 'output-error', errorText: 'Command failed.' }],
    ['end without a start', [output(1, { output: 'x' })], { state: 'output-available', output: 'x' }],
  ])('tool part when %s', (_name, events, expected) => {
    const part = feed(events).parts[0];
    expect(part).toMatchObject(expected);
    if (part.state?.startsWith('output')) expect(part.approvalId).toBeUndefined();
  });

  it('hides the approval buttons once answered and keeps the answer', () => {
    const asked = feed([toolInput(1), approval(2)]);
    const answered = markApprovalAnswered(asked, 'approval-1', true);
    expect(answered.parts[0]).toMatchObject({ state: 'approval-requested', approval: { approved: true } });
    expect(answered.parts[0].approvalId).toBeUndefined();
    expect(markApprovalAnswered(asked, 'other', true)).toBe(asked);
  });

  it.each<[string, RunEvent[], Record<string, unknown> | null]>([
    ['running', [text(1, 'a')], null],
    ['finished', [text(1, 'a'), done(2)], { status: 'sent', text: 'a' }],
    ['stopped', [text(1, 'a'), done(2, true)], { status: 'cancelled', text: 'a' }],
    ['failed with a text', [text(1, 'a'), failed(2, ' quota exceeded ')], { error: 'quota exceeded' }],
    ['failed without a text', [failed(1, '  ')], { error: 'OpenRouter request failed.' }],
  ])('leaves a message when %s', (_name, events, expected) => {
    const entry = runEntry(feed(events), '2026-12-17T03:00:00Z');
    if (expected === null) expect(entry).toBeNull();
    else expect(entry).toMatchObject({ id: 'run-1-assistant', role: 'assistant', ...expected });
    // Only a failed run carries an error, and it is never marked as sent.
    expect(entry?.error !== undefined).toBe(expected !== null && 'error' in expected);
    if (entry?.error !== undefined) expect(entry.status).toBeUndefined();
  });
});

describe('resuming a run from the service', () => {
  const status = (seq: number, extra: Partial<AgentRunStatus> = {}): AgentRunStatus => ({
    active: true,
    runId: run,
    chatId: 'chat-1',
    state: 'streaming',
    seq,
    stopRequested: false,
    text: 'Disk 0',
    parts: [
      { type: 'text', text: 'Disk 0' },
      { type: 'tool', toolCallId: 'call-1', toolName: 'bash', state: 'approval-requested', input: { command: 'Get-Disk' } },
    ],
    pendingApprovals: [{ approvalId: 'approval-1', toolCallId: 'call-1', toolName: 'bash', input: { command: 'Get-Disk' } }],
    ...extra,
  });

  it('shows a run this page never saw, with the approval it waits for', () => {
    const view = resumeRunView(status(3), null);
    expect([view.runId, view.chatId, view.phase, view.nextSeq, view.text]).toEqual([run, 'chat-1', 'running', 4, 'Disk 0']);
    expect(view.parts[1]).toMatchObject({ state: 'approval-requested', approvalId: 'approval-1' });
    // The next event carries on from there; older ones change nothing.
    const next = feed([text(2, 'stale'), output(4, { output: 'ok' })], view);
    expect(next.parts[1]).toMatchObject({ state: 'output-available', output: 'ok' });
    expect(next.text).toBe('Disk 0');
  });

  it('fills a gap that will never close and keeps what came after it', () => {
    const stuck = feed([text(1, 'a'), text(4, 'X'), text(5, 'Y')]);
    const resumed = resumeRunView(status(4, { text: 'abcX', parts: [{ type: 'text', text: 'abcX' }], pendingApprovals: [] }), stuck);
    expect([resumed.text, resumed.nextSeq, resumed.heldBack]).toEqual(['abcXY', 6, []]);
  });

  it('keeps a view that is already further along', () => {
    const ahead = feed([text(1, 'a'), text(2, 'b'), text(3, 'c')]);
    expect(resumeRunView(status(1), ahead)).toBe(ahead);
  });

  it('ends at once when the end was held back behind the gap', () => {
    const stuck = feed([text(1, 'a'), done(3)]);
    const resumed = resumeRunView(status(2, { text: 'ab', parts: [{ type: 'text', text: 'ab' }], pendingApprovals: [] }), stuck);
    expect([resumed.phase, resumed.text]).toEqual(['finished', 'ab']);
  });
});
