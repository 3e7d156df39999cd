// A folder tree as the front end shows it (the WinPE driver library, a script's asset selection).
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace brevault {

struct FileTreeNode {
  std::string name;
  bool isDirectory = false;
  std::string relativePath;            // below the tree's root, parts joined with "/"
  std::vector<FileTreeNode> children;  // always present; [] for files and empty folders
};

// {"name", "isDirectory", "relativePath", "children"} in that order.
void to_json(Json& json, const FileTreeNode& node);

}  // namespace brevault
