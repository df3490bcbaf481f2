/*
 * Turns typed text into a server address and builds request URLs from it. The check normalizes the
 * text first and hands the result to libcurl's URL parser, so what it judges is the normalized
 * form, not the raw input. Building a request URL does neither: it appends to the base exactly as
 * given. No state is kept between calls.
 */
#include "app/converter/base_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace converter {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The "://" is required, so "localhost:5984" counts as having no scheme, although a colon follows
// the name.
bool HasScheme(std::string_view aUrl) {
  const std::size_t colon = aUrl.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(aUrl[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = aUrl[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// '%', '?' and '#' are left out: an existing "%20" becomes "%2520", and a resource cannot start a
// query or fragment.
bool IsUnreservedOrPath(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
         c == '$' || c == '+' || c == '(' || c == ')' || c == ',' || c == ';' || c == '=' ||
         c == '@' || c == ':' || c == '!' || c == '*' || c == '\'' || c == '&';
}

}  // namespace

std::string NormalizeBaseUrl(std::string_view aTyped) {
  std::size_t begin = 0;
  std::size_t end = aTyped.size();
  while (begin < end && IsBlank(aTyped[begin])) ++begin;
  while (end > begin && IsBlank(aTyped[end - 1])) --end;
  std::string url(aTyped.substr(begin, end - begin));
  if (!HasScheme(url)) url.insert(0, "http://");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string BaseUrlProblem(std::string_view aTyped) {
  // Also true for empty text, which would otherwise be normalized to "http:".
  if (std::all_of(aTyped.begin(), aTyped.end(), IsBlank)) return "no URL was given";
  const std::string url = NormalizeBaseUrl(aTyped);
  CURLU* parsed = curl_url();
  if (!parsed) return "the URL could not be checked";
  std::string problem;
  // Both stay null on the paths that never fetch them; curl_free ignores null.
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    problem = "not a valid URL";
  } else if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
             (std::string_view(scheme) != "http" && std::string_view(scheme) != "https")) {
    problem = "the scheme must be http or https";
  } else if (curl_url_get(parsed, CURLUPART_HOST, &host, 0) != CURLUE_OK || !*host) {
    problem = "the URL names no server";
  }
  curl_free(scheme);
  curl_free(host);
  curl_url_cleanup(parsed);
  return problem;
}

std::string RequestUrl(const std::string& aBaseUrl, std::string_view aResource) {
  if (aResource.empty()) return aBaseUrl;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = aBaseUrl;
  url.push_back('/');
  for (const char ch : aResource) {
    // Unsigned, so bytes from 0x80 up give table indexes 0 to 15: 0xC3 becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreservedOrPath(c)) {
      url.push_back(ch);
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

}  // namespace converter
