// ostrivel5to6-cli header --file F: what a table file's header says, as JSON: signature, block
// size, usable bytes, used blocks, engine version, stream and encryption engine names, the
// section directory of block 0 and the named streams with their lengths. A file the engine
// cannot read gives the engine's error text on stderr and exit status 1.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/cli_context.h"
#include "platform/codepage.h"
#include "platform/directory.h"
#include "engine/storage/nxsrBufferManager.h"
#include "engine/storage/nxsrFileHeaderAccess.h"
#include "engine/storage/nxsrResultMessage.h"
#include "engine/storage/nxsrStreamEngine.h"

namespace cli {
namespace {

using namespace nx::storage;

struct HeaderOptions {
  SharedOptions shared;
  std::string file;
};

// Names stored in the header are 8-bit text in the system ANSI code page.
std::string Text(const std::string& aStored) {
  return nx::platform::MultiByteToUtf8(nx::platform::kCpAcp, aStored, "Header name");
}

nlohmann::ordered_json Describe(TnxBaseFile& aFile) {
  nlohmann::ordered_json out;
  out["file"] = aFile.FileName();
  out["signature"] = std::string(aFile.fiHeaderSignature.data(), 4);
  out["blockSize"] = aFile.BlockBytes();
  out["usableBytes"] = aFile.fiBlockSizeBytes;
  out["usedBlocks"] = aFile.fiUsedBlocks;
  out["engineVersion"] = aFile.fiEngineVersion;
  out["streamEngine"] = Text(aFile.fiStreamEngineName);
  out["encryptionEngine"] = Text(aFile.fiEncryptionEngineName);

  TnxBlockAccess access(aFile, nullptr, "", 0);
  auto sections = nlohmann::ordered_json::array();
  for (const auto& section : HeaderAccess(access)->SectionDirectory()) {
    nlohmann::ordered_json entry;
    entry["name"] = Text(section.name);
    entry["offset"] = section.offset;
    if (section.size) entry["size"] = section.size;
    else entry["size"] = nullptr;  // fixed slots of version 1 headers have no recorded size
    sections.push_back(entry);
  }
  out["sections"] = sections;

  auto streams = nlohmann::ordered_json::array();
  auto engine = TnxBaseStreamEngine::CreateEngine(access);
  std::vector<std::string> names;
  engine->GetNamedStreamList(names);
  for (const auto& name : names) {
    TnxBlockNumber number = 0;
    if (engine->FindNamedStream(name, number) != 0) continue;
    TnxStreamChainReader reader(access, 0, number);
    nlohmann::ordered_json entry;
    entry["name"] = Text(name);
    entry["length"] = reader.Length();
    streams.push_back(entry);
  }
  out["streams"] = streams;
  return out;
}

int RunHeader(const HeaderOptions& aOptions) {
  // A file that is not there is the user's mistake; one that cannot be read is the engine's to
  // report, with the system's reason.
  if (!nx::platform::IsRegularFile(aOptions.file)) CheckReadableFile("table file", aOptions.file);
  try {
    if (aOptions.shared.ansiCodepage != 0)
      nx::platform::SetSystemAnsiCodePage(static_cast<uint32_t>(aOptions.shared.ansiCodepage));
    RegisterFileHeaderFormats();
    TnxBufferManager manager;
    auto file = TnxBaseFile::Alloc(true, aOptions.file, &manager);
    file->OpenFile(omReadOnly, smShareRead, false, false);
    nlohmann::ordered_json description;
    {
      FetchedBlock block0;
      bool readOnly = false;
      TnxUnicodeStrings passwords;
      for (const std::string& password : aOptions.shared.tablePasswords)
        passwords.push_back(nx::platform::MultiByteToWide(nx::platform::kCpUtf8, password, "Table password"));
      TnxResult result = manager.AddFile(*file, passwords, block0, readOnly);
      if (result != 0) {
        std::string detail = ResultMessage(result);
        nx::errors::EnxBaseException error =
            detail.empty() ? nx::errors::EnxBaseException(result) : nx::errors::EnxBaseException(result, detail);
        std::cerr << error.Message() << std::endl;
        file->CloseFile();
        return kExitFailure;
      }
      block0.Release();
      try {
        description = Describe(*file);
      } catch (...) {
        manager.RemoveFile(*file);
        throw;
      }
      manager.RemoveFile(*file);
    }
    file->CloseFile();
    std::cout << description.dump(2) << std::endl;
    return kExitSuccess;
  } catch (const nx::errors::EnxBaseException& e) {
    std::cerr << e.Message() << std::endl;
    return kExitFailure;
  }
}

}  // namespace

void RegisterHeaderCommand(CLI::App& aApp, CommandResult& aResult) {
  auto options = std::make_shared<HeaderOptions>();
  CLI::App* command = aApp.add_subcommand("header", "Show what a table file's header says, as JSON");
  command->add_option("--file", options->file, "The table file (*.nx1)")->required();
  AddSharedOptions(*command, options->shared, kCodePageOption | kTablePasswordOptions);
  command->callback([options, &aResult] { aResult.exitStatus = RunHeader(*options); });
}

}  // namespace cli
