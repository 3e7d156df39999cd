import { Button, Stack } from '@mantine/core';
import { IconChevronDown, IconChevronRight } from '@tabler/icons-react';
import { useState } from 'react';
import { LogPane } from '../../components/LogPane';

interface Props {
  lines: readonly string[];
  showLabel: string;
  hideLabel: string;
  paneLabel: string;
}

/** A tool's output behind a "Show …" / "Hide …" toggle. */
export function CollapsibleLog({ lines, showLabel, hideLabel, paneLabel }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <Stack gap="xs">
      <Button
        variant="subtle"
        size="compact-sm"
        style={{ alignSelf: 'flex-start' }}
        leftSection={open ? <IconChevronDown size={14} /> : <IconChevronRight size={14} />}
        onClick={() => setOpen(!open)}
        aria-expanded={open}
      >
        {open ? hideLabel : showLabel}
      </Button>
      {/* Mounted only while open, so it starts at the newest line. */}
      {open && <LogPane lines={lines} label={paneLabel} />}
    </Stack>
  );
}
