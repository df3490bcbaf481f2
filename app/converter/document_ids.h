// The ids the converter chooses for the documents of records without an "id" field, so that the
// same record of the same conversion always gets the same id and any later run (a resumed one, a
// repeated one, one on another machine) can ask the server which of them it holds.
//
// An id is 32 lower-case hex digits: 8 of the conversion's identity, 12 of a digest of the table's
// name and 12 of the record's number in reading order (from 1). Consecutive records thus get
// ascending ids, which document servers store fastest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace converter {

// A new conversion identity: 32 random lower-case hex digits.
std::string NewConversionIdentity();

// The id of record aRecordNumber (from 1) of the table aTable in the conversion aIdentity.
std::string ClientDocumentId(std::string_view aIdentity, std::string_view aTable,
                             int64_t aRecordNumber);

// The 12 digits that the ids of the table aTable's records hold for its name.
std::string ClientIdTableDigits(std::string_view aTable);
// Those 12 digits of aId when it has the form of an id the converter chose (32 lower-case hex
// digits); empty otherwise.
std::string_view ClientIdTableDigitsOf(std::string_view aId);

}  // namespace converter
