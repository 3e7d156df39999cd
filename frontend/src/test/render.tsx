import { MantineProvider, type MantineColorScheme, type MantineColorSchemeManager } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import { theme } from '../theme/theme';

export function renderWithMantine(
  ui: ReactElement,
  colorSchemeManager?: MantineColorSchemeManager,
  defaultColorScheme: MantineColorScheme = 'dark',
) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <MantineProvider
      theme={theme}
      env="test"
      colorSchemeManager={colorSchemeManager}
      defaultColorScheme={defaultColorScheme}
    >
      {children}
    </MantineProvider>
  );
  return render(ui, { wrapper });
}
