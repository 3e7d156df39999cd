// The global notification area: every failed call ends here with the service's text or the
// screen's fallback.
import { notifications } from '@mantine/notifications';
import { ApiError, errorText } from './api';
import { refusedStatus } from './client/session';

export function showError(error: unknown, fallback: string): void {
  // A refused session is said once, by the "Session ended" notice, not by every call after it.
  if (error instanceof ApiError && error.status === refusedStatus) return;
  notifications.show({ color: 'red', title: 'Something went wrong', message: errorText(error, fallback), autoClose: 8000 });
}

export function showSuccess(message: string): void {
  notifications.show({ color: 'teal', message, autoClose: 4000 });
}
