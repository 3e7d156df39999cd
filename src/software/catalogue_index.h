// The package catalogue's published index: an SQLite database of schema 2.x with one row per
// package (its latest version) and the values a search matches on.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

struct sqlite3;

namespace brevault {

struct CatalogueIndexPackage {
  std::string id;
  std::string name;
  std::string latestVersion;
};

class CatalogueIndex {
 public:
  // Opens the database read-only, with nothing in its schema trusted to run functions of its
  // own, and refuses any schema but 2.x ("catalogue index schema version %s is not supported")
  // and one whose packages table cannot be read. A search step whose table or column is missing
  // is left out.
  static Result<CatalogueIndex> Open(const std::filesystem::path& database);

  // The catalogue's own query order: exact matches of the folded query on package family names,
  // product codes and upgrade codes; then case-insensitive equality and then substring matches
  // on id, name, moniker, command and tag. Each package once, in the order found, at most `limit`.
  Result<std::vector<CatalogueIndexPackage>> Search(const std::string& query, size_t limit) const;

  // The package whose identifier is exactly `id`.
  Result<std::optional<CatalogueIndexPackage>> FindById(const std::string& id) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  CatalogueIndex(std::unique_ptr<sqlite3, Closer> db, std::vector<size_t> steps)
      : db_(std::move(db)), steps_(std::move(steps)) {}
  std::unique_ptr<sqlite3, Closer> db_;
  std::vector<size_t> steps_;  // the search steps this database can answer, in order
};

}  // namespace brevault
