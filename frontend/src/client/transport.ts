// The one place that knows how calls travel to the service: POST a JSON array of arguments,
// read back {"result": ...} or {"error": "text"}.
import { endSession, refusedStatus } from './session';

/** A failed call. `message` is the service's own text (it may be empty). */
export class ApiError extends Error {
  readonly status: number;

  constructor(message: string, status = 0) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

type CallAnswer = { result?: unknown; error?: unknown };

async function readAnswer(response: Response): Promise<CallAnswer | null> {
  try {
    const body: unknown = await response.json();
    return body !== null && typeof body === 'object' ? (body as CallAnswer) : null;
  } catch {
    return null;
  }
}

export async function postCall<T>(path: string, args: readonly unknown[]): Promise<T> {
  let response: Response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'same-origin',
      body: JSON.stringify(args),
    });
  } catch {
    // No text from the service: screens show their own fallback.
    throw new ApiError('', 0);
  }
  if (response.status === refusedStatus) endSession();
  const answer = await readAnswer(response);
  if (answer && typeof answer.error === 'string') throw new ApiError(answer.error, response.status);
  if (!response.ok || !answer) throw new ApiError('', response.status);
  return (answer.result ?? null) as T;
}

/** The text a screen shows for a failed call: the service's text, else the screen's fallback. */
export function errorText(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message.trim() : typeof error === 'string' ? error.trim() : '';
  return text || fallback;
}
