import { AppShell, Burger, Group, Loader } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { lazy, Suspense, type ReactNode } from 'react';
import { useFlashStatusWatch } from '../flash/flashStatusWatch';
import { UpdateNotice } from '../update/UpdateNotice';
import { useUpdateStatusWatch } from '../update/updateStatusStore';
import { BrandMark } from './BrandMark';
import { NavDrawer } from './NavDrawer';
import { useNavigation } from './navigation';

// Each screen is its own chunk, loaded when it first opens: the shell paints without waiting for
// the code editor, drag and drop or the file browser.
const DiagnosticsPage = lazy(() => import('../pages/DiagnosticsPage').then((m) => ({ default: m.DiagnosticsPage })));
const FlashUsbPage = lazy(() => import('../pages/flash/FlashUsbPage').then((m) => ({ default: m.FlashUsbPage })));
const OlviAgentPage = lazy(() => import('../pages/agent/OlviAgentPage').then((m) => ({ default: m.OlviAgentPage })));
const ScriptEditorPage = lazy(() =>
  import('../pages/scripts/ScriptEditorPage').then((m) => ({ default: m.ScriptEditorPage })),
);
const ScriptsPage = lazy(() => import('../pages/scripts/ScriptsPage').then((m) => ({ default: m.ScriptsPage })));
const SettingsPage = lazy(() => import('../pages/SettingsPage').then((m) => ({ default: m.SettingsPage })));
const SoftwarePage = lazy(() => import('../pages/software/SoftwarePage').then((m) => ({ default: m.SoftwarePage })));
const SetupPage = lazy(() => import('../pages/setup/SetupPage').then((m) => ({ default: m.SetupPage })));
const TemplateEditorPage = lazy(() =>
  import('../pages/templates/TemplateEditorPage').then((m) => ({ default: m.TemplateEditorPage })),
);
const TemplatesPage = lazy(() => import('../pages/templates/TemplatesPage').then((m) => ({ default: m.TemplatesPage })));

function CurrentPage() {
  const { page, params, diagnostics } = useNavigation();
  if (diagnostics) return <DiagnosticsPage />;
  // An editor opens the item named in the address ("?name="), or a new one without it. An empty
  // "?name=" is a stored template with an empty name, not a new one.
  const namedItem = params.get('name');
  const editedName = namedItem ?? '';
  switch (page) {
    case 'setup':
      return <SetupPage />;
    case 'settings':
      return <SettingsPage />;
    case 'scripts':
      return <ScriptsPage />;
    case 'scriptcreate':
      return <ScriptEditorPage key={editedName} currentName={editedName} />;
    case 'software':
      return <SoftwarePage />;
    case 'templates':
      return <TemplatesPage />;
    case 'templatecreate':
      return <TemplateEditorPage key={namedItem === null ? 'new' : `edit:${namedItem}`} currentName={namedItem} />;
    case 'flashusb':
      return <FlashUsbPage />;
    case 'olviagent':
      return <OlviAgentPage />;
  }
}

/** Shown while a screen's code loads (and in the shell painted before the scripts run). */
export function PageLoader() {
  return <Loader size="sm" aria-label="Loading page" />;
}

/** The window's frame: the navigation drawer (a burger menu on narrow windows) around `children`. */
export function ShellFrame({ children }: { children: ReactNode }) {
  const [opened, { toggle, close }] = useDisclosure(false);
  return (
    <AppShell
      navbar={{ width: 264, breakpoint: 'sm', collapsed: { mobile: !opened } }}
      header={{ height: { base: 56, sm: 0 } }}
      padding="lg"
    >
      <AppShell.Header hiddenFrom="sm">
        <Group h="100%" px="md" gap="sm">
          <Burger opened={opened} onClick={toggle} size="sm" aria-label="Toggle navigation" />
          <BrandMark />
        </Group>
      </AppShell.Header>
      <AppShell.Navbar>
        <NavDrawer onNavigate={close} />
      </AppShell.Navbar>
      <AppShell.Main>{children}</AppShell.Main>
    </AppShell>
  );
}

export function Shell() {
  useUpdateStatusWatch();
  useFlashStatusWatch();
  return (
    <ShellFrame>
      <Suspense fallback={<PageLoader />}>
        <CurrentPage />
      </Suspense>
      <UpdateNotice />
    </ShellFrame>
  );
}
