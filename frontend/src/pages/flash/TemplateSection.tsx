import { Group, Loader, MultiSelect, Text } from '@mantine/core';
import { ErrorNote } from '../../components/ErrorNote';
import { StepCard } from '../../components/StepCard';
import { texts } from './flashLogic';
import type { TemplateNames } from './useTemplateNames';

interface Props {
  templates: TemplateNames;
  /** The templates being flashed; the choice is locked meanwhile. */
  flashing: string[] | null;
}

/** Step 2: the deployment templates the USB drive carries. */
export function TemplateSection({ templates, flashing }: Props) {
  const { names, failed } = templates;
  const shown = flashing ?? templates.chosen;
  const data = [...new Set([...(names ?? []), ...shown])];

  return (
    <StepCard step={2} title="Select Templates" done={shown.length > 0}>
      <MultiSelect
        label="Deployment templates"
        placeholder={shown.length === 0 ? 'Choose one or more templates' : undefined}
        data={data}
        value={shown}
        onChange={templates.choose}
        // Opening the list reads it again, so a template deleted elsewhere is not offered.
        onDropdownOpen={templates.reload}
        disabled={flashing !== null || names === null || names.length === 0}
        searchable
        hidePickedOptions
        nothingFoundMessage={texts.noTemplates}
      />
      {names === null ? (
        <Group gap="sm" role="status">
          <Loader size="xs" />
          <Text size="sm">{texts.templatesLoading}</Text>
        </Group>
      ) : failed ? (
        <ErrorNote>{texts.templatesFailed}</ErrorNote>
      ) : (
        names.length === 0 && (
          <Text size="sm" c="dimmed" data-testid="no-templates">
            {texts.noTemplates}
          </Text>
        )
      )}
    </StepCard>
  );
}
