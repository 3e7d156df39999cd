import { lazy, Suspense, useEffect, useState } from 'react';
import { setInPageFileBrowser, type FileBrowserRequest } from '../api';

// Loaded with the first dialog, not with the shell.
const FileBrowserModal = lazy(() => import('./FileBrowserModal').then((m) => ({ default: m.FileBrowserModal })));

interface Pending {
  id: number;
  request: FileBrowserRequest;
  resolve: (paths: string[]) => void;
}

/** Lets the api's dialog functions show the in-page browser; one dialog at a time. */
export function FileBrowserHost() {
  const [pending, setPending] = useState<Pending | null>(null);

  useEffect(() => {
    let nextId = 0;
    setInPageFileBrowser(
      (request) =>
        new Promise<string[]>((resolve) => {
          setPending((previous) => {
            previous?.resolve([]);
            nextId += 1;
            return { id: nextId, request, resolve };
          });
        }),
    );
    return () => setInPageFileBrowser(null);
  }, []);

  if (!pending) return null;
  return (
    <Suspense fallback={null}>
      <FileBrowserModal
        key={pending.id}
        request={pending.request}
        onDone={(paths) => {
          pending.resolve(paths);
          setPending(null);
        }}
      />
    </Suspense>
  );
}
