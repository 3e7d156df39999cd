import { AppShell, Burger, Group } from '@mantine/core';
import { useDisclosure } from '@mantine/hooks';
import { ComingSoon } from '../pages/ComingSoon';
import { DiagnosticsPage } from '../pages/DiagnosticsPage';
import { SettingsPage } from '../pages/SettingsPage';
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
  const { page, diagnostics } = useNavigation();
  if (diagnostics) return <DiagnosticsPage />;
  if (page === 'settings') return <SettingsPage />;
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
