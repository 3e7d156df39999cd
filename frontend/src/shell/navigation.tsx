import { Text } from '@mantine/core';
import { modals } from '@mantine/modals';
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { diagnosticsPath, pageFromPath, pathForPage, type PageId } from './pages';

interface Location {
  page: PageId;
  /** Query parameters of the page (e.g. which script an editor opens). */
  params: URLSearchParams;
  diagnostics: boolean;
}

interface NavigateOptions {
  /** Leave even with unsaved changes (the editor has just saved them). */
  force?: boolean;
}

interface Navigation extends Location {
  navigate: (page: PageId, params?: Record<string, string>, options?: NavigateOptions) => void;
}

/** What an editor with unsaved changes tells the navigation. */
interface LeaveGuard {
  /** "script", "template": named in the question. */
  what: string;
}

interface GuardSetter {
  setGuard: (guard: LeaveGuard | null) => void;
}

/** The page, its parameters and the diagnostics flag of the current address. */
export function readLocation(): Location {
  const { pathname, search } = window.location;
  return {
    page: pageFromPath(pathname),
    params: new URLSearchParams(search),
    diagnostics: pathname === diagnosticsPath,
  };
}

const NavigationContext = createContext<Navigation | null>(null);
const GuardContext = createContext<GuardSetter | null>(null);
const UnsavedContext = createContext(false);

function askToLeave(guard: LeaveGuard, leave: () => void): void {
  modals.openConfirmModal({
    title: 'Leave without saving?',
    children: (
      <Text size="sm">{`Your changes to this ${guard.what} are not saved. They will be lost if you leave now.`}</Text>
    ),
    labels: { confirm: 'Leave without saving', cancel: 'Keep editing' },
    confirmProps: { color: 'red' },
    onConfirm: leave,
  });
}

export function NavigationProvider({ children }: { children: ReactNode }) {
  const [location, setLocation] = useState(readLocation);
  const guard = useRef<LeaveGuard | null>(null);
  const [unsaved, setUnsaved] = useState(false);

  useEffect(() => {
    const onPop = () => {
      const current = guard.current;
      if (!current) {
        setLocation(readLocation());
        return;
      }
      // The address already changed: put the editor's back, then ask.
      const wanted = window.location.pathname + window.location.search;
      window.history.pushState(null, '', pathForPage(location.page) + paramsText(location.params));
      askToLeave(current, () => {
        guard.current = null;
        window.history.pushState(null, '', wanted);
        setLocation(readLocation());
      });
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [location]);

  const navigate = useCallback((page: PageId, params?: Record<string, string>, options?: NavigateOptions) => {
    const go = () => {
      guard.current = null;
      const query = params ? new URLSearchParams(params).toString() : '';
      const url = pathForPage(page) + (query ? `?${query}` : '');
      if (url !== window.location.pathname + window.location.search) window.history.pushState(null, '', url);
      setLocation(readLocation());
    };
    if (guard.current && !options?.force) askToLeave(guard.current, go);
    else go();
  }, []);

  const value = useMemo(() => ({ ...location, navigate }), [location, navigate]);
  const setter = useMemo(
    () => ({
      setGuard: (next: LeaveGuard | null) => {
        guard.current = next;
        setUnsaved(next !== null);
      },
    }),
    [],
  );
  return (
    <GuardContext.Provider value={setter}>
      <UnsavedContext.Provider value={unsaved}>
        <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>
      </UnsavedContext.Provider>
    </GuardContext.Provider>
  );
}

/** A location that never changes and a navigation that does nothing: the shell rendered ahead of time. */
export function FixedNavigationProvider({ page, children }: { page: PageId; children: ReactNode }) {
  const value = useMemo(
    () => ({ page, params: new URLSearchParams(), diagnostics: false, navigate: () => {} }),
    [page],
  );
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}

function paramsText(params: URLSearchParams): string {
  const text = params.toString();
  return text ? `?${text}` : '';
}

export function useNavigation(): Navigation {
  const value = useContext(NavigationContext);
  if (!value) throw new Error('useNavigation outside NavigationProvider');
  return value;
}

/** True while an editor on the page holds changes that are not saved. */
export function useUnsavedWork(): boolean {
  return useContext(UnsavedContext);
}

/**
 * While `dirty`, leaving the page (the navigation, Back, closing or reloading the tab) asks
 * first, naming `what` has unsaved changes.
 */
export function useLeaveGuard(dirty: boolean, what: string): void {
  const setter = useContext(GuardContext);
  useEffect(() => {
    if (!dirty || !setter) return undefined;
    setter.setGuard({ what });
    const onBeforeUnload = (event: BeforeUnloadEvent) => event.preventDefault();
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => {
      setter.setGuard(null);
      window.removeEventListener('beforeunload', onBeforeUnload);
    };
  }, [dirty, what, setter]);
}
