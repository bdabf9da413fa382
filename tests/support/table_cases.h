// The one way the tests run a table of cases: each case is an input and the output it must give,
// and a failure names the case by its number and shows its input, what came out and what was
// expected, whatever the table.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

namespace dkl::testing {

template <typename In, typename Out>
struct TestCase {
  In in;
  Out out;
};

namespace detail {
template <typename T>
struct IsTuple : std::false_type {};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type {};
}  // namespace detail

// Checks function(input) == output for every case; a tuple input is spread over the function's
// parameters.
template <typename Cases, typename Function>
void ExpectCases(const Cases& cases, Function&& function) {
  std::size_t number = 0;
  const std::size_t count = std::size(cases);
  for (const auto& c : cases) {
    ++number;
    const auto got = [&] {
      if constexpr (detail::IsTuple<std::decay_t<decltype(c.in)>>::value) {
        return std::apply(function, c.in);
      } else {
        return function(c.in);
      }
    }();
    EXPECT_EQ(got, c.out) << "case " << number << " of " << count << ", input "
                          << ::testing::PrintToString(c.in);
  }
}

}  // namespace dkl::testing
