# The BIOS boot code a flash writes: GRUB's MBR code (boot.img) and a core image built here from
# this machine's GRUB (package grub-pc-bin) with the configuration in bios-boot.cfg. Both are
# carried inside the program. Under BIOS firmware the core image starts Windows' boot manager from
# the stick's active FAT32 partition, as the boot code Windows' own tools write would; the serial
# port carries the same text, for machines without a screen. The core image reads its
# configuration with GRUB's rescue parser, which knows no comments: they live here.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake)

find_program(GRUB_MKIMAGE_PROGRAM grub-mkimage REQUIRED)
set(GRUB_I386_PC_DIR /usr/lib/grub/i386-pc)
if(NOT EXISTS ${GRUB_I386_PC_DIR}/boot.img)
  message(FATAL_ERROR "GRUB's BIOS files are missing (package grub-pc-bin): run scripts/install-deps.sh")
endif()

set(BIOS_BOOT_DIR ${CMAKE_BINARY_DIR}/bios-boot)
set(BIOS_BOOT_CONFIG ${CMAKE_CURRENT_LIST_DIR}/bios-boot.cfg)
add_custom_command(
  OUTPUT ${BIOS_BOOT_DIR}/core.img
  COMMAND ${CMAKE_COMMAND} -E make_directory ${BIOS_BOOT_DIR}
  COMMAND ${GRUB_MKIMAGE_PROGRAM} -O i386-pc -d ${GRUB_I386_PC_DIR} -o ${BIOS_BOOT_DIR}/core.img
          -c ${BIOS_BOOT_CONFIG} -p "(hd0,msdos1)/boot/grub"
          biosdisk part_msdos fat ntldr echo serial terminal boot
  DEPENDS ${BIOS_BOOT_CONFIG} ${GRUB_I386_PC_DIR}/kernel.img
  VERBATIM)
add_custom_target(bios_boot_files DEPENDS ${BIOS_BOOT_DIR}/core.img)

brevault_embed_files(BREVAULT_BIOS_BOOT_SOURCES FUNCTION EmbeddedBiosBootCode
  FILES ${GRUB_I386_PC_DIR}/boot.img ${BIOS_BOOT_DIR}/core.img NAMES boot.img core.img)
