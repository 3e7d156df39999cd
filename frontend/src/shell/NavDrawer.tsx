import { Badge, Box, Divider, NavLink, ScrollArea, Stack, Text } from '@mantine/core';
import {
  IconBook,
  IconFileCode,
  IconLifebuoy,
  IconPackage,
  IconRobot,
  IconSettings,
  IconTemplate,
  IconTool,
  IconUsb,
  type Icon,
} from '@tabler/icons-react';
import { openExternal, useInProgramWindow } from '../components/ExternalLink';
import { useFlashRun } from '../stores/flashRun';
import { links } from '../settings';
import { useUpdateStatus } from '../stores/updateStatusStore';
import { isUpdatePending } from '../update/updateView';
import { BrandMark } from './BrandMark';
import { navEntryFor, type PageId } from './pages';
import { useNavigation } from './navigation';

interface PageEntry {
  page: PageId;
  label: string;
  icon: Icon;
}

const groups: { title: string; entries: PageEntry[] }[] = [
  {
    title: 'Workflow',
    entries: [
      { page: 'setup', label: 'Setup', icon: IconTool },
      { page: 'scripts', label: 'Scripts', icon: IconFileCode },
      { page: 'software', label: 'Software', icon: IconPackage },
      { page: 'templates', label: 'Templates', icon: IconTemplate },
      { page: 'olviagent', label: 'Olvi Agent', icon: IconRobot },
    ],
  },
  { title: 'Deployment', entries: [{ page: 'flashusb', label: 'Flash USB', icon: IconUsb }] },
];

const utilities = [
  { label: 'Docs', url: links.docs, icon: IconBook },
  { label: 'Support', url: links.support, icon: IconLifebuoy },
];

function GroupTitle({ children }: { children: string }) {
  return (
    <Text size="xs" fw={700} c="dimmed" tt="uppercase" px="sm" pt="md" pb={4} style={{ letterSpacing: 0.6 }}>
      {children}
    </Text>
  );
}

export function NavDrawer({ onNavigate }: { onNavigate?: () => void }) {
  const { page, navigate } = useNavigation();
  const programWindow = useInProgramWindow();
  const active = navEntryFor(page);
  const { phase } = useFlashRun();
  // A read-back writes nothing: the badge says which of the two runs.
  const usbBadge = phase === 'running' ? 'Flashing' : phase === 'verifying' ? 'Verifying' : null;
  const updatePending = isUpdatePending(useUpdateStatus().status);

  const go = (target: PageId) => {
    navigate(target);
    onNavigate?.();
  };

  const pageLink = ({ page: target, label, icon: IconComponent }: PageEntry) => (
    <NavLink
      key={target}
      component="button"
      data-page={target}
      label={label}
      active={active === target}
      aria-current={active === target ? 'page' : undefined}
      leftSection={<IconComponent size={18} stroke={1.6} />}
      rightSection={
        target === 'flashusb' && usbBadge ? (
          <Badge size="xs" variant="filled" color="orange" data-testid="flash-nav-badge">
            {usbBadge}
          </Badge>
        ) : target === 'settings' && updatePending ? (
          <Badge size="xs" variant="filled" data-testid="update-nav-badge">
            Update
          </Badge>
        ) : undefined
      }
      onClick={() => go(target)}
      style={{ borderRadius: 'var(--mantine-radius-md)' }}
    />
  );

  return (
    <Stack h="100%" gap={0} component="nav" aria-label="Main navigation">
      <Box p="md" pb="xs" visibleFrom="sm">
        <BrandMark />
      </Box>
      <ScrollArea style={{ flex: 1 }} px="xs">
        {groups.map((group) => (
          <div key={group.title} role="group" aria-label={group.title}>
            <GroupTitle>{group.title}</GroupTitle>
            {group.entries.map(pageLink)}
          </div>
        ))}
        <div role="group" aria-label="Utilities">
          <GroupTitle>Utilities</GroupTitle>
          {/* In the window the system browser opens them; in a browser tab they are plain links. */}
          {utilities.map(({ label, url, icon: IconComponent }) =>
            programWindow ? (
              <NavLink
                key={label}
                component="button"
                label={label}
                leftSection={<IconComponent size={18} stroke={1.6} />}
                onClick={() => openExternal(url)}
                style={{ borderRadius: 'var(--mantine-radius-md)' }}
              />
            ) : (
              <NavLink
                key={label}
                component="a"
                href={url}
                target="_blank"
                rel="noopener noreferrer"
                label={label}
                leftSection={<IconComponent size={18} stroke={1.6} />}
                style={{ borderRadius: 'var(--mantine-radius-md)' }}
              />
            ),
          )}
        </div>
      </ScrollArea>
      <Divider />
      <Box p="xs">{pageLink({ page: 'settings', label: 'Settings', icon: IconSettings })}</Box>
    </Stack>
  );
}
