// The engine's exceptions and result codes (chief header of the error layer).
//
// Every failure inside the engine is an exception of the EnxBaseException family carrying a
// 32-bit result code (0 = none), a text and optional name=value details. Server objects catch
// them at their boundary and return the code instead (asoConvertException); client components
// raise EnxDatabaseError for a non-zero code. Codes are written as hexadecimal literals where
// they are raised, the way the engine's documentation cites them (0x2728 "Table does not exist.").
//
// The parts:
//   nxllErrorTable.h          result codes, categories, standard messages
//   nxllMessageText.h         custom details, the standard-message marker, processed texts
//   nxllBaseException.h       EnxBaseException, the server-side classes, the thread's slot
//   nxllComponentException.h  component exceptions and component display names
//   nxllDatabaseError.h       EnxDatabaseError (client components)
//   nxllOSError.h             exceptions for failed operating-system calls
//   nxllExceptionData.h       the exception data container
//   nxllConvertException.h    asoConvertException, the server boundary
//
// Texts: all message texts are UTF-8 std::string. The marker characters of the engine's
// message conventions ("þ", U+00FE) are therefore two bytes in these strings.
#pragma once

#include "engine/errors/nxllBaseException.h"
#include "engine/errors/nxllComponentException.h"
#include "engine/errors/nxllConvertException.h"
#include "engine/errors/nxllCustomInfos.h"
#include "engine/errors/nxllDatabaseError.h"
#include "engine/errors/nxllErrorTable.h"
#include "engine/errors/nxllExceptionData.h"
#include "engine/errors/nxllMessageText.h"
#include "engine/errors/nxllOSError.h"
