#include "engine/storage/nxsrResultMessage.h"

namespace nx::storage {

namespace {
struct Slot {
  nx::errors::TnxResult code = 0;
  std::string text;
};
thread_local Slot tSlot;
}  // namespace

nx::errors::TnxResult ReturnWithMessage(nx::errors::TnxResult aCode, std::string aText) {
  // Also the engine's last-converted slot, so that the exception raised for this code by the
  // table layer or a client component shows the detail.
  nx::errors::nxSetMessage(aCode, aText);
  tSlot.code = aCode;
  tSlot.text = std::move(aText);
  return aCode;
}

std::string ResultMessage(nx::errors::TnxResult aCode) { return tSlot.code == aCode ? tSlot.text : std::string(); }

}  // namespace nx::storage
