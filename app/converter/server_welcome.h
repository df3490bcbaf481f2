// What tells a CouchDB-compatible document server from any other web server: the welcome
// document its base URL answers with, and the session document that names the user whose
// credentials it accepted.
#pragma once

#include <string>
#include <string_view>

namespace converter {

// True for a JSON object with a welcome member (a string member whose text begins with
// "Welcome", such as {"couchdb":"Welcome"} or {"express-pouchdb":"Welcome!"}) and a "version"
// member.
bool IsWelcomeDocument(std::string_view aBody);

// The user name of a session document ({"ok":true,"userCtx":{"name":"boss",...}}); empty when
// the body is no such document or names no user.
std::string SessionUserName(std::string_view aBody);

}  // namespace converter
