import { useCallback, useState } from 'react';
import { appendLogLines } from '../components/logLines';

/** A log buffer that keeps the last 500 lines. */
export function useLogLines(): [lines: string[], append: (...lines: string[]) => void, clear: () => void] {
  const [lines, setLines] = useState<string[]>([]);
  const append = useCallback((...added: string[]) => setLines((previous) => appendLogLines(previous, added)), []);
  const clear = useCallback(() => setLines([]), []);
  return [lines, append, clear];
}
