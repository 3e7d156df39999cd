// File-name filters of the open and save dialogs ("*.iso", "*.inf;*.sys").
import type { FileFilter } from '../api';

function globToRegExp(glob: string): RegExp {
  let source = '';
  for (const ch of glob) {
    if (ch === '*') source += '.*';
    else if (ch === '?') source += '.';
    else source += ch.replace(/[\\^$.|+()[\]{}]/g, '\\$&');
  }
  return new RegExp(`^${source}$`, 'i');
}

export function filterMatcher(filter: FileFilter | undefined): (name: string) => boolean {
  const globs = (filter?.pattern ?? '')
    .split(/[;,]/)
    .map((part) => part.trim())
    .filter((part) => part !== '');
  if (globs.length === 0 || globs.includes('*') || globs.includes('*.*')) return () => true;
  const expressions = globs.map(globToRegExp);
  return (name) => expressions.some((expression) => expression.test(name));
}

export function filterLabel(filter: FileFilter): string {
  return filter.pattern ? `${filter.displayName} (${filter.pattern})` : filter.displayName;
}

/** `name` inside `folder`, for absolute POSIX-style folders as the service lists them. */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

/** The extension a save dialog adds when the typed name has none, from "*.md" style patterns. */
export function defaultExtension(filter: FileFilter | undefined): string {
  const first = (filter?.pattern ?? '').split(/[;,]/)[0]?.trim() ?? '';
  const match = /^\*(\.[^*?]+)$/.exec(first);
  return match ? match[1] : '';
}
