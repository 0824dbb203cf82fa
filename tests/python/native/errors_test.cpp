// The exception translation of the errors submodule, table by table.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "qxInterface/qxPython/py_errors.hpp"
#include "support/param_names.hpp"
#include "utils/exception/qx_exception.hpp"

namespace qorvex::python {
namespace {

namespace py = pybind11;

struct TranslationCase {
  int code;
  const char* className;
};
void PrintTo(const TranslationCase& c, std::ostream* os) { test::printFields(c, os); }

class ErrorTranslation : public ::testing::TestWithParam<TranslationCase> {
protected:
  // A module with the errors submodule and one function that throws.
  // Kept for the whole process (never released after the interpreter ends).
  static py::module_& module() {
    static py::module_* m = new py::module_([] {
      py::module_ core = py::reinterpret_steal<py::module_>(PyModule_New("qorvex_test_core"));
      registerErrorClasses(core);
      core.def("fail", [](int code, bool timeout) {
        if (timeout) QX_THROW(QXTimeoutException("timed out"));
        if (code == 0x8021) QX_THROW(ApiSampleLossException("lost"));
        QX_THROW(QXException("failure text", code));
      });
      return core;
    }());
    return *m;
  }

  static py::object raised(int code, bool timeout) {
    try {
      module().attr("fail")(code, timeout);
    } catch (py::error_already_set& e) {
      return e.value();
    }
    return py::none();
  }
};

TEST_P(ErrorTranslation, ClassByCode) {
  const TranslationCase& c = GetParam();
  py::object error = raised(c.code, false);
  ASSERT_FALSE(error.is_none());
  EXPECT_EQ(py::type::of(error).attr("__name__").cast<std::string>(), c.className);
  EXPECT_EQ(error.attr("code").cast<int>(), c.code);
  EXPECT_EQ(py::len(error.attr("args")), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTranslation,
    ::testing::Values(TranslationCase{0x4003, "NotFoundError"}, TranslationCase{0x4005, "InvalidKeywordError"},
                      TranslationCase{0x800C, "ConnectionError"}, TranslationCase{0x801D, "ConnectionError"},
                      TranslationCase{0x800D, "TimeoutError"}, TranslationCase{0x8017, "TimeoutError"},
                      TranslationCase{0x8013, "ReadOnlyError"}, TranslationCase{0x8020, "WriteOnlyError"},
                      TranslationCase{0x8014, "DeviceNotFoundError"}, TranslationCase{0x801B, "DeviceNotFoundError"},
                      TranslationCase{0x8015, "DeviceInUseError"}, TranslationCase{0x8016, "DeviceInterfaceError"},
                      TranslationCase{0x801C, "InvalidArgumentError"}, TranslationCase{0x801F, "InvalidArgumentError"},
                      TranslationCase{0x8021, "SampleLossError"}, TranslationCase{0x8000, "CoreError"},
                      TranslationCase{0x801E, "CoreError"}, TranslationCase{0x4004, "CoreError"},
                      TranslationCase{0x801A, "CoreError"}), test::CaseName());

TEST_F(ErrorTranslation, TimeoutExceptionIsTimeoutErrorWhateverItsCode) {
  py::object error = raised(0, true);
  EXPECT_EQ(py::type::of(error).attr("__name__").cast<std::string>(), "TimeoutError");
  EXPECT_EQ(error.attr("code").cast<int>(), 0x8000);
  EXPECT_EQ(py::str(error).cast<std::string>(), "timed out");
  EXPECT_TRUE(PyObject_IsInstance(error.ptr(), PyExc_TimeoutError));
}

TEST_F(ErrorTranslation, SampleLossIsAnEofError) {
  py::object error = raised(0x8021, false);
  EXPECT_TRUE(PyObject_IsInstance(error.ptr(), PyExc_EOFError));
  EXPECT_TRUE(PyObject_IsInstance(error.ptr(), PyExc_RuntimeError));
}

}  // namespace
}  // namespace qorvex::python
