// Builds a small package catalogue index with the published schema (2.0) and packs it the way
// the catalogue ships it: "Public/index.db" inside an MSIX (ZIP) package.
#pragma once

#include <sqlite3.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevault::testing {

// One package for CatalogueIndexBuilder::Add. An empty moniker is stored as NULL, and each entry
// in the lists becomes its own row in the matching side table.
struct IndexPackage {
  std::string id;
  std::string name;
  std::string version;
  std::string moniker{};
  std::vector<std::string> tags{};
  std::vector<std::string> commands{};
  std::vector<std::string> pfns{};
  std::vector<std::string> productCodes{};
};

// Holds one open SQLite connection to the index file for its whole lifetime. The constructor sets
// up the schema and metadata, and then Add and Run change the file one statement at a time.
class CatalogueIndexBuilder {
 public:
  explicit CatalogueIndexBuilder(const std::filesystem::path& database,
                                 std::string majorVersion = "2", std::string minorVersion = "0") {
    // Starting from no file lets the CREATE TABLE statements succeed on every run instead of
    // failing on tables that already exist.
    std::filesystem::remove(database);
    if (sqlite3_open(database.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    // Tags and commands go into a value table plus a _map table of (value rowid, package rowid).
    // The other *2 tables pair a value directly with a package rowid.
    Exec(R"(
      CREATE TABLE metadata(name TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);
      CREATE TABLE packages(rowid INTEGER PRIMARY KEY, id TEXT NOT NULL, name TEXT NOT NULL,
        moniker TEXT, latest_version TEXT NOT NULL, arp_min_version TEXT, arp_max_version TEXT,
        hash BLOB);
      CREATE TABLE tags2(rowid INTEGER PRIMARY KEY, tag TEXT NOT NULL);
      CREATE TABLE tags2_map(tag INT64 NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(tag, package)) WITHOUT ROWID;
      CREATE TABLE commands2(rowid INTEGER PRIMARY KEY, command TEXT NOT NULL);
      CREATE TABLE commands2_map(command INT64 NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(command, package)) WITHOUT ROWID;
      CREATE TABLE pfns2(pfn TEXT NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(pfn, package)) WITHOUT ROWID;
      CREATE TABLE productcodes2(productcode TEXT NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(productcode, package)) WITHOUT ROWID;
      CREATE TABLE upgradecodes2(upgradecode TEXT NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(upgradecode, package)) WITHOUT ROWID;
      CREATE TABLE norm_names2(norm_name TEXT NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(norm_name, package)) WITHOUT ROWID;
      CREATE TABLE norm_publishers2(norm_publisher TEXT NOT NULL, package INT64 NOT NULL,
        PRIMARY KEY(norm_publisher, package)) WITHOUT ROWID;)");
    // With the defaults this stores majorVersion "2" and minorVersion "0". Any other strings are
    // stored exactly as given.
    Exec("INSERT INTO metadata VALUES('majorVersion', ?), ('minorVersion', ?)",
         {majorVersion, minorVersion});
  }
  ~CatalogueIndexBuilder() { sqlite3_close(db_); }

  CatalogueIndexBuilder& Add(const IndexPackage& p) {
    // NULLIF turns an empty moniker into SQL NULL rather than ''.
    Exec("INSERT INTO packages(id, name, moniker, latest_version) VALUES(?, ?, NULLIF(?, ''), ?)",
         {p.id, p.name, p.moniker, p.version});
    // The package rowid is read once, before MapValue runs, because each MapValue insert replaces
    // the last insert rowid.
    std::string row = std::to_string(sqlite3_last_insert_rowid(db_));
    // Every tag gets a fresh tags2 row, even when the text repeats. For example, two packages
    // tagged "cli" produce two tags2 rows with different rowids.
    for (const std::string& tag : p.tags) MapValue("tags2", "tag", tag, row);
    for (const std::string& command : p.commands) MapValue("commands2", "command", command, row);
    for (const std::string& pfn : p.pfns) Exec("INSERT INTO pfns2 VALUES(?, ?)", {pfn, row});
    for (const std::string& code : p.productCodes) {
      Exec("INSERT INTO productcodes2 VALUES(?, ?)", {code, row});
    }
    return *this;
  }
  // Any further change to the database (a table dropped, a view in its place).
  CatalogueIndexBuilder& Run(const std::string& sql) {
    // Runs with no parameters, so the string may hold several statements separated by semicolons.
    Exec(sql);
    return *this;
  }

 private:
  void MapValue(const std::string& table, const std::string& column, const std::string& value,
                const std::string& package) {
    // The table and column are concatenated into the SQL because placeholders can only stand for
    // values.
    Exec("INSERT INTO " + table + "(" + column + ") VALUES(?)", {value});
    std::string valueRow = std::to_string(sqlite3_last_insert_rowid(db_));
    // The map table's name is the value table's name plus "_map", so "tags2" becomes "tags2_map".
    Exec("INSERT INTO " + table + "_map VALUES(?, ?)", {valueRow, package});
  }
  void Exec(const std::string& sql, const std::vector<std::string>& parameters = {}) {
    if (parameters.empty()) {
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Throw();
      return;
    }
    sqlite3_stmt* statement = nullptr;
    // With parameters, only the first statement in sql is prepared and run.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) Throw();
    for (size_t i = 0; i < parameters.size(); ++i) {
      // SQLite parameters are 1-based. SQLITE_TRANSIENT makes SQLite keep its own copy of each
      // string.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    int step = sqlite3_step(statement);
    // The statement is finalized before the result is checked, so it is released on the error path
    // too.
    sqlite3_finalize(statement);
    // Only SQLITE_DONE is accepted. A statement that yields a row throws as well.
    if (step != SQLITE_DONE) Throw();
  }
  [[noreturn]] void Throw() { throw std::runtime_error(sqlite3_errmsg(db_)); }

  sqlite3* db_ = nullptr;
};

// A ZIP archive holding the given members (name, bytes), as an MSIX package holds its files.
inline std::string PackArchive(const std::filesystem::path& archive,
                               const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  // ZIP_TRUNCATE discards anything already at the path.
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("zip_open");
  for (const auto& [name, bytes] : members) {
    // With freep 0, libzip reads the caller's bytes without freeing them. Those bytes live in
    // `members`, which outlives zip_close.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    // ZIP_FL_OVERWRITE makes a later member with the same name replace the earlier one.
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      throw std::runtime_error(zip_strerror(zip));
    }
  }
  // libzip writes the archive only when zip_close runs, so the file is read back afterwards.
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  std::ifstream in(archive, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  // The file is opened in binary mode so its bytes come back unchanged.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace brevault::testing
