import { MantineProvider } from '@mantine/core';
import { ModalsProvider } from '@mantine/modals';
import { Notifications } from '@mantine/notifications';
import { FileBrowserHost } from './files/FileBrowserHost';
import { NavigationProvider } from './shell/navigation';
import { Shell } from './shell/Shell';
import { colorModeManager, defaultColorMode } from './theme/colorMode';
import { theme } from './theme/theme';

const colorSchemeManager = colorModeManager();

export function App() {
  return (
    <MantineProvider theme={theme} colorSchemeManager={colorSchemeManager} defaultColorScheme={defaultColorMode}>
      <ModalsProvider>
        <Notifications position="top-right" limit={5} />
        <FileBrowserHost />
        <NavigationProvider>
          <Shell />
        </NavigationProvider>
      </ModalsProvider>
    </MantineProvider>
  );
}
