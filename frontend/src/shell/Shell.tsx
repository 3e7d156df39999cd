import { AppShell, Burger, Group, Loader } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { Suspense, type ReactNode } from 'react';
import { useFlashStatusWatch } from '../flash/flashStatusWatch';
import { SetupPage as FirstScreen } from '../pages/setup/SetupPage';
import { UpdateNotice } from '../update/UpdateNotice';
import { useUpdateStatusWatch } from '../stores/updateStatusStore';
import { BrandMark } from './BrandMark';
import { NavDrawer } from './NavDrawer';
import { readLocation, useNavigation } from './navigation';
import { SessionEndedBanner } from './SessionEnded';
import { includedPage, pageModule } from './pageModule';
import type { PageId } from './pages';

// Each screen is its own chunk, loaded when it first opens: the shell paints without waiting for
// the code editor, drag and drop or the file browser. Setup, the screen a fresh window opens on,
// is the exception: as a chunk of its own it took a second round of requests (two dozen small
// files, each compiled apart) before the first screen could render. Any other screen in the
// address is preloaded before the first render (see `preloadOpenPage`).
const screens = {
  diagnostics: pageModule(() => import('../pages/DiagnosticsPage').then((m) => m.DiagnosticsPage)),
  flashusb: pageModule(() => import('../pages/flash/FlashUsbPage').then((m) => m.FlashUsbPage)),
  olviagent: pageModule(() => import('../pages/agent/OlviAgentPage').then((m) => m.OlviAgentPage)),
  scriptcreate: pageModule(() => import('../pages/scripts/ScriptEditorPage').then((m) => m.ScriptEditorPage)),
  scripts: pageModule(() => import('../pages/scripts/ScriptsPage').then((m) => m.ScriptsPage)),
  settings: pageModule(() => import('../pages/SettingsPage').then((m) => m.SettingsPage)),
  software: pageModule(() => import('../pages/software/SoftwarePage').then((m) => m.SoftwarePage)),
  setup: includedPage(FirstScreen),
  templatecreate: pageModule(() => import('../pages/templates/TemplateEditorPage').then((m) => m.TemplateEditorPage)),
  templates: pageModule(() => import('../pages/templates/TemplatesPage').then((m) => m.TemplatesPage)),
} satisfies Record<PageId | 'diagnostics', { preload: () => Promise<void> }>;

const DiagnosticsPage = screens.diagnostics.Component;
const FlashUsbPage = screens.flashusb.Component;
const OlviAgentPage = screens.olviagent.Component;
const ScriptEditorPage = screens.scriptcreate.Component;
const ScriptsPage = screens.scripts.Component;
const SettingsPage = screens.settings.Component;
const SoftwarePage = screens.software.Component;
const SetupPage = screens.setup.Component;
const TemplateEditorPage = screens.templatecreate.Component;
const TemplatesPage = screens.templates.Component;

/** Fetches the code of the screen the address opens; never fails (the screen then loads as usual). */
export function preloadOpenPage(): Promise<void> {
  const { page, diagnostics } = readLocation();
  return screens[diagnostics ? 'diagnostics' : page].preload().catch(() => undefined);
}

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

export function Shell({ sessionEnded = false }: { sessionEnded?: boolean }) {
  useUpdateStatusWatch();
  useFlashStatusWatch();
  return (
    <ShellFrame>
      {sessionEnded && <SessionEndedBanner />}
      <Suspense fallback={<PageLoader />}>
        <CurrentPage />
      </Suspense>
      <UpdateNotice />
    </ShellFrame>
  );
}
