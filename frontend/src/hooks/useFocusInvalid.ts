import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * Moves the focus to the first field of the form that shows an error, after the render that
 * shows it. Returns the form ref and the request to call when a Save was refused.
 */
export function useFocusInvalid<T extends HTMLElement>(): [React.RefObject<T | null>, () => void] {
  const form = useRef<T>(null);
  const [request, setRequest] = useState(0);
  useEffect(() => {
    if (request === 0) return;
    const field = form.current?.querySelector<HTMLElement>('[aria-invalid="true"], [data-invalid-field]');
    field?.focus();
    field?.scrollIntoView?.({ block: 'center' });
  }, [request]);
  return [form, useCallback(() => setRequest((count) => count + 1), [])];
}
