// Rows rendered over threads and written in their order.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace proclog {

// Renders row i as `render(i, piece)`, appending to an empty `piece`, over
// `workers` threads and writes the pieces in order, `separator` between two.
// A few rows at a time are held, so that a large class is written from
// memory already in use.
void writeInOrder(std::size_t count, unsigned workers,
                  const std::function<void(std::size_t, std::string&)>& render, std::ostream& out,
                  const std::string& separator = "");

} // namespace proclog
