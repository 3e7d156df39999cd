import { Button, SimpleGrid, Stack, Text, Title } from '@mantine/core';
import { IconSparkles } from '@tabler/icons-react';
import { suggestionPrompts } from '../../agent/composer';
import { BrandLogo } from '../../shell/BrandMark';

/** What an empty chat shows: who Olvi is and four ways to begin. */
export function EmptyChatHero({ onPick, disabled }: { onPick: (prompt: string) => void; disabled: boolean }) {
  return (
    <Stack align="center" justify="center" gap="lg" py="xl" mih="100%">
      <BrandLogo size={56} />
      <Stack gap={4} align="center">
        <Title order={2} size="h3">
          Olvi Agent
        </Title>
        <Text c="dimmed" ta="center">
          Olvi sets up Brevault so you can deploy machines fast.
        </Text>
      </Stack>
      <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm" w="100%" maw="40rem">
        {suggestionPrompts.map((prompt) => (
          <Button
            key={prompt}
            variant="default"
            radius="md"
            h="auto"
            py="sm"
            justify="flex-start"
            leftSection={<IconSparkles size={16} />}
            styles={{ label: { whiteSpace: 'normal', textAlign: 'left' } }}
            disabled={disabled}
            onClick={() => onPick(prompt)}
          >
            {prompt}
          </Button>
        ))}
      </SimpleGrid>
    </Stack>
  );
}
