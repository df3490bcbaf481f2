// The document server's base URL as the user typed it, made into the URL that requests use.
#pragma once

#include <string>
#include <string_view>

namespace converter {

// Trims blanks (space, tab, CR, LF) at both ends; puts "http://" in front when the text has no
// scheme ("name:" followed by "//"); removes trailing "/" characters.
std::string NormalizeBaseUrl(std::string_view aTyped);

// What is wrong with the typed base URL, in words ("not a valid URL", "the scheme must be http or
// https", ...); empty when it is one the server operations can use.
std::string BaseUrlProblem(std::string_view aTyped);

// The request URL: aBaseUrl, then "/" and the resource when aResource is not empty. Characters
// of the resource that URL syntax does not allow are percent-encoded ("/" is kept).
std::string RequestUrl(const std::string& aBaseUrl, std::string_view aResource);

}  // namespace converter
