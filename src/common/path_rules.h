// Name and path rules used wherever user input names a file or folder. Both "/" and "\\" count
// as separators, and the Windows rules apply everywhere, because the names end up on Windows
// media.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevault {

// The last element of a path, "/" and "\\" both counting as separators and trailing ones ignored
// ("C:\\iso\\Win11.iso" and "/iso/Win11.iso/" both give "Win11.iso"; "/" gives ""). A view into
// `path`.
std::string_view BaseName(std::string_view path);
// Everything after the last "/" or "\\", trailing separators included ("a/b\\c" gives "c", "x/"
// gives ""): the rule of names that are not paths but may hold separators (template names).
std::string_view AfterLastSeparator(std::string_view path);

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$ in any letter case, alone or
// followed by an extension ("nul.txt") or by spaces before it ("CON .txt").
bool IsReservedDeviceName(std::string_view name);

// A single path element that stays in its folder: not empty, not "." or "..", without "/",
// "\\", ":" or NUL, and not a reserved device name.
bool IsPlainLocalName(std::string_view name);

// A name Windows media can hold as a file name: IsPlainLocalName, and none of the characters
// Windows refuses in names (U+0001-U+001F, "<", ">", "\"", "|", "?", "*").
bool IsWindowsFileName(std::string_view name);

// A relative path that does not climb out of its base: not empty, not rooted ("/x", "\\x"), no
// ":" (so no drive letter), no NUL, no element that is a reserved device name, and no ".." that
// leaves the base once "." and ".." are resolved. "." and "a/.." are accepted: they name the base
// itself, which callers that need an entry inside the base refuse through CleanRelativePath.
bool IsLocalRelativePath(std::string_view path);

// The lexical form of a relative path: "." and empty elements dropped, "x/.." pairs resolved,
// leading ".." kept, elements joined with "/"; "." when nothing is left.
std::string CleanRelativePath(std::string_view path);

// A path that names an entry strictly inside its base folder, in its clean form ("a/b"):
// IsLocalRelativePath and CleanRelativePath together, also refusing the base itself. Unset when
// the path is refused.
std::optional<std::string> EntryInsideBase(std::string_view relativePath);

}  // namespace brevault
