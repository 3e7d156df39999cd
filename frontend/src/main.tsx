import '@mantine/core/styles.css';
import '@mantine/notifications/styles.css';
import './theme/focus.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { preloadOpenPage } from './shell/Shell';

// The pre-rendered shell stays on screen until the screen in the address has its code, so that
// React's first commit already shows it.
void preloadOpenPage().then(() =>
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
