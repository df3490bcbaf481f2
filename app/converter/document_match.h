// Whether a document the server holds is the one a run would post: the same members with the same
// values, whatever their order, the server's revision (_rev) aside. Servers keep the members of a
// document but not always their order (some put _id and _rev last).
#pragma once

#include <string>
#include <string_view>

namespace converter {

// aPosted and aStored are document texts; false when either is no JSON object.
bool SameDocument(std::string_view aPosted, std::string_view aStored);

// The "_id" of a document text; empty when it has none or is no JSON object.
std::string DocumentIdOf(std::string_view aDocument);

}  // namespace converter
