import { ActionIcon, Button, Group, PasswordInput, Select, Stack, Text, TextInput, Tooltip } from '@mantine/core';
import { IconPlus, IconTrash } from '@tabler/icons-react';
import type { Account } from '../../api';
import {
  accountTypes,
  maxPasswordLength,
  maxUsernameLength,
  passwordError,
  usernameError,
} from '../../library/accounts';

export interface AccountRow extends Account {
  key: string;
  /** Errors show once the user has left a field of the row or tried to save. */
  touched: boolean;
  showPassword: boolean;
}

interface Props {
  rows: AccountRow[];
  disabled: boolean;
  /** The rule about the whole list (an administrator is required), shown under it. */
  error: string | null;
  onChange: (key: string, change: Partial<AccountRow>) => void;
  onAdd: () => void;
  onRemove: (key: string) => void;
}

function AccountFields({
  row,
  index,
  disabled,
  onChange,
  onRemove,
}: Omit<Props, 'rows' | 'onAdd' | 'error'> & { row: AccountRow; index: number }) {
  const change = (part: Partial<AccountRow>) => onChange(row.key, part);
  const touch = () => change({ touched: true });
  return (
    <Group align="flex-start" gap="sm" wrap="nowrap" role="group" aria-label={`Account ${index + 1}`}>
      <TextInput
        label="Username"
        style={{ flex: 1 }}
        value={row.username}
        maxLength={maxUsernameLength}
        disabled={disabled}
        onChange={(event) => change({ username: event.currentTarget.value })}
        onBlur={touch}
        error={row.touched ? usernameError(row.username) : null}
      />
      <PasswordInput
        label="Password"
        style={{ flex: 1 }}
        value={row.password}
        maxLength={maxPasswordLength}
        disabled={disabled}
        visible={row.showPassword}
        onVisibilityChange={(showPassword) => change({ showPassword })}
        visibilityToggleButtonProps={{
          'aria-label': row.showPassword ? 'Hide password' : 'Show password',
          tabIndex: 0,
        }}
        onChange={(event) => change({ password: event.currentTarget.value })}
        onBlur={touch}
        error={row.touched ? passwordError(row.password) : null}
      />
      <Select
        label="Account Type"
        w={170}
        data={[...accountTypes]}
        value={row.accountType}
        allowDeselect={false}
        disabled={disabled}
        onChange={(value) => change({ accountType: value ?? 'Administrator' })}
      />
      <Tooltip label="Remove account">
        <ActionIcon
          variant="subtle"
          color="red"
          mt={28}
          aria-label={`Remove account ${index + 1}`}
          disabled={disabled}
          onClick={() => onRemove(row.key)}
        >
          <IconTrash size={16} />
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}

export function AccountsField({ rows, disabled, error, onChange, onAdd, onRemove }: Props) {
  return (
    <Stack gap="sm">
      <div>
        <Text fw={600}>User Accounts</Text>
        <Text size="sm" c="dimmed">
          Configure accounts for the Windows deployment. At least one administrator account is required.
        </Text>
      </div>
      {rows.map((row, index) => (
        <AccountFields
          key={row.key}
          row={row}
          index={index}
          disabled={disabled}
          onChange={onChange}
          onRemove={onRemove}
        />
      ))}
      {error !== null && (
        <Text size="sm" c="red" role="alert" id="accounts-error" data-testid="accounts-error">
          {error}
        </Text>
      )}
      <Group>
        <Button
          variant="light"
          size="xs"
          leftSection={<IconPlus size={16} />}
          onClick={onAdd}
          disabled={disabled}
          aria-describedby={error !== null ? 'accounts-error' : undefined}
          // With no administrator left, Save sends the focus here.
          data-invalid-field={error !== null || undefined}
        >
          Add account
        </Button>
      </Group>
    </Stack>
  );
}
