// Name=value details carried by an engine exception.
//
// Details ride inside message texts between "<[--!þ" and "þ!--]>" (see nxllMessageText.h) and are
// taken out into this list when an exception is built. Reserved names: "OSError" (decimal
// operating-system error number), "Action" (the operation that called the operating system),
// "Exception.Class" and "Exception.Message" (a converted foreign exception) and
// "$ExceptionData$" (an encoded exception data container).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nx::errors {

class TnxCustomInfos {
public:
  // Stores the pair; a later pair with the same name replaces the earlier value in its place.
  void Set(const std::string& aName, const std::string& aValue);
  // Value of aName, or empty when absent.
  std::string Value(const std::string& aName) const;
  bool Has(const std::string& aName) const;
  void Remove(const std::string& aName);
  // The pairs in insertion order.
  const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }
  bool Empty() const { return items_.empty(); }
  size_t Count() const { return items_.size(); }

private:
  std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace nx::errors
