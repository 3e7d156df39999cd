// Addresses the front end opens in the system browser. They are product settings, kept here
// in one place.
export const links = {
  docs: 'https://brevault.app/docs',
  support: 'https://brevault.app/support',
  windows11Download: 'https://www.microsoft.com/software-download/windows11',
  updateCatalogSearch: 'https://www.catalog.update.microsoft.com/Search.aspx',
  dellWinPEDrivers: 'https://www.dell.com/support/kbdoc/en-us/000107478/dell-command-deploy-winpe-driver-packs',
  hpWinPEDrivers: 'https://ftp.ext.hp.com/pub/caps-softpaq/cmit/HP_WinPE_DriverPack.html',
  otherWinPEDrivers: 'https://learn.microsoft.com/windows-hardware/manufacture/desktop/winpe-add-drivers',
} as const;
