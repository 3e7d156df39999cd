import { TextInput } from '@mantine/core';
import { maxNameLength, nameFieldError } from '../library/names';
import { fieldError } from './fieldError';

interface LibraryNameFieldProps {
  label: string;
  placeholder: string;
  value: string;
  /** The message of a refused Save, shown until the name is edited. */
  refusal: string | null;
  onChange: (name: string) => void;
  onEdited: () => void;
  disabled: boolean;
}

/** The name of a script or template: the shared naming rule shown as it is typed. */
export function LibraryNameField({ label, placeholder, value, refusal, onChange, onEdited, disabled }: LibraryNameFieldProps) {
  return (
    <TextInput
      label={label}
      placeholder={placeholder}
      value={value}
      maxLength={maxNameLength}
      onChange={(event) => {
        onChange(event.currentTarget.value);
        onEdited();
      }}
      error={fieldError(refusal, nameFieldError(value))}
      disabled={disabled}
    />
  );
}
