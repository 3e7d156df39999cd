/*
 * Converts a file tree to JSON; push_back(child) calls this same to_json, recursing through every
 * level.
 */
#include "common/file_tree.h"

namespace brevault {

void to_json(Json& json, const FileTreeNode& node) {
  json = Json::object();
  json["name"] = node.name;
  json["isDirectory"] = node.isDirectory;
  json["relativePath"] = node.relativePath;
  json["children"] = Json::array();
  for (const FileTreeNode& child : node.children) json["children"].push_back(child);
}

}  // namespace brevault
