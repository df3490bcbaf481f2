// Checks of the names the engine accepts: table extensions, alias names and table names.
//
// A failing check stores its detail text with the caller's code for this thread (see
// nxsrErrors.h) and returns that code; a passing check returns 0 and stores nothing.
#pragma once

#include <string>

#include "engine/server/nxsrErrors.h"

namespace nx::server {

inline constexpr TnxResult kCodeInvalidTableName = 0x2737;
inline constexpr TnxResult kCodeInvalidFileExtension = 0x273A;
inline constexpr TnxResult kCodeInvalidAliasName = 0x2753;

// Rules, first failing wins: empty (unless aEmptyAllowed); a space first or last; more than
// 128 characters; a character outside space, digits, A-Z, a-z, "@" and ! # $ % & ( ) + - . [ ]
// ^ _ { } ~ (every byte above 127 included); a leading "$" unless aDollarAllowed.
TnxResult nxCheckIdentifier(const std::string& aName, TnxResult aCode, bool aEmptyAllowed, bool aDollarAllowed);

// The name of a table, optionally addressing nested tables ("Root:Child:..."). The root part
// must be a valid identifier (code 0x2737; "$" only with aAllowSystem; "<inner>" is checked on
// its inner part); later parts may be "." or ".." or identifiers with "$" allowed. An empty
// name gives 0x2728 (without detail).
TnxResult nxCheckTableName(const std::string& aName, bool aAllowSystem);

}  // namespace nx::server
