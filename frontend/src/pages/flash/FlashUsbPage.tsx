import { Container, Stack } from '@mantine/core';
import { useEffect, useRef, useState } from 'react';
import type { USBDriveInfo } from '../../api';
import { getFlashRun, sameTarget, startFlash, startVerify, useFlashRun } from '../../stores/flashRun';
import { PageHeader } from '../PageHeader';
import { DriveSection } from './DriveSection';
import { FlashSection } from './FlashSection';
import { flashReadiness, texts } from './flashLogic';
import { TemplateSection } from './TemplateSection';
import { useFlashPrerequisites } from './useFlashPrerequisites';
import { useFlashWarnings } from './useFlashWarnings';
import { useSetupOperations } from '../../stores/setupOperations';
import { useTemplateNames } from './useTemplateNames';
import { useUsbDrives } from './useUsbDrives';
import { WipeConfirmation } from './WipeConfirmation';

/** Wipes a USB drive and makes it the deployment media, with the chosen templates. */
export function FlashUsbPage() {
  const run = useFlashRun();
  // Opened again after a flash of this window, the screen starts from that flash's choices.
  const [last] = useState(getFlashRun);
  const usb = useUsbDrives(last.drive);
  const templates = useTemplateNames(last.templateNames);
  const [confirming, setConfirming] = useState<USBDriveInfo | null>(null);
  // An injection that starts takes the media away from a flash: the question goes.
  const { prepared, msuRunning } = useFlashPrerequisites(() => setConfirming(null));
  const selecting = useSetupOperations().selecting;
  const warnings = useFlashWarnings(templates.chosen);
  // Opened before the service told of its run (a reload): that run's choices become the screen's,
  // once, unless the user chose meanwhile.
  const adopted = useRef(last.drive !== null);
  const { adopt } = usb;
  const chooseTemplates = templates.choose;
  const noTemplatesChosen = templates.chosen.length === 0;
  useEffect(() => {
    if (adopted.current || run.drive === null) return;
    adopted.current = true;
    adopt(run.drive);
    if (noTemplatesChosen) chooseTemplates(run.templateNames);
  }, [run.drive, run.templateNames, adopt, chooseTemplates, noTemplatesChosen]);

  const running = run.phase === 'running' || run.phase === 'verifying';
  const [verifyAfter, setVerifyAfter] = useState(true);
  const readiness =
    prepared === null && !msuRunning
      ? null
      : flashReadiness({ prepared, drive: usb.chosen, templateNames: templates.chosen, msuRunning, selecting });
  const canStart = readiness === texts.ready && !running && !msuRunning;
  // A read-back needs what a flash needs, and writes nothing.
  const canVerify = canStart;

  const wipe = (drive: USBDriveInfo) => {
    setConfirming(null);
    void startFlash(drive, templates.chosen, verifyAfter);
  };
  const verify = () => {
    if (usb.chosen) void startVerify(usb.chosen, templates.chosen);
  };

  return (
    <Container size="md" px={0}>
      <PageHeader title="Flash USB" />
      <Stack gap="lg">
        <DriveSection usb={usb} flashing={running ? run.drive : null} />
        <TemplateSection templates={templates} flashing={running ? run.templateNames : null} />
        <FlashSection
          run={run}
          readiness={readiness}
          canStart={canStart}
          warnings={warnings.warnings}
          showOutcome={sameTarget(usb.chosen, templates.chosen, run)}
          onStart={() => {
            // Asked with what holds now: a template may have changed elsewhere.
            warnings.refresh();
            setConfirming(usb.chosen);
          }}
          verifyAfter={verifyAfter}
          onVerifyAfterChange={setVerifyAfter}
          canVerify={canVerify}
          onVerify={verify}
        />
      </Stack>
      <WipeConfirmation
        drive={confirming}
        warnings={warnings.warnings}
        onCancel={() => setConfirming(null)}
        onConfirm={wipe}
      />
    </Container>
  );
}
