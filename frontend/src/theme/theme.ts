import { createTheme, Modal, Notification, type CSSVariablesResolver, type MantineColorsTuple } from '@mantine/core';

// The dark palette ends in the window's own background colour (#06070F), so the page and the
// native window agree while loading.
const dark: MantineColorsTuple = [
  '#c9cbd6',
  '#a6a9b8',
  '#7d8194',
  '#4f5468',
  '#353a4d',
  '#23273a',
  '#151828',
  '#06070f',
  '#05060c',
  '#030408',
];

const brand: MantineColorsTuple = [
  '#e8f1ff',
  '#d0e0ff',
  '#a0bdfb',
  '#6c98f7',
  '#4279f3',
  '#2865f1',
  '#185bf1',
  '#074bd7',
  '#0042c1',
  '#0039ab',
];

export const theme = createTheme({
  primaryColor: 'brand',
  colors: { brand, dark },
  defaultRadius: 'md',
  fontFamily:
    'Inter, "Segoe UI", system-ui, -apple-system, "Helvetica Neue", Arial, "Noto Sans", sans-serif',
  headings: { fontWeight: '650' },
  cursorType: 'pointer',
  // Icon-only close buttons need a name for screen readers; dialogs give the focus back to what
  // opened them (Mantine's returnFocus, kept on).
  components: {
    Modal: Modal.extend({ defaultProps: { closeButtonProps: { 'aria-label': 'Close dialog' }, returnFocus: true } }),
    Notification: Notification.extend({ defaultProps: { closeButtonProps: { 'aria-label': 'Dismiss notification' } } }),
  },
});

// Mantine's dark disabled button (dark-3 on dark-6) reads at 2.3:1; a lighter label brings it to
// the 3:1 a control's text needs while it still looks off beside an enabled one.
export const cssVariablesResolver: CSSVariablesResolver = (current) => ({
  variables: {},
  light: {},
  dark: {
    '--mantine-color-disabled': current.colors.dark[6],
    '--mantine-color-disabled-color': current.colors.dark[2],
  },
});
