import { AppShell, Burger, Group } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { ComingSoon } from '../pages/ComingSoon';
import { DiagnosticsPage } from '../pages/DiagnosticsPage';
import { ScriptEditorPage } from '../pages/scripts/ScriptEditorPage';
import { ScriptsPage } from '../pages/scripts/ScriptsPage';
import { SettingsPage } from '../pages/SettingsPage';
import { SetupPage } from '../pages/setup/SetupPage';
import { TemplateEditorPage } from '../pages/templates/TemplateEditorPage';
import { TemplatesPage } from '../pages/templates/TemplatesPage';
import { BrandMark } from './BrandMark';
import { NavDrawer } from './NavDrawer';
import { useNavigation } from './navigation';
import type { PageId } from './pages';

const pageTitles: Record<PageId, string> = {
  setup: 'Setup Deployment',
  scripts: 'Scripts',
  scriptcreate: 'Script',
  templates: 'Deployment Templates',
  templatecreate: 'Deployment Template',
  olviagent: 'Olvi Agent',
  flashusb: 'Flash USB',
  settings: 'Settings',
};

function CurrentPage() {
  const { page, params, diagnostics } = useNavigation();
  if (diagnostics) return <DiagnosticsPage />;
  // An editor opens the item named in the address ("?name="), or a new one without it.
  const editedName = params.get('name') ?? '';
  switch (page) {
    case 'setup':
      return <SetupPage />;
    case 'settings':
      return <SettingsPage />;
    case 'scripts':
      return <ScriptsPage />;
    case 'scriptcreate':
      return <ScriptEditorPage key={editedName} currentName={editedName} />;
    case 'templates':
      return <TemplatesPage />;
    case 'templatecreate':
      return <TemplateEditorPage key={editedName} currentName={editedName} />;
  }
  return <ComingSoon title={pageTitles[page]} />;
}

export function Shell() {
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
      <AppShell.Main>
        <CurrentPage />
      </AppShell.Main>
    </AppShell>
  );
}
