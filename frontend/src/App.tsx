import { MantineProvider } from '@mantine/core';
import { ModalsProvider } from '@mantine/modals';
import { Notifications } from '@mantine/notifications';
import { FileBrowserHost } from './files/FileBrowserHost';
import { NavigationProvider } from './shell/navigation';
import { SessionEnded, useSessionEnded } from './shell/SessionEnded';
import { Shell } from './shell/Shell';
import { colorModeManager, defaultColorMode } from './theme/colorMode';
import { theme } from './theme/theme';

const colorSchemeManager = colorModeManager();

export function App() {
  const sessionEnded = useSessionEnded();
  return (
    <MantineProvider theme={theme} colorSchemeManager={colorSchemeManager} defaultColorScheme={defaultColorMode}>
      <ModalsProvider>
        {/* Top centre: clear of the headings' Create buttons and the editors' Save. */}
        <Notifications position="top-center" limit={5} />
        {sessionEnded ? (
          <SessionEnded />
        ) : (
          <>
            <FileBrowserHost />
            <NavigationProvider>
              <Shell />
            </NavigationProvider>
          </>
        )}
      </ModalsProvider>
    </MantineProvider>
  );
}
