// The document text of one record and the body of a bulk upload: the converter's output format,
// written byte by byte by this encoder (no general-purpose JSON writer is involved).
//
// A document is {"name":"value",...} with one member per field in field order, every value a
// JSON string (NULL gives ""), no whitespace outside strings. A field named "id" in any case of
// its two ASCII letters becomes the member "_id" with the value <table name>-<value>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/converter/record_source.h"

namespace converter {

// The document text of the table's current record. Does not move the table; throws whatever
// reading a field's text throws. A non-empty aClientId is written first, as the member "_id"
// (the id the converter chose for a record of a table without an "id" field).
std::string RecordToJson(RecordTable& aTable, std::string_view aClientId = std::string_view());
// The document of a record given by its field texts (aTexts[i] the text of the field named
// aFieldNames[i]), appended to aOut: the same text as RecordToJson of that record.
void AppendDocumentJson(std::string_view aTableName, const std::vector<std::string>& aFieldNames,
                        const std::string_view* aTexts, std::string& aOut);

// Appends aText as the inside of a JSON string (without the quotes) to aOut: quote, backslash,
// \b \t \n \f \r, other controls below U+0020 as \u00XX (upper-case hex), U+0085, U+2028 and
// U+2029 as \u0085, \u2028, \u2029; everything else unchanged. Malformed UTF-8 (and a lone
// surrogate in its three-byte form) is written as U+FFFD.
void AppendJsonEscaped(std::string& aOut, std::string_view aText);

// True for a field name that the identity rule turns into "_id": exactly two characters, "id"
// without regard to the case of the ASCII letters.
bool IsIdentityField(std::string_view aFieldName);

// True when the open table has a field that the identity rule turns into "_id".
bool HasIdentityField(RecordTable& aTable);

// The names of the members of the open table's documents, in field order ("_id" for the field
// the identity rule takes).
std::vector<std::string> DocumentMemberNames(RecordTable& aTable);

// The value of the first "_id" member of a document text of this encoder, as written there
// (escaped); empty when it has none. Reads only the encoder's own shape, {"name":"value",...}.
std::string_view EncodedDocumentId(std::string_view aDocument);

// {"docs":[doc1,doc2,...]} for the documents of one batch, in order.
std::string BulkBody(const std::vector<std::string>& aDocuments);

}  // namespace converter
