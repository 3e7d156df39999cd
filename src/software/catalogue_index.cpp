/*
 * Reads a catalogue index SQLite database read-only. Open refuses a schema other than major 2,
 * requires both package lookups to prepare, and records which search steps the file can answer.
 * Search runs those steps in the fixed order of SearchSteps and collects unique package row ids
 * until the limit is reached, then loads each row. FindById is a single exact lookup. All queries
 * go through Each, which prepares a statement, binds text parameters, hands each row to a callback
 * and finalizes the statement through the Statement owner on every return path.
 */
#include "software/catalogue_index.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <functional>
#include <set>

#include "common/text.h"

namespace brevault {

namespace {

struct StatementCloser {
  // As the deleter of Statement, this finalizes the statement on every early return from Each and
  // Prepare callers.
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

constexpr char kPackageByRowId[] = "SELECT id, name, latest_version FROM packages WHERE rowid = ?";
constexpr char kPackageById[] = "SELECT id, name, latest_version FROM packages WHERE id = ?";

Result<Statement> Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return Fail(fmt::format("failed to query the catalogue index: {}", sqlite3_errmsg(db)));
  }
  return Statement(statement);
}

std::string Column(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // A NULL column reads as "".
  return text ? reinterpret_cast<const char*>(text) : "";
}

// Runs a query with text parameters and hands each row to `row`.
Status Each(sqlite3* db, const std::string& sql, const std::vector<std::string>& parameters,
            const std::function<void(sqlite3_stmt*)>& row) {
  Result<Statement> statement = Prepare(db, sql);
  if (!statement) return Fail(statement.error());
  for (size_t i = 0; i < parameters.size(); ++i) {
    // SQLite parameter indexes start at 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy the
    // text, so the strings need not outlive the binding.
    sqlite3_bind_text(statement->get(), static_cast<int>(i + 1), parameters[i].c_str(), -1,
                      SQLITE_TRANSIENT);
  }
  while (true) {
    int step = sqlite3_step(statement->get());
    if (step == SQLITE_DONE) return Ok();
    // Any result other than a row or the end is an error; rows already handed to `row` stay
    // delivered.
    if (step != SQLITE_ROW) {
      return Fail(fmt::format("failed to query the catalogue index: {}", sqlite3_errmsg(db)));
    }
    row(statement->get());
  }
}

// The catalogue escapes LIKE patterns with "'" as the escape character.
std::string EscapeForLike(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    // Each "_", "%" and the escape character itself gets a "'" before it: "a_b%" becomes "a'_b'%"
    // and "it's" becomes "it''s".
    if (c == '_' || c == '%' || c == '\'') escaped.push_back('\'');
    escaped.push_back(c);
  }
  return escaped;
}

// One search step: the SQL selecting package row ids for one field, and how the query becomes
// its parameter.
enum class Match { kFolded, kEqual, kSubstring };
struct SearchStep {
  Match match;
  std::string sql;
};

const std::vector<SearchStep>& SearchSteps() {
  // Built once on first use. The order is three folded steps, then five equality steps, then five
  // substring steps, 13 in all. steps_ stores positions in this vector, so that order is what
  // Search follows.
  static const std::vector<SearchStep> steps = [] {
    std::vector<SearchStep> list;
    for (auto [table, column] :
         {std::pair{"pfns2", "pfn"}, std::pair{"productcodes2", "productcode"},
          std::pair{"upgradecodes2", "upgradecode"}}) {
      list.push_back(
          {Match::kFolded, fmt::format("SELECT package FROM {} WHERE {} = ?", table, column)});
    }
    for (Match match : {Match::kEqual, Match::kSubstring}) {
      for (const char* column : {"id", "name", "moniker"}) {
        list.push_back(
            {match, fmt::format("SELECT rowid FROM packages WHERE {} LIKE ? ESCAPE ''''", column)});
      }
      for (auto [table, column] : {std::pair{"commands2", "command"}, std::pair{"tags2", "tag"}}) {
        // {0} is the value table and {1} its column. For commands2 this joins commands2_map on
        // map.command = commands2.rowid and returns the mapped package ids.
        list.push_back({match, fmt::format("SELECT map.package FROM {0}_map AS map JOIN {0} ON "
                                           "map.{1} = {0}.rowid WHERE {0}.{1} LIKE ? ESCAPE ''''",
                                           table, column)});
      }
    }
    return list;
  }();
  return steps;
}

// With the query "Git_Hub", kFolded gives "git_hub" for an exact "=", kEqual gives "Git'_Hub" for
// a LIKE with no wildcards, and kSubstring gives "%Git'_Hub%".
std::string Parameter(Match match, const std::string& query) {
  switch (match) {
    case Match::kFolded:
      return ToLowerAscii(query);
    case Match::kEqual:
      return EscapeForLike(query);
    case Match::kSubstring:
      return "%" + EscapeForLike(query) + "%";
  }
  // Reached only for a value outside the enumerators.
  return query;
}

// The steps whose tables and columns this database has: an index without, say, tags still
// answers every other kind of match.
std::vector<size_t> UsableSearchSteps(sqlite3* db) {
  std::vector<size_t> usable;
  for (size_t i = 0; i < SearchSteps().size(); ++i) {
    // A successful prepare shows that the step's tables and columns exist; the statement is
    // discarded at once.
    if (Prepare(db, SearchSteps()[i].sql)) usable.push_back(i);
  }
  return usable;
}

Result<CatalogueIndexPackage> PackageByRowId(sqlite3* db, long long rowid) {
  CatalogueIndexPackage package;
  bool found = false;
  Status queried = Each(db, kPackageByRowId, {std::to_string(rowid)}, [&](sqlite3_stmt* row) {
    package = {Column(row, 0), Column(row, 1), Column(row, 2)};
    found = true;
  });
  if (!queried) return Fail(queried.error());
  // A row id with no matching package row is an error, not a gap.
  if (!found) return Fail(fmt::format("catalogue index has no package row {}", rowid));
  return package;
}

Result<std::string> MetadataValue(sqlite3* db, const std::string& name) {
  std::string value;
  Status queried = Each(db, "SELECT value FROM metadata WHERE name = ?", {name},
                        [&](sqlite3_stmt* row) { value = Column(row, 0); });
  if (!queried) return Fail(queried.error());
  return value;
}

Status CheckSchemaVersion(sqlite3* db) {
  Result<std::string> major = MetadataValue(db, "majorVersion");
  if (!major) return Fail("failed to read the catalogue index schema version", major.error());
  Result<std::string> minor = MetadataValue(db, "minorVersion");
  if (!minor) return Fail("failed to read the catalogue index schema version", minor.error());
  // Only the major version is checked, so any minor version passes. A missing major version
  // reports "(none)", while major "3" with minor "1" reports "3.1".
  if (*major != "2") {
    std::string version = major->empty() ? "(none)" : *major + "." + *minor;
    return Fail(fmt::format("catalogue index schema version {} is not supported", version));
  }
  return Ok();
}

}  // namespace

void CatalogueIndex::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<CatalogueIndex> CatalogueIndex::Open(const std::filesystem::path& database) {
  sqlite3* raw = nullptr;
  int opened = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // The handle is owned at once because SQLite may hand one back even when opening fails, and it
  // must still be closed. With no handle at all, the message comes from the result code.
  std::unique_ptr<sqlite3, Closer> db(raw);
  if (opened != SQLITE_OK) {
    return Fail(fmt::format("failed to open the catalogue index: {}",
                            db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened)));
  }
  // The file comes from the network: views and triggers in it may not call functions or
  // virtual tables that could reach beyond the database.
  if (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK) {
    return Fail(fmt::format("failed to open the catalogue index: {}", sqlite3_errmsg(db.get())));
  }
  // The schema is checked before any other statement is prepared.
  if (Status version = CheckSchemaVersion(db.get()); !version) return Fail(version.error());
  // Unlike the search steps, both package lookups are required, because Search and FindById depend
  // on them.
  for (const char* sql : {kPackageByRowId, kPackageById}) {
    if (Result<Statement> readable = Prepare(db.get(), sql); !readable) {
      return Fail(readable.error());
    }
  }
  std::vector<size_t> steps = UsableSearchSteps(db.get());
  return CatalogueIndex(std::move(db), std::move(steps));
}

Result<std::vector<CatalogueIndexPackage>> CatalogueIndex::Search(const std::string& query,
                                                                  size_t limit) const {
  std::vector<long long> found;
  std::set<long long> seen;
  for (size_t index : steps_) {
    // No new step starts once the limit is reached, but a running step adds all its rows. With
    // limit 10, steps yielding 4 and then 9 new ids give 13, which is trimmed below, and the third
    // step never runs.
    if (found.size() >= limit) break;
    const SearchStep& step = SearchSteps()[index];
    Status queried =
        Each(db_.get(), step.sql, {Parameter(step.match, query)}, [&](sqlite3_stmt* row) {
          long long rowid = sqlite3_column_int64(row, 0);
          // The set keeps each package at the position of the first step that found it.
          if (seen.insert(rowid).second) found.push_back(rowid);
        });
    if (!queried) return Fail(queried.error());
  }
  if (found.size() > limit) found.resize(limit);
  std::vector<CatalogueIndexPackage> packages;
  for (long long rowid : found) {
    // Each package is loaded by its own query, and any failure aborts the whole search.
    Result<CatalogueIndexPackage> package = PackageByRowId(db_.get(), rowid);
    if (!package) return Fail(package.error());
    packages.push_back(std::move(*package));
  }
  return packages;
}

Result<std::optional<CatalogueIndexPackage>> CatalogueIndex::FindById(const std::string& id) const {
  std::optional<CatalogueIndexPackage> package;
  // No row leaves the optional empty, which still counts as success.
  Status queried = Each(db_.get(), kPackageById, {id}, [&](sqlite3_stmt* row) {
    package = CatalogueIndexPackage{Column(row, 0), Column(row, 1), Column(row, 2)};
  });
  if (!queried) return Fail(queried.error());
  return package;
}

}  // namespace brevault
