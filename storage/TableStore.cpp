// What every table store shares: the check of a listing's ends against its
// count, and the refusal of a walk that lost its moment.
#include "storage/TableStore.h"

#include <algorithm>
#include <limits>

namespace qdb::storage {

bool EndsAgree(std::int64_t count, const std::vector<std::int64_t>& head, const std::vector<std::int64_t>& tail,
               int ends) {
  if (count < 0 || count > std::numeric_limits<int>::max()) return false;
  const auto size = static_cast<std::size_t>(ends);
  if (count <= 2 * static_cast<std::int64_t>(ends))
    return tail.empty() && head.size() == static_cast<std::size_t>(count);
  // A count larger than the records leaves the two ends overlapping; a
  // smaller one than the records is found as the view reads on.
  return head.size() == size && tail.size() == size && std::find(head.begin(), head.end(), tail.front()) == head.end();
}

std::string ChangedWhileReadMessage(const std::string& shown) {
  return "'" + shown +
         "' changed while it was read (another user stored a change, and the table could not be "
         "held as it was), so what was read is not one moment of it. Try again";
}

}  // namespace qdb::storage
