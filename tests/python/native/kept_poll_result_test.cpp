// The result of a poll that Ctrl-C ended after its conversion, kept for the
// next poll: handed out in the form that poll asks for, the same leaves in
// the places the conversion puts them (the embedded interpreter is the one
// conversion_test.cpp starts for the program).
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "qxInterface/qxPython/kept_poll_result.hpp"

namespace qorvex::python {
namespace {

// A path's result stands in as a dict naming its path.
py::dict leaf(const std::string& path) {
  py::dict d;
  d["of"] = path;
  return d;
}

// Natural order within each level, as the conversion's nested form has it.
const std::vector<std::string> kPaths = {"/dev2/demods/2/sample", "/dev2/demods/10/sample", "/dev10/demods/0/sample",
                                         "/dev2/pids/0/stream/value"};

py::dict flatResult() {
  py::dict d;
  for (const auto& path : kPaths) d[py::str(path)] = leaf(path);
  return d;
}

py::dict nestedResult() {
  return py::module_::import("json")
      .attr("loads")(R"({"dev2": {"demods": {"2": {"sample": {"of": "/dev2/demods/2/sample"}},
                                            "10": {"sample": {"of": "/dev2/demods/10/sample"}}},
                                 "pids": {"0": {"stream": {"value": {"of": "/dev2/pids/0/stream/value"}}}}},
                        "dev10": {"demods": {"0": {"sample": {"of": "/dev10/demods/0/sample"}}}}})");
}

std::string text(const py::object& o) { return py::repr(o).cast<std::string>(); }

TEST(KeptPollResult, HandsOutWhatWasKeptOnceInEitherForm) {
  struct Case {
    const char* name;
    bool keptFlat;
    bool askedFlat;
  };
  for (const Case c : {Case{"flat to flat", true, true}, Case{"flat to nested", true, false},
                       Case{"nested to flat", false, true}, Case{"nested to nested", false, false}}) {
    SCOPED_TRACE(c.name);
    KeptPollResult kept;
    EXPECT_TRUE(kept.empty());
    kept.keep(c.keptFlat ? py::object(flatResult()) : py::object(nestedResult()), c.keptFlat, kPaths);
    EXPECT_FALSE(kept.empty());
    const py::object got = kept.take(c.askedFlat);
    EXPECT_TRUE(kept.empty());
    const py::dict want = c.askedFlat ? flatResult() : nestedResult();
    EXPECT_TRUE(got.equal(want)) << text(got);
    if (!c.askedFlat) {
      // Levels in natural order: dev2 before dev10, 2 before 10.
      EXPECT_EQ(text(py::list(got)), "['dev2', 'dev10']");
      EXPECT_EQ(text(py::list(got["dev2"]["demods"])), "['2', '10']");
    }
  }
}

TEST(KeptPollResult, AResultAskedForInItsOwnFormIsHandedOutAsItWasKept) {
  for (const bool flat : {true, false}) {
    SCOPED_TRACE(flat ? "flat" : "nested");
    KeptPollResult kept;
    const py::object result = flat ? py::object(flatResult()) : py::object(nestedResult());
    kept.keep(result, flat, kPaths);
    EXPECT_TRUE(kept.take(flat).is(result));
  }
}

TEST(KeptPollResult, APathWithNodesBelowItHoldsThoseAsTheConversionDoes) {
  KeptPollResult kept;
  py::dict flat;
  flat["/dev2/demods/0/sample"] = leaf("/dev2/demods/0/sample");
  flat["/dev2/demods/0/sample/x"] = leaf("/dev2/demods/0/sample/x");
  kept.keep(flat, true, {});
  const py::object got = kept.take(false);
  EXPECT_EQ(text(got), "{'dev2': {'demods': {'0': {'sample': {'x': {'of': '/dev2/demods/0/sample/x'}}}}}}");
}

}  // namespace
}  // namespace qorvex::python
