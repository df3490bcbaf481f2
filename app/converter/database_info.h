// The lines of the result dialog made from the body of the database information response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

// One empty line, then for each member of the top-level JSON object, in the order of the text,
// "<name>: <value text>". Value texts: a string's content; true, false, null as words; objects
// and arrays the empty text; a number whose text has 12 or more characters and neither a
// decimal point nor an exponent as that exact integer; any other number in the general form
// (general_number.h) with aDecimalSeparator. A body that is empty, not JSON, or JSON but not an
// object gives the empty line and then the body's own lines as they came.
std::vector<std::string> DatabaseInfoLines(std::string_view aBody,
                                           std::string_view aDecimalSeparator);

// The doc_count member of a database information body: present when the body is a JSON object
// whose doc_count is a whole number from 0 up.
std::optional<int64_t> DocCount(std::string_view aBody);

}  // namespace converter
