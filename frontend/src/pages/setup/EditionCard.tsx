import { Button, Group, Loader, Select, Stack, Text } from '@mantine/core';
import { IconCheck } from '@tabler/icons-react';
import { useState } from 'react';
import { SelectWimImage, errorText, type EditionSelectionStatus, type WimImageInfo } from '../../api';
import { ErrorNote } from './ErrorNote';
import { editionOptions, fallbacks } from './setupLogic';
import { StepCard } from './StepCard';

interface Props {
  prepared: boolean;
  images: WimImageInfo[];
  imagesLoading: boolean;
  imagesError: string | null;
  edition: EditionSelectionStatus;
  /** The index chosen earlier in this run of the program, 0 when none. */
  selectedIndex: number;
  /** Another operation works on the image: no selection may start. */
  locked: boolean;
  readOnly: boolean;
  onSelected: (edition: EditionSelectionStatus) => void;
}

/** Step 2: one edition of install.wim becomes the image that goes on the USB drive. */
export function EditionCard(props: Props) {
  const { prepared, images, imagesLoading, imagesError, edition, selectedIndex, locked, readOnly, onSelected } = props;
  // undefined: untouched, so the earlier choice shows; null: cleared after a failure.
  const [choice, setChoice] = useState<string | null | undefined>(undefined);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const options = editionOptions(images);
  const remembered = options.some((option) => option.value === String(selectedIndex)) ? String(selectedIndex) : null;
  const value = choice === undefined ? remembered : options.some((option) => option.value === choice) ? choice : null;

  const apply = async () => {
    if (value === null) return;
    const label = options.find((option) => option.value === value)?.label ?? '';
    setApplying(true);
    setError(null);
    try {
      await SelectWimImage(Number(value));
      setChoice(value);
      onSelected({ editionSelected: true, displayName: label });
    } catch (failure) {
      setError(errorText(failure, fallbacks.selectEdition));
      setChoice(null);
    } finally {
      setApplying(false);
    }
  };

  let body;
  if (!prepared) {
    body = (
      <Text c="dimmed" size="sm">
        Import and extract a Windows 11 ISO in Step 1 to choose its edition.
      </Text>
    );
  } else if (imagesLoading && images.length === 0) {
    body = (
      <Group gap="sm">
        <Loader size="sm" />
        <Text size="sm">Loading available editions...</Text>
      </Group>
    );
  } else {
    body = (
      <Stack gap="sm">
        <Group align="flex-end" gap="sm">
          <Select
            label="Edition"
            placeholder="Choose an edition"
            data={options}
            value={value}
            onChange={(next) => {
              setChoice(next);
              setError(null);
            }}
            disabled={readOnly || applying || options.length === 0}
            allowDeselect={false}
            style={{ flex: 1, minWidth: 240 }}
          />
          <Button
            onClick={() => void apply()}
            disabled={readOnly || locked || applying || value === null}
            leftSection={applying ? <Loader size={14} /> : <IconCheck size={16} />}
          >
            {applying ? 'Applying...' : 'Select Edition'}
          </Button>
        </Group>
        {edition.editionSelected && edition.displayName !== '' && !applying && (
          <Text size="sm">
            Selected Edition:{' '}
            <Text span fw={600} data-testid="selected-edition">
              {edition.displayName}
            </Text>
          </Text>
        )}
        {imagesError !== null && <ErrorNote>{imagesError}</ErrorNote>}
      </Stack>
    );
  }

  return (
    <StepCard step={2} title="Select Windows Edition">
      {body}
      {error !== null && <ErrorNote onClose={() => setError(null)}>{error}</ErrorNote>}
    </StepCard>
  );
}
