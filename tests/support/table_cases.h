// The one way the tests run a table of cases. A failure names the case by its number and shows
// its input, whatever the table: "case N of M, input ...", traced to the line that runs the table.
//
// ExpectCases: each case is an input and the output it must give.
// ForEachCase: each case is checked by a function that may set up and expect several things; its
// failures carry the same trace.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <source_location>
#include <string>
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

// The input a failure shows: the case's `in`, else its `name`, else the whole case (which then
// needs a PrintTo).
template <typename Case>
std::string CaseTrace(std::size_t number, std::size_t count, const Case& c) {
  std::string input;
  if constexpr (requires { c.in; }) {
    input = ::testing::PrintToString(c.in);
  } else if constexpr (requires { c.name; }) {
    input = ::testing::PrintToString(c.name);
  } else {
    input = ::testing::PrintToString(c);
  }
  return "case " + std::to_string(number) + " of " + std::to_string(count) + ", input " + input;
}
}  // namespace detail

// Runs check(case) for every case with the case's trace on each failure inside it; an ASSERT in
// check ends that case only.
template <typename Cases, typename Check>
void ForEachCase(const Cases& cases, Check&& check,
                 std::source_location where = std::source_location::current()) {
  std::size_t number = 0;
  const std::size_t count = std::size(cases);
  for (const auto& c : cases) {
    ++number;
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       detail::CaseTrace(number, count, c));
    check(c);
  }
}

// Checks function(input) == output for every case; a tuple input is spread over the function's
// parameters. Expectations inside the function carry the case's trace too.
template <typename Cases, typename Function>
void ExpectCases(const Cases& cases, Function&& function,
                 std::source_location where = std::source_location::current()) {
  ForEachCase(
      cases,
      [&](const auto& c) {
        const auto got = [&] {
          if constexpr (detail::IsTuple<std::decay_t<decltype(c.in)>>::value) {
            return std::apply(function, c.in);
          } else {
            return function(c.in);
          }
        }();
        EXPECT_EQ(got, c.out);
      },
      where);
}

}  // namespace dkl::testing
