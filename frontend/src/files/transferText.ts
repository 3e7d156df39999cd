// How a running copy tells its pace: one wording for every screen that copies.
const units = ['B', 'KB', 'MB', 'GB', 'TB'];

/** "38.2 MB/s", "512 KB/s": binary units, one decimal below 100. */
export function formatRate(bytesPerSecond: number): string {
  let value = Number.isFinite(bytesPerSecond) ? Math.max(0, bytesPerSecond) : 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${value.toFixed(digits)} ${units[unit]}/s`;
}

/** "about 40 s left", "about 2 min left". */
export function formatTimeLeft(seconds: number): string {
  const left = Number.isFinite(seconds) ? Math.max(0, seconds) : 0;
  if (left < 60) return `about ${Math.max(1, Math.round(left))} s left`;
  return `about ${Math.round(left / 60)} min left`;
}
