import { Container, Stack } from '@mantine/core';
import { useFlashInProgress } from '../../stores/flashInProgress';
import { FlashReadOnlyNote } from '../FlashReadOnlyNote';
import { PageHeader } from '../PageHeader';
import { EditionCard } from './EditionCard';
import { IsoCard } from './IsoCard';
import { MsuCard } from './MsuCard';
import { editionFixedNote, setupFlashNote } from './setupLogic';
import { useSetupOperations } from '../../stores/setupOperations';
import { useSetupWorkspace } from './useSetupWorkspace';
import { WinPEDriversCard } from './WinPEDriversCard';

/** Prepares the Windows image and the WinPE drivers that the next USB drive carries. */
export function SetupPage() {
  const readOnly = useFlashInProgress();
  const operations = useSetupOperations();
  const workspace = useSetupWorkspace();

  const isoBusy = operations.stage !== 'idle' || workspace.isoOperation !== null;
  const msuBusy = operations.msuRunning || workspace.msuOperation !== null;
  // While an edition is exported install.wim is missing: nothing else may touch the image.
  const selecting = operations.selecting;
  const msuInjected = (workspace.msuStatus?.injectedFileName ?? '') !== '';
  // The service refuses another edition once an update is in install.wim (or may be).
  const editionFixed = msuInjected || workspace.msuStatusError !== null;

  return (
    <Container size="md" px={0}>
      <PageHeader title="Setup Deployment" />
      {readOnly && <FlashReadOnlyNote>{setupFlashNote}</FlashReadOnlyNote>}
      <Stack gap="lg">
        <IsoCard
          operations={operations}
          isoOperation={workspace.isoOperation}
          importedIso={workspace.importedIso}
          lastImportName={workspace.lastImportName}
          msuInjected={msuInjected}
          info={workspace.info}
          prepared={workspace.prepared}
          loaded={workspace.loaded}
          loadError={workspace.loadError}
          msuBusy={msuBusy || selecting}
          readOnly={readOnly}
        />
        {/* A deletion starts every card afresh. */}
        <EditionCard
          key={`edition-${operations.resetCount}`}
          prepared={workspace.prepared && !isoBusy}
          images={workspace.images}
          imagesLoading={workspace.imagesLoading}
          imagesError={workspace.imagesError}
          edition={workspace.edition}
          selectedIndex={workspace.selectedIndex}
          locked={isoBusy || msuBusy || editionFixed}
          fixedNote={editionFixed ? editionFixedNote : null}
          readOnly={readOnly}
          onSelected={(edition) => {
            workspace.setEdition(edition);
            void workspace.reloadEdition();
          }}
        />
        <MsuCard
          key={`msu-${operations.resetCount}`}
          prepared={workspace.prepared && !isoBusy}
          info={workspace.info}
          msuStatus={workspace.msuStatus}
          msuStatusError={workspace.msuStatusError}
          msuOperation={workspace.msuOperation}
          msuLog={workspace.msuLog}
          operations={operations}
          locked={isoBusy || selecting}
          readOnly={readOnly}
        />
        <WinPEDriversCard readOnly={readOnly} />
      </Stack>
    </Container>
  );
}
