// The client data-access components (chief header): the session, the database and the table
// dataset through which the converter reads a data folder with the in-process table engine.
//
//   nx::server::TnxServerEngine engine("nxServerEngine1");
//   nxdb::TnxSession session("nxSession1");       session.SetServerEngine(&engine);
//   nxdb::TnxDatabase database("nxDatabase1");    database.SetSession(&session);
//   database.SetAliasPath("/data/kellnote");
//   database.Open();                              // starts the session and the engine first
//
// Every component raises nx::errors::EnxDatabaseError naming itself.
#pragma once

#include "client/nxdbDataAccessComponent.h"
#include "client/nxdbDatabase.h"
#include "client/nxdbSession.h"
#include "client/nxdbCursor.h"
#include "client/nxdbDataset.h"
#include "client/nxdbField.h"
#include "client/nxdbFieldMapping.h"
#include "client/nxdbIndexDataSet.h"
#include "client/nxdbTable.h"
