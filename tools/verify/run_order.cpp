/*
 * Gives each student a group and sorts by it, in two passes over one list of places. The first
 * sort brings equal tables together, so one walk over the runs finds a table's first student and
 * its size. The second puts the places into the final order, which is then copied out as indices.
 */
#include "verify/run_order.h"

#include <algorithm>

namespace proclog {

std::vector<std::size_t> runOrder(const std::vector<std::string>& tables,
                                  const std::vector<bool>& headers) {
    struct Place {
        std::size_t student = 0;
        std::size_t sharing = 0; // students with the same table
        int group = 0;           // 0 first of a table, 1 a header changed, 2 no table, 3 the others
    };
    std::vector<Place> places(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        places[i].student = i;
    }
    // Students of one table side by side, in their order, tell its first and
    // its size.
    std::stable_sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
        return tables[a.student] < tables[b.student];
    });
    for (std::size_t start = 0; start < places.size();) {
        std::size_t end = start;
        while (end < places.size() &&
               tables[places[end].student] == tables[places[start].student]) {
            ++end;
        }
        const bool none = tables[places[start].student].empty();
        for (std::size_t i = start; i < end; ++i) {
            places[i].sharing = end - start;
            const std::size_t student = places[i].student;
            const bool header = student < headers.size() && headers[student];
            // Being first of a table wins over a changed header, and an index past the end of
            // `headers` counts as no change. With the tables "", A, A, B and no headers the groups
            // are 2, 0, 3, 0 and the order is 1, 3, 0, 2.
            places[i].group = !none && i == start ? 0 : header ? 1 : none ? 2 : 3;
        }
        start = end;
    }
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        if (a.group != b.group) {
            return a.group < b.group;
        }
        // Size counts in the last group alone; tables of equal size mix by student index. That
        // index is unique, so the unstable sort still has one possible result.
        if (a.group == 3 && a.sharing != b.sharing) {
            return a.sharing > b.sharing;
        }
        return a.student < b.student;
    });
    std::vector<std::size_t> order;
    order.reserve(places.size());
    for (const Place& place : places) {
        order.push_back(place.student);
    }
    return order;
}

} // namespace proclog
