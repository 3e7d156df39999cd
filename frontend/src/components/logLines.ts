// Rules of the log panes: how many lines they keep, and when they follow the newest line.

export const maxLogLines = 500;
export const followSlackPx = 24;

/** `lines` with `added` appended, keeping only the last `max` lines. */
export function appendLogLines(lines: readonly string[], added: readonly string[], max = maxLogLines): string[] {
  const all = [...lines, ...added];
  return all.length > max ? all.slice(all.length - max) : all;
}

/** True when the view is at (or within the slack of) the bottom, so new lines scroll it. */
export function isNearBottom(view: { scrollTop: number; scrollHeight: number; clientHeight: number }): boolean {
  return view.scrollHeight - view.scrollTop - view.clientHeight <= followSlackPx;
}
