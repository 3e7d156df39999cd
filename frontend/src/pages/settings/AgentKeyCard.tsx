import { Alert, Badge, Button, Card, Code, Group, PasswordInput, Stack, Text, Title } from '@mantine/core';
import { IconFileLock, IconKey, IconShieldLock } from '@tabler/icons-react';
import { useCallback, useEffect, useState, type FormEvent } from 'react';
import {
  ClearAgentApiKey,
  GetAgentApiKeyStatus,
  SaveAgentApiKey,
  SaveAgentApiKeyToFile,
  errorText,
  type AgentApiKeyStatus,
} from '../../api';
import { refreshApiKeyStatus, setApiKeyStatus, useApiKeyStatus } from '../../stores/apiKeyStatus';
import { ErrorNote } from '../../components/ErrorNote';
import { useAction } from '../../hooks/useAction';
import { showSuccess } from '../../notify';

const saveFallback = 'Failed to save Olvi Agent API key.';

// Where the key is kept; unknown (null) when the service cannot say.
const readWhere = () =>
  GetAgentApiKeyStatus().then(
    (answer) => answer ?? null,
    () => null,
  );

// Resolve true so a finished call is told apart from a failed one.
const clearKey = () => ClearAgentApiKey().then(() => true);

function StorageNote({ where }: { where: AgentApiKeyStatus }) {
  if (where.storage === 'file') {
    return (
      <Text size="sm" c="dimmed" data-testid="agent-key-storage">
        Kept in a file only your user account can read: <Code>{where.keyFile}</Code>
      </Text>
    );
  }
  if (where.storage === 'keyring') {
    return (
      <Text size="sm" c="dimmed" data-testid="agent-key-storage">
        Kept in the system keyring.
      </Text>
    );
  }
  return null;
}

function FileOffer({ keyFile, disabled, saving, onSave }: { keyFile: string; disabled: boolean; saving: boolean; onSave: () => void }) {
  return (
    <Alert variant="light" color="blue" icon={<IconFileLock size={18} />} title="Keep the key in a file instead?">
      <Stack gap="xs">
        <Text size="sm">
          Brevault can keep the key in a file that only your user account can read{keyFile ? ':' : '.'}{' '}
          {keyFile && <Code>{keyFile}</Code>}
        </Text>
        <Text size="sm">
          The file is not encrypted: anyone who can read your files or your backups can read the key. A keyring would keep it
          encrypted.
        </Text>
        <Group>
          <Button variant="light" onClick={onSave} loading={saving} disabled={disabled}>
            Keep the key in a file
          </Button>
        </Group>
      </Stack>
    </Alert>
  );
}

/** The "Olvi Agent" section: stores or removes the OpenRouter API key the assistant uses. */
export function AgentKeyCard() {
  const status = useApiKeyStatus();
  const [key, setKey] = useState('');
  const [where, setWhere] = useState<AgentApiKeyStatus | null>(null);
  // A failed save stays in the card, with the offer of a key file, until a save works or the user
  // dismisses it.
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [clear, clearing] = useAction(clearKey, 'Failed to remove Olvi Agent API key.');
  const saved = status === 'saved';

  const reloadWhere = useCallback(async () => setWhere(await readWhere()), []);

  useEffect(() => {
    void refreshApiKeyStatus();
    let live = true;
    void readWhere().then((answer) => {
      if (live) setWhere(answer);
    });
    return () => {
      live = false;
    };
  }, []);

  const store = async (save: (key: string) => Promise<void>) => {
    setSaving(true);
    try {
      await save(key);
    } catch (error) {
      setFailure(errorText(error, saveFallback));
      return;
    } finally {
      setSaving(false);
    }
    setFailure(null);
    setKey('');
    setApiKeyStatus('saved');
    void reloadWhere();
    showSuccess('Olvi Agent API key saved.');
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (key.trim()) void store(SaveAgentApiKey);
  };

  const remove = async () => {
    if (!(await clear())) return;
    setApiKeyStatus('missing');
    void reloadWhere();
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
        {saved && where && <StorageNote where={where} />}
        <form onSubmit={submit}>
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
        {failure !== null && (
          <>
            <ErrorNote title="The API key was not saved" onClose={() => setFailure(null)}>
              {failure}
            </ErrorNote>
            <FileOffer
              keyFile={where?.keyFile ?? ''}
              disabled={!key.trim() || clearing}
              saving={saving}
              onSave={() => void store(SaveAgentApiKeyToFile)}
            />
          </>
        )}
        <Alert variant="light" color="yellow" icon={<IconShieldLock size={18} />}>
          Keep your API key private: do not share it or paste it into chats. Brevault keeps it in the system&apos;s keyring, or in
          a file only you can read if you choose so, and never gives it to the assistant itself.
        </Alert>
      </Stack>
    </Card>
  );
}
