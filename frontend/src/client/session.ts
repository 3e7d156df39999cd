// Whether the program still accepts this page. A missing or stale token (the page outlived the
// program that issued it, or was opened without the program's address) ends the session for
// good: only the program can hand out a new one.

type Listener = () => void;

let ended = false;
const listeners = new Set<Listener>();

export function isSessionEnded(): boolean {
  return ended;
}

export function endSession(): void {
  if (ended) return;
  ended = true;
  for (const listener of [...listeners]) listener();
}

export function onSessionEnded(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** HTTP 401: the program refused the token. */
export const refusedStatus = 401;

/** Back to a live session (tests). */
export function resetSession(): void {
  ended = false;
}
