import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, ListFolder, type FolderListing } from '../api';

interface FolderState {
  listing: FolderListing | null;
  loading: boolean;
  error: string;
}

/** The folder the in-page browser shows, read through the service. */
export function useFolderListing(initialPath: string) {
  const [state, setState] = useState<FolderState>({ listing: null, loading: true, error: '' });
  const requestId = useRef(0);

  const open = useCallback(async (path: string, fallbackToHome = false) => {
    const id = ++requestId.current;
    setState((previous) => ({ ...previous, loading: true, error: '' }));
    try {
      let listing: FolderListing;
      try {
        listing = await ListFolder(path);
      } catch (error) {
        if (!fallbackToHome || path === '') throw error;
        listing = await ListFolder('');
      }
      if (id === requestId.current) setState({ listing, loading: false, error: '' });
    } catch (error) {
      if (id === requestId.current) {
        setState((previous) => ({ ...previous, loading: false, error: errorText(error, 'Failed to read the folder.') }));
      }
    }
  }, []);

  useEffect(() => {
    void open(initialPath, true);
  }, [open, initialPath]);

  return { ...state, open };
}
