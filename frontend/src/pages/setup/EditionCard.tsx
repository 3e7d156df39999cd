import { Alert, Button, Group, Loader, Select, Stack, Text } from '@mantine/core';
import { IconArrowRight, IconCheck, IconCircleCheck } from '@tabler/icons-react';
import { useState } from 'react';
import { errorText, type EditionSelectionStatus, type WimImageInfo } from '../../api';
import { ErrorNote } from '../../components/ErrorNote';
import { ProgressWithPercent } from '../../components/ProgressWithPercent';
import { timeLeftText } from './isoJob';
import { editionOptions, fallbacks } from './setupLogic';
import { selectEdition, useSetupOperations, type SetupOperations } from '../../stores/setupOperations';
import { useNavigation } from '../../shell/navigation';
import { StepCard } from '../../components/StepCard';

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
  /** Why no other edition can be chosen for this image at all, when that is so. */
  fixedNote: string | null;
  readOnly: boolean;
  onSelected: (edition: EditionSelectionStatus) => void;
}

/** The running export: wimlib's percent and the time left, as the import shows them. */
function ExportProgress({ operations }: { operations: SetupOperations }) {
  const { selectLabel, selectPercent, selectFirst, selectLatest } = operations;
  const timeLeft = timeLeftText(selectFirst, selectLatest, 100);
  return (
    <Stack gap={4}>
      <ProgressWithPercent value={selectPercent} running label={`Applying ${selectLabel || 'the edition'}`} />
      <Text size="xs" c="dimmed" mih={18} aria-live="polite">
        {timeLeft || 'Exporting the edition from the full image…'}
      </Text>
    </Stack>
  );
}

/** Step 2: one edition of install.wim becomes the image that goes on the USB drive. */
export function EditionCard(props: Props) {
  const { prepared, images, imagesLoading, imagesError, edition, selectedIndex, locked, readOnly } = props;
  const { fixedNote, onSelected } = props;
  // undefined: untouched, so the earlier choice shows; null: cleared after a failure.
  const [choice, setChoice] = useState<string | null | undefined>(undefined);
  // Kept outside the card: the export goes on when the screen is left, and shows when it is back.
  const operations = useSetupOperations();
  const applying = operations.selecting;
  const [error, setError] = useState<string | null>(null);

  const { navigate } = useNavigation();
  const options = editionOptions(images);
  // The edition install.wim holds now: by the index chosen in this run, else by its name.
  const applied = edition.editionSelected
    ? (options.find((option) => option.value === String(selectedIndex)) ??
      options.find((option) => option.label === edition.displayName) ??
      null)
    : null;
  const value =
    choice === undefined
      ? (applied?.value ?? null)
      : options.some((option) => option.value === choice)
        ? choice
        : null;
  const changed = value !== null && value !== applied?.value;

  const apply = async () => {
    if (value === null) return;
    const label = options.find((option) => option.value === value)?.label ?? '';
    setError(null);
    try {
      await selectEdition(Number(value), label);
      setChoice(value);
      onSelected({ editionSelected: true, displayName: label });
    } catch (failure) {
      setError(errorText(failure, fallbacks.selectEdition));
      setChoice(null);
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
            disabled={readOnly || locked || applying || !changed}
            variant={changed ? 'filled' : 'default'}
            leftSection={applying ? <Loader size={14} /> : <IconCheck size={16} />}
          >
            {applying ? 'Applying...' : 'Select edition'}
          </Button>
        </Group>
        {applying && <ExportProgress operations={operations} />}
        {edition.editionSelected && edition.displayName !== '' && !applying && (
          <Group gap={6} wrap="nowrap">
            <IconCircleCheck size={18} color="var(--mantine-color-teal-6)" aria-hidden />
            <Text size="sm">
              Selected Edition:{' '}
              <Text span fw={600} data-testid="selected-edition">
                {edition.displayName}
              </Text>
            </Text>
          </Group>
        )}
        {fixedNote !== null && (
          <Text size="sm" c="dimmed">
            {fixedNote}
          </Text>
        )}
        {changed && !applying && fixedNote === null && (
          <Text size="sm" c="dimmed" data-testid="edition-pending">
            {edition.editionSelected
              ? `Select edition to use ${options.find((option) => option.value === value)?.label ?? ''} instead.`
              : 'Select edition to use this edition on the USB drive.'}
          </Text>
        )}
        {edition.editionSelected && !changed && !applying && (
          <Alert color="teal" variant="light" icon={<IconCircleCheck size={18} />} data-testid="image-ready">
            <Group justify="space-between" gap="sm">
              <Text size="sm">The Windows image is ready. Next, make the USB drive.</Text>
              <Button
                size="xs"
                variant="light"
                rightSection={<IconArrowRight size={14} />}
                onClick={() => navigate('flashusb')}
              >
                Go to Flash USB
              </Button>
            </Group>
          </Alert>
        )}
        {imagesError !== null && <ErrorNote>{imagesError}</ErrorNote>}
      </Stack>
    );
  }

  return (
    <StepCard step={2} title="Select Windows Edition" done={prepared && edition.editionSelected}>
      {body}
      {error !== null && <ErrorNote onClose={() => setError(null)}>{error}</ErrorNote>}
    </StepCard>
  );
}
