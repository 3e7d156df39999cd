// The task sequence of a template as the editor shows it: each stored step joined with the script
// or completed download it names, so steps whose target is gone can be flagged.
import type { DownloadedSoftwareRecord, Script, TemplateTask } from '../api';

export interface TaskSources {
  scripts: Script[];
  /** Top-level download records whose status is "completed". */
  software: DownloadedSoftwareRecord[];
}

export interface TaskItem {
  key: string;
  type: 'software' | 'script';
  /** The package id or script id the step names. */
  targetId: string;
  title: string;
  version: string;
  /** Why the step cannot run any more, or null when its target exists. */
  unavailable: string | null;
}

export const softwareGoneText = 'Software is no longer downloaded';
export const scriptGoneText = 'Script is no longer available';

export function taskSources(scripts: Script[], records: DownloadedSoftwareRecord[]): TaskSources {
  return {
    scripts: scripts.filter((script) => script.id !== ''),
    software: records.filter((record) => record.status === 'completed'),
  };
}

export function softwareItem(record: DownloadedSoftwareRecord, key: string): TaskItem {
  return {
    key,
    type: 'software',
    targetId: record.packageId,
    title: record.name,
    version: record.version,
    unavailable: null,
  };
}

export function scriptItem(script: Script, key: string): TaskItem {
  return { key, type: 'script', targetId: script.id, title: script.name, version: '', unavailable: null };
}

function describeTask(task: TemplateTask, sources: TaskSources, key: string): TaskItem {
  if (task.type === 'software') {
    const packageId = (task.packageId ?? '').trim();
    const record = sources.software.find((candidate) => candidate.packageId === packageId);
    if (record) return softwareItem(record, key);
    return { key, type: 'software', targetId: packageId, title: packageId, version: '', unavailable: softwareGoneText };
  }
  // Anything else, including an unknown type, can only be a script step or a broken one.
  const scriptId = (task.scriptId ?? '').trim();
  const script = task.type === 'script' ? sources.scripts.find((candidate) => candidate.id === scriptId) : undefined;
  if (script) return scriptItem(script, key);
  return {
    key,
    type: 'script',
    targetId: scriptId,
    title: scriptId || task.packageId || '',
    version: '',
    unavailable: scriptGoneText,
  };
}

/** The shown list for a stored task sequence, in its order. */
export function buildTaskItems(tasks: TemplateTask[] | null | undefined, sources: TaskSources): TaskItem[] {
  return (tasks ?? []).map((task, index) => describeTask(task, sources, `stored-${index}`));
}

export function unusedScripts(items: TaskItem[], sources: TaskSources): Script[] {
  const used = new Set(items.filter((item) => item.type === 'script').map((item) => item.targetId));
  return sources.scripts.filter((script) => !used.has(script.id));
}

export function unusedSoftware(items: TaskItem[], sources: TaskSources): DownloadedSoftwareRecord[] {
  const used = new Set(items.filter((item) => item.type === 'software').map((item) => item.targetId));
  return sources.software.filter((record) => !used.has(record.packageId));
}

/** The steps as the service stores them, in the shown order. */
export function tasksForSave(items: TaskItem[]): TemplateTask[] {
  return items.map((item) =>
    item.type === 'software'
      ? { type: 'software', packageId: item.targetId }
      : { type: 'script', scriptId: item.targetId },
  );
}

/** Moves the item at `from` to `to`, shifting the ones between. */
export function moveItem<T>(list: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
