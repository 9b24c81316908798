#include "grade/class_reports.h"

namespace proclog {

void writeInOrder(const std::vector<GradeRow>& rows, unsigned workers,
                  const std::function<std::string(const GradeRow&)>& render, std::ostream& out,
                  const std::string& separator) {
    std::vector<std::string> pieces(rows.size());
    forEachParallel(rows.size(), workers, [&](std::size_t i) { pieces[i] = render(rows[i]); });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            out << separator;
        }
        out << pieces[i];
    }
}

} // namespace proclog
