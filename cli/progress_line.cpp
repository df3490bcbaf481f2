/*
 * Builds the progress text from the facts and, for a limited width, tries shorter forms until one
 * fits. Widths are counted in code points by skipping UTF-8 continuation bytes, so a cut falls
 * between characters. A missing rate, total or time left becomes an empty part, which Joined drops
 * together with its gap.
 */
#include "cli/progress_line.h"

#include <initializer_list>
#include <vector>

#include "app/converter/progress_texts.h"

namespace cli {
namespace {

constexpr const char* kGap = "  ";
constexpr std::size_t kShortestName = 8;  // a table name cut shorter than this says nothing

std::string Joined(std::initializer_list<std::string> aParts) {
  std::string line;
  for (const std::string& part : aParts) {
    if (part.empty()) continue;
    if (!line.empty()) line += kGap;
    line += part;
  }
  return line;
}

// The first aCount columns of aText.
std::string FirstColumns(const std::string& aText, std::size_t aCount) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < aText.size(); ++at) {
    const bool starts = (static_cast<unsigned char>(aText[at]) & 0xC0) != 0x80;
    // The test reads the count before raising it, so the cut comes ahead of the first character
    // too many: "Müller" with aCount 2 returns at the first l, giving the 3 bytes of "Mü".
    if (starts && columns++ == aCount) return aText.substr(0, at);
  }
  return aText;
}

}  // namespace

std::size_t Columns(const std::string& aText) {
  std::size_t columns = 0;
  for (const char c : aText) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

std::string ProgressLine(const ProgressFacts& aFacts, int aColumns) {
  const std::string tables =
      std::to_string(aFacts.tablesDone) + "/" + std::to_string(aFacts.tablesTotal);
  const bool total = aFacts.recordsTotal.has_value();
  const std::string records =
      std::to_string(aFacts.recordsDone) +
      (total ? "/" + std::to_string(*aFacts.recordsTotal) : std::string());
  const std::string share =
      total ? converter::PercentText(aFacts.recordsDone, *aFacts.recordsTotal) : std::string();
  const std::string rate = converter::RateText(aFacts.rate);
  const std::string left = total ? converter::TimeLeftText(aFacts.secondsLeft) : std::string();
  const std::string without = Joined({"Tables " + tables, "Records " + records, share,
                                      aFacts.rate ? rate : std::string(), left});
  const std::string full = Joined({without, aFacts.table});
  if (aColumns <= 0) return full;

  // The return above keeps 0 and negative widths out; aColumns - 1 would otherwise turn into a
  // huge size here.
  const std::size_t room = static_cast<std::size_t>(aColumns - 1);
  if (Columns(full) <= room) return full;
  // The name shortened, if enough of it is left to recognise.
  const std::size_t before = Columns(without) + 2;
  // If the text without the name takes 60 columns, before is 62 and room must be at least 70. At
  // exactly 70 the name keeps 70 - 62 - 3 = 5 columns, and with the three dots fills 8.
  if (!aFacts.table.empty() && room >= before + kShortestName)
    return without + kGap + FirstColumns(aFacts.table, room - before - 3) + "...";

  const std::string shortRate = aFacts.rate ? converter::ShortRateText(aFacts.rate) : std::string();
  const std::string shortLeft = !total ? std::string()
                                 : aFacts.secondsLeft
                                     ? converter::ShortTimeLeftText(aFacts.secondsLeft) + " left"
                                     : std::string("estimating");
  for (const std::string& line :
       {without, Joined({tables, records, share, shortRate, shortLeft}),
        Joined({share, shortRate, shortLeft}), Joined({share, shortLeft})}) {
    if (Columns(line) <= room) return line;
  }
  return FirstColumns(share, room);
}

}  // namespace cli
