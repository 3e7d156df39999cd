import { Alert, Badge, Button, Card, Group, PasswordInput, Stack, Text, Title } from '@mantine/core';
import { IconKey, IconShieldLock } from '@tabler/icons-react';
import { useEffect, useState, type FormEvent } from 'react';
import { ClearAgentApiKey, SaveAgentApiKey } from '../../api';
import { refreshApiKeyStatus, setApiKeyStatus, useApiKeyStatus } from '../../agent/apiKeyStatus';
import { useAction } from '../../hooks/useAction';
import { showSuccess } from '../../notify';

// Resolve true so a finished call is told apart from a failed one.
const saveKey = (key: string) => SaveAgentApiKey(key).then(() => true);
const clearKey = () => ClearAgentApiKey().then(() => true);

/** The "Olvi Agent" section: stores or removes the OpenRouter API key the assistant uses. */
export function AgentKeyCard() {
  const status = useApiKeyStatus();
  const [key, setKey] = useState('');
  const [save, saving] = useAction(saveKey, 'Failed to save Olvi Agent API key.');
  const [clear, clearing] = useAction(clearKey, 'Failed to remove Olvi Agent API key.');
  const saved = status === 'saved';

  useEffect(() => {
    void refreshApiKeyStatus();
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!key.trim()) return;
    if (!(await save(key))) return;
    setKey('');
    setApiKeyStatus('saved');
    showSuccess('Olvi Agent API key saved.');
  };

  const remove = async () => {
    if (!(await clear())) return;
    setApiKeyStatus('missing');
    showSuccess('Olvi Agent API key removed.');
  };

  return (
    <Card withBorder padding="lg" radius="lg" component="section" aria-labelledby="settings-agent-title">
      <Stack gap="md">
        <Group justify="space-between" align="center" wrap="wrap" gap="sm">
          <Stack gap={2}>
            <Title order={2} size="h4" id="settings-agent-title">
              Olvi Agent
            </Title>
            <Text size="sm" c="dimmed">
              Olvi Agent uses your OpenRouter API key to reach its language model.
            </Text>
          </Stack>
          {saved && (
            <Badge variant="light" color="teal" size="lg" leftSection={<IconKey size={14} />}>
              API Key Saved
            </Badge>
          )}
        </Group>
        <form onSubmit={(event) => void submit(event)}>
          <Group align="flex-end" gap="sm" wrap="wrap">
            <PasswordInput
              label="API Key"
              placeholder={saved ? 'Saved — paste a new key to replace it' : 'Paste your API key'}
              value={key}
              onChange={(event) => setKey(event.currentTarget.value)}
              autoComplete="off"
              spellCheck={false}
              style={{ flex: '1 1 16rem' }}
            />
            <Group gap="sm" wrap="nowrap">
              <Button type="submit" loading={saving} disabled={!key.trim() || clearing}>
                Save
              </Button>
              <Button variant="default" color="red" onClick={() => void remove()} loading={clearing} disabled={status === 'missing' || saving}>
                Clear
              </Button>
            </Group>
          </Group>
        </form>
        <Alert variant="light" color="yellow" icon={<IconShieldLock size={18} />}>
          Keep your API key private: do not share it or paste it into chats. Brevault stores it in the system's credential
          store and never gives it to the assistant itself.
        </Alert>
      </Stack>
    </Card>
  );
}
