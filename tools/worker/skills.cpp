/*
 * Keeps the skill guides as compiled-in text and writes each into its own file in the skills
 * folder, where the model reads them with its file tools. The same table yields the
 * one-line-per-skill index for the system prompt, so the files written and the files listed come
 * from one source. main writes the files before the command loop starts, so the paths the index
 * names exist.
 */
#include "skills.h"

#include "platform/file_system.h"

namespace brevault::worker {

namespace {

// One guide: its file name in the skills folder, the summary for its index line, and its full
// Markdown text.
struct Skill {
  const char* fileName;
  const char* summary;
  const char* text;
};

// A new entry here is both written to disk and listed in the prompt; the texts state the rules the
// model is expected to follow, such as name limits and silent installer switches.
constexpr Skill kSkills[] = {
    {"deployment-scripts.md", "how Brevault deployment scripts and their assets work",
     R"(# Brevault deployment scripts

A deployment script runs on the target Windows computer after setup, from the USB stick.

- Name: letters, digits and spaces only, at most 200 characters, unique without regard to case.
  Saving under an existing name (any letter case) updates that script.
- `scriptContent`: PowerShell code. It runs elevated, unattended, with no user at the keyboard:
  never prompt, always pass silent switches to installers, and exit with a non-zero code on failure.
- `autoSoftwareInstall`: true for a script without code that only runs one installer (.exe or
  .msi) carried as its asset; then `scriptContent` is ignored.
- Assets: files the script needs travel in its folder, `custom/<name>/` on the stick. To add one,
  write the file into your workspace first, then name it (relative to the workspace) in
  `addAssetsFromWorkspace` when saving. In the script, find assets beside the script itself:
  `Join-Path $PSScriptRoot 'file.ext'`.
- Use `list_scripts` and `read_script` to see what exists before changing anything.
)"},
    {"deployment-templates.md", "what deployment templates are and how they use scripts",
     R"(# Brevault deployment templates

A template describes one unattended Windows installation: the edition, the computer and user
settings, and a task sequence, the ordered list of scripts to run after setup. Templates refer to
scripts by their id ("script-" and 32 hexadecimal digits), so renaming a script keeps them working.

Templates are stored as JSON files in the templates folder. You may read them to learn which
scripts a template runs, but never change them: the user edits templates in Brevault itself.
Account passwords are never shown to you: each one reads as a marker saying it is hidden (an
empty password stays empty). Never ask the user for a password.
)"},
};

}  // namespace

// Files are rewritten at every start, replacing any edited copies on disk; the first failure stops
// the loop and names the file.
Status WriteSkillFiles(const std::filesystem::path& skillsDir) {
  if (Status made = platform::MakeDirs(skillsDir); !made) {
    return Fail("failed to create the skills folder", made.error());
  }
  for (const Skill& skill : kSkills) {
    if (Status written = platform::WriteFile(skillsDir / skill.fileName, skill.text); !written) {
      return Fail(std::string("failed to write skill ") + skill.fileName, written.error());
    }
  }
  return Ok();
}

// Each entry gives "- <skills folder>/deployment-scripts.md: how Brevault deployment scripts and
// their assets work" and a line feed, in table order.
std::string SkillIndex(const std::filesystem::path& skillsDir) {
  std::string index;
  for (const Skill& skill : kSkills) {
    index += "- " + (skillsDir / skill.fileName).string() + ": " + skill.summary + "\n";
  }
  return index;
}

}  // namespace brevault::worker
