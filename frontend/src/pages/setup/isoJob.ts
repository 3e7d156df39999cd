// Import and extraction are one job for the user: "Step 1 of 2: Copying …" then "Step 2 of 2:
// Extracting …", on one bar that never goes back.
import { formatSize } from '../../files/formatSize';
import { formatRate, formatTimeLeft } from '../../files/transferText';
import type { IsoOperationKind } from './setupLogic';

/** A reading of a step's progress at a moment, to tell its speed. */
export interface ProgressSample {
  atMs: number;
  /** Bytes while copying, percent while extracting. */
  amount: number;
}

export interface IsoJobStep {
  kind: IsoOperationKind;
  fileName: string;
  /** The service's percent for this step. */
  percent: number;
  bytesCopied?: number;
  totalBytes?: number;
  /** The step's first and latest progress reports. */
  first?: ProgressSample;
  latest?: ProgressSample;
}

/** The samples after a report of `amount` at `atMs`; a new step starts afresh. */
export function nextSamples(
  previous: Pick<IsoJobStep, 'kind' | 'first'> | null | undefined,
  kind: IsoOperationKind,
  amount: number,
  atMs: number,
): Pick<IsoJobStep, 'first' | 'latest'> {
  const sample = { atMs, amount };
  if (!previous || previous.kind !== kind || !previous.first) return { first: sample, latest: sample };
  return { first: previous.first, latest: sample };
}

/** The job's share of the bar: copying fills the first half, extracting the second. */
export function jobPercent(step: Pick<IsoJobStep, 'kind' | 'percent'>): number {
  const percent = Math.min(100, Math.max(0, step.percent));
  return step.kind === 'import' ? percent / 2 : 50 + percent / 2;
}

export function stepTitle(step: IsoJobStep): string {
  if (step.kind === 'import') {
    const total = step.totalBytes ?? 0;
    if (total > 0) return `Step 1 of 2: Copying ${formatGigabytes(step.bytesCopied ?? 0, total)}`;
    return `Step 1 of 2: Copying ${step.fileName}`;
  }
  return `Step 2 of 2: Extracting ${step.fileName}`;
}

/** "2.1 of 5.8 GB": both in the unit of the total. */
export function formatGigabytes(done: number, total: number): string {
  const [value, unit] = formatSize(total).split(' ');
  const scale = total / Number(value);
  const doneText = scale > 0 && Number.isFinite(scale) ? (done / scale).toFixed(1) : '0';
  return `${doneText} of ${value} ${unit}`;
}

/** "about 2 min left", "about 40 s left", or "" while too early to tell. */
export function timeLeftText(first: ProgressSample | undefined, latest: ProgressSample | undefined, target: number): string {
  if (!first || !latest || latest.atMs - first.atMs < 1000 || latest.amount <= first.amount) return '';
  const rate = (latest.amount - first.amount) / (latest.atMs - first.atMs);
  return formatTimeLeft((target - latest.amount) / rate / 1000);
}

/** "85.3 MB/s" while copying; "" when unknown. */
export function speedText(first: ProgressSample | undefined, latest: ProgressSample | undefined): string {
  if (!first || !latest || latest.atMs - first.atMs < 1000 || latest.amount <= first.amount) return '';
  const bytesPerSecond = ((latest.amount - first.amount) * 1000) / (latest.atMs - first.atMs);
  return formatRate(bytesPerSecond);
}
