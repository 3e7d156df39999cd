import { useEffect, useRef, useState } from 'react';
import { clampPercent, smoothingTickMs, smoothProgressStep } from './progressSmoothing';

/**
 * The percent to show for an operation that reports `reported`. While `running`, a 100 ms
 * timer moves it along (see smoothProgressStep); otherwise the reported value is shown as is.
 */
export function useSmoothedProgress(reported: number, running: boolean): number {
  const [shown, setShown] = useState(0);
  const [wasRunning, setWasRunning] = useState(running);
  const reportedRef = useRef(reported);

  // A new run starts from nothing, not from where the last one ended.
  if (running !== wasRunning) {
    setWasRunning(running);
    setShown(0);
  }

  useEffect(() => {
    reportedRef.current = reported;
  }, [reported]);

  useEffect(() => {
    if (!running) return undefined;
    const timer = setInterval(() => {
      setShown((previous) => smoothProgressStep(previous, reportedRef.current));
    }, smoothingTickMs);
    return () => clearInterval(timer);
  }, [running]);

  // Between ticks the bar is never behind the service.
  return running ? Math.max(shown, clampPercent(reported)) : clampPercent(reported);
}
