import { useCallback, useEffect, useRef, useState } from 'react';
import { showError } from '../notify';

/**
 * Runs one service call at a time for a button: `busy` is true while it runs and is always
 * cleared, and a failure is shown with the service's text or `fallback`. Resolves with the
 * call's result, or undefined when it failed.
 */
export function useAction<A extends unknown[], T>(
  action: (...args: A) => Promise<T>,
  fallback: string,
): [run: (...args: A) => Promise<T | undefined>, busy: boolean] {
  const [busy, setBusy] = useState(false);
  const latest = useRef({ action, fallback });
  useEffect(() => {
    latest.current = { action, fallback };
  });

  const run = useCallback(async (...args: A) => {
    setBusy(true);
    try {
      return await latest.current.action(...args);
    } catch (error) {
      showError(error, latest.current.fallback);
      return undefined;
    } finally {
      setBusy(false);
    }
  }, []);
  return [run, busy];
}
