/*
 * Judges document texts by their parsed content, never by their spelling. Each document text is
 * parsed with exceptions off, so malformed text becomes a discarded value that is no object and
 * takes the same early return as an array or a number. SameDocument and FirstDifference compare
 * two documents directly, while DigestDocument reduces one to digests that can be compared later.
 * MemberNamesDigest builds the same name digest from a bare list, so it must keep the order,
 * separator and exclusions DigestDocument uses.
 */
#include "app/converter/document_match.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/converter/digest.h"

namespace converter {
namespace {

bool IsStorageMember(const std::string& aName) { return aName == "_id" || aName == "_rev"; }

// The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
std::string JsonText(const nlohmann::json& aValue) {
  return aValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool SameDocument(std::string_view aPosted, std::string_view aStored) {
  nlohmann::json posted = nlohmann::json::parse(aPosted, nullptr, /*allow_exceptions=*/false);
  nlohmann::json stored = nlohmann::json::parse(aStored, nullptr, /*allow_exceptions=*/false);
  if (!posted.is_object() || !stored.is_object()) return false;
  // "_id" stays in, so equal contents under different ids are not the same document.
  posted.erase("_rev");
  stored.erase("_rev");
  return posted == stored;  // objects compare by their members, not their order
}

std::string DocumentIdOf(std::string_view aDocument) {
  const nlohmann::json document =
      nlohmann::json::parse(aDocument, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::string();
  const auto id = document.find("_id");
  return id != document.end() && id->is_string() ? id->get<std::string>() : std::string();
}

std::string RevisionOf(std::string_view aDocument) {
  const nlohmann::json document =
      nlohmann::json::parse(aDocument, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::string();
  const auto rev = document.find("_rev");
  return rev != document.end() && rev->is_string() ? rev->get<std::string>() : std::string();
}

std::optional<DocumentDigests> DigestDocument(std::string_view aDocument) {
  nlohmann::json document = nlohmann::json::parse(aDocument, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  DocumentDigests digests;
  const auto id = document.find("_id");
  if (id != document.end() && id->is_string()) digests.id = id->get<std::string>();
  const auto rev = document.find("_rev");
  if (rev != document.end() && rev->is_string()) digests.rev = rev->get<std::string>();
  // Both strings are copied out by now, because erasing a member invalidates its iterator.
  document.erase("_id");
  document.erase("_rev");
  // The NUL after each name keeps the boundaries: "ab", "c" and "a", "bc" would otherwise both
  // digest "abc".
  std::string names;
  for (const auto& member : document.items()) {  // sorted by name
    names += member.key();
    names += '\0';
  }
  digests.memberNames = Digest64(names);
  // The text of a value is the same however the document spelled it.
  digests.content = Digest64(JsonText(document));
  return digests;
}

uint64_t MemberNamesDigest(std::vector<std::string> aNames) {
  // The byte order of std::string is also the key order of a parsed object, so b, _id, a gives
  // "a\0b\0" as DigestDocument would.
  std::sort(aNames.begin(), aNames.end());
  std::string names;
  for (const std::string& name : aNames) {
    if (IsStorageMember(name)) continue;
    names += name;
    names += '\0';
  }
  return Digest64(names);
}

std::optional<MemberDifference> FirstDifference(std::string_view aExpected,
                                                std::string_view aStored) {
  // ordered_json keeps the members in the order of the text, which decides which difference is
  // first; plain json would sort them by name.
  const nlohmann::ordered_json expected =
      nlohmann::ordered_json::parse(aExpected, nullptr, /*allow_exceptions=*/false);
  const nlohmann::ordered_json stored =
      nlohmann::ordered_json::parse(aStored, nullptr, /*allow_exceptions=*/false);
  if (!expected.is_object() || !stored.is_object()) {
    return MemberDifference{"(the document)", std::string(aExpected), std::string(aStored)};
  }
  auto text = [](const nlohmann::ordered_json& aValue) {
    return aValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  for (const auto& member : expected.items()) {
    if (IsStorageMember(member.key())) continue;
    const auto found = stored.find(member.key());
    // Present values are JSON texts, so a stored empty string shows as two quotes and stays
    // distinct from an absent member.
    if (found == stored.end()) return MemberDifference{member.key(), text(member.value()), ""};
    if (*found != member.value())
      return MemberDifference{member.key(), text(member.value()), text(*found)};
  }
  // All expected members have matched here, so only additional stored ones can differ.
  for (const auto& member : stored.items()) {
    if (IsStorageMember(member.key()) || expected.contains(member.key())) continue;
    return MemberDifference{member.key(), "", text(member.value())};
  }
  return std::nullopt;
}

}  // namespace converter
