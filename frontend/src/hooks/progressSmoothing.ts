// Long operations report whole percentages, sometimes seconds apart. Between reports the bar
// creeps forward so the user sees that work goes on, but it never runs ahead of the next
// whole percent and never shows "done" before the service says so.

export const smoothingTickMs = 100;
const stepPerTick = 0.1;
const aheadLimit = 0.99;
const unfinishedCap = 99.99;

/** The percent within 0..100; anything not a number is 0. */
export function clampPercent(value: number): number {
  if (!Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

/** The most the bar may show while the service reports `reported`. */
export function smoothingLimit(reported: number): number {
  const r = clampPercent(reported);
  return r >= 100 ? 100 : Math.min(r + aheadLimit, unfinishedCap);
}

/** The shown percent after one tick. */
export function smoothProgressStep(shown: number, reported: number): number {
  const r = clampPercent(reported);
  const start = Math.max(clampPercent(shown), r);
  return Math.min(start + stepPerTick, smoothingLimit(r));
}
