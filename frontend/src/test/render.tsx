import { MantineProvider, type MantineColorSchemeManager } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import { theme } from '../theme/theme';

export function renderWithMantine(ui: ReactElement, colorSchemeManager?: MantineColorSchemeManager) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <MantineProvider theme={theme} env="test" colorSchemeManager={colorSchemeManager} defaultColorScheme="dark">
      {children}
    </MantineProvider>
  );
  return render(ui, { wrapper });
}
