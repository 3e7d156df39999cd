// The WinPE driver library as Setup's step 4 sees it: what is imported, what waits to be imported
// and the one call that is running.
import { useCallback, useEffect, useRef, useState } from 'react';
import { DeletePEDriver, DescribeAssetPaths, GetPEDriverTree, ImportPEDrivers, errorText, type PEDriverNode } from '../../api';
import { useReconnect } from '../../hooks/useEvent';
import { addPendingDrivers, fallbacks, lacksInfFile, type PendingDriver } from './setupLogic';

type Busy = 'describing' | 'importing' | 'removing' | null;

export interface DriverLibrary {
  tree: PEDriverNode[];
  treeLoading: boolean;
  treeError: string | null;
  pending: PendingDriver[];
  /** Waiting folders without an .inf file: Import stays off until they are removed. */
  withoutInf: Set<string>;
  busy: Busy;
  error: string | null;
  addPaths: (paths: string[]) => Promise<void>;
  removePending: (sourcePath: string) => void;
  importPending: () => Promise<void>;
  remove: (node: PEDriverNode) => Promise<void>;
  setError: (error: string | null) => void;
}

export function useDriverLibrary(): DriverLibrary {
  const [tree, setTree] = useState<PEDriverNode[]>([]);
  const [treeLoading, setTreeLoading] = useState(true);
  const [treeError, setTreeError] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingDriver[]>([]);
  const [busy, setBusy] = useState<Busy>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const loadTree = useCallback(() => {
    GetPEDriverTree()
      .then(
        (nodes) => {
          if (!live.current) return;
          setTree(nodes ?? []);
          setTreeError(null);
        },
        (failure: unknown) => {
          if (live.current) setTreeError(errorText(failure, fallbacks.loadDrivers));
        },
      )
      .finally(() => {
        if (live.current) setTreeLoading(false);
      });
  }, []);
  useEffect(loadTree, [loadTree]);
  useReconnect(loadTree);

  /** Runs `step` as the one running call; its failure shows with `fallback`. */
  const run = async (kind: Busy, fallback: string, step: () => Promise<void>) => {
    setBusy(kind);
    setError(null);
    try {
      await step();
    } catch (failure) {
      if (live.current) setError(errorText(failure, fallback));
    } finally {
      if (live.current) setBusy(null);
    }
  };

  const addPaths = async (paths: string[]) => {
    if (paths.every((path) => path.trim() === '')) return;
    await run('describing', fallbacks.readDrivers, async () => {
      const nodes = await DescribeAssetPaths(paths);
      if (live.current) setPending((current) => addPendingDrivers(current, paths, nodes ?? []));
    });
  };

  const importPending = () =>
    run('importing', fallbacks.importDrivers, async () => {
      try {
        await ImportPEDrivers(pending.map((entry) => entry.sourcePath));
        if (live.current) setPending([]);
      } finally {
        loadTree();
      }
    });

  const remove = (node: PEDriverNode) =>
    run('removing', fallbacks.removeDriver, async () => {
      try {
        await DeletePEDriver(node.relativePath);
      } finally {
        loadTree();
      }
    });

  const withoutInf = new Set(pending.filter((entry) => lacksInfFile(entry.node)).map((entry) => entry.sourcePath));

  return {
    tree,
    treeLoading,
    treeError,
    pending,
    withoutInf,
    busy,
    error,
    addPaths,
    removePending: (sourcePath) => setPending((current) => current.filter((entry) => entry.sourcePath !== sourcePath)),
    importPending,
    remove,
    setError,
  };
}
