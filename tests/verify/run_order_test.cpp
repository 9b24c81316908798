#include "verify/run_order.h"

#include <gtest/gtest.h>

namespace proclog {
namespace {

struct OrderCase {
    const char* name;
    std::vector<std::string> tables;
    std::vector<std::size_t> order;
    std::vector<bool> headers = {};
};

class RunOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunOrder, TakesTheFirstOfEachTableThenHeadersThenThePlainThenTheMostCommonTables) {
    EXPECT_EQ(runOrder(GetParam().tables, GetParam().headers), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, RunOrder,
    ::testing::Values(OrderCase{"Empty", {}, {}}, OrderCase{"NoTables", {"", "", ""}, {0, 1, 2}},
                      // 0 and 2 build their tables' bases; 1 and 6 need none; of the rest
                      // the three students of A go before the two of B.
                      OrderCase{"Mixed", {"A", "", "B", "A", "B", "A", ""}, {0, 2, 1, 6, 3, 5, 4}},
                      // Tables as common as each other keep the students' order, whatever
                      // the tables' text sorts to.
                      OrderCase{"TiesKeepOrder", {"B", "A", "B", "A"}, {0, 1, 2, 3}},
                      // 3 and 4 change a header: after 0, which builds table A's base
                      // (whether or not it changes a header), before everyone else.
                      OrderCase{"HeadersEarly",
                                {"A", "", "A", "", "A"},
                                {0, 3, 4, 1, 2},
                                {true, false, false, true, true}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
} // namespace proclog
