import { MantineProvider } from '@mantine/core';
import { ModalsProvider } from '@mantine/modals';
import { Notifications } from '@mantine/notifications';
import { FileBrowserHost } from './files/FileBrowserHost';
import { useSessionEnded } from './hooks/useSessionEnded';
import { NavigationProvider, useUnsavedWork } from './shell/navigation';
import { SessionEnded } from './shell/SessionEnded';
import { Shell } from './shell/Shell';
import { colorModeManager, defaultColorMode } from './theme/colorMode';
import { cssVariablesResolver, theme } from './theme/theme';

const colorSchemeManager = colorModeManager();

/**
 * The screens, or the "Session ended" screen once the program refused this page. An editor with
 * unsaved text keeps its page (under a notice) until the user leaves it, so nothing typed is lost.
 */
function Screens() {
  const sessionEnded = useSessionEnded();
  const unsaved = useUnsavedWork();
  if (sessionEnded && !unsaved) return <SessionEnded />;
  return (
    <>
      <FileBrowserHost />
      <Shell sessionEnded={sessionEnded} />
    </>
  );
}

export function App() {
  return (
    <MantineProvider
      theme={theme}
      cssVariablesResolver={cssVariablesResolver}
      colorSchemeManager={colorSchemeManager} defaultColorScheme={defaultColorMode}>
      <ModalsProvider>
        {/* Bottom centre: clear of the page titles, the headings' Create buttons and the editors' Save. */}
        <Notifications position="bottom-center" limit={5} />
        <NavigationProvider>
          <Screens />
        </NavigationProvider>
      </ModalsProvider>
    </MantineProvider>
  );
}
