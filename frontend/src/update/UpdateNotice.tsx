import { Affix, Button, Notification, Text, Transition } from '@mantine/core';
import { IconDownload } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { useNavigation } from '../shell/navigation';
import { dismissUpdateNotice, useUpdateStatus } from '../stores/updateStatusStore';
import { availableVersion, noticeText, noticeVersion, updateTexts } from './updateView';

/**
 * The lower-right notice of an available update. Closing it, following it, or opening Settings
 * while that version is available dismisses the version for this window.
 */
export function UpdateNotice() {
  const { page, navigate } = useNavigation();
  const { status, dismissed } = useUpdateStatus();
  const available = availableVersion(status);
  const version = noticeVersion(status, dismissed);
  // Kept while the notice slides out, so its text does not vanish first.
  const [shown, setShown] = useState(version ?? '');
  if (version !== null && version !== shown) setShown(version);

  useEffect(() => {
    if (page === 'settings' && available !== null) dismissUpdateNotice(available);
  }, [page, available]);

  return (
    <Affix position={{ bottom: 20, right: 20 }} zIndex={300}>
      <Transition mounted={version !== null && page !== 'settings'} transition="slide-up" duration={200}>
        {(style) => (
          <Notification
            style={{ ...style, width: 360, maxWidth: 'calc(100vw - 40px)' }}
            withBorder
            radius="md"
            icon={<IconDownload size={18} />}
            title="Update available"
            onClose={() => dismissUpdateNotice(shown)}
            data-testid="update-notice"
          >
            <Text size="sm">{noticeText(shown)}</Text>
            <Button
              size="xs"
              variant="light"
              mt="xs"
              onClick={() => {
                dismissUpdateNotice(shown);
                navigate('settings');
              }}
            >
              {updateTexts.goToSettings}
            </Button>
          </Notification>
        )}
      </Transition>
    </Affix>
  );
}
