// Damaged message texts and exception data: any input must give an exception text or the
// engine's error, never a crash, a hang or a read outside the input.
//
// The input is used twice: as a message text (custom details, markers, blank lines) and as the
// value tree of an "EDV" exception data stream. A tree that decodes must encode and decode again
// to the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/errors/nxllBase64.h"
#include "engine/errors/nxllException.h"

using namespace nx::errors;

namespace {

class Table : public InxNamedComponent {
public:
  std::string ComponentName() const override { return "Table1"; }
  std::string ComponentClassName() const override { return "TnxTable"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  Table table;
  EnxBaseException base(0x2728, input);
  nxSetMessage(0x2728, input);
  EnxComponentException component(&table, 0x2728);
  EnxDatabaseError client(&table, 0x2728);
  if (base.ProcessedErrorString() != client.ProcessedErrorString()) std::abort();
  (void)nxRemoveTrailingBlankLines(input);

  std::string stream = "EDV" + input;
  std::shared_ptr<TnxExceptionDataContainer> tree = TnxExceptionDataContainer::TryDecode(nxBase64Encode(stream));
  if (tree) {
    std::shared_ptr<TnxExceptionDataContainer> again = TnxExceptionDataContainer::TryDecode(tree->Encode());
    if (!again || again->AsText() != tree->AsText() || again->Encode() != tree->Encode()) std::abort();
  }
  (void)TnxExceptionDataContainer::TryDecode(input);
  return 0;
}

extern "C" size_t NxFuzzSeed(std::vector<std::vector<uint8_t>>* seeds) {
  auto add = [&](const std::string& s) { seeds->emplace_back(s.begin(), s.end()); };
  const std::string thorn = "\xC3\xBE";
  add("<[!" + thorn + "Org" + thorn + "!> Root table \"Orders\" not found<[--!" + thorn + "Action=Open" + thorn +
      "!--]>\r\n\r\n");
  TnxExceptionDataContainer c("ExceptionData");
  c.AddString("Path", "/data");
  c.AddInteger("OpenTables", 3);
  c.AddBoolean("ReadOnly", true);
  c.AddFloat("Ratio", 0.5);
  c.AddVariant("V", std::string("x"));
  c.AddContainer("Tables").AddString("[0]", "Orders");
  std::string bytes = *nxBase64Decode(c.Encode());
  add(bytes.substr(3));  // the stream after "EDV", as the entry point prefixes it
  return seeds->size();
}
