import { Box, Text } from '@mantine/core';
import { useLayoutEffect, useRef } from 'react';
import { isNearBottom, maxLogLines } from './logLines';

interface Props {
  lines: readonly string[];
  height?: number;
  label: string;
  emptyText?: string;
}

/**
 * Output of a running tool. Shows the last 500 lines and keeps the newest in view unless the
 * user has scrolled up to read.
 */
export function LogPane({ lines, height = 220, label, emptyText = 'No output yet.' }: Props) {
  const viewRef = useRef<HTMLDivElement>(null);
  const followRef = useRef(true);
  const shown = lines.length > maxLogLines ? lines.slice(lines.length - maxLogLines) : lines;

  useLayoutEffect(() => {
    const view = viewRef.current;
    if (view && followRef.current) view.scrollTop = view.scrollHeight;
  }, [shown]);

  return (
    <Box
      ref={viewRef}
      role="log"
      aria-label={label}
      aria-live="polite"
      tabIndex={0}
      onScroll={(event) => {
        followRef.current = isNearBottom(event.currentTarget);
      }}
      h={height}
      p="xs"
      style={{
        overflowY: 'auto',
        borderRadius: 'var(--mantine-radius-md)',
        border: '1px solid var(--mantine-color-default-border)',
        background: 'light-dark(var(--mantine-color-gray-0), var(--mantine-color-dark-8))',
        fontFamily: 'var(--mantine-font-family-monospace)',
        fontSize: 12,
        lineHeight: 1.5,
        whiteSpace: 'pre-wrap',
        wordBreak: 'break-word',
      }}
    >
      {shown.length === 0 ? (
        <Text size="xs" c="dimmed">
          {emptyText}
        </Text>
      ) : (
        shown.map((line, index) => <div key={index}>{line}</div>)
      )}
    </Box>
  );
}
