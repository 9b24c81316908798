#include <algorithm>

#include "grade/class_reports.h"

namespace proclog {

void writeInOrder(std::size_t count, unsigned workers,
                  const std::function<std::string(std::size_t)>& render, std::ostream& out,
                  const std::string& separator) {
    const std::size_t batch = std::max<std::size_t>(1, workers) * 8;
    std::vector<std::string> pieces(std::min(batch, count));
    for (std::size_t first = 0; first < count; first += batch) {
        const std::size_t size = std::min(batch, count - first);
        forEachParallel(size, workers, [&](std::size_t i) { pieces[i] = render(first + i); });
        for (std::size_t i = 0; i < size; ++i) {
            if (first + i > 0) {
                out << separator;
            }
            out << pieces[i];
        }
    }
}

} // namespace proclog
