import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { diagnosticsPath, pageFromPath, pathForPage, type PageId } from './pages';

interface Location {
  page: PageId;
  /** Query parameters of the page (e.g. which script an editor opens). */
  params: URLSearchParams;
  diagnostics: boolean;
}

interface Navigation extends Location {
  navigate: (page: PageId, params?: Record<string, string>) => void;
}

function readLocation(): Location {
  const { pathname, search } = window.location;
  return {
    page: pageFromPath(pathname),
    params: new URLSearchParams(search),
    diagnostics: pathname === diagnosticsPath,
  };
}

const NavigationContext = createContext<Navigation | null>(null);

export function NavigationProvider({ children }: { children: ReactNode }) {
  const [location, setLocation] = useState(readLocation);

  useEffect(() => {
    const onPop = () => setLocation(readLocation());
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, []);

  const navigate = useCallback((page: PageId, params?: Record<string, string>) => {
    const query = params ? new URLSearchParams(params).toString() : '';
    const url = pathForPage(page) + (query ? `?${query}` : '');
    if (url !== window.location.pathname + window.location.search) window.history.pushState(null, '', url);
    setLocation(readLocation());
  }, []);

  const value = useMemo(() => ({ ...location, navigate }), [location, navigate]);
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}

export function useNavigation(): Navigation {
  const value = useContext(NavigationContext);
  if (!value) throw new Error('useNavigation outside NavigationProvider');
  return value;
}
