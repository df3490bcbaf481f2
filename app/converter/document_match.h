// Whether a document the server holds is the one a run would post: the same members with the same
// values, whatever their order, the server's revision (_rev) aside. Servers keep the members of a
// document but not always their order (some put _id and _rev last).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

// aPosted and aStored are document texts; false when either is no JSON object.
bool SameDocument(std::string_view aPosted, std::string_view aStored);

// The "_id" of a document text; empty when it has none or is no JSON object.
std::string DocumentIdOf(std::string_view aDocument);

// What a document holds apart from where it is stored, digested once it is parsed: its "_id",
// the digest of its members sorted by name, "_id" and "_rev" aside, each value in one normal
// JSON form (so that member order and the spelling of escapes do not count; two documents with
// the same content have the same digest), and the digest of its member names alone (the same
// for every document of one table).
// The "_rev" of a stored document's text; empty when it has none.
std::string RevisionOf(std::string_view aDocument);

struct DocumentDigests {
  std::string id;   // empty when it has none
  std::string rev;  // the server's revision; empty when it has none
  uint64_t content = 0;
  uint64_t memberNames = 0;
};
// Nothing when aDocument is no JSON object.
std::optional<DocumentDigests> DigestDocument(std::string_view aDocument);

// The digest of member names as DigestDocument gives it, for the names aNames (in any order,
// "_id" and "_rev" among them or not).
uint64_t MemberNamesDigest(std::vector<std::string> aNames);

// The first member in which two documents differ, "_id" and "_rev" aside: the first member of
// aExpected (in its order) whose value aStored lacks or holds otherwise, else the first member
// of aStored that aExpected lacks. Values are JSON texts; an absent member is empty.
struct MemberDifference {
  std::string member;
  std::string expected;  // the value in aExpected
  std::string stored;    // the value in aStored
};
std::optional<MemberDifference> FirstDifference(std::string_view aExpected,
                                                std::string_view aStored);

}  // namespace converter
